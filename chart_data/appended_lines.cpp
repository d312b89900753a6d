#include "chart_data/appended_lines.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "chart_data/chunk_pool.h"
#include "chart_data/file_lock.h"
#include "chart_data/import_chunk.h"
#include "chart_data/line_chunks.h"
#include "chart_data/line_grammar.h"
#include "chart_data/system_files.h"
#include "util/parallel.h"
#include "util/parked_threads.h"

namespace chartfile {

namespace fs = std::filesystem;

namespace {

// Below this, starting threads costs more than the parse.
constexpr std::size_t kBytesForThreads = std::size_t{1} << 20;
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

bool readAt(int fd, char* to, std::size_t size, std::uint64_t at) {
  while (size > 0) {
    const ssize_t got = ::pread(fd, to, size, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    to += got;
    size -= static_cast<std::size_t>(got);
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Just past the line end at or after `from`, CR LF taken whole; the text's end without one.
std::size_t pastLineEnd(std::string_view text, std::size_t from) {
  while (from < text.size() && !isLineEnd(text[from])) ++from;
  if (from == text.size()) return from;
  if (text[from] == '\r' && from + 1 < text.size() && text[from + 1] == '\n') ++from;
  return from + 1;
}

// Where the bytes that `result` read of `file` end, as FollowedLoad::end
// says; `held` was opened, and `before` taken, before the read.
std::optional<ReadEnd> endOfLoad(const fs::path& file, const Descriptor& held, const struct stat& before,
                                 const LoadResult& result) {
  if (held.get() < 0 || result.error || result.fault || result.bytesRead == 0) return std::nullopt;
  struct stat opened {}, now {};
  if (::fstat(held.get(), &opened) != 0 || ::stat(file.c_str(), &now) != 0) return std::nullopt;
  // Replaced meanwhile: what was read may be either file.
  if (opened.st_dev != now.st_dev || opened.st_ino != now.st_ino || opened.st_dev != before.st_dev ||
      opened.st_ino != before.st_ino || static_cast<std::uint64_t>(opened.st_size) < result.bytesRead)
    return std::nullopt;
  ReadEnd end;
  end.device = static_cast<std::uint64_t>(opened.st_dev);
  end.inode = static_cast<std::uint64_t>(opened.st_ino);
  end.offset = result.bytesRead;
  end.seriesCount = result.seriesCount;
  end.lastBytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(ReadEnd::kCheckBytes, end.offset)));
  if (!readAt(held.get(), end.lastBytes.data(), end.lastBytes.size(), end.offset - end.lastBytes.size()))
    return std::nullopt;
  // A last line without its end may yet grow, and was read as it stood.
  if (!isLineEnd(end.lastBytes.back())) return std::nullopt;
  // A NUL ends the text: nothing after it is ever read.
  if (result.endedAtNul) return std::nullopt;
  end.afterCr = end.lastBytes.back() == '\r';
  return end;
}

// Holds `file` open across `read`, so that the end found after it is of the file read.
template <class Read>
FollowedLoad followedLoad(const fs::path& file, Read&& read) {
  FollowedLoad load;
  struct stat before {};
  Descriptor held;
  if (::stat(file.c_str(), &before) == 0 && S_ISREG(before.st_mode))
    held = Descriptor(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  load.result = read();
  load.end = endOfLoad(file, held, before, load.result);
  return load;
}

// The lines in bytes [from, to) of the file open as `fd`, as the import counts
// them (CR LF is one line end, even across the pieces it is read in).
std::optional<std::uint64_t> linesBetween(int fd, std::uint64_t from, std::uint64_t to) {
  std::uint64_t lines = 0;
  std::string piece;
  bool afterCr = false;
  for (std::uint64_t at = from; at < to;) {
    piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(to - at, kPieceBytes)));
    if (!readAt(fd, piece.data(), piece.size(), at)) return std::nullopt;
    std::string_view text = piece;
    if (afterCr && text.front() == '\n') text.remove_prefix(1);
    lines += importLineEnds(text);
    afterCr = piece.back() == '\r';
    at += piece.size();
  }
  return lines;
}

// The import's side of readAppendedLines: `text`, the whole lines after
// `before` in the file open as `fd`, parsed as the open parsed its lines,
// into `lines`, whose end is already the new one.
AppendedLines::Outcome readAppendedImport(int fd, std::string_view text, const ReadEnd& before, unsigned threads,
                                          AppendedLines& lines) {
  using Outcome = AppendedLines::Outcome;
  ImportedEnd& imported = *lines.end.imported;
  if (!imported.layoutSettled) {
    // Found from the whole file at the open: the lines added may tell
    // another separator, header or X, as a whole open would find them now.
    FirstLinesLayout found;
    try {
      found = readImportLayout(fd, static_cast<std::size_t>(lines.end.offset));
    } catch (const std::exception&) {
      return Outcome::reload;
    }
    if (found.layout != imported.file) return Outcome::reload;
    imported.layoutSettled = !found.reachesEnd;
  }
  const ImportLineGrammar grammar(imported.file, imported.columns);
  AppendedText read;
  const Outcome outcome = parseAppendedText(text, grammar, before.seriesCount, threads, lines.x, lines.y, &read);
  if (outcome == Outcome::reload) return outcome;
  if (imported.nextLine) *imported.nextLine += read.lines;
  if (outcome == Outcome::unchanged) return outcome;  // comment or blank lines only
  if (!imported.columns.x)
    for (std::size_t i = 0; i < lines.x.size(); ++i) lines.x[i] = static_cast<double>(imported.rows + i);
  imported.rows += lines.x.size();
  imported.notNumbers += read.notNumbers;
  if (read.firstNotNumber && !imported.firstNotANumber) {
    std::optional<std::uint64_t> first = before.imported->nextLine;
    if (!first) {
      const std::optional<std::uint64_t> counted =
          linesBetween(fd, std::min<std::uint64_t>(imported.file.dataOffset, before.offset), before.offset);
      if (!counted) return Outcome::reload;
      first = imported.file.dataFirstLine + *counted;
      imported.nextLine = *first + read.lines;
    }
    imported.firstNotANumber = NotANumber{static_cast<std::size_t>(*first + read.firstNotNumber->line),
                                          static_cast<std::size_t>(read.firstNotNumber->field),
                                          read.firstNotNumber->text};
  }
  return outcome;
}

}  // namespace

FollowedLoad readFollowedDataFile(const fs::path& file, std::string_view decimalSeparator,
                                  const LoadOptions& options) {
  FollowedLoad load = followedLoad(file, [&] { return readDataFile(file, decimalSeparator, options); });
  if (load.end) load.end->decimalSeparator = std::string(decimalSeparator);
  return load;
}

FollowedLoad readFollowedImportedFile(const fs::path& file, const ImportOptions& import, const LoadOptions& options) {
  FollowedLoad load = followedLoad(file, [&] { return readImportedFile(file, import, options); });
  if (!load.end) return load;
  if (!load.result.imported) {
    load.end.reset();
    return load;
  }
  const ImportedColumns& read = *load.result.imported;
  ImportedEnd& imported = load.end->imported.emplace();
  imported.file = read.file;
  imported.columns = read.columns;
  imported.layoutSettled = !read.layoutFromWholeFile;
  imported.rows = load.result.x ? load.result.x->size() : 0;
  imported.notNumbers = read.notNumbers;
  imported.firstNotANumber = read.firstNotANumber;
  return load;
}

AppendedLines::Outcome parseAppendedText(std::string_view text, const LineGrammar& grammar, std::size_t seriesCount,
                                         unsigned threads, Column& x, std::vector<Column>& y, AppendedText* read) {
  using Outcome = AppendedLines::Outcome;
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end =
        text.size() < kBytesForThreads ? text.size() : pastLineEnd(text, std::min(text.size(), at + kPieceBytes));
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  std::vector<ParsedChunk> parsed(pieces.size());
  const unsigned useThreads = pieces.size() < 2 ? 1 : threads ? threads : workThreads();
  runInParallel(pieces.size(), useThreads, [&](std::size_t i) { grammar.parse(pieces[i], parsed[i]); });
  std::size_t points = 0;
  AppendedText counted;
  for (const ParsedChunk& chunk : parsed) {
    // Its message names the line in the whole file, and a NUL ends the text: a whole load says both.
    if (chunk.faulted || chunk.endsText) return Outcome::reload;
    points += chunk.points.size();
    if (chunk.notNumbers > 0 && !counted.firstNotNumber) {
      counted.firstNotNumber = chunk.firstNotNumber;
      counted.firstNotNumber->line += static_cast<long long>(counted.lines);
    }
    counted.notNumbers += chunk.notNumbers;
    counted.lines += static_cast<std::uint64_t>(chunk.lines);
  }
  if (read != nullptr) *read = std::move(counted);
  if (points == 0) return Outcome::unchanged;
  if (parsed.size() == 1) {
    x = std::move(parsed[0].points.x);
    y = std::move(parsed[0].points.y);
  } else {
    x.clear();
    x.reserve(points);
    y.assign(seriesCount, Column());
    for (Column& column : y) column.reserve(points);
    for (const ParsedChunk& chunk : parsed) {
      x.insert(x.end(), chunk.points.x.begin(), chunk.points.x.end());
      for (std::size_t k = 0; k < seriesCount; ++k)
        y[k].insert(y[k].end(), chunk.points.y[k].begin(), chunk.points.y[k].end());
    }
  }
  y.resize(seriesCount);
  return Outcome::appended;
}

AppendedLines readAppendedLines(const fs::path& file, const std::optional<ReadEnd>& end, unsigned threads) {
  using Outcome = AppendedLines::Outcome;
  AppendedLines lines;
  const Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    lines.outcome = errno == ENOENT ? Outcome::removed : Outcome::reload;
    return lines;
  }
  struct stat info {};
  if (!end || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return lines;
  if (static_cast<std::uint64_t>(info.st_dev) != end->device || static_cast<std::uint64_t>(info.st_ino) != end->inode)
    return lines;
  // As a load does: a save in place is never seen half done.
  if (lockFile(fd.get(), LOCK_SH) != 0 || ::fstat(fd.get(), &info) != 0) return lines;
  const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  if (size < end->offset) return lines;
  std::string check(end->lastBytes.size(), '\0');
  if (!readAt(fd.get(), check.data(), check.size(), end->offset - check.size()) || check != end->lastBytes)
    return lines;

  std::string added(static_cast<std::size_t>(size - end->offset), '\0');
  if (!readAt(fd.get(), added.data(), added.size(), end->offset)) return lines;
  lines.bytesRead = added.size();
  std::string_view text = added;
  std::size_t skipped = 0;
  if (end->afterCr && !text.empty() && text.front() == '\n') skipped = 1;  // the CR's LF
  text.remove_prefix(skipped);
  std::size_t whole = text.size();
  while (whole > 0 && !isLineEnd(text[whole - 1])) --whole;
  text = text.substr(0, whole);

  lines.end = *end;
  const std::size_t consumed = skipped + whole;
  if (consumed > 0) {
    lines.end.offset += consumed;
    lines.end.afterCr = added[consumed - 1] == '\r';
    std::string last = end->lastBytes + added.substr(0, consumed);
    if (last.size() > ReadEnd::kCheckBytes) last.erase(0, last.size() - ReadEnd::kCheckBytes);
    lines.end.lastBytes = std::move(last);
  }
  if (text.empty()) {
    lines.outcome = Outcome::unchanged;
  } else if (end->imported) {
    lines.outcome = readAppendedImport(fd.get(), text, *end, threads, lines);
  } else {
    const DataFileGrammar grammar(end->seriesCount, end->decimalSeparator);
    lines.outcome = parseAppendedText(text, grammar, end->seriesCount, threads, lines.x, lines.y);
  }
  return lines;
}

bool applyAppendedLines(TChart& chart, const AppendedLines& lines) {
  if (static_cast<std::size_t>(chart.seriesCount()) != lines.end.seriesCount || lines.y.size() != lines.end.seriesCount)
    return false;
  std::vector<TLineSeries*> group;
  std::vector<TColor> colours;
  const bool imported = lines.end.imported.has_value();
  for (std::size_t k = 0; k < lines.y.size(); ++k) {
    group.push_back(&chart.series(static_cast<int>(k)));
    colours.push_back(imported ? clAutomatic : static_cast<TColor>(255 + k));
    if ((group.back()->xOrder() == XOrder::none) != imported) return false;
  }
  // As loaded, the series share their X: they keep it shared, with no copy.
  if (TLineSeries::appendSharingX(group, lines.x, lines.y, colours)) return true;
  for (std::size_t k = 0; k < lines.y.size(); ++k) group[k]->addXYs(lines.x, lines.y[k], colours[k]);
  return true;
}

}  // namespace chartfile

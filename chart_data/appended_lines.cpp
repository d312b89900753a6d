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
#include "chart_data/line_chunks.h"
#include "chart_data/line_grammar.h"
#include "chart_data/system_files.h"
#include "util/parallel.h"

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

}  // namespace

FollowedLoad readFollowedDataFile(const fs::path& file, std::string_view decimalSeparator,
                                  const LoadOptions& options) {
  FollowedLoad load;
  struct stat before {};
  Descriptor held;
  if (::stat(file.c_str(), &before) == 0 && S_ISREG(before.st_mode))
    held = Descriptor(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  load.result = readDataFile(file, decimalSeparator, options);
  const LoadResult& result = load.result;
  if (held.get() < 0 || result.error || result.fault || result.bytesRead == 0) return load;
  struct stat opened {}, now {};
  if (::fstat(held.get(), &opened) != 0 || ::stat(file.c_str(), &now) != 0) return load;
  // Replaced meanwhile: what was read may be either file.
  if (opened.st_dev != now.st_dev || opened.st_ino != now.st_ino || opened.st_dev != before.st_dev ||
      opened.st_ino != before.st_ino || static_cast<std::uint64_t>(opened.st_size) < result.bytesRead)
    return load;
  ReadEnd end;
  end.device = static_cast<std::uint64_t>(opened.st_dev);
  end.inode = static_cast<std::uint64_t>(opened.st_ino);
  end.offset = result.bytesRead;
  end.seriesCount = result.seriesCount;
  end.decimalSeparator = std::string(decimalSeparator);
  end.lastBytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(ReadEnd::kCheckBytes, end.offset)));
  if (!readAt(held.get(), end.lastBytes.data(), end.lastBytes.size(), end.offset - end.lastBytes.size()))
    return load;
  // A last line without its end may yet grow, and was read as it stood.
  if (!isLineEnd(end.lastBytes.back())) return load;
  // A NUL ends the text: nothing after it is ever read.
  if (result.endedAtNul) return load;
  end.afterCr = end.lastBytes.back() == '\r';
  load.end = std::move(end);
  return load;
}

AppendedLines::Outcome parseAppendedText(std::string_view text, const LineGrammar& grammar, std::size_t seriesCount,
                                         unsigned threads, Column& x, std::vector<Column>& y) {
  using Outcome = AppendedLines::Outcome;
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end =
        text.size() < kBytesForThreads ? text.size() : pastLineEnd(text, std::min(text.size(), at + kPieceBytes));
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  std::vector<ParsedChunk> parsed(pieces.size());
  const unsigned useThreads = pieces.size() < 2 ? 1 : threads ? threads : std::min(coresToRunOn(), 16u);
  runInParallel(pieces.size(), useThreads, [&](std::size_t i) { grammar.parse(pieces[i], parsed[i]); });
  std::size_t points = 0;
  for (const ParsedChunk& chunk : parsed) {
    // Its message names the line in the whole file, and a NUL ends the text: a whole load says both.
    if (chunk.faulted || chunk.endsText) return Outcome::reload;
    points += chunk.points.size();
  }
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
  const DataFileGrammar grammar(end->seriesCount, end->decimalSeparator);
  lines.outcome =
      text.empty() ? Outcome::unchanged : parseAppendedText(text, grammar, end->seriesCount, threads, lines.x, lines.y);
  return lines;
}

bool applyAppendedLines(TChart& chart, const AppendedLines& lines) {
  if (static_cast<std::size_t>(chart.seriesCount()) != lines.end.seriesCount || lines.y.size() != lines.end.seriesCount)
    return false;
  std::vector<TLineSeries*> group;
  std::vector<TColor> colours;
  for (std::size_t k = 0; k < lines.y.size(); ++k) {
    group.push_back(&chart.series(static_cast<int>(k)));
    colours.push_back(static_cast<TColor>(255 + k));
  }
  // As loaded, the series share their X: they keep it shared, with no copy.
  if (TLineSeries::appendSharingX(group, lines.x, lines.y, colours)) return true;
  for (std::size_t k = 0; k < lines.y.size(); ++k) group[k]->addXYs(lines.x, lines.y[k], colours[k]);
  return true;
}

}  // namespace chartfile

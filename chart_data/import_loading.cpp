#include "chart_data/import_loading.h"

#include <poll.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>

#include "chart_data/chunk_pool.h"
#include "chart_data/chunk_run.h"
#include "chart_data/import_fields.h"
#include "chart_data/line_chunks.h"
#include "chart_data/load_tuning.h"
#include "chart_data/opened_data_file.h"
#include "chart_data/runs_in_file_order.h"
#include "chart_data/system_files.h"
#include "util/parked_threads.h"

namespace chartfile {

namespace fs = std::filesystem;

namespace {

// The first lines that a layout is found from: up to 64 KiB, more where they
// hold only a few lines (a header of thousands of names), up to 64 MiB.
constexpr std::size_t kSniffBytes = std::size_t{64} << 10;
constexpr std::size_t kMostSniffBytes = std::size_t{64} << 20;
constexpr long long kSniffLines = 64;

// Bytes [0, size) of a regular file into `buffer`, fewer at its end.
std::string_view readStart(int fd, std::size_t size, ByteBuffer& buffer) {
  buffer.resize(0);
  readFileBytes(fd, 0, size, buffer);
  return buffer.view();
}

// The whole lines of `text`, the start of a longer text: up to its last LF,
// or without one its last CR but for a last byte (which may open a CR LF).
std::string_view wholeLines(std::string_view text) {
  std::size_t end = text.rfind('\n');
  if (end == std::string_view::npos && text.size() > 1) end = text.rfind('\r', text.size() - 2);
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// The first lines of a regular file of `size` bytes, only those: a line
// longer than memory allows is the chunks' to find. `wholeFile`: they are all
// of it, which the bytes after `size` could change.
std::string_view readFirstLines(int fd, std::size_t size, ByteBuffer& buffer, bool* wholeFile = nullptr) {
  for (std::size_t bytes = kSniffBytes;; bytes *= 4) {
    const std::string_view text = readStart(fd, std::min(bytes, size), buffer);
    if (wholeFile != nullptr) *wholeFile = text.size() < bytes;
    if (text.size() < bytes) return text;  // the whole file
    const std::string_view lines = wholeLines(text);
    if (bytes >= kMostSniffBytes || countLines(lines) > kSniffLines) return lines;
  }
}

// The first lines of a stream into `head`: two data lines at least (a header
// and a row, not comments alone), waited for, then what more the stream has
// at once, as far as a file's first look would read. A logger's pipe may
// give the rest only later.
void readFirstLines(int fd, ChunkReader& stream, std::string& head) {
  ByteBuffer chunk;
  std::size_t dataLines = 0;
  long long lines = 0;
  const auto more = [&] {
    if (head.size() >= kMostSniffBytes) return false;
    if (dataLines < 2) return true;
    pollfd ready{fd, POLLIN, 0};
    return (head.size() < kSniffBytes || lines <= kSniffLines) && ::poll(&ready, 1, 0) > 0;  // bytes, or the end
  };
  while (more() && stream.next(chunk)) {
    std::string_view text = chunk.view();
    if (head.empty() && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a BOM is no data
    head.append(chunk.view());
    lines += countLines(text);
    if (dataLines < 2)
      import_fields::forEachLine(text, 1, [&](std::string_view line, std::size_t, std::size_t) {
        dataLines += import_fields::isDataLine(line) ? 1 : 0;
        return dataLines < 2;
      });
  }
}

// The layout of what the series are: names of the columns read, X's first
// (unless X is the row's place), and whether X is time.
ImportLayout seriesLayout(const ImportLayout& file, const ColumnChoice& columns) {
  ImportLayout layout = file;
  layout.names.clear();
  const auto name = [&](std::size_t c) { return c < file.names.size() ? file.names[c] : "Column " + std::to_string(c + 1); };
  if (columns.x) {
    layout.names.push_back(name(*columns.x));
    layout.x = *columns.x == 0 && file.x == ImportXKind::dateTime ? ImportXKind::dateTime : ImportXKind::number;
  } else {
    layout.x = ImportXKind::lineNumber;
  }
  for (const std::size_t c : columns.y) layout.names.push_back(name(c));
  layout.columnCount = layout.names.size();
  return layout;
}

// Reads `file` into `result`, throwing what stopped the reading.
void readInto(LoadResult& result, const fs::path& file, const ImportOptions& import, const LoadOptions& options) {
  result.file = shownPath(file);
  const OpenedDataFile opened(file, result.file);
  const bool regular = opened.size().has_value();
  const std::size_t fileSize = opened.size().value_or(0);
  const LoadTuning tuning = loadTuning();
  const std::size_t chunkBytes = std::max<std::size_t>(tuning.chunkBytes, 1);
  const auto reportProgressOrCancel = [&](std::uint64_t read) {
    if (options.progress && !options.progress(read, fileSize)) throw LoadCancelled();
  };
  // While it waits, with the bytes of the chunks it gave so far.
  ChunkReader stream(opened.fd(), chunkBytes, [&] { reportProgressOrCancel(stream.consumed()); });

  // The layout, from the first lines; the chunks start after the header.
  ByteBuffer firstBytes;
  std::string head;
  std::string_view first;
  bool layoutFromWholeFile = true;
  if (regular) {
    first = readFirstLines(opened.fd(), fileSize, firstBytes, &layoutFromWholeFile);
  } else {
    readFirstLines(opened.fd(), stream, head);
    first = head;
  }
  const ImportLayout layout = sniffLayout(first);
  const ColumnChoice columns = chooseColumns(layout, import.columns);
  result.imported = std::make_shared<ImportedColumns>();
  result.imported->layout = seriesLayout(layout, columns);
  result.imported->file = layout;
  result.imported->columns = columns;
  result.imported->layoutFromWholeFile = layoutFromWholeFile;
  result.seriesCount = columns.y.size();
  const std::size_t dataOffset = std::min(layout.dataOffset, first.size());
  const ImportLineGrammar grammar(layout, columns);

  const bool small = regular && fileSize < tuning.parallelFrom;
  const unsigned threads = small ? 1 : (tuning.threads ? tuning.threads : workThreads());
  const FileRanges ranges(opened.fd(), fileSize, std::min(layout.dataOffset, fileSize));
  ChunkPool pool(small ? 0 : threads, small ? 1 : threads + 2, regular ? &ranges : nullptr);
  pool.setGrammar(grammar);
  // A data line takes a character and its line end.
  const std::size_t expected =
      regular ? expectedLines(first.substr(dataOffset), ranges, (fileSize - ranges.textStart()) / 2 + 1) : 0;
  firstBytes = ByteBuffer();  // the chunks read the lines again
  ChunkSlot& slot = pool.slot(0);
  if (regular) {
    // Here, before any other: the first rows are what memory running out keeps.
    slot.toRead = false;
    slot.readError = ranges.readLines(ranges.textStart(), std::min(fileSize, ranges.textStart() + chunkBytes),
                                      slot.buffer, slot.text);
  } else {
    // What the layout was found from, after the header, is the first chunk.
    const std::string_view rest = std::string_view(head).substr(dataOffset);
    slot.buffer.reserve(rest.size());
    if (!rest.empty()) std::memcpy(slot.buffer.data(), rest.data(), rest.size());
    slot.buffer.resize(rest.size());
    slot.text = slot.buffer.view();
    slot.toRead = false;
    std::string().swap(head);
  }
  const std::size_t chunks = regular ? (fileSize - ranges.textStart()) / chunkBytes + 1 : 1;
  const std::size_t perChunk = expected / chunks * 5 / 4 + 1;
  const std::size_t workBytes =
      pool.capacity() * (2 * chunkBytes + perChunk * (grammar.columnsRead() + 1) * sizeof(double));
  RunsInFileOrder kept(result.seriesCount, static_cast<long long>(layout.dataFirstLine) - 1, grammar.sortsByX(),
                       expected, 2 * perChunk, workBytes, threads);
  const auto countNotNumbers = [&] {
    result.imported->notNumbers = kept.notNumbers();
    if (const std::optional<LoadFault>& f = kept.firstNotNumber())
      result.imported->firstNotANumber =
          NotANumber{static_cast<std::size_t>(f->line), static_cast<std::size_t>(f->field), f->text};
  };
  // Within the room for the workers that the columns' reservation left.
  pool.makeRoomForRanges(chunkBytes);
  try {
    readChunks({regular ? &ranges : nullptr, regular ? nullptr : &stream, chunkBytes}, pool, kept, options, result,
               expected / 65 * 64);
  } catch (...) {
    countNotNumbers();
    throw;
  }
  countNotNumbers();
}

}  // namespace

UnknownColumnError::UnknownColumnError(const std::string& column)
    : ImportError("The file has no column '" + column + "'."), column_(column) {}

ColumnChoice chooseColumns(const ImportLayout& layout, const std::vector<std::string>& columns) {
  ColumnChoice choice;
  if (columns.empty()) {
    if (layout.x == ImportXKind::lineNumber) {
      choice.y.push_back(0);
    } else if (layout.columnCount > 0) {
      choice.x = 0;
      for (std::size_t c = 1; c < layout.columnCount; ++c) choice.y.push_back(c);
    }
    return choice;
  }
  const auto find = [&](const std::string& text) {
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc() && end == text.data() + text.size() && number >= 1 && number <= layout.columnCount)
      return number - 1;
    const auto named = std::find(layout.names.begin(), layout.names.end(), text);
    if (!layout.hasHeader || named == layout.names.end()) throw UnknownColumnError(text);
    return static_cast<std::size_t>(named - layout.names.begin());
  };
  choice.x = find(columns.front());
  for (std::size_t i = 1; i < columns.size(); ++i) choice.y.push_back(find(columns[i]));
  return choice;
}

std::optional<ImportLayout> readImportLayout(const fs::path& file) {
  const OpenedDataFile opened(file, shownPath(file));
  if (!opened.size()) return std::nullopt;
  ByteBuffer bytes;
  return sniffLayout(readFirstLines(opened.fd(), *opened.size(), bytes));
}

FirstLinesLayout readImportLayout(int fd, std::size_t size) {
  ByteBuffer bytes;
  FirstLinesLayout found;
  found.layout = sniffLayout(readFirstLines(fd, size, bytes, &found.reachesEnd));
  return found;
}

LoadResult readImportedFile(const fs::path& file, const ImportOptions& import, const LoadOptions& options) {
  LoadResult result;
  try {
    readInto(result, file, import, options);
  } catch (...) {
    result.error = std::current_exception();
  }
  return result;
}

void applyImport(TChart& chart, LoadResult result, ImportedSeries& added) {
  added = {};
  if (result.imported) {
    const ImportedColumns& imported = *result.imported;
    // Whatever stopped the reading, every row read before it is kept.
    ImportChunk read;
    const bool byRow = imported.layout.x == ImportXKind::lineNumber;
    const bool whole = result.x && result.y.size() == result.seriesCount;
    read.rows = whole ? result.x->size() : 0;
    if (!byRow) read.columns.push_back(whole ? std::move(*result.x) : Column());
    result.x.reset();
    for (std::size_t k = 0; k < result.seriesCount; ++k)
      read.columns.push_back(whole ? std::move(result.y[k]) : Column());
    read.notNumbers = imported.notNumbers;
    read.firstNotANumber = imported.firstNotANumber;
    added = addImportedSeries(chart, imported.layout, std::move(read));
    // Else the lines after it would be missing without a word.
    if (result.endedAtNul) added.notice += (added.notice.empty() ? "" : "; ") + std::string(kEndedAtNulNotice);
  }
  if (result.error) std::rethrow_exception(result.error);
  if (result.fault) {
    if (result.fault->kind == LoadFault::Kind::readError) throw StreamReadError();
    throw std::bad_alloc();  // nothing else stops an import at a line
  }
}

void importDataFile(TChart& chart, const fs::path& file) {
  ImportedSeries added;
  importDataFile(chart, file, {}, added);
}

void importDataFile(TChart& chart, const fs::path& file, const ImportOptions& import, ImportedSeries& added) {
  while (chart.seriesCount() > 0) chart.freeSeries(0);
  applyImport(chart, readImportedFile(file, import), added);
}

}  // namespace chartfile

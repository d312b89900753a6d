#include "chart_data/data_loading.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "chart_data/chunk_pool.h"
#include "chart_data/chunk_run.h"
#include "chart_data/first_line.h"
#include "chart_data/line_chunks.h"
#include "chart_data/load_tuning.h"
#include "chart_data/number_text.h"
#include "chart_data/opened_data_file.h"
#include "chart_data/runs_in_file_order.h"
#include "chart_data/system_files.h"
#include "util/parked_threads.h"

namespace chartfile {

namespace fs = std::filesystem;

DataFileError::DataFileError(const std::string& message, long long line, long long field, fs::path file)
    : std::runtime_error(message), line_(line), field_(field), file_(std::move(file)) {}

namespace {

// The text after the first line and its line end, within `text`: empty at its end without more.
std::string_view afterFirstLine(std::string_view text) {
  std::string_view rest = text.substr(text.size());
  int lines = 0;
  forEachLine(text, [&](std::string_view line) {
    if (++lines == 1) return true;
    rest = text.substr(static_cast<std::size_t>(line.data() - text.data()));
    return false;
  });
  return rest;
}

// What a worker may allocate for a chunk of `chunkBytes` that holds about
// `points` lines: its text, and its columns, which are made room for once.
std::size_t chunkWorkBytes(std::size_t chunkBytes, std::size_t points, std::size_t seriesCount) {
  return 2 * chunkBytes + points * (seriesCount + 1) * sizeof(double) + seriesCount * sizeof(Column);
}

// Reads `file` into `result.series`, throwing what stopped the reading.
void readInto(LoadResult& result, const fs::path& file, std::string_view decimalSeparator, const LoadOptions& options) {
  result.file = shownPath(file);
  const fs::path& shown = result.file;
  const OpenedDataFile opened(file, shown);
  // A regular file is cut into ranges that the workers read themselves; any
  // other is read here, a chunk at a time.
  const bool regular = opened.size().has_value();
  const std::size_t fileSize = opened.size().value_or(0);
  const LoadTuning tuning = loadTuning();
  const std::size_t chunkBytes = std::max<std::size_t>(tuning.chunkBytes, 1);
  const std::size_t chunks = regular ? (fileSize + chunkBytes - 1) / chunkBytes : SIZE_MAX;
  const auto reportProgressOrCancel = [&](std::uint64_t read) {
    if (options.progress && !options.progress(read, fileSize)) throw LoadCancelled();
  };
  // While it waits, with the bytes of the chunks it gave so far.
  ChunkReader stream(opened.fd(), chunkBytes, [&] { reportProgressOrCancel(stream.consumed()); });
  const auto readHere = [&](ChunkSlot& slot) {
    if (!stream.next(slot.buffer)) return false;
    slot.text = slot.buffer.view();
    slot.toRead = false;
    return true;
  };

  // Small files are parsed on this thread: starting threads would cost more.
  const bool small = regular && fileSize < tuning.parallelFrom;
  const unsigned threads = small ? 1 : (tuning.threads ? tuning.threads : workThreads());
  const FileRanges ranges(opened.fd(), fileSize);
  std::optional<DataFileGrammar> grammar;  // once the first line is known; it outlives the workers
  ChunkPool pool(small ? 0 : threads, small ? 1 : threads + 2, regular ? &ranges : nullptr);

  // The first chunk holds the first line whole, which makes the series. Of a
  // regular file, only the lines that start in its head are read here: the
  // workers, idle meanwhile, read the rest of it beside the other chunks.
  constexpr std::size_t kHeadBytes = std::size_t{1} << 16;
  ChunkSlot& first = pool.slot(0);
  first.toRead = false;
  if (regular) {
    first.readError = ranges.readLines(0, std::min({kHeadBytes, chunkBytes, fileSize}), first.buffer, first.text);
  } else if (!readHere(first)) {
    first.text = {};
  }
  std::string_view line;
  forEachLine(first.text, [&](std::string_view l) {
    line = l;
    return false;
  });
  // A NUL ends the text, in the first line too.
  const std::string_view lineWithNul = line;
  line = line.substr(0, line.find('\0'));
  if (line.empty() && (first.text.empty() || first.text.front() == '\0')) {
    if (first.readError) std::rethrow_exception(first.readError);
    using Why = EmptyDataFileError::Why;
    throw EmptyDataFileError(shown, !first.text.empty() ? Why::startsWithNul : opened.fifo() ? Why::noWriter : Why::empty);
  }
  FirstLine firstLine(line, chunkBytes, [&](std::size_t count, const std::function<void(std::size_t)>& task) {
    pool.run(count, task);
  });
  result.seriesCount = firstLine.seriesCount();
  grammar.emplace(result.seriesCount, decimalSeparator);
  pool.setGrammar(*grammar);
  firstLine.read(decimalSeparator);
  // The first chunk goes on after the first line; a NUL in that line ends the text there.
  first.text = line.size() < lineWithNul.size() ? first.text.substr(line.size()) : afterFirstLine(first.text);

  const std::size_t expected = regular ? expectedLines(first.text, ranges, fileSize / (2 * (result.seriesCount + 1)) + 1) : 0;
  const std::size_t perChunk = fileSize > 0 ? expected / std::max<std::size_t>(chunks, 1) * 5 / 4 + 1 : 0;
  RunsInFileOrder kept(result.seriesCount, firstLine, grammar->sortsByX(), expected, 2 * perChunk,
                       pool.capacity() * chunkWorkBytes(chunkBytes, perChunk, result.seriesCount), threads);
  // The first line is read: a worker reads the chunk from the line after it
  // (the text read here starts the file and the buffer).
  if (regular && !first.readError && line.size() == lineWithNul.size()) {
    first.begin = static_cast<std::size_t>(first.text.data() - first.buffer.data());
    first.end = std::min(chunkBytes, fileSize);
    first.toRead = true;
    first.text = {};
    first.buffer.resize(0);
  }
  const ChunkSource source{regular ? &ranges : nullptr, regular ? nullptr : &stream, chunkBytes};
  // Within the room for the workers that the columns' reservation left.
  pool.makeRoomForRanges(chunkBytes);
  // Less the margin of the guess: room never used stays untouched.
  readChunks(source, pool, kept, options, result, expected / 65 * 64);
}

TColor colourOf(std::size_t k) { return static_cast<TColor>(255 + k); }

[[noreturn]] void throwFault(const LoadFault& fault, const fs::path& file) {
  switch (fault.kind) {
    case LoadFault::Kind::notANumber:
      throw DataFileError(numberErrorMessage(NumberError::notANumber, fault.text), fault.line, fault.field, file);
    case LoadFault::Kind::overflow:
      throw DataFileError(numberErrorMessage(NumberError::overflow, fault.text), fault.line, fault.field, file);
    case LoadFault::Kind::readError:
      throw StreamReadError();
    case LoadFault::Kind::outOfMemory:
      break;
  }
  throw std::bad_alloc();
}

}  // namespace

namespace {
std::mutex tuningMutex;
LoadTuning tuningNow;
}  // namespace

LoadTuning loadTuning() {
  const std::lock_guard lock(tuningMutex);
  return tuningNow;
}

LoadTuningForTests::LoadTuningForTests(const LoadTuning& tuning) : before_(loadTuning()) {
  const std::lock_guard lock(tuningMutex);
  tuningNow = tuning;
}

LoadTuningForTests::~LoadTuningForTests() {
  const std::lock_guard lock(tuningMutex);
  tuningNow = before_;
}

LoadCancelled::LoadCancelled() : std::runtime_error("Load cancelled") {}

LoadResult readDataFile(const fs::path& file, std::string_view decimalSeparator, const LoadOptions& options) {
  LoadResult result;
  try {
    readInto(result, file, decimalSeparator, options);
  } catch (...) {
    result.error = std::current_exception();
  }
  return result;
}

void applyLoad(TChart& chart, LoadResult result) {
  // Whatever stopped the reading, every point read before it is kept.
  const bool sorted = result.x && result.y.size() == result.seriesCount;
  for (std::size_t k = 0; k < result.seriesCount; ++k) {
    auto series = std::make_unique<TLineSeries>();
    if (sorted)
      series->assignSorted(result.x, std::move(result.y[k]), colourOf(k));
    else if (result.x && k < result.firstLineY.size())
      series->assignSorted(result.x, result.firstLineY[k], colourOf(k));
    if (k < result.cutShortY.size()) series->addXY(result.cutShortX, result.cutShortY[k], {}, colourOf(k));
    chart.attach(std::move(series));
  }
  if (result.error) std::rethrow_exception(result.error);
  if (result.fault) throwFault(*result.fault, result.file);
}

void loadChart(TChart& chart, const fs::path& file, std::string_view decimalSeparator) {
  loadChart(chart, file, decimalSeparator, LoadOptions{});
}

void loadChart(TChart& chart, const fs::path& file, std::string_view decimalSeparator, const LoadOptions& options) {
  while (chart.seriesCount() > 0) chart.freeSeries(0);
  applyLoad(chart, readDataFile(file, decimalSeparator, options));
}

}  // namespace chartfile

#include "chart_data/chunk_run.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <new>
#include <optional>

namespace chartfile {

std::size_t expectedLines(std::string_view sample, const FileRanges& ranges, std::size_t most) {
  const std::size_t fileSize = ranges.size();
  const std::size_t start = std::min(ranges.textStart(), fileSize);
  if (fileSize == start) return 0;
  const auto linesIn = [](std::string_view text) {
    return static_cast<double>(forEachLine(text, [](std::string_view) { return true; }));
  };
  const double lines = linesIn(sample);
  if (lines == 0 || sample.size() >= fileSize - start) return static_cast<std::size_t>(lines);
  double windowLines = lines;
  double windowBytes = static_cast<double>(sample.size());
  constexpr std::size_t kWindows = 8;
  constexpr std::size_t kWindowBytes = std::size_t{1} << 16;
  if (fileSize - start > 2 * sample.size() + kWindows * kWindowBytes) {
    ByteBuffer buffer;
    double seenLines = 0, seenBytes = 0;
    for (std::size_t w = 1; w <= kWindows; ++w) {
      const std::size_t begin = start + (fileSize - start - kWindowBytes) / kWindows * w;
      std::string_view text;
      if (ranges.readLines(begin, begin + kWindowBytes, buffer, text) != nullptr) break;  // the load will say
      seenLines += linesIn(text);
      seenBytes += static_cast<double>(text.size());
    }
    if (seenLines > 0) windowLines = seenLines, windowBytes = seenBytes;
  }
  // A little over: the windows see a small part of the file.
  const double rest =
      static_cast<double>(fileSize - start - sample.size()) * windowLines / windowBytes * (1 + 1.0 / 64);
  const double expected = lines + rest;
  return expected >= static_cast<double>(most) ? most : static_cast<std::size_t>(expected);
}

void readChunks(const ChunkSource& source, ChunkPool& pool, RunsInFileOrder& kept, const LoadOptions& options,
                LoadResult& result, std::size_t touchPoints) {
  const bool regular = source.ranges != nullptr;
  const std::size_t fileSize = regular ? source.ranges->size() : 0;
  const std::size_t start = regular ? source.ranges->textStart() : 0;
  const std::size_t chunkBytes = source.chunkBytes;
  const std::size_t chunks = regular ? (fileSize - std::min(start, fileSize) + chunkBytes - 1) / chunkBytes : SIZE_MAX;
  const auto readBefore = [&](std::size_t taken) { return std::min(fileSize, start + taken * chunkBytes); };
  const auto reportProgressOrCancel = [&](std::uint64_t read) {
    if (options.progress && !options.progress(read, fileSize)) throw LoadCancelled();
  };
  const auto readHere = [&](ChunkSlot& slot) {
    if (!source.stream->next(slot.buffer)) return false;
    slot.text = slot.buffer.view();
    slot.toRead = false;
    return true;
  };
  // Chunks parsed in place fault in their own pages on their own threads:
  // nothing to touch ahead.
  bool placed = false;
  try {
    if (pool.parsesInPlace())
      if (const std::optional<PointPlace> place = kept.place()) placed = pool.placeInto(*place);
  } catch (const std::bad_alloc&) {  // copied in then, as the chunks come
  }
  bool cancelledEarly = false;
  const auto tickBeforeChunks = [&]() noexcept {
    try {
      if (!cancelledEarly) reportProgressOrCancel(0);
    } catch (...) {
      cancelledEarly = true;
    }
  };
  if (placed)
    tickBeforeChunks();  // the first report comes before any chunk is read, as while room is touched
  else
    kept.touch(
        touchPoints, [&](std::size_t count, const std::function<void(std::size_t)>& task) { pool.run(count, task); },
        tickBeforeChunks);
  std::exception_ptr stopped;
  bool cancelled = false;
  std::size_t submitted = 0, taken = 0;
  const auto take = [&] {
    ChunkSlot& slot = pool.result(taken++);
    return kept.add(slot.parsed);
  };
  try {
    if (cancelledEarly) throw LoadCancelled();
    pool.submit(submitted);
    ++submitted;
    bool more = true;
    for (;;) {
      while (more && submitted - taken < pool.capacity()) {
        ChunkSlot& slot = pool.slot(submitted);
        if (regular) {
          more = submitted < chunks;
          slot.toRead = true;
          slot.begin = start + submitted * chunkBytes;
          slot.end = std::min(fileSize, slot.begin + chunkBytes);
        } else {
          more = readHere(slot);
        }
        if (more) {
          pool.submit(submitted);
          ++submitted;  // only once queued: every chunk counted is waited for
        }
        // After the chunk is queued, so that a cancel keeps it.
        if (!regular) reportProgressOrCancel(source.stream->consumed());
      }
      if (taken == submitted || !take()) break;
      if (regular) reportProgressOrCancel(readBefore(taken));
    }
  } catch (const LoadCancelled&) {
    cancelled = true;
    stopped = std::current_exception();
  } catch (...) {
    stopped = std::current_exception();
  }
  // What was read before a stop is kept, up to a fault.
  try {
    while (stopped && taken < submitted && take()) {
    }
  } catch (...) {  // a second failure while keeping: what was kept stays
  }
  result.bytesRead = regular ? readBefore(taken) : source.stream->consumed();
  // The chunks not taken make room for the hand-over, which the workers sort.
  pool.releaseSlots();
  bool cancelledLate = false;
  const auto tick = [&]() noexcept {
    try {
      if (options.progress && !options.progress(result.bytesRead, fileSize)) cancelledLate = true;
    } catch (...) {
      cancelledLate = true;
    }
  };
  tick();
  kept.handOver(
      result, [&](std::size_t count, const std::function<void(std::size_t)>& task) { pool.run(count, task); }, tick);
  // A cancel while the points read were sorted: they are all kept.
  if (cancelledLate && !stopped) {
    cancelled = true;
    stopped = std::make_exception_ptr(LoadCancelled());
  }
  // A fault comes before whatever stopped reading later in the file.
  if (kept.fault()) result.fault = *kept.fault();
  if (result.fault && !cancelled) return;
  if (stopped) std::rethrow_exception(stopped);
}

}  // namespace chartfile

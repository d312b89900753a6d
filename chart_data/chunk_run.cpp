#include "chart_data/chunk_run.h"

#include <algorithm>
#include <exception>
#include <functional>

namespace chartfile {

void readChunks(const ChunkSource& source, ChunkPool& pool, RunsInFileOrder& kept, const LoadOptions& options,
                LoadResult& result) {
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
  std::exception_ptr stopped;
  bool cancelled = false;
  std::size_t submitted = 0, taken = 0;
  const auto take = [&] {
    ChunkSlot& slot = pool.result(taken++);
    return kept.add(slot.parsed);
  };
  try {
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

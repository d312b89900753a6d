#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "chart_data/chunk_parsing.h"
#include "chart_data/line_chunks.h"
#include "chart_data/line_grammar.h"

namespace chartfile {

// A chunk of the file and what parsing made of it.
struct ChunkSlot {
  ByteBuffer buffer;
  std::string_view text;        // within buffer
  std::size_t begin = 0, end = 0;  // the range of a regular file still to read, when toRead
  bool toRead = false;
  std::exception_ptr readError;  // reading stopped here; text holds the whole lines before it
  ParsedChunk parsed;
  bool done = false;
};

// Reads and parses chunks on worker threads, in any order; the caller takes
// the results in file order. With no workers, a chunk is read and parsed as it
// is handed in. The workers are threads the process keeps for its loads,
// parked between them: only the first load that needs them starts them.
class ChunkPool {
 public:
  // Reads ranges from `file`, if any: chunks of anything else are handed in as text.
  ChunkPool(unsigned workers, std::size_t slots, const FileRanges* file);
  ChunkPool(const ChunkPool&) = delete;
  ChunkPool& operator=(const ChunkPool&) = delete;
  ~ChunkPool();

  std::size_t capacity() const { return slots_.size(); }
  // Before the first chunk is handed in; it outlives the pool.
  void setGrammar(const LineGrammar& grammar) { grammar_ = &grammar; }
  // Before the first chunk is handed in, where the grammar parses in place:
  // each chunk's rows go into `place` after the rows of the chunks before it,
  // from place.first on, when they fit, else into the chunk's own columns
  // (and, being past the room, so do those of every chunk after it). Whether
  // it took the place.
  bool placeInto(const PointPlace& place);
  bool parsesInPlace() const { return grammar_ != nullptr && grammar_->parsesInPlace(); }
  // Before the first chunk is handed in, for a file read in ranges of
  // `rangeBytes`: makes the room for their text here in each slot not read
  // yet, so that no worker maps a block while the others fault their pages
  // in, which stalls them all. Out of memory, the workers make it as they would.
  void makeRoomForRanges(std::size_t rangeBytes);
  // The slot of chunk `index`, free once chunk index - capacity() was taken.
  ChunkSlot& slot(std::size_t index) { return slots_[index % slots_.size()]; }
  // Chunk `index` is ready in its slot: as text, or as a range to read.
  void submit(std::size_t index);
  // Waits for chunk `index`.
  ChunkSlot& result(std::size_t index);

  // Runs `task(i)` for i in [0, count) on the workers and the calling thread,
  // while no chunk is on its way; the first exception is rethrown here once
  // every thread has stopped. The load's one set of threads does all its work.
  void run(std::size_t count, const std::function<void(std::size_t)>& task);
  // Drops the chunks not yet started, waits for those on their way, and frees
  // every slot's points; the workers stay. The slots' text goes back once the
  // pool is done, on the workers once parked again.
  void releaseSlots();

 private:
  struct Batch;
  void process(ChunkSlot& s, std::size_t index);
  // Where chunk `index` of `rows` rows goes: waits for the chunks before it.
  std::size_t placeAfter(std::size_t index, std::size_t rows);
  void work();

  std::vector<ChunkSlot> slots_;
  std::vector<ByteBuffer> spent_;  // the slots' text, which the workers free once parked
  std::vector<std::shared_ptr<std::vector<ByteBuffer>>> leftovers_;  // each worker's share of it
  const LineGrammar* grammar_ = nullptr;
  const FileRanges* file_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<std::size_t> queue_;
  bool stopping_ = false;
  std::size_t inFlight_ = 0;  // chunks a worker took
  Batch* batch_ = nullptr;  // tasks that run() hands out
  std::condition_variable batchEnded_;
  std::optional<PointPlace> place_;
  std::size_t placedChunks_ = 0;  // chunks given their offset, in file order
  std::size_t placedRows_ = 0;    // the offset of the next
  std::condition_variable placeTurn_;
  unsigned workers_ = 0;          // started for this pool
  unsigned working_ = 0;          // of them, not yet back from work()
  std::condition_variable workersBack_;
};

}  // namespace chartfile

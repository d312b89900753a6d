#include "chart_data/chunk_pool.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

#include "util/parked_threads.h"

namespace chartfile {

ChunkPool::ChunkPool(unsigned workers, std::size_t slots, const FileRanges* file)
    : slots_(std::max<std::size_t>(slots, 1)), file_(file) {
  // As many as can be started: without any, chunks are parsed as handed in.
  ParkedThreads& threads = ParkedThreads::ofThisProcess();
  for (unsigned i = 0; i < workers; ++i) {
    // What the worker frees once it is parked again: its share of the slots' text.
    std::shared_ptr<std::vector<ByteBuffer>> leftover;
    try {
      leftover = std::make_shared<std::vector<ByteBuffer>>();
      leftovers_.push_back(leftover);
    } catch (const std::bad_alloc&) {
      break;
    }
    {
      const std::lock_guard lock(mutex_);
      ++working_;
    }
    try {
      threads.start(
          [this, leftover] {
            work();
            (void)leftover;  // held until the thread is parked
          },
          [this] {
            // Under the lock: once it is let go, the pool may be gone.
            const std::lock_guard lock(mutex_);
            --working_;
            workersBack_.notify_all();
          });
    } catch (const std::exception&) {
      const std::lock_guard lock(mutex_);
      --working_;
      leftovers_.pop_back();
      break;
    }
    ++workers_;
  }
}

ChunkPool::~ChunkPool() {
  std::unique_lock lock(mutex_);
  // The slots' text goes with the workers: giving back the blocks of a first
  // load takes the system milliseconds that the load need not wait for.
  for (std::size_t i = 0; i < spent_.size() && !leftovers_.empty(); ++i) {
    try {
      leftovers_[i % leftovers_.size()]->push_back(std::move(spent_[i]));
    } catch (const std::bad_alloc&) {  // freed here then
    }
  }
  leftovers_.clear();
  stopping_ = true;
  wake_.notify_all();
  workersBack_.wait(lock, [&] { return working_ == 0; });
}

void ChunkPool::makeRoomForRanges(std::size_t rangeBytes) {
  if (workers_ == 0 || file_ == nullptr || rangeBytes == 0) return;
  const std::size_t text = file_->size() - std::min(file_->size(), file_->textStart());
  const std::size_t ranges = text / rangeBytes + (text % rangeBytes != 0 ? 1 : 0);
  try {
    // A slot read already keeps its room: its text lies in it.
    for (std::size_t i = 0; i < std::min(ranges, slots_.size()); ++i)
      if (slots_[i].buffer.size() == 0) slots_[i].buffer.reserve(rangeRoom(std::min(rangeBytes, text)));
  } catch (const std::bad_alloc&) {
  }
}

bool ChunkPool::placeInto(const PointPlace& place) {
  if (grammar_ == nullptr || !grammar_->parsesInPlace()) return false;
  place_ = place;
  placedChunks_ = 0;
  placedRows_ = place.first;
  return true;
}

std::size_t ChunkPool::placeAfter(std::size_t index, std::size_t rows) {
  if (workers_ == 0) {  // the chunks come one by one, in order
    const std::size_t at = placedRows_;
    placedRows_ += rows;
    return at;
  }
  std::unique_lock lock(mutex_);
  placeTurn_.wait(lock, [&] { return placedChunks_ == index; });
  const std::size_t at = placedRows_;
  placedRows_ += rows;
  ++placedChunks_;
  lock.unlock();
  placeTurn_.notify_all();
  return at;
}

void ChunkPool::submit(std::size_t index) {
  ChunkSlot& s = slot(index);
  if (workers_ == 0) {
    process(s, index);
    s.done = true;
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(index);  // first: out of memory, the chunk is neither queued nor waited for
    s.done = false;
  }
  wake_.notify_one();
}

ChunkSlot& ChunkPool::result(std::size_t index) {
  ChunkSlot& s = slot(index);
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return s.done; });
  return s;
}

namespace {
LoadFault::Kind faultOf(const std::exception_ptr& readError) {
  try {
    std::rethrow_exception(readError);
  } catch (const std::bad_alloc&) {
    return LoadFault::Kind::outOfMemory;
  } catch (...) {
    return LoadFault::Kind::readError;
  }
}
}  // namespace

void ChunkPool::process(ChunkSlot& s, std::size_t index) {
  if (s.toRead && file_) s.readError = file_->readLines(s.begin, s.end, s.buffer, s.text);
  try {
    if (place_) {
      // Counting the lines is a small part of parsing them: a chunk waits
      // little for the ones before it.
      const std::size_t rows = grammar_->rowsIn(s.text);
      const std::size_t at = placeAfter(index, rows);
      if (at + rows <= place_->capacity)
        grammar_->parseInto(s.text, *place_, at, s.parsed);
      else
        grammar_->parse(s.text, s.parsed);
    } else {
      grammar_->parse(s.text, s.parsed);
    }
  } catch (const std::bad_alloc&) {  // the chunk keeps nothing
    s.parsed.points = {};
    s.parsed.inPlace = false;
    s.parsed.placed = 0;
    s.parsed.lines = 0;
    s.parsed.faulted = true;
    s.parsed.fault = {};
    s.parsed.fault.kind = LoadFault::Kind::outOfMemory;
    return;
  }
  if (s.readError && !s.parsed.faulted && !s.parsed.endsText) {
    s.parsed.faulted = true;
    s.parsed.fault = {};
    s.parsed.fault.line = s.parsed.lines;
    s.parsed.fault.kind = faultOf(s.readError);
  }
}

struct ChunkPool::Batch {
  Batch(const std::function<void(std::size_t)>& t, std::size_t n) : task(t), count(n) {}
  const std::function<void(std::size_t)>& task;
  std::size_t count;
  std::atomic<std::size_t> next{0};
  unsigned active = 0;  // threads within work(), under the pool's mutex
  std::mutex failedMutex;
  std::exception_ptr failed;

  bool left() const { return next.load() < count; }
  void work() {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) task(i);
    } catch (...) {  // the rest are skipped
      next = count;
      const std::lock_guard lock(failedMutex);
      if (!failed) failed = std::current_exception();
    }
  }
};

void ChunkPool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
  Batch batch(task, count);
  if (workers_ > 0 && count > 1) {
    {
      const std::lock_guard lock(mutex_);
      batch_ = &batch;
    }
    wake_.notify_all();
  }
  batch.work();
  {
    std::unique_lock lock(mutex_);
    batchEnded_.wait(lock, [&] { return batch.active == 0; });
    batch_ = nullptr;
  }
  if (batch.failed) std::rethrow_exception(batch.failed);
}

void ChunkPool::releaseSlots() {
  {
    std::unique_lock lock(mutex_);
    queue_.clear();
    finished_.wait(lock, [&] { return inFlight_ == 0; });
  }
  for (ChunkSlot& s : slots_) {
    try {
      spent_.push_back(std::move(s.buffer));
    } catch (const std::bad_alloc&) {  // freed here then
    }
    s = ChunkSlot{};
  }
}

void ChunkPool::work() {
  for (;;) {
    std::size_t index;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty() || (batch_ && batch_->left()); });
      if (stopping_) return;
      if (queue_.empty()) {
        Batch& batch = *batch_;
        ++batch.active;
        lock.unlock();
        batch.work();
        lock.lock();
        if (--batch.active == 0) batchEnded_.notify_all();
        continue;
      }
      index = queue_.front();
      queue_.pop_front();
      ++inFlight_;
    }
    ChunkSlot& s = slot(index);
    process(s, index);
    {
      const std::lock_guard lock(mutex_);
      s.done = true;
      --inFlight_;
    }
    finished_.notify_all();
  }
}

}  // namespace chartfile

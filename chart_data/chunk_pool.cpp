#include "chart_data/chunk_pool.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <new>
#include <thread>
#include <utility>

namespace chartfile {

unsigned coresToRunOn() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// The threads that the process keeps for its loads, parked on a condition
// variable while no load needs them. Made for the process that uses them: a
// child of fork() has none of its parent's threads, and starts its own.
class ParkedThreads {
 public:
  static ParkedThreads& ofThisProcess() {
    static std::mutex mutex;
    static ParkedThreads* current = nullptr;
    const std::lock_guard lock(mutex);
    // Never freed: a parked thread waits on it until the process ends. The
    // parent's, in a child, is kept reachable for the leak checker.
    if (current == nullptr || current->pid_ != ::getpid()) current = new ParkedThreads(current);
    return *current;
  }

  // Runs `job` on a parked thread, or on a new one, then `parked` once the
  // thread is parked again, and only then lets go of what `job` holds; throws
  // what starting a thread throws. A thread counts as parked before what it
  // lets go of is gone, so that the next load finds it.
  void start(std::function<void()> job, std::function<void()> parked) {
    std::unique_lock lock(mutex_);
    if (!idle_.empty()) {
      Parked* thread = idle_.back();
      idle_.pop_back();
      thread->job = std::move(job);
      thread->parked = std::move(parked);
      lock.unlock();
      thread->wake.notify_one();
      return;
    }
    // Its place among the parked ones is made here, where a failure means one
    // worker fewer: parking on the thread itself must not throw.
    idle_.reserve(threads_ + 1);
    ++threads_;
    lock.unlock();
    try {
      std::thread([this, first = std::move(job), then = std::move(parked)]() mutable {
        park(std::move(first), std::move(then));
      }).detach();
    } catch (...) {
      lock.lock();
      --threads_;
      throw;
    }
  }

 private:
  struct Parked {
    std::condition_variable wake;
    std::function<void()> job;
    std::function<void()> parked;
  };

  explicit ParkedThreads(ParkedThreads* before) : pid_(::getpid()), before_(before) {}

  void park(std::function<void()> firstJob, std::function<void()> firstParked) {
    Parked self;
    self.job = std::move(firstJob);
    self.parked = std::move(firstParked);
    for (;;) {
      self.job();
      std::function<void()> done = std::move(self.job);
      const std::function<void()> then = std::move(self.parked);
      std::unique_lock lock(mutex_);
      self.job = nullptr;
      idle_.push_back(&self);
      lock.unlock();
      if (then) then();
      done = nullptr;
      lock.lock();
      self.wake.wait(lock, [&] { return self.job != nullptr; });
    }
  }

  pid_t pid_;
  [[maybe_unused]] ParkedThreads* before_;
  std::mutex mutex_;
  std::vector<Parked*> idle_;  // room for every thread started
  std::size_t threads_ = 0;
};

}  // namespace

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

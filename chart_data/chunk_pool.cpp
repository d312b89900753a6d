#include "chart_data/chunk_pool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <new>

namespace chartfile {

unsigned coresToRunOn() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
  return std::max(1u, std::thread::hardware_concurrency());
}

ChunkPool::ChunkPool(unsigned workers, std::size_t slots, const FileRanges* file)
    : slots_(std::max<std::size_t>(slots, 1)), file_(file) {
  // As many as can be started: without any, chunks are parsed as handed in.
  try {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
  } catch (const std::exception&) {
  }
}

ChunkPool::~ChunkPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void ChunkPool::submit(std::size_t index) {
  ChunkSlot& s = slot(index);
  if (workers_.empty()) {
    process(s);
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

void ChunkPool::process(ChunkSlot& s) {
  if (s.toRead && file_) s.readError = file_->readLines(s.begin, s.end, s.buffer, s.text);
  try {
    grammar_->parse(s.text, s.parsed);
  } catch (const std::bad_alloc&) {  // the chunk keeps nothing
    s.parsed.points = {};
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
  if (!workers_.empty() && count > 1) {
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
  for (ChunkSlot& s : slots_) s = ChunkSlot{};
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
    process(s);
    {
      const std::lock_guard lock(mutex_);
      s.done = true;
      --inFlight_;
    }
    finished_.notify_all();
  }
}

}  // namespace chartfile

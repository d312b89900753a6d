#include "util/parked_threads.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace chartfile {

unsigned coresToRunOn() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned workThreads() { return std::min(coresToRunOn(), 16u); }

ParkedThreads& ParkedThreads::ofThisProcess() {
  static std::mutex mutex;
  static ParkedThreads* current = nullptr;
  const std::lock_guard lock(mutex);
  // Never freed: a parked thread waits on it until the process ends. The
  // parent's, in a child, is kept reachable for the leak checker.
  if (current == nullptr || current->pid_ != ::getpid()) current = new ParkedThreads(current);
  return *current;
}

ParkedThreads::ParkedThreads(ParkedThreads* before) : pid_(::getpid()), before_(before) {}

void ParkedThreads::start(std::function<void()> job, std::function<void()> parked) {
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

void ParkedThreads::park(std::function<void()> firstJob, std::function<void()> firstParked) {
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

}  // namespace chartfile

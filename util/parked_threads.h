#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace chartfile {

// The cores this process may run on, which a container or taskset may make
// fewer than the machine has.
unsigned coresToRunOn();

// How many threads a load, or other work spread over the cores, uses: one a
// core, 16 at most.
unsigned workThreads();

// The threads that the process keeps for its loads and other parallel work,
// parked on a condition variable while nothing needs them. Made for the
// process that uses them: a child of fork() has none of its parent's threads,
// and starts its own.
class ParkedThreads {
 public:
  static ParkedThreads& ofThisProcess();

  // Runs `job` on a parked thread, or on a new one, then `parked` once the
  // thread is parked again, and only then lets go of what `job` holds; throws
  // what starting a thread throws. A thread counts as parked before what it
  // lets go of is gone, so that the next user finds it.
  void start(std::function<void()> job, std::function<void()> parked);

 private:
  struct Parked {
    std::condition_variable wake;
    std::function<void()> job;
    std::function<void()> parked;
  };

  explicit ParkedThreads(ParkedThreads* before);
  void park(std::function<void()> firstJob, std::function<void()> firstParked);

  pid_t pid_;
  [[maybe_unused]] ParkedThreads* before_;
  std::mutex mutex_;
  std::vector<Parked*> idle_;  // room for every thread started
  std::size_t threads_ = 0;
};

}  // namespace chartfile

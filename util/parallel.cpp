#include "util/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "util/parked_threads.h"

namespace chartfile {

void runInParallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable helpersBack;
  std::size_t helping = 0;  // helpers not parked again yet
  std::exception_ptr failed;
  const auto work = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) task(i);
    } catch (...) {  // the first failure is thrown once every thread has stopped
      next = count;
      const std::lock_guard lock(mutex);
      if (!failed) failed = std::current_exception();
    }
  };
  // The helpers are the process's parked threads, started once.
  ParkedThreads& parked = ParkedThreads::ofThisProcess();
  for (unsigned t = 1; t < std::min<std::size_t>(threads, count); ++t) {
    {
      const std::lock_guard lock(mutex);
      ++helping;
    }
    try {
      parked.start(work, [&] {
        // Under the lock: once it is let go, this call may have returned.
        const std::lock_guard lock(mutex);
        --helping;
        helpersBack.notify_all();
      });
    } catch (const std::exception&) {  // fewer threads, same result
      const std::lock_guard lock(mutex);
      --helping;
      break;
    }
  }
  work();
  std::unique_lock lock(mutex);
  helpersBack.wait(lock, [&] { return helping == 0; });
  if (failed) std::rethrow_exception(failed);
}

}  // namespace chartfile

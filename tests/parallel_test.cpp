/*
 * Checks runInParallel with small tasks that record which threads ran them, whether those threads
 * outlive the call, and how a throwing task ends it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "util/parallel.h"

namespace chartfile {
namespace {

// Counts the threads that ended after taking a task.
std::atomic<int> threadsEnded{0};
struct EndsWithItsThread {
  bool used = false;
  // Runs when its thread exits; a thread that never set the flag is not counted.
  ~EndsWithItsThread() {
    if (used) ++threadsEnded;
  }
};
thread_local EndsWithItsThread marker;

TEST(RunInParallel, RunsEachTaskOnceOnThreadsThatStayParkedForTheNextCall) {
  for (int call = 0; call < 5; ++call) {
    std::vector<std::atomic<int>> runs(200);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    runInParallel(runs.size(), 4, [&](std::size_t i) {
      marker.used = true;
      ++runs[i];
      {
        const std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      }
      // Keeps one thread from draining all 200 tasks before another has taken one, which the lower
      // bound of two threads relies on.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
    for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << "task " << i;
    EXPECT_GE(threads.size(), 2u);
    EXPECT_LE(threads.size(), 4u);
  }
  EXPECT_EQ(threadsEnded.load(), 0);  // the helpers were parked, not ended
}

TEST(RunInParallel, RethrowsTheFirstFailureOnceEveryThreadHasStoppedAndSkipsTheRest) {
  std::atomic<int> started{0}, running{0};
  const auto task = [&](std::size_t i) {
    ++started;
    ++running;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    // Comes before the throw, so the failing task 10 does not itself leave the count at 1.
    --running;
    if (i == 10) throw std::runtime_error("task 10");
  };
  EXPECT_THROW(runInParallel(1000, 4, task), std::runtime_error);
  EXPECT_EQ(running.load(), 0);
  EXPECT_LT(started.load(), 1000);
}

}  // namespace
}  // namespace chartfile

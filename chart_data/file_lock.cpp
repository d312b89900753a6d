/*
 * Polls flock without blocking, about every 10 ms, until it succeeds, fails for good or 5 seconds
 * have passed.
 */
#include "chart_data/file_lock.h"

#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace chartfile {

int lockFile(int fd, int operation) {
  using namespace std::chrono_literals;
  // A steady clock, so changing the system time cannot stretch the wait.
  const auto giveUp = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return 0;
    if (errno != EWOULDBLOCK) return errno;
    if (std::chrono::steady_clock::now() >= giveUp) return EWOULDBLOCK;
    std::this_thread::sleep_for(10ms);
  }
}

}  // namespace chartfile

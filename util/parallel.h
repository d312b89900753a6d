#pragma once
#include <cstddef>
#include <functional>

namespace chartfile {

// Runs `task(i)` for i in [0, count) on up to `threads` threads, the calling
// one among them; on this thread alone when no other can be started. When a
// task throws, the rest are skipped and the first exception is rethrown here.
void runInParallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);

}  // namespace chartfile

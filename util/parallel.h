#pragma once
#include <cstddef>
#include <functional>

namespace chartfile {

// Runs `task(i)` for i in [0, count) on up to `threads` threads, the calling
// one among them and the others the process's parked threads; on this thread
// alone when no other can be started. Returns once every helper is parked
// again. When a task throws, the rest are skipped and the first exception is
// rethrown here.
void runInParallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);

// Something that runs `task(i)` for i in [0, count) as runInParallel() does,
// on threads it has already: the workers of a load, say.
using ParallelRunner = std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)>;

}  // namespace chartfile

#pragma once
#include <cstddef>

namespace chartfile {

// How a load cuts and spreads its work; its result is the same whatever this
// is. The text is cut into chunks of whole lines, parsed on worker threads
// and handed over in file order; small files are parsed on the calling thread.
struct LoadTuning {
  std::size_t chunkBytes = std::size_t{1} << 20;
  unsigned threads = 0;  // parsing threads; 0: one per core the process may run on, 16 at most
  std::size_t parallelFrom = std::size_t{4} << 20;  // regular files smaller than this use no threads
};

// What loads use, on any thread.
LoadTuning loadTuning();

// The testing hook: every load while it lives uses `tuning`, so that small
// files cross chunk edges and thread counts. One at a time.
class LoadTuningForTests {
 public:
  explicit LoadTuningForTests(const LoadTuning& tuning);
  ~LoadTuningForTests();
  LoadTuningForTests(const LoadTuningForTests&) = delete;
  LoadTuningForTests& operator=(const LoadTuningForTests&) = delete;

 private:
  LoadTuning before_;
};

}  // namespace chartfile

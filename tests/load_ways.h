#pragma once
#include <vector>

#include "chart_data/load_tuning.h"

namespace chartfile::test {

// Ways to run a load, which must all give the same result: as a user's load
// does, and with chunks of a line or a few bytes on worker threads, so that
// every case crosses chunk edges; chunks of a few lines, so that chunks in no
// order are put in buckets and those that descend are reversed.
struct LoadWay {
  const char* name;
  LoadTuning tuning;
};
inline std::vector<LoadWay> loadWays() {
  return {{"default", {}},
          {"a_line_a_chunk_on_four_threads", {.chunkBytes = 1, .threads = 4, .parallelFrom = 0}},
          {"seven_bytes_on_two_threads", {.chunkBytes = 7, .threads = 2, .parallelFrom = 0}},
          {"a_few_lines_a_chunk_on_three_threads", {.chunkBytes = 64, .threads = 3, .parallelFrom = 0}},
          {"a_line_a_chunk_on_this_thread", {.chunkBytes = 1}}};
}

}  // namespace chartfile::test

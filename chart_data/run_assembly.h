#pragma once
#include <cstddef>
#include <functional>

#include "chart_data/chunk_parsing.h"
#include "util/parallel.h"

namespace chartfile {

// Sorts `points` by X in place, equal X keeping the order they stand in: what
// adding every point one by one gives. Sorted points stay as they are, points
// whose X strictly descend are reversed; otherwise they are moved column by
// column into buckets of X (chosen from a sample) and each bucket is sorted on
// its own, in parts for `threads` threads. Beyond the points it needs no more than
// sortRoomBytes(). Out of memory it throws std::bad_alloc, the points left as
// they were; only should a bucket's sort fail on one thread too (when the
// room for moving was given back already) are they left with none.
// `run` runs the parts of each step on the load's threads; `tick` is called
// on this thread between steps, and every 50 ms or so while buckets are sorted.
void sortByX(PointColumns& points, unsigned threads, const ParallelRunner& run,
             const std::function<void()>& tick = {});

// The most that sortByX() allocates for `points` points on `threads` threads.
std::size_t sortRoomBytes(std::size_t points, unsigned threads);

}  // namespace chartfile

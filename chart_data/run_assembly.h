#pragma once
#include <cstddef>

#include "chart_data/chunk_parsing.h"

namespace chartfile {

// Sorts `points` by X in place, equal X keeping the order they stand in: what
// adding every point one by one gives. Sorted points stay as they are, points
// whose X strictly descend are reversed; otherwise they are moved column by
// column into buckets of X (chosen from a sample) and each bucket is sorted on
// its own, on up to `threads` threads. Beyond the points it needs no more than
// sortRoomBytes(). Out of memory it throws std::bad_alloc, the points left as
// they were; only should a bucket's sort fail on one thread too (when the
// room for moving was given back already) are they left with none.
void sortByX(PointColumns& points, unsigned threads);

// The most that sortByX() allocates for `points` points on `threads` threads.
std::size_t sortRoomBytes(std::size_t points, unsigned threads);

}  // namespace chartfile

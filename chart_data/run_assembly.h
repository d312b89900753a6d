#pragma once
#include <cstddef>
#include <functional>
#include <vector>

#include "chart_data/chunk_parsing.h"

namespace chartfile {

// Runs `task(i)` for i in [0, count) on up to `threads` threads, the calling
// one among them; on this thread alone when no other can be started. When a
// task throws, the rest are skipped and the first exception is rethrown here.
void runInParallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task);

// The points of `runs`, given in file order, as one set of columns sorted by X
// in which equal X keep file order: what adding every point one by one gives.
// Sorted runs that follow each other in X are joined as they are; otherwise
// the points are gathered bucket by bucket (the cuts of the runs put in
// buckets, which are one set for all, or cuts from a sample) and each bucket
// is sorted once, on up to `threads` threads. The runs are emptied, or left
// as they were when this throws (out of memory).
PointColumns assembleRuns(std::vector<PointColumns>& runs, std::size_t seriesCount, unsigned threads);

}  // namespace chartfile

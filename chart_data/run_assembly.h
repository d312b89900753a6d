#pragma once
#include <cstddef>
#include <functional>
#include <vector>

#include "chart/parallel.h"
#include "chart_data/chunk_parsing.h"

namespace chartfile {

// The points of `runs`, given in file order, as one set of columns sorted by X
// in which equal X keep file order: what adding every point one by one gives.
// Sorted runs that follow each other in X are joined as they are; otherwise
// the points are gathered bucket by bucket (the cuts of the runs put in
// buckets, which are one set for all, or cuts from a sample) and each bucket
// is sorted once, on up to `threads` threads. The runs are emptied, or left
// as they were when this throws (out of memory).
PointColumns assembleRuns(std::vector<PointColumns>& runs, std::size_t seriesCount, unsigned threads);

}  // namespace chartfile

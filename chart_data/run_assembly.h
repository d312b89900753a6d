#pragma once
#include <cstddef>
#include <functional>
#include <vector>

#include "util/parallel.h"
#include "chart_data/chunk_parsing.h"

namespace chartfile {

// The points of `runs`, given in file order, as one set of columns sorted by X
// in which equal X keep file order: what adding every point one by one gives.
// Sorted runs that follow each other in X are joined as they are; otherwise
// the points are gathered bucket by bucket (the cuts of the runs put in
// buckets, which are one set for all, or cuts from a sample) and each bucket
// is sorted once, on up to `threads` threads. Each run is freed once its
// points are copied, so that this needs little more memory than the points.
// The runs are emptied; when this throws (out of memory), they are left as
// they were, or as one run that, added point by point, gives the same series.
PointColumns assembleRuns(std::vector<PointColumns>& runs, std::size_t seriesCount, unsigned threads);

}  // namespace chartfile

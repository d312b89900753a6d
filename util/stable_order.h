#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace chartfile {

// The positions of `xs` in ascending order, equal values (-0 and +0 among
// them) in their given order: the order in which adding the points one by one
// would leave them. An LSD radix sort, several times faster than a comparison
// sort on large batches. `xs` holds no NaN and fewer than 2^32 values.
std::vector<std::uint32_t> stableOrder(std::span<const double> xs);

}  // namespace chartfile

#include "util/stable_order.h"

#include <array>
#include <bit>
#include <memory>

namespace chartfile {

std::vector<std::uint32_t> stableOrder(std::span<const double> xs) {
  struct Keyed {
    std::uint64_t key;
    std::uint32_t position;
  };
  constexpr int kBits = 11;
  constexpr std::uint64_t kMask = (1u << kBits) - 1;
  const std::size_t n = xs.size();
  // Left unset: every element is written before it is read.
  const auto a = std::make_unique_for_overwrite<Keyed[]>(n);
  const auto b = std::make_unique_for_overwrite<Keyed[]>(n);
  std::uint64_t differ = 0;  // the bits in which some key differs from the first
  for (std::size_t i = 0; i < n; ++i) {
    // Bits ordered as the values are; -0 and +0 are one value.
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(xs[i] == 0 ? 0.0 : xs[i]);
    const std::uint64_t key = bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
    a[i] = {key, static_cast<std::uint32_t>(i)};
    differ |= key ^ a[0].key;
  }
  // Digits only over the bits that differ: values close together, as in one
  // bucket of a load, take a pass or two instead of six. The counts of every
  // digit come from one pass over the keys.
  const int low = std::countr_zero(differ);
  const int digits = differ ? (64 - std::countl_zero(differ) - low + kBits - 1) / kBits : 0;
  std::vector<std::array<std::size_t, (1u << kBits) + 1>> start(static_cast<std::size_t>(digits));
  for (std::size_t i = 0; i < n; ++i)
    for (int d = 0; d < digits; ++d) ++start[d][((a[i].key >> (low + d * kBits)) & kMask) + 1];
  Keyed* from = a.get();
  Keyed* to = b.get();
  for (int d = 0; d < digits; ++d) {
    const int shift = low + d * kBits;
    auto& at = start[d];
    for (std::size_t v = 1; v < at.size(); ++v) at[v] += at[v - 1];
    for (std::size_t i = 0; i < n; ++i) to[at[(from[i].key >> shift) & kMask]++] = from[i];
    std::swap(from, to);
  }
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = from[i].position;
  return order;
}

}  // namespace chartfile

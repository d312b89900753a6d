/*
 * Returns the positions of the values in ascending order, equal values in input order, by a radix
 * sort on 64-bit keys, lowest 11 bits first.
 */
#include "chart/stable_order.h"

#include <bit>

namespace chartfile {

std::vector<std::uint32_t> stableOrder(std::span<const double> xs) {
  struct Keyed {
    std::uint64_t key;
    std::uint32_t position;
  };
  std::vector<Keyed> a(xs.size()), b(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // Bits ordered as the values are; -0 and +0 are one value.
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(xs[i] == 0 ? 0.0 : xs[i]);
    // A negative value flips all its bits, so a larger magnitude sorts lower; others set the top
    // bit and land above every negative.
    a[i] = {bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63), static_cast<std::uint32_t>(i)};
  }
  constexpr int kBits = 11;
  constexpr std::uint64_t kMask = (1u << kBits) - 1;
  for (int shift = 0; shift < 64 && !a.empty(); shift += kBits) {
    std::vector<std::size_t> start((1u << kBits) + 1, 0);
    for (const Keyed& k : a) ++start[((k.key >> shift) & kMask) + 1];
    if (start[((a.front().key >> shift) & kMask) + 1] == a.size()) continue;  // one digit for all
    for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
    // Reading a front to back keeps equal digits in the order earlier passes gave them; without
    // that the sort fails.
    for (const Keyed& k : a) b[start[(k.key >> shift) & kMask]++] = k;
    a.swap(b);
  }
  std::vector<std::uint32_t> order(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) order[i] = a[i].position;
  return order;
}

}  // namespace chartfile

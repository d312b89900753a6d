#include "util/stable_order.h"

#include <algorithm>
#include <array>
#include <bit>

namespace chartfile {

std::span<const std::uint32_t> StableOrder::of(std::span<const double> xs) {
  const std::size_t n = xs.size();
  // Left unset: every element is written before it is read. Emptied first,
  // so that nothing is copied and the room grows to no more than it needs.
  keys_.clear();
  spare_.clear();
  order_.clear();
  keys_.resize(n);
  spare_.resize(n);
  order_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Bits ordered as the values are; -0 and +0 are one value.
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(xs[i] == 0 ? 0.0 : xs[i]);
    keys_[i] = {bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63), static_cast<std::uint32_t>(i)};
  }
  sort(keys_.data(), spare_.data(), n, false);
  for (std::size_t i = 0; i < n; ++i) order_[i] = keys_[i].position;
  return order_;
}

// Places the keys stably by their digit of `bits` bits from `shift` on; `at`
// then holds where each digit's keys end.
void StableOrder::place(const Keyed* from, Keyed* to, std::size_t n, int shift, int bits, Counts& at) {
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  std::fill(at.begin(), at.begin() + static_cast<std::ptrdiff_t>(mask + 2), 0);
  for (std::size_t i = 0; i < n; ++i) ++at[((from[i].key >> shift) & mask) + 1];
  for (std::size_t v = 1; v <= mask + 1; ++v) at[v] += at[v - 1];
  for (std::size_t i = 0; i < n; ++i) to[at[(from[i].key >> shift) & mask]++] = from[i];
}

// Sorts `n` keys stably, with `spare` as room for as many; the result is left
// in `spare` when `intoSpare`, else in `keys`. Keys that differ in no more
// than two digits' bits take a pass a digit from the lowest; others are split
// by a digit of their highest differing bits into parts (about eight keys
// each, up to 2,048 parts), each part sorted on its own by the bits below. Values close together, as in
// one bucket of a load, need no pass over the bits they share.
void StableOrder::sort(Keyed* keys, Keyed* spare, std::size_t n, bool intoSpare) {
  std::uint64_t differ = 0;
  for (std::size_t i = 1; i < n; ++i) differ |= keys[i].key ^ keys[0].key;
  if (n < kFewest || differ == 0) {
    if (differ != 0) {
      for (std::size_t i = 1; i < n; ++i) {
        const Keyed key = keys[i];
        std::size_t j = i;
        for (; j > 0 && keys[j - 1].key > key.key; --j) keys[j] = keys[j - 1];
        keys[j] = key;
      }
    }
    if (intoSpare) std::copy(keys, keys + n, spare);
    return;
  }
  const int high = static_cast<int>(std::bit_width(differ)), low = std::countr_zero(differ);
  Counts at;
  if (high - low <= 2 * kMostBits) {
    const int digits = (high - low + kMostBits - 1) / kMostBits, bits = (high - low + digits - 1) / digits;
    Keyed* from = keys;
    Keyed* to = spare;
    for (int d = 0; d < digits; ++d) {
      place(from, to, n, low + d * bits, bits, at);
      std::swap(from, to);
    }
    if ((from == spare) != intoSpare) std::copy(from, from + n, to);
    return;
  }
  const int bits = std::clamp(static_cast<int>(std::bit_width(n)) - 3, 1, kMostBits);
  place(keys, spare, n, high - bits, bits, at);
  // The parts lie in `spare` now, which the sort of each turns around.
  for (std::size_t v = 0, begin = 0; v < std::size_t{1} << bits; begin = at[v++])
    if (at[v] > begin) sort(spare + begin, keys + begin, at[v] - begin, !intoSpare);
}

}  // namespace chartfile

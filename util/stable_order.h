#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "util/uninitialised_allocator.h"

namespace chartfile {

// The positions of batches of X in ascending order, equal values (-0 and +0
// among them) in their given order: the order in which adding the points one
// by one would leave them. A radix sort, several times faster than a
// comparison sort on large batches: split by the highest bits that differ
// until few differ, then a digit at a time from the lowest. It keeps its
// working room from one batch to the next: a fresh block for each batch is
// faulted in anew, which costs more than the sort of a batch that fits a
// core's cache.
class StableOrder {
 public:
  // `xs` holds no NaN and fewer than 2^32 values; the order is valid until
  // the next call.
  std::span<const std::uint32_t> of(std::span<const double> xs);

 private:
  struct Keyed {
    std::uint64_t key;
    std::uint32_t position;
  };
  template <typename T>
  using Room = std::vector<T, UninitialisedAllocator<T>>;

  static constexpr int kMostBits = 11;        // a digit's counts stay within a core's first cache
  static constexpr std::size_t kFewest = 24;  // fewer keys than this are sorted by insertion
  using Counts = std::array<std::uint32_t, (std::size_t{1} << kMostBits) + 1>;

  static void place(const Keyed* from, Keyed* to, std::size_t n, int shift, int bits, Counts& at);
  static void sort(Keyed* keys, Keyed* spare, std::size_t n, bool intoSpare);

  Room<Keyed> keys_, spare_;
  Room<std::uint32_t> order_;
};

}  // namespace chartfile

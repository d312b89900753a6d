#pragma once
#include <cstddef>
#include <limits>
#include <span>
#include <thread>
#include <vector>

namespace chartfile {

// The lowest and highest value of any stretch of a column in O(log n) reads:
// the extremes of blocks of kBlock values, of kFanOut blocks, of kFanOut of
// those and so on, about a quarter of a byte a value. Few levels keep the
// pages a query touches few. NaN is passed over, as
// std::min(low, NaN) and std::max(high, NaN) pass over it, and among equal
// values the first counts, as with those. The column itself is not kept: each
// query is given the column the summary was built from, unchanged since.
class ExtentSummary {
 public:
  struct Extent {
    // A stretch without a number has +inf, -inf.
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
  };
  static constexpr std::size_t kBlock = 64;
  static constexpr std::size_t kFanOut = 16;

  ExtentSummary() = default;
  explicit ExtentSummary(std::span<const double> ys);
  // One summary per column, built by up to `threads` threads at once (one a core
  // by default). The columns must not change meanwhile.
  static std::vector<ExtentSummary> build(std::span<const std::span<const double>> columns,
                                          unsigned threads = std::thread::hardware_concurrency());

  // Grows the summary over values appended to its column: ys is the column
  // now, its first size() values those the summary has seen. Gives the summary
  // a build of all of ys gives, in time for the new values alone.
  void extend(std::span<const double> ys);

  // Of ys[from, to), ys being the column the summary was built from.
  Extent extent(std::span<const double> ys, std::size_t from, std::size_t to) const;
  // Starts loading what queries that start or end at i read there: the block
  // of values around i and the blocks' extents beside it. Issued for every
  // bound of a batch of queries before the first of them, the loads overlap
  // instead of each query waiting for its own.
  void prefetchAround(std::span<const double> ys, std::size_t i) const;
  std::size_t size() const { return size_; }
  bool hasNan() const { return hasNan_; }
  std::size_t bytes() const;

 private:
  // Fills the blocks that start in [from, to); tells whether a NaN is there.
  bool fill(std::span<const double> ys, std::size_t from, std::size_t to);
  void addLevels();
  template <typename At>
  void cover(std::size_t lo, std::size_t hi, At at) const;

  std::size_t size_ = 0;
  bool hasNan_ = false;
  // levels_[0] holds the blocks of kBlock values (whole ones only), each next
  // level kFanOut nodes of the one before in one.
  std::vector<std::vector<Extent>> levels_;
};

}  // namespace chartfile

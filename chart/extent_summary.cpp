#include "chart/extent_summary.h"

#include <algorithm>
#include <cmath>

#include "util/parallel.h"

namespace chartfile {

namespace {

using Extent = ExtentSummary::Extent;

// `a` comes before `b` in the column: on a tie a's value stays.
Extent join(Extent a, Extent b) { return {std::min(a.low, b.low), std::max(a.high, b.high)}; }

Extent scan(std::span<const double> ys, std::size_t from, std::size_t to) {
  Extent extent;
  for (std::size_t i = from; i < to; ++i) {
    extent.low = std::min(extent.low, ys[i]);
    extent.high = std::max(extent.high, ys[i]);
  }
  return extent;
}

// Values a thread takes at a time: big enough to be worth a thread, small
// enough to share a few long columns among many threads.
constexpr std::size_t kPart = std::size_t{1} << 18;
static_assert(kPart % ExtentSummary::kBlock == 0);

}  // namespace

ExtentSummary::ExtentSummary(std::span<const double> ys) : ExtentSummary(std::move(build({&ys, 1}, 1).front())) {}

std::vector<ExtentSummary> ExtentSummary::build(std::span<const std::span<const double>> columns, unsigned threads) {
  struct Part {
    std::size_t column, from, to;
  };
  std::vector<ExtentSummary> summaries(columns.size());
  std::vector<Part> parts;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const std::size_t n = columns[c].size();
    summaries[c].size_ = n;
    summaries[c].levels_.emplace_back(n / kBlock);
    for (std::size_t from = 0; from < n; from += kPart) parts.push_back({c, from, std::min(n, from + kPart)});
  }
  std::vector<unsigned char> nan(parts.size());  // not vector<bool>: threads write neighbours
  runInParallel(parts.size(), threads, [&](std::size_t p) {
    nan[p] = summaries[parts[p].column].fill(columns[parts[p].column], parts[p].from, parts[p].to) ? 1 : 0;
  });
  for (std::size_t p = 0; p < parts.size(); ++p)
    if (nan[p] != 0) summaries[parts[p].column].hasNan_ = true;
  for (ExtentSummary& summary : summaries) summary.addLevels();
  return summaries;
}

bool ExtentSummary::fill(std::span<const double> ys, std::size_t from, std::size_t to) {
  std::vector<Extent>& blocks = levels_.front();
  bool nan = false;
  std::size_t i = from;
  for (std::size_t b = from / kBlock; b < to / kBlock; ++b, i += kBlock) {
    blocks[b] = scan(ys, i, i + kBlock);
    for (std::size_t k = i; k < i + kBlock; ++k) nan |= std::isnan(ys[k]);
  }
  for (; i < to; ++i) nan |= std::isnan(ys[i]);  // the rest, in no whole block
  return nan;
}

void ExtentSummary::extend(std::span<const double> ys) {
  if (ys.size() <= size_) return;
  if (levels_.empty()) levels_.emplace_back();
  const std::size_t oldBlocks = levels_.front().size();
  levels_.front().resize(ys.size() / kBlock);
  // From the first value in no block: those before it are summed up already.
  if (fill(ys, oldBlocks * kBlock, ys.size())) hasNan_ = true;
  size_ = ys.size();
  // A node is made once all its children are, so the old ones stand.
  for (std::size_t level = 1; level < levels_.size(); ++level) {
    const std::vector<Extent>& below = levels_[level - 1];
    std::vector<Extent>& nodes = levels_[level];
    const std::size_t old = nodes.size();
    nodes.resize(below.size() / kFanOut);
    for (std::size_t b = old; b < nodes.size(); ++b)
      for (std::size_t k = 0; k < kFanOut; ++k) nodes[b] = join(nodes[b], below[kFanOut * b + k]);
  }
  addLevels();
}

void ExtentSummary::addLevels() {
  while (levels_.back().size() >= kFanOut) {
    const std::vector<Extent>& below = levels_.back();
    std::vector<Extent> level(below.size() / kFanOut);
    for (std::size_t b = 0; b < level.size(); ++b)
      for (std::size_t k = 0; k < kFanOut; ++k) level[b] = join(level[b], below[kFanOut * b + k]);
    levels_.push_back(std::move(level));
  }
}

// Calls at(level, node) for the fewest nodes that cover blocks [lo, hi): up
// the levels, the odd nodes at either end, the left ones in column order and
// the right ones from the end backwards (right == true).
template <typename At>
void ExtentSummary::cover(std::size_t lo, std::size_t hi, At at) const {
  for (std::size_t level = 0; lo < hi; ++level, lo /= kFanOut, hi /= kFanOut) {
    const std::size_t leftEnd = std::min(hi, (lo + kFanOut - 1) / kFanOut * kFanOut);
    for (; lo < leftEnd; ++lo) at(levels_[level][lo], false);
    const std::size_t rightStart = std::max(lo, hi / kFanOut * kFanOut);
    while (hi > rightStart) at(levels_[level][--hi], true);
  }
}

Extent ExtentSummary::extent(std::span<const double> ys, std::size_t from, std::size_t to) const {
  to = std::min(to, size_);
  const std::size_t firstBlock = (from + kBlock - 1) / kBlock;
  const std::size_t endBlock = to / kBlock;
  if (firstBlock >= endBlock) return scan(ys, from, to);
  const Extent head = scan(ys, from, firstBlock * kBlock);
  const Extent tail = scan(ys, endBlock * kBlock, to);
  Extent left, right;
  cover(firstBlock, endBlock, [&](const Extent& node, bool onRight) {
    if (onRight)
      right = join(node, right);
    else
      left = join(left, node);
  });
  return join(join(head, join(left, right)), tail);
}

void ExtentSummary::prefetchAround(std::span<const double> ys, std::size_t i) const {
  constexpr std::size_t kLine = 64 / sizeof(double);
  if (i >= size_) return;
  const std::size_t block = i / kBlock;
  const std::size_t end = std::min(size_, (block + 1) * kBlock);
  for (std::size_t k = block * kBlock; k < end; k += kLine) __builtin_prefetch(&ys[k]);
  const std::vector<Extent>& blocks = levels_.front();
  if (block > 0 && block - 1 < blocks.size()) __builtin_prefetch(&blocks[block - 1]);
  if (block + 1 < blocks.size()) __builtin_prefetch(&blocks[block + 1]);
}

std::size_t ExtentSummary::bytes() const {
  std::size_t total = sizeof *this;
  for (const std::vector<Extent>& level : levels_) total += level.capacity() * sizeof(Extent);
  return total + levels_.capacity() * sizeof(std::vector<Extent>);
}

}  // namespace chartfile

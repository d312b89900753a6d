/*
 * Rasterises clipped line segments and column runs into a bitmap held at three levels: a word of
 * bits per tile, a word of full tiles per block, and a count of full blocks. addLine clips a
 * segment, sets its two end pixels and hands the rest to walk, which skips whatever the upper
 * levels report as full. Each function that sets bits must call tileFilled once a word becomes
 * kFull, or the skipping and full() miss it. Bits outside the reach are preset, so code that reads
 * coverage masks them off with reachedBits.
 */
#include "app/coverage_mask.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace chartfile {

namespace {

constexpr std::uint64_t kFull = ~std::uint64_t{0};

// The bits of a word of 8 x 8 whose column is in [low, high] (of 0 … 7).
std::uint64_t columnsOf(int low, int high) {
  if (low > high) return 0;
  // Columns 2 to 4 give 0x1F & ~0x03 = 0x1C; the multiplication then copies that byte into all
  // eight rows.
  const std::uint64_t row = ((std::uint64_t{2} << high) - 1) & ~((std::uint64_t{1} << low) - 1);
  return row * 0x0101010101010101ULL;
}

std::uint64_t rowsOf(int low, int high) {
  if (low > high) return 0;
  // Row 7 is a case of its own because the shift would be by 64, which is undefined for a 64-bit
  // word.
  const std::uint64_t below = high == 7 ? kFull : (std::uint64_t{1} << (8 * (high + 1))) - 1;
  return below & ~((std::uint64_t{1} << (8 * low)) - 1);
}

}  // namespace

CoverageMask::CoverageMask(int width, int height) : CoverageMask(width, height, {0, 0, width - 1, height - 1}) {}

// Tile counts round up to whole blocks: a width of 100 gives 2 blocks, so 16 tiles. A zero width
// or height gives no blocks, and full() holds at once.
CoverageMask::CoverageMask(int width, int height, Bounds reach)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      tilesWide_((width_ + 63) / 64 * 8),
      tilesHigh_((height_ + 63) / 64 * 8),
      blocksWide_(tilesWide_ / 8),
      reach_{std::max(reach.left, 0), std::max(reach.top, 0), std::min(reach.right, width_ - 1),
             std::min(reach.bottom, height_ - 1)},
      tiles_(static_cast<std::size_t>(tilesWide_) * static_cast<std::size_t>(tilesHigh_)),
      blocks_(tiles_.size() / 64) {
  // What no line can reach is full from the start.
  for (int ty = 0; ty < tilesHigh_; ++ty)
    for (int tx = 0; tx < tilesWide_; ++tx) {
      const std::uint64_t unreached = ~reachedBits(tx, ty);
      tiles_[tileOf(tx * 8, ty * 8)] = unreached;
      // Tiles that only pad the last block are wholly unreached, so they are noted here; otherwise
      // a block at the edge could never become full.
      if (unreached == kFull) tileFilled(tx, ty);
    }
}

void CoverageMask::tileFilled(int tx, int ty) {
  std::uint64_t& block = blocks_[static_cast<std::size_t>(ty >> 3) * static_cast<std::size_t>(blocksWide_) +
                                 static_cast<std::size_t>(tx >> 3)];
  const std::uint64_t bit = std::uint64_t{1} << ((ty & 7) << 3 | (tx & 7));
  // add() may report a tile that was full already; counting its block twice would break the
  // comparison in full().
  if ((block & bit) != 0) return;
  block |= bit;
  if (block == kFull) ++fullBlocks_;
}

std::uint64_t CoverageMask::reachedBits(int tx, int ty) const {
  const int x = tx * 8, y = ty * 8;
  // A tile outside the reach gets low > high in one direction, hence no bits.
  return columnsOf(std::max(reach_.left - x, 0), std::min(reach_.right - x, 7)) &
         rowsOf(std::max(reach_.top - y, 0), std::min(reach_.bottom - y, 7));
}

// The caller must keep (i, j) inside the area: nothing is checked here.
void CoverageMask::set(int i, int j) {
  std::uint64_t& word = tiles_[tileOf(i, j)];
  const std::uint64_t bit = std::uint64_t{1} << bitOf(i, j);
  if ((word & bit) != 0) return;
  word |= bit;
  if (word == kFull) tileFilled(i >> 3, j >> 3);
}

template <bool steep>
void CoverageMask::walk(double u0, double v0, double u1, double slope) {
  const int uLast = (steep ? height_ : width_) - 1;
  const int vLow = steep ? reach_.left : reach_.top, vHigh = steep ? reach_.right : reach_.bottom;
  // The pixel centres u + 0.5 in [u0, u1].
  int u = std::max(0, static_cast<int>(std::ceil(u0 - 0.5)));
  // With u0 = 2.3 and u1 = 5.6, u runs from 2 to 5, whose centres are 2.5 and 5.5.
  const int last = std::min(uLast, static_cast<int>(std::floor(u1 - 0.5)));
  // Rounding may put v a hair outside what the line's ends allow.
  const auto vAt = [&](int at) {
    return std::clamp(static_cast<int>(std::floor(v0 + (at + 0.5 - u0) * slope)), vLow, vHigh);
  };
  // v is monotonic in u, and moves at most a pixel a step: over a tile's or a
  // block's span of u it stays within two tiles or blocks.
  const auto full = [&](int u, int v, int shift) {
    const int i = (steep ? v : u) >> shift, j = (steep ? u : v) >> shift;
    return shift == 6 ? blocks_[static_cast<std::size_t>(j) * static_cast<std::size_t>(blocksWide_) +
                                static_cast<std::size_t>(i)] == kFull
                      : tiles_[static_cast<std::size_t>(j) * static_cast<std::size_t>(tilesWide_) +
                               static_cast<std::size_t>(i)] == kFull;
  };
  const auto spanFull = [&](int at, int vFrom, int vTo, int shift) {
    // Since v is monotonic, its values at the two ends of the span bound all those between.
    const int low = std::min(vFrom, vTo) >> shift, high = std::max(vFrom, vTo) >> shift;
    for (int k = low; k <= high; ++k)
      if (!full(at, k << shift, shift)) return false;
    return true;
  };
  while (u <= last) {
    // The last pixel of the block that holds u: 70 | 63 is 127.
    const int blockEnd = std::min(last, u | 63);
    if (spanFull(u, vAt(u), vAt(blockEnd), 6)) {
      u = blockEnd + 1;
      continue;
    }
    while (u <= blockEnd) {
      const int tileEnd = std::min(blockEnd, u | 7);
      if (spanFull(u, vAt(u), vAt(tileEnd), 3)) {
        u = tileEnd + 1;
        continue;
      }
      for (; u <= tileEnd; ++u) {
        if constexpr (steep)
          set(vAt(u), u);
        else
          set(u, vAt(u));
      }
    }
  }
}

void CoverageMask::addLine(double x0, double y0, double x1, double y1) {
  // Converting a NaN or infinity to int would be undefined, so such ends go first.
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || full()) return;
  // Most lines of a crowded series lie in one pixel.
  if (x0 >= 0 && y0 >= 0 && x1 >= 0 && y1 >= 0 && x0 < width_ && x1 < width_ && y0 < height_ && y1 < height_) {
    const int i = static_cast<int>(x0), j = static_cast<int>(y0);
    if (i == static_cast<int>(x1) && j == static_cast<int>(y1)) {
      set(i, j);
      return;
    }
  }
  // Cut to [0, width] x [0, height] (Liang and Barsky).
  const double dx = x1 - x0, dy = y1 - y0;
  double t0 = 0, t1 = 1;
  // Each call narrows [t0, t1]. From x0 = -10 to x1 = 30 with width 20, the left edge gives t0 =
  // 10/40 = 0.25 and the right t1 = 30/40 = 0.75, so x is cut to 0 and 20.
  const auto edge = [&](double p, double q) {  // inside where p * t <= q
    if (p == 0) return q >= 0;
    const double t = q / p;
    if (p < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  if (!edge(-dx, x0) || !edge(dx, width_ - x0) || !edge(-dy, y0) || !edge(dy, height_ - y0)) return;
  // An uncut end keeps its exact coordinates, free of rounding from the multiplication.
  const double ax = t0 == 0 ? x0 : x0 + t0 * dx, ay = t0 == 0 ? y0 : y0 + t0 * dy;
  const double bx = t1 == 1 ? x1 : x0 + t1 * dx, by = t1 == 1 ? y1 : y0 + t1 * dy;
  if ((ax >= width_ && bx >= width_) || (ay >= height_ && by >= height_)) return;  // along the far edge, outside
  // The walk sees only pixel centres: from 2.6 to 4.4 it would set pixel 3 alone, so 2 and 4 are
  // set here.
  for (const auto& [x, y] : {std::pair{ax, ay}, std::pair{bx, by}}) {
    const int i = static_cast<int>(std::floor(x)), j = static_cast<int>(std::floor(y));
    if (i >= 0 && i < width_ && j >= 0 && j < height_) set(i, j);
  }
  // Walking the longer axis keeps the slope within -1 to 1, as the skipping in walk needs; the
  // ends are swapped where necessary so that u0 <= u1.
  if (std::abs(bx - ax) >= std::abs(by - ay)) {
    if (ax == bx) return;  // a dot: its end is set
    if (ax < bx)
      walk<false>(ax, ay, bx, (by - ay) / (bx - ax));
    else
      walk<false>(bx, by, ax, (ay - by) / (ax - bx));
  } else if (ay < by) {
    walk<true>(ay, ax, by, (bx - ax) / (by - ay));
  } else {
    // Here ay > by strictly, as equal values would have taken the first branch, so the divisor is
    // not zero.
    walk<true>(by, bx, ay, (ax - bx) / (ay - by));
  }
}

void CoverageMask::addColumn(int i, int from, int to) {
  if (i < 0 || i >= width_) return;
  from = std::max(from, 0), to = std::min(to, height_ - 1);
  const int tx = i >> 3;
  for (int ty = from >> 3; ty <= to >> 3; ++ty) {
    // Rows 5 to 17 become 5 to 7 of the first tile, all of the second and 0 to 1 of the third.
    const std::uint64_t bits = columnsOf(i & 7, i & 7) & rowsOf(std::max(from - ty * 8, 0), std::min(to - ty * 8, 7));
    std::uint64_t& word = tiles_[tileOf(i, ty * 8)];
    if ((word & bits) == bits) continue;
    word |= bits;
    if (word == kFull) tileFilled(tx, ty);
  }
}

void CoverageMask::add(const CoverageMask& other) {
  for (int ty = 0; ty < std::min(tilesHigh_, other.tilesHigh_); ++ty)
    for (int tx = 0; tx < std::min(tilesWide_, other.tilesWide_); ++tx) {
      // Without the reach mask, pixels preset in `other` would pass for covered ones here.
      const std::uint64_t bits = other.tiles_[other.tileOf(tx * 8, ty * 8)] & other.reachedBits(tx, ty);
      if (bits == 0) continue;
      std::uint64_t& word = tiles_[tileOf(tx * 8, ty * 8)];
      word |= bits;
      if (word == kFull) tileFilled(tx, ty);
    }
}

std::size_t CoverageMask::count() const {
  std::size_t total = 0;
  for (int ty = 0; ty < tilesHigh_; ++ty)
    for (int tx = 0; tx < tilesWide_; ++tx)
      total += static_cast<std::size_t>(std::popcount(tiles_[tileOf(tx * 8, ty * 8)] & reachedBits(tx, ty)));
  return total;
}

}  // namespace chartfile

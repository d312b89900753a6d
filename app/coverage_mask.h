#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "util/parallel.h"

namespace chartfile {

// The pixels of an area that lines one pixel wide cover, one bit a pixel.
// Pixel (i, j) is the square [i, i+1) x [j, j+1). A line sets, along its
// longer axis, the pixel under it at each pixel centre it passes, and the
// pixels of its ends. The bits are kept in tiles of 8 x 8 pixels, a word
// each, and each block of 8 x 8 tiles has a word of which tiles are full: a
// line over pixels already covered costs a few steps a block, not one a
// pixel, so that millions of long lines over a crowded area cost about as
// many as short ones. Plain C++: drawn by the window, tested without one.
class CoverageMask {
 public:
  struct Bounds {  // pixels, both ends included
    int left = 0, top = 0, right = -1, bottom = -1;
  };

  CoverageMask() = default;
  // Nothing covered. Lines can reach only the pixels of `reach` (those of the
  // whole area when none is given): the others count as covered for the
  // skipping, though never as covered by a line.
  CoverageMask(int width, int height);
  CoverageMask(int width, int height, Bounds reach);

  int width() const { return width_; }
  int height() const { return height_; }

  // The line from (x0, y0) to (x1, y1), cut to the area; a NaN or infinite end draws nothing.
  void addLine(double x0, double y0, double x1, double y1);
  // Pixels (i, from) … (i, to), as lines between points in column i set them.
  void addColumn(int i, int from, int to);
  // Every pixel covered in `other`, of the same size, is covered here too.
  void add(const CoverageMask& other);

  // Whether lines can cover nothing more.
  bool full() const { return fullBlocks_ == blocks_.size(); }
  bool covered(int i, int j) const {
    return i >= reach_.left && i <= reach_.right && j >= reach_.top && j <= reach_.bottom &&
           (tiles_[tileOf(i, j)] >> bitOf(i, j) & 1) != 0;
  }
  std::size_t count() const;
  // Calls pixel(i, j) for every pixel covered, row by row within each tile.
  template <typename Pixel>
  void forEachCovered(Pixel pixel) const {
    for (int ty = 0; ty < tilesHigh_; ++ty)
      for (int tx = 0; tx < tilesWide_; ++tx) {
        std::uint64_t bits = tiles_[static_cast<std::size_t>(ty) * static_cast<std::size_t>(tilesWide_) +
                                    static_cast<std::size_t>(tx)] &
                             reachedBits(tx, ty);
        for (; bits != 0; bits &= bits - 1) {
          const int bit = __builtin_ctzll(bits);
          pixel(tx * 8 + (bit & 7), ty * 8 + (bit >> 3));
        }
      }
  }

 private:
  std::size_t tileOf(int i, int j) const {
    return static_cast<std::size_t>(j >> 3) * static_cast<std::size_t>(tilesWide_) + static_cast<std::size_t>(i >> 3);
  }
  static int bitOf(int i, int j) { return (j & 7) << 3 | (i & 7); }
  // The bits of tile (tx, ty) that lines can reach.
  std::uint64_t reachedBits(int tx, int ty) const;
  void set(int i, int j);
  // Notes that tile (tx, ty) is full.
  void tileFilled(int tx, int ty);
  // Along the longer axis u of a line (x when `steep` is false): from u0 to
  // u1 (u0 <= u1), v at u being v0 + (u - u0) * slope.
  template <bool steep>
  void walk(double u0, double v0, double u1, double slope);

  int width_ = 0, height_ = 0;
  int tilesWide_ = 0, tilesHigh_ = 0;  // whole blocks of them
  int blocksWide_ = 0;
  Bounds reach_;
  std::vector<std::uint64_t> tiles_;
  std::vector<std::uint64_t> blocks_;  // bit (ty % 8) * 8 + tx % 8 for each full tile
  std::size_t fullBlocks_ = 0;
};

// Lines i to i + 1 for i in [first, last) into `mask`; see coverLines.
template <typename PointAt>
void addLines(CoverageMask& mask, std::size_t first, std::size_t last, PointAt& pointAt) {
  const int width = mask.width(), height = mask.height();
  bool open = false;
  double x = 0, y = 0, lastX = 0, lastY = 0;
  int column = -1;  // of the run the last point is in, when it is in the mask
  double low = 0, high = 0;
  bool lines = false;  // in the run: a lone point between gaps draws nothing
  const auto endRun = [&] {
    if (column >= 0 && lines) mask.addColumn(column, static_cast<int>(low), static_cast<int>(high));
    column = -1;
  };
  for (std::size_t i = first; i <= last && !mask.full(); ++i) {
    if (!pointAt(i, x, y)) {
      endRun();
      open = false;
      continue;
    }
    const int at = x >= 0 && x < width && y >= 0 && y < height ? static_cast<int>(x) : -1;
    if (open && at >= 0 && at == column) {
      low = std::min(low, y), high = std::max(high, y);
      lines = true;
    } else {
      endRun();
      if (open) mask.addLine(lastX, lastY, x, y);
      column = at;
      low = high = y;
      lines = false;
    }
    lastX = x, lastY = y, open = true;
  }
  endRun();
}

// The lines between consecutive points [0, n) of a series, in a mask of
// width x height: pointAt(i, x, y) sets point i's pixel, or returns false for
// a gap, which breaks the line. Lines among consecutive points in one pixel
// column cover the pixels from the lowest to the highest of them, and no
// others: a run of them is one step, as a crowded loop or sweep has them.
// No line reaches outside the box around the points, which counts as covered
// for the skipping. The lines go in rounds, each twice the one before and
// shared among up to `threads` threads, each on a copy of what the rounds
// before covered; once all the box is covered, the rest are left out.
template <typename PointAt>
CoverageMask coverLines(std::size_t n, int width, int height, unsigned threads, PointAt pointAt) {
  constexpr std::size_t kFirstShare = std::size_t{1} << 11;  // lines, about a tenth of a millisecond's
  // The copies of a huge picture's mask, one a thread, take no more than 64 MB.
  const std::size_t maskBytes =
      static_cast<std::size_t>(std::max(width, 1)) * static_cast<std::size_t>(std::max(height, 1)) / 8 + 1;
  threads = static_cast<unsigned>(
      std::clamp<std::size_t>((std::size_t{64} << 20) / maskBytes, 1, std::max(threads, 1u)));
  constexpr double kNone = std::numeric_limits<double>::infinity();
  struct Box {  // none at first
    double left = kNone, top = kNone, right = -kNone, bottom = -kNone;
  };
  const std::size_t boxes = std::clamp<std::size_t>(n / (16 * kFirstShare), 1, threads);
  std::vector<Box> box(boxes);
  runInParallel(boxes, static_cast<unsigned>(boxes), [&](std::size_t part) {
    Box mine;  // not box[part]: threads would write to one cache line
    double x = 0, y = 0;
    for (std::size_t i = n * part / boxes; i < n * (part + 1) / boxes; ++i)
      if (pointAt(i, x, y)) {
        mine.left = std::min(mine.left, x), mine.right = std::max(mine.right, x);
        mine.top = std::min(mine.top, y), mine.bottom = std::max(mine.bottom, y);
      }
    box[part] = mine;
  });
  Box all;
  for (const Box& part : box) {
    all.left = std::min(all.left, part.left), all.right = std::max(all.right, part.right);
    all.top = std::min(all.top, part.top), all.bottom = std::max(all.bottom, part.bottom);
  }
  const auto pixel = [](double at, int size) {
    return static_cast<int>(std::floor(std::clamp(at, -1.0, static_cast<double>(size))));
  };
  const CoverageMask::Bounds reach =
      all.left > all.right ? CoverageMask::Bounds{}
                           : CoverageMask::Bounds{pixel(all.left, width), pixel(all.top, height),
                                                  pixel(all.right, width), pixel(all.bottom, height)};
  CoverageMask covered(width, height, reach);
  const std::size_t lines = n > 0 ? n - 1 : 0;
  for (std::size_t first = 0, share = kFirstShare; first < lines && !covered.full(); share *= 2) {
    const std::size_t parts = std::clamp<std::size_t>((lines - first) / kFirstShare, 1, threads);
    const std::size_t last = std::min(lines, first + parts * share);
    if (parts == 1) {
      addLines(covered, first, last, pointAt);
    } else {
      std::vector<CoverageMask> masks(parts, covered);
      runInParallel(parts, static_cast<unsigned>(parts), [&](std::size_t part) {
        addLines(masks[part], first + (last - first) * part / parts, first + (last - first) * (part + 1) / parts,
                 pointAt);
      });
      for (const CoverageMask& mask : masks) covered.add(mask);
    }
    first = last;
  }
  return covered;
}

}  // namespace chartfile

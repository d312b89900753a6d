#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace chartfile {

// Searches over a series' X, which ascends, and the walk over a series whose X
// does not. Plain C++, so that they are tested without a window.

// The points [first, last) whose X is in [low, high], and one more on each
// side: the line to them runs out of the view, and a segment may cross the
// range with no point in it.
struct PointRange {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t size() const { return last - first; }
};

inline PointRange pointsAround(std::span<const double> xs, double low, double high) {
  const auto first = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), low) - xs.begin());
  const auto last = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), high) - xs.begin());
  return {first > 0 ? first - 1 : 0, std::min(last + 1, xs.size())};
}

// Where the pixel column of xs[i] ends, looking no further than `end`: the
// first index after i whose X is not `inColumn`, or `end`. The search starts
// `guess` points on (columns hold about as many points as the one before) and
// strides double from there, so a column costs O(log n) reads at worst and a
// few when the guess is good.
template <typename InColumn>
std::size_t columnEnd(std::span<const double> xs, std::size_t i, std::size_t end, std::size_t guess,
                      InColumn inColumn) {
  std::size_t inside = i + 1, outside = end;  // [i, inside) are in it; outside is not, or is end
  std::size_t probe = std::min(end, i + std::max<std::size_t>(guess, 1));
  if (probe < end && inColumn(xs[probe])) {
    inside = probe + 1;
    for (std::size_t stride = 1; inside < end; stride *= 2) {
      probe = std::min(end, inside + stride) - 1;
      if (!inColumn(xs[probe])) {
        outside = probe;
        break;
      }
      inside = probe + 1;
    }
  } else {
    outside = probe;
    for (std::size_t stride = 1; outside > inside; stride *= 2) {
      probe = outside - std::min(stride, outside - inside);
      if (inColumn(xs[probe])) {
        inside = probe + 1;
        break;
      }
      outside = probe;
    }
  }
  return static_cast<std::size_t>(std::partition_point(xs.begin() + static_cast<std::ptrdiff_t>(inside),
                                                       xs.begin() + static_cast<std::ptrdiff_t>(outside), inColumn) -
                                  xs.begin());
}

// The points of a series in the order given, X in any order, fewer where they
// crowd: each run of consecutive points in one pixel column becomes its first
// point, its lowest and highest Y at middleOf(column), and its last point, which
// looks the same as every point. columnOf(x) may put all points beyond either
// side of the view in one column: lines among them are out of sight. Calls
// point(x, y) for each point to draw, and endLine() at each gap (a NaN or infinite X or Y)
// and at the end. Stops, returning false, where keepOn() says no, which it is
// asked before each run.
template <typename ColumnOf, typename MiddleOf, typename Point, typename EndLine, typename KeepOn>
bool pointsInOrder(std::span<const double> xs, std::span<const double> ys, ColumnOf columnOf, MiddleOf middleOf,
                   Point point, EndLine endLine, KeepOn keepOn) {
  const std::size_t n = std::min(xs.size(), ys.size());
  std::size_t first = 0, last = 0;  // of the run, when `open`
  double column = 0, low = 0, high = 0;
  bool open = false;
  const auto close = [&] {
    if (!open) return;
    point(xs[first], ys[first]);
    if (last != first) {
      const double x = middleOf(column);
      point(x, low);
      point(x, high);
      point(xs[last], ys[last]);
    }
    open = false;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const double x = xs[i], y = ys[i];
    if (!std::isfinite(x) || !std::isfinite(y)) {
      close();
      endLine();
      continue;
    }
    const double c = columnOf(x);
    if (open && c == column) {
      low = std::min(low, y);
      high = std::max(high, y);
      last = i;
      continue;
    }
    close();
    if (!keepOn()) return false;
    open = true;
    column = c;
    first = last = i;
    low = high = y;
  }
  close();
  endLine();
  return true;
}

template <typename ColumnOf, typename MiddleOf, typename Point, typename EndLine>
void pointsInOrder(std::span<const double> xs, std::span<const double> ys, ColumnOf columnOf, MiddleOf middleOf,
                   Point point, EndLine endLine) {
  pointsInOrder(xs, ys, columnOf, middleOf, point, endLine, [] { return true; });
}

}  // namespace chartfile

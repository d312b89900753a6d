/*
 * Finds the line segment nearest to a pointer position and answers with one of its ends. Each
 * series not hidden is narrowed by X where its X ascend, then measured segment by segment in
 * pixels. The best distance carries over between series, so of equally near segments the first
 * found stays.
 */
#include "app/hit_test.h"

#include <algorithm>
#include <cmath>

#include "app/point_search.h"

namespace chartfile {

std::optional<HitPoint> nearestPoint(const TChart& chart, const ScreenMapping& screen, QPointF at, double reach,
                                     std::size_t look, const std::function<bool(int)>& hidden) {
  double keyLow = screen.keyAt(at.x() - reach);
  double keyHigh = screen.keyAt(at.x() + reach);
  // On an inverted axis X falls from left to right.
  if (keyLow > keyHigh) std::swap(keyLow, keyHigh);
  std::optional<HitPoint> best;
  // Starting from reach makes it the cut-off too: a segment exactly that far away is no hit.
  double bestDistance = reach;
  for (int k = 0; k < chart.seriesCount(); ++k) {
    if (hidden && hidden(k)) continue;
    const auto xs = chart.series(k).xValues();
    const auto ys = chart.series(k).yValues();
    if (xs.size() < 2) continue;  // drawn as no line
    // Without ascending X every segment may pass under the pointer.
    const bool ascends = chart.series(k).xAscends();
    auto [first, last] = ascends ? pointsAround(xs, keyLow, keyHigh) : PointRange{0, xs.size()};
    if (ascends && last - first > look) {
      const double key = screen.keyAt(at.x());
      const auto middle = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), key) - xs.begin());
      // With look 4096 and middle 10000 in a long enough range, points 7952 to 12047 are tried.
      first = std::max(first, middle > look / 2 ? middle - look / 2 : 0);
      last = std::min(last, first + look);
    }
    // A gap (NaN or infinite) is drawn as no segment to either side of it.
    const auto drawn = [&](std::size_t i) { return std::isfinite(xs[i]) && std::isfinite(ys[i]); };
    QPointF a = screen.toPixel(xs[first], ys[first]);
    for (std::size_t i = first + 1; i < last; ++i) {
      const QPointF b = screen.toPixel(xs[i], ys[i]);
      if (!drawn(i - 1) || !drawn(i)) {
        a = b;
        continue;
      }
      const QPointF along = b - a;
      const double length = QPointF::dotProduct(along, along);
      // Beyond an end, the distance is to that end: for (0,0) to (10,0) and the pointer at (13,4),
      // t is 1.3, held to 1, and the distance 5. Zero length would divide by zero.
      const double t = length > 0 ? std::clamp(QPointF::dotProduct(at - a, along) / length, 0.0, 1.0) : 0.0;
      const QPointF off = a + t * along - at;
      const double distance = std::hypot(off.x(), off.y());
      if (distance < bestDistance) {  // NaN never is
        bestDistance = distance;
        const QPointF toA = a - at;
        const QPointF toB = b - at;
        best = HitPoint{k, QPointF::dotProduct(toA, toA) <= QPointF::dotProduct(toB, toB) ? i - 1 : i};
      }
      a = b;
    }
  }
  return best;
}

}  // namespace chartfile

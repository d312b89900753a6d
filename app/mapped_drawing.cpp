// Drawing the curves where an axis is logarithmic.
#include <algorithm>
#include <cmath>

#include "app/point_search.h"
#include "app/series_plottable.h"

namespace chartfile {

void SeriesPlottable::drawMapped(QCPPainter* painter) {
  applyDefaultAntialiasingHint(painter);
  const QCPAxis& keys = *mKeyAxis;
  const QCPAxis& values = *mValueAxis;
  const bool logKeys = keys.scaleType() == QCPAxis::stLogarithmic;
  const bool logValues = values.scaleType() == QCPAxis::stLogarithmic;
  // A value at or below 0 has no place on a logarithmic axis: the line breaks there.
  const auto shown = [](double value, bool log) { return log ? value > 0 : !std::isnan(value); };
  const auto clamped = [](double pixel) { return std::clamp(pixel, -1e7, 1e7); };

  QPolygonF line;
  const auto flush = [&] {
    if (line.size() >= 2) painter->drawPolyline(line);
    line.clear();
  };
  for (int k = 0; k < chart_.seriesCount(); ++k) {
    if (hidden(k)) continue;
    const TLineSeries& series = chart_.series(k);
    const auto xs = series.xValues();
    const auto ys = series.yValues();
    if (xs.size() < 2) continue;
    const QCPRange range = keys.range();
    const PointRange visible = series.hasNanX() ? PointRange{0, xs.size()} : pointsAround(xs, range.lower, range.upper);
    painter->setPen(QPen(toQColor(lineColour(series)), 1));
    // Within a pixel column: the first, lowest, highest and last point, which
    // looks the same as all of them.
    double column = NAN, low = 0, high = 0, last = 0;
    const auto endColumn = [&] {
      if (std::isnan(column)) return;
      line.append(QPointF(column, low));
      line.append(QPointF(column, high));
      line.append(QPointF(column, last));
      column = NAN;
    };
    for (std::size_t i = visible.first; i < visible.last; ++i) {
      if (!shown(xs[i], logKeys) || !shown(ys[i], logValues)) {
        endColumn();
        flush();
        continue;
      }
      const double px = clamped(keys.coordToPixel(xs[i]));
      const double py = clamped(values.coordToPixel(ys[i]));
      const double at = std::floor(px);
      if (at == column) {
        low = std::min(low, py);
        high = std::max(high, py);
        last = py;
        continue;
      }
      endColumn();
      line.append(QPointF(px, py));
      column = at;
      low = high = last = py;
    }
    endColumn();
    flush();
  }
}

}  // namespace chartfile

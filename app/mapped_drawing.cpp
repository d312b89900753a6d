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
  // A value at or below 0 has no place on a logarithmic axis, nor an infinite one
  // on any: the line breaks there.
  const auto shown = [](double value, bool log) { return std::isfinite(value) && (!log || value > 0); };
  const auto clamped = [](double pixel) { return std::clamp(pixel, -1e7, 1e7); };
  const auto keyPixel = [&](double x) { return clamped(keys.coordToPixel(x)); };
  const auto valuePixel = [&](double y) { return clamped(values.coordToPixel(y)); };
  const QCPRange range = keys.range();
  if (!std::isfinite(range.lower) || !std::isfinite(range.upper)) return;
  const auto columns = static_cast<std::size_t>(std::max(1, std::abs(keys.axisRect()->width())));
  const bool canCover = coverable(*painter);

  for (int k = 0; k < chart_.seriesCount(); ++k) {
    if (hidden(k)) continue;
    const TLineSeries& series = chart_.series(k);
    const auto xs = series.xValues();
    const auto ys = series.yValues();
    if (xs.size() < 2) continue;
    PointRange visible = !series.xAscends() ? PointRange{0, xs.size()} : pointsAround(xs, range.lower, range.upper);
    if (logKeys && series.xAscends())
      visible.first = std::max(
          visible.first, static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), 0.0) - xs.begin()));
    painter->setPen(QPen(toQColor(lineColour(series)), 1));
    if (!series.xAscends() && canCover && paintKeptCoverage(painter, series)) continue;
    if (!series.xAscends() && canCover && xs.size() >= kCoverFrom) {
      paintCoverage(painter, series);
      continue;
    }
    pending_.clear();

    // Within a pixel column: the first, lowest, highest and last point, which
    // looks the same as all of them.
    double column = NAN, low = 0, high = 0, last = 0;
    const auto endColumn = [&] {
      if (std::isnan(column)) return;
      pending_.add(QPointF(column, low));
      pending_.add(QPointF(column, high));
      pending_.add(QPointF(column, last));
      column = NAN;
    };
    const auto breakLine = [&] {
      endColumn();
      pending_.endLine();
    };
    // Lines too dear to draw stop a walk in the order of the points.
    const bool budget = !series.xAscends() && canCover;
    const auto walk = [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) {
        if (budget && pending_.cost() > kCoverBeyond) return;
        if (!shown(xs[i], logKeys) || !shown(ys[i], logValues)) {
          breakLine();
          continue;
        }
        const double px = keyPixel(xs[i]);
        const double py = valuePixel(ys[i]);
        const double at = std::floor(px);
        if (at == column) {
          low = std::min(low, py);
          high = std::max(high, py);
          last = py;
          continue;
        }
        endColumn();
        pending_.add(QPointF(px, py));
        column = at;
        low = high = last = py;
      }
    };

    const ExtentSummary* summary = summaryOf(series);
    if (summary == nullptr || summary->hasNan() || !series.xAscends() || visible.size() <= 4 * columns) {
      walk(visible.first, visible.last);
    } else {
      // A column's lowest and highest from the summary, in O(log n): the axes
      // keep the order of values, so they are the column's lowest and highest
      // pixels. A column with a value at or below 0, or an infinite one, is walked,
      // to break there.
      std::size_t guess = visible.size() / columns;
      for (std::size_t i = visible.first; i < visible.last;) {
        const double at = std::floor(keyPixel(xs[i]));
        const std::size_t end =
            columnEnd(xs, i, visible.last, guess, [&](double x) { return std::floor(keyPixel(x)) == at; });
        guess = end - i;
        const ExtentSummary::Extent extent = summary->extent(ys, i, end);
        if (end - i < 4 || !shown(extent.low, logValues) || !shown(extent.high, logValues) ||
            !std::isfinite(xs[i]) || !std::isfinite(xs[end - 1])) {
          walk(i, end);
        } else {
          endColumn();
          pending_.add(QPointF(keyPixel(xs[i]), valuePixel(ys[i])));
          pending_.add(QPointF(at, valuePixel(extent.low)));
          pending_.add(QPointF(at, valuePixel(extent.high)));
          pending_.add(QPointF(at, valuePixel(ys[end - 1])));  // as a walk ends a column
        }
        i = end;
      }
    }
    if (budget && pending_.cost() > kCoverBeyond) {
      pending_.clear();
      paintCoverage(painter, series);
      continue;
    }
    breakLine();
    pending_.drawAndClear(painter);
  }
  dropUnusedCoverage();
}

}  // namespace chartfile

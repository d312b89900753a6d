#include "app/series_plottable.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "app/point_search.h"

namespace chartfile {

QColor toQColor(TColor colour) { return QColor(redOf(colour), greenOf(colour), blueOf(colour)); }

TColor lineColour(const TLineSeries& series) {
  const TColor first = series.count() > 0 ? series.valueColor(0) : clAutomatic;
  return first == clAutomatic ? series.seriesColor() : first;
}

SeriesPlottable::SeriesPlottable(const TChart& chart, QCPAxis* keyAxis, QCPAxis* valueAxis)
    : QCPAbstractPlottable(keyAxis, valueAxis), chart_(chart) {
  setSelectable(QCP::stNone);
}

QCPRange SeriesPlottable::getKeyRange(bool& found, QCP::SignDomain) const {
  found = false;
  return {};
}

QCPRange SeriesPlottable::getValueRange(bool& found, QCP::SignDomain, const QCPRange&) const {
  found = false;
  return {};
}

void SeriesPlottable::summarise() {
  std::unordered_map<std::uint64_t, Summary> kept;
  std::vector<std::uint64_t> ids;
  std::vector<std::span<const double>> columns;
  for (int k = 0; k < chart_.seriesCount(); ++k) {
    const TLineSeries& series = chart_.series(k);
    const auto ys = series.yValues();
    if (ys.size() < kSummaryFrom || series.hasNanX()) continue;
    const auto known = summaries_.find(series.id());
    if (known != summaries_.end() && known->second.revision == series.revision()) {
      kept.insert(summaries_.extract(known));
      continue;
    }
    kept[series.id()].revision = series.revision();
    ids.push_back(series.id());
    columns.push_back(ys);
  }
  summaries_.clear();  // before the new ones are built, to spare the memory
  std::vector<ExtentSummary> built = ExtentSummary::build(columns);
  for (std::size_t c = 0; c < ids.size(); ++c) kept[ids[c]].extents = std::move(built[c]);
  summaries_ = std::move(kept);
}

void SeriesPlottable::draw(QCPPainter* painter) {
  if (mKeyAxis->scaleType() != QCPAxis::stLinear || mValueAxis->scaleType() != QCPAxis::stLinear)
    return drawMapped(painter);
  applyDefaultAntialiasingHint(painter);
  const QCPRange keys = mKeyAxis->range();
  const QCPRange values = mValueAxis->range();
  const double x0 = mKeyAxis->coordToPixel(keys.lower);
  const double xScale = (mKeyAxis->coordToPixel(keys.upper) - x0) / keys.size();
  const double y0 = mValueAxis->coordToPixel(values.lower);
  const double yScale = (mValueAxis->coordToPixel(values.upper) - y0) / values.size();
  const auto toPixel = [&](double x, double y) {
    // Far outside the view, coordinates are only clamped: QPainter copes badly with 1e300.
    return QPointF(std::clamp(x0 + (x - keys.lower) * xScale, -1e7, 1e7),
                   std::clamp(y0 + (y - values.lower) * yScale, -1e7, 1e7));
  };
  const int columns = std::max(1, static_cast<int>(std::ceil(std::abs(xScale * keys.size()))));

  QPolygonF line;
  for (int k = 0; k < chart_.seriesCount(); ++k) {
    if (hidden(k)) continue;
    const TLineSeries& series = chart_.series(k);
    const auto xs = series.xValues();
    const auto ys = series.yValues();
    if (xs.size() < 2) continue;  // a line needs two points
    const auto [first, last] = pointsAround(xs, keys.lower, keys.upper);
    if (last - first < 2) continue;

    line.clear();
    if (last - first <= 4 * static_cast<std::size_t>(columns)) {
      for (std::size_t i = first; i < last; ++i) line.append(toPixel(xs[i], ys[i]));
    } else {
      const ExtentSummary* summary = summaryOf(series);
      line.append(toPixel(xs[first], ys[first]));
      const auto columnOf = [&](double x) { return std::floor((x - keys.lower) * xScale); };
      const auto append = [&](std::size_t i, std::size_t j, double low, double high) {
        const double x = keys.lower + (columnOf(xs[i]) + 0.5) / xScale;
        line.append(toPixel(x, ys[i]));
        line.append(toPixel(x, low));
        line.append(toPixel(x, high));
        line.append(toPixel(x, ys[j - 1]));
      };
      if (summary != nullptr) {
        // Every column's end first, starting at each the load of what the
        // extents read there, then the extents: the loads overlap instead of
        // each query waiting for its own.
        ends_.clear();
        std::size_t guess = (last - first) / static_cast<std::size_t>(columns);
        for (std::size_t i = first + 1; i + 1 < last; i = ends_.back()) {
          const double column = columnOf(xs[i]);
          ends_.push_back(columnEnd(xs, i, last - 1, guess, [&](double x) { return columnOf(x) == column; }));
          guess = ends_.back() - i;
          __builtin_prefetch(&xs[std::min(last - 1, ends_.back() + 2 * guess)]);
          summary->prefetchAround(ys, ends_.back());
        }
        for (std::size_t c = 0; c < ends_.size(); ++c) {
          const std::size_t i = c == 0 ? first + 1 : ends_[c - 1];
          // As the walk below: a NaN start stays, later NaN are passed over.
          const ExtentSummary::Extent rest = summary->extent(ys, i + 1, ends_[c]);
          append(i, ends_[c], std::min(ys[i], rest.low), std::max(ys[i], rest.high));
        }
      } else {
        std::size_t i = first + 1;
        while (i + 1 < last) {
          const double column = columnOf(xs[i]);
          double low = ys[i], high = ys[i];
          std::size_t j = i + 1;
          for (; j + 1 < last && columnOf(xs[j]) == column; ++j) {
            low = std::min(low, ys[j]);
            high = std::max(high, ys[j]);
          }
          append(i, j, low, high);
          i = j;
        }
      }
      line.append(toPixel(xs[last - 1], ys[last - 1]));
    }
    painter->setPen(QPen(toQColor(lineColour(series)), 1));
    painter->drawPolyline(line);
  }
}

}  // namespace chartfile

/*
 * Draws the line series of a chart, thinning crowded ones to what the pixels can show. summarise()
 * fills summaries_, keyed by series id and stamped with the revision; draw() uses an entry only
 * while that revision is current and walks the points otherwise, so a late summarise() costs time,
 * not correctness. For each series shown, draw() chooses by X order and point count between all
 * visible points, four per pixel column, a walk into pending_, and covered pixels.
 */
#include "app/series_plottable.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

// Reports no range, here and for the values, so QCustomPlot's own rescaling passes this plottable
// over.
QCPRange SeriesPlottable::getKeyRange(bool& found, QCP::SignDomain) const {
  found = false;
  return {};
}

QCPRange SeriesPlottable::getValueRange(bool& found, QCP::SignDomain, const QCPRange&) const {
  found = false;
  return {};
}

// Entries still of use move from summaries_ to kept, as they are or extended, and the rest are
// built together. The clear drops what was not moved: series gone, too short or no longer
// ascending.
void SeriesPlottable::summarise() {
  std::unordered_map<std::uint64_t, Summary> kept;
  std::vector<std::uint64_t> ids;
  std::vector<std::span<const double>> columns;
  for (int k = 0; k < chart_.seriesCount(); ++k) {
    const TLineSeries& series = chart_.series(k);
    const auto ys = series.yValues();
    if (ys.size() < kSummaryFrom || !series.xAscends()) continue;
    const auto known = summaries_.find(series.id());
    if (known != summaries_.end() && known->second.revision == series.revision()) {
      kept.insert(summaries_.extract(known));
      continue;
    }
    // A followed file's series grows at its end: the summary grows with it,
    // unless the new points outnumber the old (a build on every core is quicker).
    if (known != summaries_.end() && series.onlyAppendedSince(known->second.revision) &&
        known->second.extents.size() <= ys.size() &&
        ys.size() - known->second.extents.size() <= known->second.extents.size()) {
      Summary& summary = known->second;
      const std::size_t old = summary.extents.size();
      summary.extents.extend(ys);
      // Starting at the old size keeps gaps ascending and without duplicates; draw() searches it
      // in that order.
      for (std::size_t i = old; i < ys.size(); ++i)
        if (!std::isfinite(ys[i])) summary.gaps.push_back(i);
      summary.revision = series.revision();
      kept.insert(summaries_.extract(known));
      continue;
    }
    kept[series.id()].revision = series.revision();
    ids.push_back(series.id());
    columns.push_back(ys);
  }
  summaries_.clear();  // before the new ones are built, to spare the memory
  std::vector<ExtentSummary> built = ExtentSummary::build(columns);
  for (std::size_t c = 0; c < ids.size(); ++c) {
    Summary& summary = kept[ids[c]];
    summary.extents = std::move(built[c]);
    // The whole extent is finite unless some Y is infinite: then look for them.
    const ExtentSummary::Extent whole = summary.extents.extent(columns[c], 0, columns[c].size());
    // NaN is asked for apart, since the extents pass over it. A series with neither NaN nor
    // infinity is spared the scan.
    if (summary.extents.hasNan() || std::isinf(whole.low) || std::isinf(whole.high))
      for (std::size_t i = 0; i < columns[c].size(); ++i)
        if (!std::isfinite(columns[c][i])) summary.gaps.push_back(i);
  }
  summaries_ = std::move(kept);
}

const std::vector<std::size_t>* SeriesPlottable::gapsOf(const TLineSeries& series) const {
  const auto known = summaries_.find(series.id());
  // The same test as in summaryOf(), so that draw() may dereference the result whenever it has a
  // summary.
  if (known == summaries_.end() || known->second.revision != series.revision()) return nullptr;
  return &known->second.gaps;
}

void SeriesPlottable::draw(QCPPainter* painter) {
  if (mKeyAxis->scaleType() != QCPAxis::stLinear || mValueAxis->scaleType() != QCPAxis::stLinear)
    return drawMapped(painter);
  applyDefaultAntialiasingHint(painter);
  const QCPRange keys = mKeyAxis->range();
  const QCPRange values = mValueAxis->range();
  // A linear axis needs only a start and a scale: keys 0 to 10 over 500 pixels from pixel 60 give
  // xScale 50, and x = 2.5 lands on 185. A reversed axis gives a negative scale.
  const double x0 = mKeyAxis->coordToPixel(keys.lower);
  const double xScale = (mKeyAxis->coordToPixel(keys.upper) - x0) / keys.size();
  const double y0 = mValueAxis->coordToPixel(values.lower);
  const double yScale = (mValueAxis->coordToPixel(values.upper) - y0) / values.size();
  const auto toPixel = [&](double x, double y) {
    // Far outside the view, coordinates are only clamped: QPainter copes badly with 1e300.
    return QPointF(std::clamp(x0 + (x - keys.lower) * xScale, -1e7, 1e7),
                   std::clamp(y0 + (y - values.lower) * yScale, -1e7, 1e7));
  };
  // At least 1, as the first guess below divides by it.
  const int columns = std::max(1, static_cast<int>(std::ceil(std::abs(xScale * keys.size()))));
  // Columns count from keys.lower. With xScale 50, x = 2.525 is in column 126, whose middle is
  // 126.5 / 50 = 2.53. With xScale -50 it is in column -127, and the middle is again 2.53.
  const auto columnOf = [&](double x) { return std::floor((x - keys.lower) * xScale); };
  const auto middleOf = [&](double column) { return keys.lower + (column + 0.5) / xScale; };
  const bool canCover = coverable(*painter);

  // A gap ends the line drawn so far; a line needs two points.
  QPolygonF line;
  const auto endLine = [&] {
    if (line.size() >= 2) painter->drawPolyline(line);
    line.clear();
  };
  const auto appendPoint = [&](double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y))
      endLine();
    else
      line.append(toPixel(x, y));
  };

  for (int k = 0; k < chart_.seriesCount(); ++k) {
    if (hidden(k)) continue;
    const TLineSeries& series = chart_.series(k);
    const auto xs = series.xValues();
    const auto ys = series.yValues();
    if (xs.size() < 2) continue;  // a line needs two points
    painter->setPen(QPen(toQColor(lineColour(series)), 1));
    line.clear();
    if (!series.xAscends()) {
      // Kept pixels are tried before the size test, so a shorter series that was covered for its
      // cost need not be walked again.
      if (canCover && paintKeptCoverage(painter, series)) continue;
      if (canCover && xs.size() >= kCoverFrom) {
        paintCoverage(painter, series);
        continue;
      }
      // Beyond the view, one column on each side, 1.5 pixels out.
      const double outside = 1.5 / std::abs(xScale);
      // The infinities serve as column numbers that no visible point can have. They equal
      // themselves, so consecutive points beyond one side form a single run.
      const double inf = std::numeric_limits<double>::infinity();
      pending_.clear();
      // Nothing is painted until the walk is complete, so a series given up halfway leaves no
      // lines under its covered pixels. 1000 points 1000 pixels apart cost 8000 + 999,000, just
      // over kCoverBeyond. A painter that cannot cover gets the whole walk.
      const bool walked = pointsInOrder(
          xs, ys, [&](double x) { return x < keys.lower ? -inf : x > keys.upper ? inf : columnOf(x); },
          [&](double column) {
            return column == -inf ? keys.lower - outside : column == inf ? keys.upper + outside : middleOf(column);
          },
          [&](double x, double y) { pending_.add(toPixel(x, y)); }, [&] { pending_.endLine(); },
          [&] { return !canCover || pending_.cost() <= kCoverBeyond; });
      if (walked) {
        pending_.drawAndClear(painter);
      } else {
        pending_.clear();
        paintCoverage(painter, series);
      }
      continue;
    }
    // With X at 0, 10 and 20 and a view from 12 to 18, this gives the points at 10 and 20, whose
    // line crosses the view.
    const auto [first, last] = pointsAround(xs, keys.lower, keys.upper);
    if (last - first < 2) continue;

    // Up to four points per column on average, thinning would save nothing: 500 columns draw up to
    // 2000 points as they are.
    if (last - first <= 4 * static_cast<std::size_t>(columns)) {
      for (std::size_t i = first; i < last; ++i) appendPoint(xs[i], ys[i]);
      endLine();
      continue;
    }
    // The points [i, j) of one pixel column, drawn at its middle: first,
    // lowest, highest and last of each stretch between gaps.
    const auto walkColumn = [&](std::size_t i, std::size_t j) {
      const double x = middleOf(columnOf(xs[i]));
      while (i < j) {
        if (!std::isfinite(ys[i])) {
          endLine();
          ++i;
          continue;
        }
        double low = ys[i], high = ys[i];
        std::size_t end = i + 1;
        for (; end < j && std::isfinite(ys[end]); ++end) {
          low = std::min(low, ys[end]);
          high = std::max(high, ys[end]);
        }
        // First and last are the outer two of the four, so the lines to the neighbouring columns
        // keep their true slope; low to high fills the column between.
        line.append(toPixel(x, ys[i]));
        line.append(toPixel(x, low));
        line.append(toPixel(x, high));
        line.append(toPixel(x, ys[end - 1]));
        i = end;
      }
    };
    const ExtentSummary* summary = summaryOf(series);
    // The outermost two points keep their own X, as they may lie far outside the view; the columns
    // cover only what is between them.
    appendPoint(xs[first], ys[first]);
    if (summary != nullptr) {
      // Every column's end first, starting at each the load of what the
      // extents read there, then the extents: the loads overlap instead of
      // each query waiting for its own.
      ends_.clear();
      std::size_t guess = (last - first) / static_cast<std::size_t>(columns);
      // columnEnd() returns an index above i, so the loop moves on, and it stops at last - 1,
      // which is appended after the columns.
      for (std::size_t i = first + 1; i + 1 < last; i = ends_.back()) {
        const double column = columnOf(xs[i]);
        ends_.push_back(columnEnd(xs, i, last - 1, guess, [&](double x) { return columnOf(x) == column; }));
        guess = ends_.back() - i;
        // About where the search for the column after next will probe first; the min keeps the
        // index inside the series.
        __builtin_prefetch(&xs[std::min(last - 1, ends_.back() + 2 * guess)]);
        summary->prefetchAround(ys, ends_.back());
      }
      // Columns that hold a gap are walked: the extents pass over it.
      const std::vector<std::size_t>& gaps = *gapsOf(series);
      // Gaps and columns both ascend, so one iterator moving forward serves the whole frame.
      auto gap = std::lower_bound(gaps.begin(), gaps.end(), first + 1);
      for (std::size_t c = 0; c < ends_.size(); ++c) {
        const std::size_t i = c == 0 ? first + 1 : ends_[c - 1];
        while (gap != gaps.end() && *gap < i) ++gap;
        if (gap != gaps.end() && *gap < ends_[c]) {
          walkColumn(i, ends_[c]);
          continue;
        }
        const ExtentSummary::Extent extent = summary->extent(ys, i, ends_[c]);
        const double x = middleOf(columnOf(xs[i]));
        line.append(toPixel(x, ys[i]));
        line.append(toPixel(x, extent.low));
        line.append(toPixel(x, extent.high));
        line.append(toPixel(x, ys[ends_[c] - 1]));
      }
    } else {
      std::size_t i = first + 1;
      while (i + 1 < last) {
        const double column = columnOf(xs[i]);
        std::size_t j = i + 1;
        while (j + 1 < last && columnOf(xs[j]) == column) ++j;
        walkColumn(i, j);
        i = j;
      }
    }
    appendPoint(xs[last - 1], ys[last - 1]);
    endLine();
  }
  dropUnusedCoverage();
}


}  // namespace chartfile

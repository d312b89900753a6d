/*
 * Works out which part of a chart the axes show and sets it on them. fitToData() gathers the
 * extent of the shown series in one of two ways: from a live window, with fitY() finding the Y
 * inside it, or from all points, with each series' Y extent cached between calls. Both ways end in
 * setFit(), which widens an extent without width and has apply() add the pixel margin. apply()
 * also records the ranges and the rect size it set, and moved() and refitToNewSize() compare the
 * axes with that record.
 */
#include "app/chart_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "app/point_search.h"

namespace chartfile {

// The axes' ranges are read here as the ones an empty chart gets, so they must be set before the
// fit is made. The rect and its two axes are held by reference and must outlive it.
AxisFit::AxisFit(QCPAxisRect& rect, int margin)
    : rect_(rect),
      x_(*rect.axis(QCPAxis::atBottom)),
      y_(*rect.axis(QCPAxis::atLeft)),
      margin_(margin),
      startX_(x_.range()),
      startY_(y_.range()) {}

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kReach = AxisFit::kReach;

// A value an axis can show: QCustomPlot refuses a range that reaches 1e250 or
// spans that much, and keeps the old one.
bool inReach(double v) { return std::abs(v) <= kReach; }
// NaN and infinity give false here although inReach() refuses them too: they are gaps, and only
// finite values raise the out of reach flag.
bool beyondReach(double v) { return std::isfinite(v) && !inReach(v); }

// The X in reach of xs[from, to), which ascends: a stretch, the others being at its ends.
PointRange stretchInReach(std::span<const double> xs, std::size_t from, std::size_t to) {
  const auto begin = xs.begin() + static_cast<std::ptrdiff_t>(from);
  const auto end = xs.begin() + static_cast<std::ptrdiff_t>(to);
  const auto first = std::lower_bound(begin, end, -kReach);
  // The search starts at `first`, so the stretch is never reversed; with nothing in reach both
  // ends are equal and its size is 0. The indices returned count from the start of xs, not from
  // `from`.
  const auto last = std::upper_bound(first, end, kReach);
  return {static_cast<std::size_t>(first - xs.begin()), static_cast<std::size_t>(last - xs.begin())};
}

// Whether values beyond reach lie outside the stretch of xs[from, to).
bool beyondStretch(std::span<const double> xs, std::size_t from, std::size_t to, PointRange stretch) {
  // The neighbour on each side is enough. In ascending order infinities lie outermost, so in -inf,
  // -1e300, 1 the value next to the stretch is the finite -1e300.
  return (stretch.first > from && beyondReach(xs[stretch.first - 1])) ||
         (stretch.last < to && beyondReach(xs[stretch.last]));
}

// Stricter than its name: both ends must be within kReach. The empty extent, +inf to -inf, fails
// as well, which callers use to tell that there is no usable answer yet.
bool finite(double low, double high) { return inReach(low) && inReach(high); }

}  // namespace

std::optional<QCPRange> liveXRange(const TChart& chart, const SeriesPlottable& plottable, const LiveRange& live) {
  if (!live.on()) return std::nullopt;
  const bool points = live.kind == LiveRange::Kind::Points;
  double low = kInf, high = -kInf;
  for (int k = 0; k < chart.seriesCount(); ++k) {
    if (plottable.hidden(k)) continue;
    const TLineSeries& series = chart.series(k);
    const auto xs = series.xValues();
    const std::size_t n = xs.size();
    // At least one whole point: 0.5 counts as 1 and 2.7 as 2. The comparison is made in double
    // before the cast, so an amount larger than the series never reaches the conversion. With 5
    // points and 2 wanted, `from` is 3.
    const double wanted = std::max(1.0, std::floor(live.amount));
    const std::size_t from = points && wanted < static_cast<double>(n) ? n - static_cast<std::size_t>(wanted) : 0;
    double first = kInf, last = -kInf;  // lowest and highest finite X of the points, or the last by position
    if (series.xAscends()) {
      const PointRange stretch = stretchInReach(xs, from, n);
      if (stretch.size() == 0) continue;
      first = xs[stretch.first];
      last = xs[stretch.last - 1];
    } else if (points) {
      for (std::size_t i = from; i < n; ++i)
        if (inReach(xs[i])) first = std::min(first, xs[i]), last = std::max(last, xs[i]);
      if (first > last) continue;
    } else {
      // For a span only the end matters, so this walks back from the last position to the first X
      // in reach. `first` stays infinite, which does no harm as it is read for Points only.
      std::size_t i = n;
      while (i > 0 && !inReach(xs[i - 1])) --i;
      if (i == 0) continue;
      last = xs[i - 1];
    }
    if (points) low = std::min(low, first);
    high = std::max(high, last);
  }
  // Still -inf means that no shown series gave an X.
  if (high == -kInf) return std::nullopt;
  // A span hangs from the greatest last X of all shown series: with 100 and an amount of 30 the
  // window is 70 to 100, also for a series that ended earlier.
  if (!points) low = high - live.amount;
  return QCPRange(low, high);
}

void AxisFit::fitToData(const TChart& chart, const SeriesPlottable& plottable, const LiveRange& live) {
  // Both flags are only ever raised further down, so they have to be cleared before each fit.
  leftOut_ = false;
  outOfReach_ = false;
  if (const std::optional<QCPRange> window = liveXRange(chart, plottable, live)) {
    double yLow = kInf, yHigh = -kInf, xLow = window->lower;
    // Without any Y in the window the X axis still follows the data, and Y falls back to its
    // starting range. This path leaves the cached extents alone.
    if (!fitY(chart, plottable, *window, yLow, yHigh)) yLow = startY_.lower, yHigh = startY_.upper;
    if (x_.scaleType() == QCPAxis::stLogarithmic && xLow <= 0) {
      // From the first X above 0 in the window, when there is one.
      leftOut_ = true;
      xLow = kInf;
      for (int k = 0; k < chart.seriesCount(); ++k) {
        if (plottable.hidden(k)) continue;
        for (const double x : chart.series(k).xValues())
          if (x > 0 && x <= window->upper) xLow = std::min(xLow, x);
      }
      if (xLow == kInf) xLow = window->upper;
    }
    setFit(xLow, window->upper, yLow, yHigh);
    return;
  }
  bool any = false;
  double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
  // Built anew and swapped in after the loop, so that series which are gone, hidden or without a
  // counting X drop out of the cache.
  std::unordered_map<std::uint64_t, Extent> extents;
  extents.reserve(static_cast<std::size_t>(chart.seriesCount()));
  const bool logX = x_.scaleType() == QCPAxis::stLogarithmic;
  const bool logY = y_.scaleType() == QCPAxis::stLogarithmic;
  for (int k = 0; k < chart.seriesCount(); ++k) {
    if (plottable.hidden(k)) continue;
    const TLineSeries& series = chart.series(k);
    const auto xs = series.xValues();
    const auto ys = series.yValues();
    if (xs.empty()) continue;
    // The points that count: where X ascends a stretch of finite X (above 0 on
    // a logarithmic axis), else each with a finite X.
    PointRange counted{0, xs.size()};
    double low = kInf, high = -kInf;
    if (series.xAscends()) {
      counted = stretchInReach(xs, 0, xs.size());
      outOfReach_ = outOfReach_ || beyondStretch(xs, 0, xs.size(), counted);
      if (logX) {
        // The number of X at or below 0, which is also the index of the first one above: for -1,
        // 0, 2, 5 it is 2.
        const auto positive = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), 0.0) - xs.begin());
        if (positive > 0) leftOut_ = true;
        counted.first = std::max(counted.first, positive);
      }
      if (counted.first >= counted.last) continue;
      low = xs[counted.first];
      high = xs[counted.last - 1];
    } else {
      for (const double x : xs) {
        if (!inReach(x)) {
          outOfReach_ = outOfReach_ || beyondReach(x);
          continue;
        }
        if (logX && x <= 0) {
          leftOut_ = true;
          continue;
        }
        low = std::min(low, x), high = std::max(high, x);
      }
      if (low > high) continue;  // nothing but gaps
    }
    // Needed for a series whose X does not ascend: its counted range is the whole series, so each
    // point has to be tested again.
    const auto countsX = [&](double x) { return inReach(x) && (!logX || x > 0); };
    // Y has no order: its extent is scanned once per change of the series.
    auto known = yExtents_.find(series.id());
    Extent extent;
    const ExtentSummary* summary = plottable.summaryOf(series);
    // A cached extent holds only for the same revision and the same range of points, as a change
    // of either can bring in other Y.
    if (known != yExtents_.end() && known->second.revision == series.revision() &&
        known->second.first == counted.first && known->second.last == counted.last) {
      extent = known->second;
    } else {
      extent = {series.revision(), counted.first, counted.last, kInf, -kInf};
      if (summary != nullptr && !summary->hasNan()) {  // with NaN, the scan's own answer
        const ExtentSummary::Extent part = summary->extent(ys, counted.first, counted.last);
        extent.low = part.low, extent.high = part.high;
      }
      // Reached with the extent still empty when there was no summary to ask, or with a summary's
      // extent that goes beyond reach. The scan then leaves out single points, which a summary of
      // the whole range cannot do.
      if (!finite(extent.low, extent.high)) {  // passing over gaps
        extent.low = kInf, extent.high = -kInf;
        for (std::size_t i = counted.first; i < counted.last; ++i)
          if (countsX(xs[i])) {
            if (inReach(ys[i]))
              extent.low = std::min(extent.low, ys[i]), extent.high = std::max(extent.high, ys[i]);
            else
              extent.beyondReach = extent.beyondReach || beyondReach(ys[i]);
          }
      }
    }
    // Taken from the extent, cached or not, because the flag was cleared at the start and a cached
    // series is not scanned again.
    outOfReach_ = outOfReach_ || extent.beyondReach;
    // Stored before the cut for a logarithmic axis below, which changes only the local copy.
    // Series with nothing but gaps are stored too, so they are not scanned at every fit.
    extents.emplace(series.id(), extent);
    if (!(extent.low <= extent.high)) continue;  // nothing but gaps
    if (logY && extent.low <= 0) {
      leftOut_ = true;
      // The lower end becomes the smallest Y above 0: for -3, 0, 0.5, 8 the extent is 0.5 to 8. A
      // series with none is skipped.
      double smallest = kInf;
      for (std::size_t i = counted.first; i < counted.last; ++i)
        if (ys[i] > 0 && inReach(ys[i]) && countsX(xs[i])) smallest = std::min(smallest, ys[i]);
      if (smallest == kInf || smallest > extent.high) continue;
      extent.low = smallest;
    }
    // X is merged only once the series has a Y to show, so one made of gaps does not stretch the X
    // axis.
    xLow = any ? std::min(xLow, low) : low;
    xHigh = any ? std::max(xHigh, high) : high;
    yLow = any ? std::min(yLow, extent.low) : extent.low;
    yHigh = any ? std::max(yHigh, extent.high) : extent.high;
    any = true;
  }
  yExtents_ = std::move(extents);
  if (!any) {
    // Without a fit, moved() compares the axes with the starting ranges instead.
    fit_.reset();
    x_.setRange(startX_);
    y_.setRange(startY_);
    return;
  }
  setFit(xLow, xHigh, yLow, yHigh);
}

bool AxisFit::fitY(const TChart& chart, const SeriesPlottable& plottable, QCPRange window, double& low,
                   double& high) {
  const bool logX = x_.scaleType() == QCPAxis::stLogarithmic;
  const bool logY = y_.scaleType() == QCPAxis::stLogarithmic;
  const auto countsX = [&](double x) { return x >= window.lower && x <= window.upper && (!logX || x > 0); };
  // Raises the flags as it tests, so it must be asked only about points whose X counts; the loop
  // below tests countsX() first for that reason.
  const auto countsY = [&](double y) {
    if (logY && y <= 0) leftOut_ = true;
    outOfReach_ = outOfReach_ || beyondReach(y);
    return inReach(y) && (!logY || y > 0);
  };
  for (int k = 0; k < chart.seriesCount(); ++k) {
    if (plottable.hidden(k)) continue;
    const TLineSeries& series = chart.series(k);
    const auto xs = series.xValues();
    const auto ys = series.yValues();
    PointRange points{0, xs.size()};
    if (series.xAscends()) {
      // Both ends of the window are included: 2 to 4 on the X 1, 2, 3, 4, 5 gives the indices 1 up
      // to, not including, 4.
      points.first = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), window.lower) - xs.begin());
      points.last = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), window.upper) - xs.begin());
      if (logX)
        points.first = std::max(
            points.first, static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), 0.0) - xs.begin()));
      if (points.first >= points.last) continue;
      const ExtentSummary* summary = plottable.summaryOf(series);
      if (summary != nullptr && !summary->hasNan()) {
        const ExtentSummary::Extent part = summary->extent(ys, points.first, points.last);
        // The summary is taken only when its whole extent can be shown. Otherwise the points are
        // gone through one by one, which leaves out the unfit ones and raises the flags.
        if (finite(part.low, part.high) && (!logY || part.low > 0)) {
          low = std::min(low, part.low), high = std::max(high, part.high);
          continue;
        }
      }
    }
    for (std::size_t i = points.first; i < points.last; ++i)
      if (countsX(xs[i]) && countsY(ys[i])) low = std::min(low, ys[i]), high = std::max(high, ys[i]);
  }
  return low <= high;
}

void AxisFit::setFit(double xLow, double xHigh, double yLow, double yHigh) {
  const bool logX = x_.scaleType() == QCPAxis::stLogarithmic;
  const bool logY = y_.scaleType() == QCPAxis::stLogarithmic;
  // Gives an extent of a single value some width: 7 becomes 6 to 8, and on a logarithmic axis 10
  // becomes 5 to 20, an equal factor each way.
  const auto widen = [](double& low, double& high, bool log) {
    if (log) {
      if (low != high) return;
      low /= 2;
      high *= 2;
    } else if (!(high - low > 1e-270)) {  // nor so little that QCustomPlot refuses it
      const double middle = low / 2 + high / 2;
      low = middle - 1;
      high = middle + 1;
    }
  };
  widen(xLow, xHigh, logX);
  widen(yLow, yHigh, logY);
  fit_ = Fit{QCPRange(xLow, xHigh), QCPRange(yLow, yHigh), {}, {}, {}};
  apply();
}

void AxisFit::apply() {
  const auto pad = [this](QCPRange data, int pixels, const QCPAxis& axis) {
    // The data must fill what is left between the two margins. For 0 to 100 on 220 pixels with a
    // margin of 10, room is 200 and each side gets 5 units, which at 2 pixels a unit are the 10
    // pixels wanted. On a logarithmic axis the same share is an exponent: 1 to 100 gets a factor
    // of 100^0.05, about 1.26.
    const double room = pixels - 2.0 * margin_;
    if (room < 1) return data;  // not laid out yet
    if (axis.scaleType() == QCPAxis::stLogarithmic) {
      const double factor = std::pow(data.upper / data.lower, margin_ / room);
      return QCPRange(data.lower / factor, data.upper * factor);
    }
    const double margin = margin_ * data.size() / room;
    return QCPRange(data.lower - margin, data.upper + margin);
  };
  const QSize size = rect_.rect().size();
  x_.setRange(pad(fit_->dataX, size.width(), x_));
  y_.setRange(pad(fit_->dataY, size.height(), y_));
  // Read back from the axes rather than kept from pad(), as QCustomPlot may adjust or refuse a
  // range; the exact comparisons in moved() and refitToNewSize() would then see a zoom nobody
  // made.
  fit_->shownX = x_.range();
  fit_->shownY = y_.range();
  fit_->size = size;
}

bool AxisFit::moved() const {
  const QCPRange x = x_.range();
  const QCPRange y = y_.range();
  return fit_ ? x != fit_->shownX || y != fit_->shownY : x != startX_ || y != startY_;
}

bool AxisFit::refitToNewSize() {
  // The margin is in pixels, and the size is known only after a layout. A view
  // the user zoomed or panned since is left alone.
  if (!fit_ || fit_->size == rect_.rect().size() || x_.range() != fit_->shownX || y_.range() != fit_->shownY)
    return false;
  // Starts again from the data's extent, not from the ranges shown, so margins do not add up from
  // one size to the next.
  apply();
  return true;
}

void AxisFit::settle() {
  // Only the recorded size changes, not the axes, so refitToNewSize() finds nothing to do until
  // the rect changes size again.
  if (fit_) fit_->size = rect_.rect().size();
}

}  // namespace chartfile

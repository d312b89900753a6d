#include "app/chart_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace chartfile {

AxisFit::AxisFit(QCPAxisRect& rect, int margin)
    : rect_(rect),
      x_(*rect.axis(QCPAxis::atBottom)),
      y_(*rect.axis(QCPAxis::atLeft)),
      margin_(margin),
      startX_(x_.range()),
      startY_(y_.range()) {}

void AxisFit::fitToData(const TChart& chart, const SeriesPlottable& plottable) {
  bool any = false;
  double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
  std::unordered_map<std::uint64_t, Extent> extents;
  extents.reserve(static_cast<std::size_t>(chart.seriesCount()));
  const bool logX = x_.scaleType() == QCPAxis::stLogarithmic;
  const bool logY = y_.scaleType() == QCPAxis::stLogarithmic;
  leftOut_ = false;
  for (int k = 0; k < chart.seriesCount(); ++k) {
    if (plottable.hidden(k)) continue;
    const TLineSeries& series = chart.series(k);
    const auto xs = series.xValues();
    if (xs.empty()) continue;
    // Y has no order: its extent is scanned once per change of the series.
    auto known = yExtents_.find(series.id());
    Extent extent;
    const ExtentSummary* summary = plottable.summaryOf(series);
    if (known != yExtents_.end() && known->second.revision == series.revision()) {
      extent = known->second;
    } else if (summary != nullptr && !summary->hasNan()) {  // with NaN, the scan's own answer
      const ExtentSummary::Extent whole = summary->extent(series.yValues(), 0, summary->size());
      extent = {series.revision(), whole.low, whole.high};
    } else {  // passing over gaps
      extent = {series.revision(), std::numeric_limits<double>::infinity(),
                -std::numeric_limits<double>::infinity()};
      for (const double y : series.yValues())
        if (!std::isnan(y)) extent.low = std::min(extent.low, y), extent.high = std::max(extent.high, y);
    }
    extents.emplace(series.id(), extent);
    if (!(extent.low <= extent.high)) continue;  // nothing but gaps
    double low = xs.front(), high = xs.back();
    if (series.xAscends()) {
      if (logX) {
        // Only X above 0 have a place on the axis.
        const auto positive = std::upper_bound(xs.begin(), xs.end(), 0.0);
        if (positive != xs.begin()) leftOut_ = true;
        if (positive == xs.end()) continue;
        low = *positive;
      }
    } else {  // scanned, passing over gaps
      low = std::numeric_limits<double>::infinity();
      high = -low;
      for (const double x : xs) {
        if (std::isnan(x)) continue;
        if (logX && x <= 0) {
          leftOut_ = true;
          continue;
        }
        low = std::min(low, x), high = std::max(high, x);
      }
      if (low > high) continue;  // nothing but gaps
    }
    if (logY && extent.low <= 0) {
      leftOut_ = true;
      double smallest = INFINITY;
      for (const double y : series.yValues())
        if (y > 0) smallest = std::min(smallest, y);
      if (smallest == INFINITY) continue;
      extent.low = smallest;
    }
    xLow = any ? std::min(xLow, low) : low;
    xHigh = any ? std::max(xHigh, high) : high;
    yLow = any ? std::min(yLow, extent.low) : extent.low;
    yHigh = any ? std::max(yHigh, extent.high) : extent.high;
    any = true;
  }
  yExtents_ = std::move(extents);
  if (!any) {
    fit_.reset();
    x_.setRange(startX_);
    y_.setRange(startY_);
    return;
  }
  const auto widen = [](double& low, double& high, bool log) {
    if (low != high) return;
    if (log) {
      low /= 2;
      high *= 2;
    } else {
      low -= 1;
      high += 1;
    }
  };
  widen(xLow, xHigh, logX);
  widen(yLow, yHigh, logY);
  fit_ = Fit{QCPRange(xLow, xHigh), QCPRange(yLow, yHigh), {}, {}, {}};
  apply();
}

void AxisFit::apply() {
  const auto pad = [this](QCPRange data, int pixels, const QCPAxis& axis) {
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
  apply();
  return true;
}

void AxisFit::settle() {
  if (fit_) fit_->size = rect_.rect().size();
}

}  // namespace chartfile

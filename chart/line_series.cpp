#include "chart/line_series.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "chart/chart.h"
#include "chart/list_index_error.h"

namespace chartfile {

namespace {
std::uint64_t nextSeriesId() {
  static std::uint64_t last = 0;
  return ++last;
}
}  // namespace

TLineSeries::TLineSeries() : id_(nextSeriesId()) {}

void TLineSeries::changed() {
  ++revision_;
  if (parent_) parent_->changed();
}

void TLineSeries::checkIndex(int index) const {
  if (index < 0 || index >= count()) throw ListIndexError(index);
}

double TLineSeries::xValue(int index) const {
  checkIndex(index);
  return x_[static_cast<std::size_t>(index)];
}

double TLineSeries::yValue(int index) const {
  checkIndex(index);
  return y_[static_cast<std::size_t>(index)];
}

TColor TLineSeries::valueColor(int index) const {
  checkIndex(index);
  return colour_[static_cast<std::size_t>(index)];
}

std::string_view TLineSeries::valueLabel(int index) const {
  checkIndex(index);
  return labels_.empty() ? std::string_view{} : std::string_view{labels_[static_cast<std::size_t>(index)]};
}

// Directly after the last point whose X is <= x, or 0 when there is none.
int TLineSeries::insertPosition(double x) const {
  if (!hasNanX_) return static_cast<int>(std::upper_bound(x_.begin(), x_.end(), x) - x_.begin());
  for (std::size_t i = x_.size(); i > 0; --i)
    if (x_[i - 1] <= x) return static_cast<int>(i);
  return 0;
}

int TLineSeries::addXY(double x, double y, std::string_view label, TColor colour) {
  if (!label.empty() && labels_.empty()) labels_.resize(x_.size());
  const bool append = x_.empty() || !(x < x_.back());
  const int position = append ? count() : insertPosition(x);
  const auto at = static_cast<std::ptrdiff_t>(position);
  x_.insert(x_.begin() + at, x);
  y_.insert(y_.begin() + at, y);
  colour_.insert(colour_.begin() + at, colour);
  if (!labels_.empty()) labels_.insert(labels_.begin() + at, std::string(label));
  if (std::isnan(x)) hasNanX_ = true;
  changed();
  return position;
}

void TLineSeries::addXYs(std::span<const double> xs, std::span<const double> ys, TColor colour) {
  const std::size_t m = std::min(xs.size(), ys.size());
  if (m == 0) return;
  xs = xs.first(m);
  ys = ys.first(m);
  const bool anyNan = hasNanX_ || std::any_of(xs.begin(), xs.end(), [](double v) { return std::isnan(v); });
  if (anyNan || !labels_.empty()) {
    // Rare; one by one keeps the exact placement rules.
    for (std::size_t i = 0; i < m; ++i) addXY(xs[i], ys[i], {}, colour);
    return;
  }

  const std::size_t n = x_.size();
  if (std::is_sorted(xs.begin(), xs.end()) && (n == 0 || !(xs.front() < x_.back()))) {
    x_.insert(x_.end(), xs.begin(), xs.end());
    y_.insert(y_.end(), ys.begin(), ys.end());
    colour_.insert(colour_.end(), m, colour);
    changed();
    return;
  }

  // Inserting one by one puts each point after every point with X <= its own,
  // so the result is the stable sort of old points followed by new ones:
  // stable-sort the batch, then merge with old points winning ties.
  std::vector<std::uint32_t> order(m);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return xs[a] < xs[b]; });

  // Old points with X <= the batch's smallest X stay where they are.
  const std::size_t keep = static_cast<std::size_t>(
      std::upper_bound(x_.begin(), x_.end(), xs[order.front()]) - x_.begin());
  std::vector<double> oldX(x_.begin() + static_cast<std::ptrdiff_t>(keep), x_.end());
  std::vector<double> oldY(y_.begin() + static_cast<std::ptrdiff_t>(keep), y_.end());
  std::vector<TColor> oldC(colour_.begin() + static_cast<std::ptrdiff_t>(keep), colour_.end());
  x_.resize(keep);
  y_.resize(keep);
  colour_.resize(keep);
  x_.reserve(n + m);
  y_.reserve(n + m);
  colour_.reserve(n + m);

  std::size_t i = 0, j = 0;
  while (i < oldX.size() || j < m) {
    const bool takeOld = j == m || (i < oldX.size() && !(xs[order[j]] < oldX[i]));
    if (takeOld) {
      x_.push_back(oldX[i]);
      y_.push_back(oldY[i]);
      colour_.push_back(oldC[i]);
      ++i;
    } else {
      x_.push_back(xs[order[j]]);
      y_.push_back(ys[order[j]]);
      colour_.push_back(colour);
      ++j;
    }
  }
  changed();
}

void TLineSeries::clear() {
  x_.clear();
  y_.clear();
  colour_.clear();
  labels_.clear();
  hasNanX_ = false;
  changed();
}

void TLineSeries::setSeriesColor(TColor colour) {
  seriesColor_ = colour;
  changed();
}

}  // namespace chartfile

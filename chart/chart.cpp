/*
 * Keeps the chart's series in order and hands them out by position. Attaching gives a series a
 * pointer back to the chart, through which its own later changes raise the chart's revision;
 * adding and removing series raise it too. A bad position throws, while freeing a series that is
 * not in the chart does nothing.
 */
#include "chart/chart.h"

#include <algorithm>

#include "chart/list_index_error.h"
#include "chart/palette.h"

namespace chartfile {

TChart::~TChart() = default;

TLineSeries& TChart::series(int index) {
  if (index < 0 || index >= seriesCount()) throw ListIndexError(index);
  return *series_[static_cast<std::size_t>(index)];
}

const TLineSeries& TChart::series(int index) const {
  if (index < 0 || index >= seriesCount()) throw ListIndexError(index);
  return *series_[static_cast<std::size_t>(index)];
}

TLineSeries& TChart::attach(std::unique_ptr<TLineSeries> series) {
  // Read before push_back, seriesCount() is still the position the series will get.
  if (series->seriesColor_ == clAutomatic) series->seriesColor_ = paletteColor(seriesCount());
  series->parent_ = this;
  series_.push_back(std::move(series));
  changed();
  return *series_.back();
}

void TChart::freeSeries(int index) {
  if (index < 0 || index >= seriesCount()) throw ListIndexError(index);
  series_.erase(series_.begin() + index);
  changed();
}

void TChart::freeSeries(TLineSeries& series) {
  auto it = std::find_if(series_.begin(), series_.end(), [&](const auto& s) { return s.get() == &series; });
  if (it == series_.end()) return;
  series_.erase(it);
  changed();
}

std::deque<std::unique_ptr<TLineSeries>> TChart::takeAllSeries() {
  for (const auto& series : series_) series->parent_ = nullptr;
  std::deque<std::unique_ptr<TLineSeries>> taken;
  taken.swap(series_);
  changed();
  return taken;
}

}  // namespace chartfile

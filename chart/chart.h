#pragma once
#include <cstdint>
#include <deque>
#include <memory>

#include "chart/line_series.h"

namespace chartfile {

// A chart as data: an ordered list of series that it owns, positions counted
// from 0 in the order of attachment. Changes only mark it as changed (revision).
class TChart {
 public:
  TChart() = default;
  TChart(const TChart&) = delete;
  TChart& operator=(const TChart&) = delete;
  ~TChart();

  int seriesCount() const { return static_cast<int>(series_.size()); }
  // Throws ListIndexError outside 0..seriesCount()-1.
  TLineSeries& series(int index);
  const TLineSeries& series(int index) const;

  // Appends the series after the last one; an automatic series colour becomes
  // the palette colour of its position.
  TLineSeries& attach(std::unique_ptr<TLineSeries> series);

  // Destroys the series; later series move down one position.
  void freeSeries(int index);
  void freeSeries(TLineSeries& series);
  // Takes every series out, as freeing them would, for the caller to destroy
  // where it likes: the system takes a good part of a second to give back the
  // memory of a hundred million points.
  std::deque<std::unique_ptr<TLineSeries>> takeAllSeries();

  std::uint64_t revision() const { return revision_; }

  // X holds date-times, in seconds since 1970-01-01 00:00 UTC (as an import
  // finds them): a view shows X as date and time.
  bool xIsTime() const { return xIsTime_; }
  void setXIsTime(bool on) {
    if (on == xIsTime_) return;
    xIsTime_ = on;
    changed();
  }

 private:
  friend class TLineSeries;
  void changed() { ++revision_; }

  std::deque<std::unique_ptr<TLineSeries>> series_;  // freeing from the front is O(1)
  std::uint64_t revision_ = 0;
  bool xIsTime_ = false;
};

}  // namespace chartfile

#pragma once
#include <qcustomplot.h>

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "app/series_plottable.h"
#include "chart/chart.h"

namespace chartfile {

// What the X axis keeps to as data come ("Last" in the chart's menu): every
// point, the last `amount` points of each shown series (by position), or the
// last `amount` of X up to the last X (seconds on a time axis).
struct LiveRange {
  enum class Kind { All, Points, Span };
  Kind kind = Kind::All;
  double amount = 0;
  bool on() const { return kind != Kind::All && amount > 0; }
  bool operator==(const LiveRange&) const = default;
};

// The X range `live` keeps of the series the plottable shows: the union of
// each one's last points' finite X, or [last X - span, last X] with the last
// X the greatest of the series' last finite X (by position where X does not
// ascend). None while off or when no shown series has a finite X.
std::optional<QCPRange> liveXRange(const TChart& chart, const SeriesPlottable& plottable, const LiveRange& live);

// Fits the axes of an axis rect to every point of a chart, `margin` pixels
// inside the frame, and remembers what it showed, so that a new size shows the
// same again until the view is zoomed or panned. An empty chart gets the axes
// the rect had when the fit was made.
class AxisFit {
 public:
  AxisFit(QCPAxisRect& rect, int margin);

  // Y extents come from the plottable's summaries where it has them. Series
  // the plottable hides are left out, and so are values at or below 0 on a
  // logarithmic axis (a margin there is a factor), and every NaN or infinite
  // X or Y with its point, and so is one beyond +-kReach. With `live` on, X is liveXRange() and Y fits the
  // points in it.
  void fitToData(const TChart& chart, const SeriesPlottable& plottable, const LiveRange& live = {});
  // The extent of the data the axes were last fitted to, before the margins;
  // none for an empty chart's axes.
  std::optional<QCPRange> fittedX() const { return fit_ ? std::optional(fit_->dataX) : std::nullopt; }
  std::optional<QCPRange> fittedY() const { return fit_ ? std::optional(fit_->dataY) : std::nullopt; }
  // Whether the last fit left out values at or below 0 of a logarithmic axis.
  bool leftOutValues() const { return leftOut_; }
  // Whether it left out finite values beyond kReach, which no axis can span.
  bool outOfReach() const { return outOfReach_; }
  static constexpr double kReach = 1e249;
  // Whether the axes show something else than the fit (or an empty chart's
  // axes): the user zoomed or panned.
  bool moved() const;
  // After a layout to a new size, a view still fitted is fitted again; tells
  // whether it was, and then the layout is to be done again and settled.
  bool refitToNewSize();
  // New tick labels may take a pixel after the refit; do not chase it.
  void settle();

 private:
  struct Extent {
    std::uint64_t revision;
    std::size_t first, last;  // of the points it is of
    double low;
    double high;
    bool beyondReach = false;  // some Y left out for it
  };
  struct Fit {
    QCPRange dataX, dataY;    // the data's extent
    QCPRange shownX, shownY;  // the axes set for it
    QSize size;               // of the axis rect they were set for
  };
  void apply();
  // Of the points with X in `window` (finite, above 0 on a logarithmic axis):
  // false when none has a Y to show.
  bool fitY(const TChart& chart, const SeriesPlottable& plottable, QCPRange window, double& low, double& high);
  void setFit(double xLow, double xHigh, double yLow, double yHigh);

  QCPAxisRect& rect_;
  QCPAxis& x_;
  QCPAxis& y_;
  int margin_;
  QCPRange startX_, startY_;  // what an empty chart shows
  std::optional<Fit> fit_;
  std::unordered_map<std::uint64_t, Extent> yExtents_;  // by series id
  bool leftOut_ = false;
  bool outOfReach_ = false;
};

}  // namespace chartfile

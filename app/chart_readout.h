#pragma once
#include <qcustomplot.h>

#include <functional>
#include <optional>

#include "chart/chart.h"

namespace chartfile {

// Where the pointer is, in the plot's top left corner: its X and Y with the
// axis' digits. With Shift held, a vertical cursor at the pointer lists each
// shown curve's value at its X (the last point at or before it); a click then
// leaves a second cursor there, and both texts add what changed since it
// (dX, dY). Drawn on a layer of its own, so that following the pointer does
// not redraw the curves.
class ChartReadout {
 public:
  // `shown` tells which series (by position) are drawn; `timeX` whether X is a date-time.
  ChartReadout(QCustomPlot& plot, const TChart& chart, std::function<bool(int)> shown, std::function<bool()> timeX);

  // The pointer at `at` (pixels in the plot), with the cursor or without.
  void follow(QPointF at, bool cursor);
  void hide();
  // After the curves or the axes changed: the texts for the pointer where it is.
  void refresh();
  // A second cursor where the cursor is now; tells whether it is shown.
  bool setAnchor();
  // Takes the second cursor away; tells whether there was one.
  bool clearAnchor();

  QString text() const { return visible_ ? corner_->text() : QString(); }
  QString cursorText() const { return cursorShown() ? values_->text() : QString(); }
  bool cursorShown() const { return visible_ && cursor_->visible(); }
  bool anchored() const { return anchor_.has_value(); }

  // Curves listed at the cursor before the rest are summed up.
  static constexpr int kRows = 12;

 private:
  QString xText(double x, double resolution) const;
  QString valueText(double value, double resolution) const;
  // The values of the shown curves at `x`, one line each, with their change
  // since the second cursor's X when there is one.
  QString curveValues(double x) const;
  void redraw();

  QCustomPlot& plot_;
  const TChart& chart_;
  std::function<bool(int)> shown_;
  std::function<bool()> timeX_;
  QCPLayer* layer_;
  QCPItemText* corner_;
  QCPItemLine* cursor_;
  QCPItemLine* anchorLine_;
  QCPItemText* values_;
  bool visible_ = false;
  QPointF at_;                     // the pointer, in plot coordinates
  QPointF atPixel_;                // and in pixels, where it stays while the axes change
  std::optional<QPointF> anchor_;  // the second cursor, in plot coordinates
};

}  // namespace chartfile

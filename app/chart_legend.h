#pragma once
#include <qcustomplot.h>

#include <functional>
#include <optional>

#include "chart/chart.h"

namespace chartfile {

// Fills the legend with a row for each of the first `rows` series that show in
// it, in their series colour, and sums up the rest in one "… and N more" row.
// The row of a series `hidden` tells of is greyed out. Tells whether any series shows.
// What the legend, the tooltip, the readout and an export call the series at
// `position`: its title, else "Series <position + 1>".
QString seriesName(const TLineSeries& series, int position);

bool fillLegend(QCPLegend& legend, const TChart& chart, int rows, const std::function<bool(int)>& hidden = {});
// The position of the series whose legend row is at `at`; -1 for none.
int legendSeriesAt(const QCPLegend& legend, QPointF at);

// Where the legend is in its axis rect: the top right corner until the user
// drags it; then where it was put, kept inside at every size.
class LegendPlacement {
 public:
  explicit LegendPlacement(QCPLegend& legend) : legend_(legend) {}

  // A press on the visible legend takes hold of it; tells whether it did.
  bool press(QPointF at);
  // While held, the legend follows the pointer once it has gone a few pixels;
  // tells whether it is held.
  bool move(QPointF at);
  // Lets go; tells whether it was held.
  bool release();
  // Whether the legend was let go where it was taken: a click on it.
  bool clicked() const { return held_ && !dragged_; }
  // After a layout: the legend where the user put it, at the new size.
  void keepInside();
  // Back to its corner.
  void reset();

 private:
  QCPLayoutInset& inset() const;

  QCPLegend& legend_;
  bool dragging_ = false;
  bool held_ = false;     // the last press took hold, until the next press
  bool dragged_ = false;  // the pointer went further than a click's jitter
  QPointF pressedAt_;
  QPointF grab_;  // where in the legend the drag took hold
  // As a fraction of the room around the legend in the axis rect (so it stays
  // inside at every size); none: the corner.
  std::optional<QPointF> place_;
};

}  // namespace chartfile

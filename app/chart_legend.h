#pragma once
#include <qcustomplot.h>

#include <optional>

#include "chart/chart.h"

namespace chartfile {

// Fills the legend with a row for each of the first `rows` series that show in
// it, in their series colour, and sums up the rest in one "… and N more" row.
// Tells whether any series shows.
bool fillLegend(QCPLegend& legend, const TChart& chart, int rows);

// Where the legend is in its axis rect: the top right corner until the user
// drags it; then where it was put, kept inside at every size.
class LegendPlacement {
 public:
  explicit LegendPlacement(QCPLegend& legend) : legend_(legend) {}

  // A press on the visible legend takes hold of it; tells whether it did.
  bool press(QPointF at);
  // While held, the legend follows the pointer; tells whether it is held.
  bool move(QPointF at);
  // Lets go; tells whether it was held.
  bool release();
  // After a layout: the legend where the user put it, at the new size.
  void keepInside();
  // Back to its corner.
  void reset();

 private:
  QCPLayoutInset& inset() const;

  QCPLegend& legend_;
  bool dragging_ = false;
  QPointF grab_;  // where in the legend the drag took hold
  // As a fraction of the room around the legend in the axis rect (so it stays
  // inside at every size); none: the corner.
  std::optional<QPointF> place_;
};

}  // namespace chartfile

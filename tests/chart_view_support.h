#pragma once
#include <QPoint>

#include "app/chart_view.h"

namespace chartfile::test {

// Lays the view out at the size of the window's charts, shows it, brings it up
// to date with its chart and draws it once, as the window does.
inline void showSynced(ChartView& view) {
  view.resize(410, 293);
  view.show();
  view.sync();
  view.replot(QCustomPlot::rpImmediateRefresh);
}

// The pixel where the view shows the point (x, y).
inline QPoint pixelOf(const ChartView& view, double x, double y) {
  return QPoint(qRound(view.xAxis->coordToPixel(x)), qRound(view.yAxis->coordToPixel(y)));
}

}  // namespace chartfile::test

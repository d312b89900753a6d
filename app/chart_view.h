#pragma once
#include <qcustomplot.h>

#include <cstdint>
#include <unordered_map>

#include "chart/chart.h"

namespace chartfile {

class SeriesLayer;

// Draws one TChart: each series as a line in its points' colour, straight from
// the chart's columns; a legend of the series that show in it (in their series
// colour); axes fitted to the data. sync() brings the drawing up to date with
// the chart, touching only what changed, and asks for one repaint.
class ChartView : public QCustomPlot {
 public:
  explicit ChartView(TChart& chart, QWidget* parent = nullptr);

  TChart& chart() const { return chart_; }
  void sync();
  // Axes fitted to every point of the chart.
  void fitToData();

  // Legend rows before the rest are summed up in one "… and N more" row.
  static constexpr int kLegendRows = 12;

  // The tooltip for the point nearest to `pos` within a few pixels: the
  // series' legend name, X and Y as number text; "" when no point is that near.
  QString toolTipAt(const QPoint& pos) const;
  // Writes the chart as a PNG, or a PDF when the name ends in ".pdf". Throws
  // "Cannot create file "<path>". <system text>" when the file cannot be made.
  void saveImage(const QString& path);
  // The chart's context menu: fit, save and copy the picture, show the legend.
  QMenu* makeContextMenu(QWidget* parent);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct Extent {
    std::uint64_t revision;
    double low;
    double high;
  };
  void rebuildLegend();
  void followDevicePixelRatio();
  void askAndSaveImage();
  void moveLegendTo(QPointF topLeft);

  TChart& chart_;
  SeriesLayer* layer_;
  std::uint64_t syncedRevision_ = ~std::uint64_t{0};
  std::unordered_map<std::uint64_t, Extent> yExtents_;  // by series id
  bool legendHidden_ = false;  // by the user, from the context menu
  bool draggingLegend_ = false;
  QPointF legendGrab_;  // where in the legend the drag took hold
};

// 0x00BBGGRR to Qt's colour.
QColor toQColor(TColor colour);

// The colour a series' line is drawn in: that of its first point, or the series
// colour when it has none.
TColor lineColour(const TLineSeries& series);

}  // namespace chartfile

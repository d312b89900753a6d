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

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Extent {
    std::uint64_t revision;
    double low;
    double high;
  };
  void rebuildLegend();
  void followDevicePixelRatio();

  TChart& chart_;
  SeriesLayer* layer_;
  std::uint64_t syncedRevision_ = ~std::uint64_t{0};
  std::unordered_map<std::uint64_t, Extent> yExtents_;  // by series id
};

// 0x00BBGGRR to Qt's colour.
QColor toQColor(TColor colour);

// The colour a series' line is drawn in: that of its first point, or the series
// colour when it has none.
TColor lineColour(const TLineSeries& series);

}  // namespace chartfile

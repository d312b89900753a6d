#pragma once
#include <qcustomplot.h>

#include <cstdint>
#include <vector>

#include "chart/chart.h"

namespace chartfile {

// Draws one TChart: each series as a line in its points' colour, a legend of
// the series that show in it (in their series colour), axes fitted to the data.
// sync() brings the drawing up to date with the chart, touching only what
// changed, and asks for one repaint.
class ChartView : public QCustomPlot {
 public:
  explicit ChartView(TChart& chart, QWidget* parent = nullptr);

  TChart& chart() const { return chart_; }
  void sync();

  // Legend rows before the rest are summed up in one "… and N more" row.
  static constexpr int kLegendRows = 12;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Drawn {
    std::uint64_t id;
    std::uint64_t revision;
    QCPGraph* graph;
  };
  void drawSeries(const TLineSeries& series, QCPGraph* graph);
  void rebuildLegend();
  void followDevicePixelRatio();

  TChart& chart_;
  std::uint64_t syncedRevision_ = ~std::uint64_t{0};
  std::vector<Drawn> drawn_;  // in series order
};

// 0x00BBGGRR to Qt's colour.
QColor toQColor(TColor colour);

}  // namespace chartfile

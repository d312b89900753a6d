// Long series are drawn from summaries of their Y; the pictures must be those
// of walking every point.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "app/chart_view.h"
#include "chart_view_support.h"
#include "gui_support.h"

namespace chartfile {
namespace {

// Random X with runs of equal values, Y a random walk with spikes; with `odd`,
// also NaN and infinities in Y. Returns the range of the finite Y.
QCPRange addRandomSeries(TChart& chart, std::size_t points, TColor colour, bool odd, unsigned seed) {
  std::mt19937_64 random(seed);
  std::exponential_distribution<double> step(1.0);
  std::normal_distribution<double> walk(0, 1);
  std::vector<double> xs(points), ys(points);
  double x = 0, y = 0;
  for (std::size_t i = 0; i < points; ++i) {
    if (random() % 4 != 0) x += step(random);
    y += walk(random);
    xs[i] = x;
    ys[i] = random() % 997 == 0 ? y + 400 * walk(random) : y;
    if (odd && random() % 40 == 0) {
      constexpr double specials[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity()};
      ys[i] = specials[random() % 3];
    }
  }
  chart.attach(std::make_unique<TLineSeries>()).addXYs(xs, ys, colour);
  QCPRange finite(ys.front(), ys.front());
  for (const double value : ys)
    if (std::isfinite(value)) finite.expand(value);
  return finite;
}

// The picture as it is drawn, and as a plottable of the same chart without
// summaries draws it, walking every point.
std::pair<QImage, QImage> bothWays(ChartView& view) {
  const QImage summarised = test::drawn(&view);
  QCPAbstractPlottable* drawing = view.plottable(0);
  auto* walking = new SeriesPlottable(view.chart(), view.xAxis, view.yAxis);
  walking->removeFromLegend();
  drawing->setVisible(false);
  const QImage everyPoint = test::drawn(&view);
  drawing->setVisible(true);
  view.removePlottable(walking);
  return {summarised, everyPoint};
}

int differingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  return count;
}

struct Shown {
  const char* what;
  double from, to;  // of the X fitted to the data
};

TEST(SeriesDrawing, ThroughTheSummaryGivesThePixelsOfEveryPoint) {
  TChart chart;
  QCPRange fittedY = addRandomSeries(chart, 300'000, 0x0000FF, false, 1);
  fittedY.expand(addRandomSeries(chart, 200'000, 0x008000, true, 2));
  ChartView view(chart);
  test::showSynced(view);
  const QCPRange fitted = view.xAxis->range();
  ASSERT_GT(fitted.size(), 100'000);
  const Shown views[] = {
      {"all", 0, 1},
      {"a tenth, zoomed in", 0.45, 0.55},
      {"a hundredth", 0.3, 0.31},
      {"panned past the start", -0.3, 0.2},
      {"panned past the end", 0.9, 1.4},
      {"a sliver: a few points a column", 0.6, 0.6015},
  };
  for (const Shown& shown : views) {
    view.xAxis->setRange(fitted.lower + shown.from * fitted.size(), fitted.lower + shown.to * fitted.size());
    for (const double yZoom : {1.0, 0.2}) {  // lines that leave the frame too
      view.yAxis->setRange(fittedY.center() - yZoom * fittedY.size() / 2, fittedY.center() + yZoom * fittedY.size() / 2);
      const auto [summarised, everyPoint] = bothWays(view);
      EXPECT_EQ(differingPixels(summarised, everyPoint), 0) << shown.what << ", Y zoom " << yZoom;
      if (yZoom == 1.0) {
        EXPECT_GT(test::pixelsNear(summarised, QColor(255, 0, 0)) + test::pixelsNear(summarised, QColor(0, 128, 0)), 50)
            << shown.what << ": lines";
      }
    }
  }
}

TEST(SeriesDrawing, ASeriesChangedAfterADrawIsDrawnFromItsNewValues) {
  TChart chart;
  addRandomSeries(chart, 100'000, 0x0000FF, false, 3);
  ChartView view(chart);
  test::showSynced(view);
  const QCPRange keys = view.xAxis->range(), values = view.yAxis->range();

  // Same X, another Y: only a fresh summary knows the new extents.
  TLineSeries& series = chart.series(0);
  const std::vector<double> xs(series.xValues().begin(), series.xValues().end());
  std::vector<double> ys(series.yValues().begin(), series.yValues().end());
  std::mt19937_64 random(4);
  for (double& y : ys) y = values.lower + values.size() * static_cast<double>(random() % 1000) / 1000;
  series.clear();
  series.addXYs(xs, ys, 0x0000FF);
  for (const bool synced : {false, true}) {  // a repaint before the view caught up (in a long load), then after
    if (synced) {
      view.sync();
      view.xAxis->setRange(keys);
      view.yAxis->setRange(values);
    }
    const auto [summarised, everyPoint] = bothWays(view);
    EXPECT_EQ(differingPixels(summarised, everyPoint), 0) << (synced ? "synced" : "before the sync");
  }
}

// The Y fitted to a long series comes from its summary: the extremes at both
// ends of the series are in view, kDataMargin pixels inside the frame.
TEST(SeriesDrawing, ALongSeriesIsFittedToItsExtremes) {
  TChart chart;
  std::vector<double> xs(100'000), ys(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    xs[i] = static_cast<double>(i);
    ys[i] = std::sin(static_cast<double>(i) / 100);
  }
  ys.front() = 7;
  ys.back() = -3;
  chart.attach(std::make_unique<TLineSeries>()).addXYs(xs, ys, 0x0000FF);
  ChartView view(chart);
  test::showSynced(view);
  const QRect frame = view.axisRect()->rect();
  EXPECT_NEAR(view.yAxis->coordToPixel(7) - frame.top(), ChartView::kDataMargin, 1);
  EXPECT_NEAR(frame.bottom() + 1 - view.yAxis->coordToPixel(-3), ChartView::kDataMargin, 1);
}

}  // namespace
}  // namespace chartfile

/*
 * Checks the three curves that createCurves puts into a chart: two parabolas, i²/3 and i²/5 over
 * -10 to 10, and 4·sin over 0 to 300 degrees. The other tests of the chart's text and export build
 * on these counts and values, so a change of the formulas shows here first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "chart_data/curve_generation.h"

namespace chartfile {
namespace {

TEST(CreateCurves, ReplacesWhateverTheChartHeldByThreeCurves) {
  TChart chart;
  // Five series, more than createCurves makes, so that leftovers would show in the count. The
  // second run then starts from its own three curves.
  for (int i = 0; i < 5; ++i) chart.attach(std::make_unique<TLineSeries>()).addXY(i, i);
  for (int run = 0; run < 2; ++run) {
    createCurves(chart);
    ASSERT_EQ(chart.seriesCount(), 3);
    EXPECT_EQ(chart.series(0).count(), 21);
    EXPECT_EQ(chart.series(1).count(), 21);
    EXPECT_EQ(chart.series(2).count(), 301);
  }
}

TEST(CreateCurves, ComputesTheFormulasWithTheirColours) {
  TChart chart;
  createCurves(chart);
  const TLineSeries& first = chart.series(0);
  const TLineSeries& second = chart.series(1);
  const TLineSeries& sine = chart.series(2);
  for (int p = 0; p < 21; ++p) {
    // Point p lies at X = p - 10, so point 0 is X -10 and point 10 is the vertex at X 0.
    const int i = p - 10;
    EXPECT_EQ(first.xValue(p), i);
    EXPECT_EQ(first.yValue(p), i * i / 3.0);  // 1/3 is exact in either precision after rounding
    EXPECT_EQ(first.valueColor(p), clGreen);
    EXPECT_EQ(second.xValue(p), i);
    EXPECT_EQ(second.yValue(p), i * i / 5.0);
    EXPECT_EQ(second.valueColor(p), clRed);
    EXPECT_EQ(first.valueLabel(p), "");
  }
  for (int p = 0; p <= 300; ++p) {
    EXPECT_EQ(sine.xValue(p), p);
    // Sines may differ in the last bits between ways of computing them, hence a tolerance here and
    // exact comparison for the parabolas.
    EXPECT_NEAR(sine.yValue(p), 4 * std::sin(p * M_PI / 180), 1e-14);
    EXPECT_EQ(sine.valueColor(p), clAqua);
  }
  EXPECT_EQ(first.yValue(10), 0);
  EXPECT_EQ(second.yValue(10), 0);
  EXPECT_EQ(sine.yValue(0), 0);
  EXPECT_EQ(first.yValue(0), 100.0 / 3);
  EXPECT_EQ(first.yValue(20), 100.0 / 3);
  EXPECT_EQ(second.yValue(0), 20);
  EXPECT_EQ(sine.yValue(90), 4);
  EXPECT_EQ(sine.xValue(300), 300);
}

TEST(CreateCurves, NewSeriesShowInTheLegendWithPaletteColours) {
  TChart chart;
  createCurves(chart);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(chart.series(k).showInLegend);
    EXPECT_NE(chart.series(k).seriesColor(), clAutomatic);
  }
}

}  // namespace
}  // namespace chartfile

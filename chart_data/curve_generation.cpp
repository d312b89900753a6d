/*
 * Replaces whatever the chart holds with three computed curves, each attached empty by newSeries
 * and then filled point by point.
 */
#include "chart_data/curve_generation.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace chartfile {

namespace {
TLineSeries& newSeries(TChart& chart) {
  chart.attach(std::make_unique<TLineSeries>());
  // The chart owns the series now, so it is fetched back from the last position.
  TLineSeries& series = chart.series(chart.seriesCount() - 1);
  series.clear();
  return series;
}
}  // namespace

void createCurves(TChart& chart) {
  while (chart.seriesCount() > 0) chart.freeSeries(0);

  TLineSeries& first = newSeries(chart);
  for (int i = -10; i <= 10; ++i)
    first.addXY(i, static_cast<double>(static_cast<long double>(i * i) / 3), {}, clGreen);

  TLineSeries& second = newSeries(chart);
  for (int i = -10; i <= 10; ++i)
    second.addXY(i, static_cast<double>(static_cast<long double>(i * i) / 5), {}, clRed);

  TLineSeries& sine = newSeries(chart);
  for (int i = 0; i <= 300; ++i) {
    // Multiplying in long double before dividing keeps fractions of a degree's radians: i = 90
    // gives pi / 2 and Y = 4.
    const long double radians = static_cast<long double>(i) * std::numbers::pi_v<long double> / 180;
    sine.addXY(i, static_cast<double>(4 * std::sin(radians)), {}, clAqua);
  }
}

}  // namespace chartfile

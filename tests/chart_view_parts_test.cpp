// The chart view's parts that need no window: the searches of the drawing,
// the tick labels and the hit-testing of the tooltips.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "app/hit_test.h"
#include "app/point_search.h"
#include "app/tick_labels.h"

namespace chartfile {
namespace {

TEST(PointsAround, AreThoseInTheRangeAndOneMoreOnEachSide) {
  const std::vector<double> xs = {0, 1, 2, 2, 2, 3, 5, 8};
  const struct {
    double low, high;
    std::size_t first, last;
  } rows[] = {
      {2, 2, 1, 6},            // every equal X, and a neighbour on each side
      {0.5, 1.5, 0, 3},        //
      {4, 4, 5, 7},            // no point inside: the segment across it
      {0, 8, 0, 8},            // all, nothing beyond
      {-5, -1, 0, 1},          // before the first point
      {9, 10, 7, 8},           // after the last
      {-INFINITY, INFINITY, 0, 8},
  };
  for (const auto& row : rows) {
    const PointRange range = pointsAround(xs, row.low, row.high);
    EXPECT_EQ(range.first, row.first) << row.low << " … " << row.high;
    EXPECT_EQ(range.last, row.last) << row.low << " … " << row.high;
  }
  EXPECT_EQ(pointsAround({}, 0, 1).size(), 0u);
}

// Columns of the given numbers of points, one X a point, X in column c being c.
std::vector<double> columnsOf(const std::vector<std::size_t>& sizes) {
  std::vector<double> xs;
  for (std::size_t c = 0; c < sizes.size(); ++c) xs.insert(xs.end(), sizes[c], static_cast<double>(c));
  return xs;
}

TEST(ColumnEnd, IsTheFirstPointOutsideTheColumnWhateverTheGuess) {
  const std::vector<std::vector<std::size_t>> layouts = {
      {1, 1, 1, 1}, {5, 1, 300, 2, 7}, {1000}, {2, 1000, 1, 1, 64, 3}, {17, 16, 15, 33, 1, 129}};
  for (const auto& sizes : layouts) {
    const std::vector<double> xs = columnsOf(sizes);
    for (const std::size_t end : {xs.size(), xs.size() * 2 / 3, xs.size() / 3 + 1}) {
      for (std::size_t i = 0; i + 1 < end; ++i) {
        const double column = xs[i];
        const auto inColumn = [column](double x) { return x == column; };
        std::size_t expected = i + 1;  // by walking
        while (expected < end && inColumn(xs[expected])) ++expected;
        for (const std::size_t guess : {0, 1, 2, 3, 7, 64, 299, 300, 301, 5000}) {
          ASSERT_EQ(columnEnd(std::span<const double>(xs), i, end, guess, inColumn), expected)
              << "layout of " << sizes.size() << " columns, from " << i << " to " << end << ", guess " << guess;
        }
      }
    }
  }
}

TEST(TickLabels, HaveTheDigitsOfTheStep) {
  const struct {
    std::vector<double> ticks;
    double step;
    const char* separator;
    std::vector<std::string> labels;
  } rows[] = {
      {{119.030, 119.032, 119.034}, 0.002, ".", {"119.030", "119.032", "119.034"}},
      {{0, 2.5, 5}, 2.5, ".", {"0.0", "2.5", "5.0"}},
      {{0, 2.5, 5}, 2.5, ",", {"0,0", "2,5", "5,0"}},
      {{-50, 0, 50, 100}, 50, ".", {"-50", "0", "50", "100"}},
      {{-0.2, -1e-17, 0.2}, 0.2, ".", {"-0.2", "0.0", "0.2"}},  // a zero that came out a little off
      {{0, 2.5e-7, 5e-7}, 2.5e-7, ".", {"0", "2.5E-7", "5.0E-7"}},
      {{0, 2.5e-7, 5e-7}, 2.5e-7, ",", {"0", "2,5E-7", "5,0E-7"}},
      {{1e20, 1e20 + 1e6}, 1e6, ".", {"1.00000000000000E20", "1.00000000000001E20"}},
      {{-3e15, 0, 3e15}, 3e15, ".", {"-3E15", "0", "3E15"}},
      {{1, 2}, 0, ".", {}},
      {{1, 2}, std::numeric_limits<double>::quiet_NaN(), ".", {}},
      {{1, 2}, std::numeric_limits<double>::infinity(), ".", {}},
      {{}, 1, ".", {}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(tickLabels(row.ticks, row.step, row.separator), row.labels)
        << "step " << row.step << ", separator " << row.separator;
  }
}

// Ten pixels a unit of X and of Y, Y upwards from pixel 100.
const ScreenMapping kScreen{[](double x, double y) { return QPointF(10 * x, 100 - 10 * y); },
                            [](double pixelX) { return pixelX / 10; }};

TEST(NearestPoint, IsTheNearerEndOfTheNearestSegmentWithinReach) {
  TChart chart;
  for (const double y : {0.0, 5.0}) {
    TLineSeries& series = chart.attach(std::make_unique<TLineSeries>());
    series.addXY(0, y);
    series.addXY(10, y);
  }
  chart.attach(std::make_unique<TLineSeries>()).addXY(3, 3);  // one point: no line
  const struct {
    QPointF at;
    int series;  // -1: none
    std::size_t point;
  } rows[] = {
      {{20, 102}, 0, 0},    {{80, 98}, 0, 1},   {{50, 53}, 1, 0},  // half-way: the first end
      {{50, 75}, -1, 0},    {{20, 105}, -1, 0},                    // just out of reach
      {{20, 104.9}, 0, 0},  {{-3, 100}, 0, 0},                     // off the end of the line
      {{30, 70}, -1, 0},                                            // on the lone point
  };
  for (const auto& row : rows) {
    const std::optional<HitPoint> hit = nearestPoint(chart, kScreen, row.at, 5);
    SCOPED_TRACE(std::to_string(row.at.x()) + ", " + std::to_string(row.at.y()));
    ASSERT_EQ(hit.has_value(), row.series >= 0);
    if (hit) {
      EXPECT_EQ(hit->series, row.series);
      EXPECT_EQ(hit->point, row.point);
    }
  }
}

TEST(NearestPoint, LooksAroundThePointerInDenseData) {
  // A hundred points a pixel: the reach holds a thousand, more than are looked at.
  std::vector<double> xs(10'000), ys(xs.size(), 0);
  std::iota(xs.begin(), xs.end(), 0.0);
  TChart chart;
  chart.attach(std::make_unique<TLineSeries>()).addXYs(xs, ys, clRed);
  const ScreenMapping dense{[](double x, double y) { return QPointF(x / 100, 100 - 10 * y); },
                            [](double pixelX) { return pixelX * 100; }};
  for (const std::size_t look : {16, 4096}) {
    const std::optional<HitPoint> hit = nearestPoint(chart, dense, QPointF(30, 101), 5, look);
    ASSERT_TRUE(hit.has_value()) << look;
    EXPECT_EQ(hit->point, 3000u) << look;
  }
}

}  // namespace
}  // namespace chartfile

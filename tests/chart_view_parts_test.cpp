// The chart view's parts that need no window: the searches of the drawing,
// the tick labels and the hit-testing of the tooltips.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/coverage_mask.h"
#include "app/hit_test.h"
#include "app/point_search.h"
#include "app/tick_labels.h"
#include "app/time_ticks.h"
#include "app/view_history.h"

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

// The pixels a mask holds, as (i, j).
std::set<std::pair<int, int>> pixelsOf(const CoverageMask& mask) {
  std::set<std::pair<int, int>> pixels;
  mask.forEachCovered([&](int i, int j) { pixels.emplace(i, j); });
  return pixels;
}

double distanceToSegment(double px, double py, double x0, double y0, double x1, double y1) {
  const double dx = x1 - x0, dy = y1 - y0, length = dx * dx + dy * dy;
  const double t = length == 0 ? 0 : std::clamp(((px - x0) * dx + (py - y0) * dy) / length, 0.0, 1.0);
  return std::hypot(px - x0 - t * dx, py - y0 - t * dy);
}

// Each line alone, by what a line one pixel wide is: every pixel covered is
// near the line (its centre within 0.75 of it), every point of the line in
// the area is in a covered pixel or beside one, and no more pixels than the
// line's longer extent and its two ends.
TEST(CoverageMask, ALineCoversThePixelsUnderItAndNoOthers) {
  constexpr int kWidth = 70, kHeight = 50;
  const struct {
    double x0, y0, x1, y1;
  } lines[] = {
      {3.2, 4.7, 60.9, 4.7},    {60.9, 8.1, 3.2, 8.1},   {10.5, 2, 10.5, 47},    {11.5, 47, 11.5, 2},
      {1, 1, 48, 48},           {48, 2, 2, 48},          {0.3, 10.2, 69.7, 30.9}, {69.7, 31.9, 0.3, 11.2},
      {5.1, 0.2, 25.3, 49.9},   {25.3, 49.9, 5.1, 0.2},  {30.2, 30.7, 30.9, 30.1}, {30.2, 30.7, 31.1, 33.9},
      {40.5, 40.5, 40.5, 40.5}, {0, 0, 70, 50},          {-30, 25.5, 100, 25.5},  {35.5, -100, 35.5, 100},
      {-50, -40, 120, 90},      {69.99, 0.01, 0.01, 49.99},
  };
  for (const auto& line : lines) {
    CoverageMask mask(kWidth, kHeight);
    mask.addLine(line.x0, line.y0, line.x1, line.y1);
    const std::set<std::pair<int, int>> pixels = pixelsOf(mask);
    const std::string what = std::to_string(line.x0) + ", " + std::to_string(line.y0) + " to " +
                             std::to_string(line.x1) + ", " + std::to_string(line.y1);
    for (const auto& [i, j] : pixels)
      EXPECT_LE(distanceToSegment(i + 0.5, j + 0.5, line.x0, line.y0, line.x1, line.y1), 0.75)
          << what << ": pixel " << i << ", " << j;
    double inside = 0;  // of the line's longer extent
    for (int k = 0; k <= 20'000; ++k) {
      const double t = k / 20'000.0;
      const double x = line.x0 + t * (line.x1 - line.x0), y = line.y0 + t * (line.y1 - line.y0);
      if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
      const int i = static_cast<int>(x), j = static_cast<int>(y);
      bool near = false;
      for (int di = -1; di <= 1; ++di)
        for (int dj = -1; dj <= 1; ++dj) near = near || pixels.count({i + di, j + dj}) > 0;
      ASSERT_TRUE(near) << what << ": at " << x << ", " << y;
      inside = std::max(inside, t);
    }
    const double extent = std::max(std::min(std::abs(line.x1 - line.x0), double{kWidth}),
                                   std::min(std::abs(line.y1 - line.y0), double{kHeight}));
    EXPECT_LE(static_cast<double>(pixels.size()), extent + 3) << what << ": one pixel wide";
    EXPECT_EQ(mask.count(), pixels.size());
  }
}

// Lines outside the area, or on its right and bottom edges, cover nothing;
// those from far outside cover what they cross; a NaN or infinite end draws nothing.
TEST(CoverageMask, LinesOutsideCoverNothingAndFromFarAwayTheirWayAcross) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN(), kInf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    double x0, y0, x1, y1;
    std::set<std::pair<int, int>> pixels;
  } rows[] = {
      {"left of it", -5, 1, -0.5, 3, {}},
      {"below it", 1, 9, 7, 12, {}},
      {"past a corner", -3, 2, 2, -3, {}},
      {"on the right edge", 8, 0.5, 8, 5.5, {}},
      {"on the bottom edge", 0.5, 8, 5.5, 8, {}},
      {"far across, level", -1e7, 2.5, 1e7, 2.5, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}}},
      {"far across, upright", 6.5, 1e7, 6.5, -1e7, {{6, 0}, {6, 1}, {6, 2}, {6, 3}, {6, 4}, {6, 5}, {6, 6}, {6, 7}}},
      {"far across, slanted", -1e7 + 0.5, -1e7 + 0.5, 1e7 + 0.5, 1e7 + 0.5,
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
      {"from far away into it", 3.5, 3.5, 3.5, -1e300, {{3, 0}, {3, 1}, {3, 2}, {3, 3}}},
      {"a NaN end", 1, 1, kNan, 5, {}},
      {"an infinite end", 1, 1, 5, kInf, {}},
  };
  for (const auto& row : rows) {
    CoverageMask mask(8, 8);
    mask.addLine(row.x0, row.y0, row.x1, row.y1);
    EXPECT_EQ(pixelsOf(mask), row.pixels) << row.what;
  }
}

// Random lines: some crowded into one corner until it is covered whole, some
// long ones across it, runs of points in one column. Skipping what is covered
// loses nothing: all the lines in one mask are each line in a mask of its own,
// added up; coverLines, on any number of threads and with gaps, the lines between its
// points one by one.
TEST(CoverageMask, SkippingWhatIsCoveredLosesNoPixel) {
  constexpr int kWidth = 300, kHeight = 200;
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> xs, ys;
  for (int k = 0; k < 20'000; ++k) {
    const int kind = static_cast<int>(random() % 100);
    if (kind < 80) {  // in the crowded corner
      xs.push_back(10 + 90 * unit(random));
      ys.push_back(5 + 70 * unit(random));
    } else if (kind < 85) {  // anywhere, and beyond
      xs.push_back(-100 + 500 * unit(random));
      ys.push_back(-100 + 400 * unit(random));
    } else if (kind < 98 && !xs.empty()) {  // on in the same column
      xs.push_back(std::floor(xs.back()) + unit(random));
      ys.push_back(ys.back() + 20 * (unit(random) - 0.5));
    } else {
      xs.push_back(std::numeric_limits<double>::quiet_NaN());
      ys.push_back(1);
    }
  }
  const auto pointAt = [&](std::size_t i, double& x, double& y) {
    x = xs[i], y = ys[i];
    return std::isfinite(x);
  };
  CoverageMask oneByOne(kWidth, kHeight), together(kWidth, kHeight);
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    if (!std::isfinite(xs[i]) || !std::isfinite(xs[i + 1])) continue;
    CoverageMask alone(kWidth, kHeight);
    alone.addLine(xs[i], ys[i], xs[i + 1], ys[i + 1]);
    oneByOne.add(alone);
    together.addLine(xs[i], ys[i], xs[i + 1], ys[i + 1]);
  }
  const std::set<std::pair<int, int>> expected = pixelsOf(oneByOne);
  for (int i = 10; i < 100; ++i)
    for (int j = 5; j < 75; ++j) ASSERT_TRUE(oneByOne.covered(i, j)) << "the corner is covered whole";
  EXPECT_EQ(pixelsOf(together), expected);
  for (const unsigned threads : {1u, 3u, 8u}) {
    const CoverageMask covered = coverLines(xs.size(), kWidth, kHeight, threads, pointAt);
    EXPECT_EQ(pixelsOf(covered), expected) << threads << " threads";
    EXPECT_EQ(covered.count(), expected.size());
  }
}

// Runs of points in one pixel column between gaps, each alone: a run covers
// what its lines do, from its lowest point to its highest wherever they are in
// it, and a lone point nothing.
TEST(CoverageMask, ARunInOneColumnCoversWhatItsLinesDo) {
  constexpr int kWidth = 200, kHeight = 150;
  std::mt19937_64 random(12);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> xs, ys;
  for (int run = 0; run < 300; ++run) {
    const double column = std::floor(kWidth * unit(random));
    for (int k = static_cast<int>(random() % 6); k >= 0; --k) {
      xs.push_back(column + unit(random));
      ys.push_back(kHeight * unit(random));
    }
    xs.push_back(std::numeric_limits<double>::quiet_NaN());
    ys.push_back(0);
  }
  CoverageMask expected(kWidth, kHeight);
  for (std::size_t i = 0; i + 1 < xs.size(); ++i)
    if (std::isfinite(xs[i]) && std::isfinite(xs[i + 1])) expected.addLine(xs[i], ys[i], xs[i + 1], ys[i + 1]);
  const CoverageMask covered = coverLines(xs.size(), kWidth, kHeight, 1, [&](std::size_t i, double& x, double& y) {
    x = xs[i], y = ys[i];
    return std::isfinite(x);
  });
  EXPECT_GT(expected.count(), 1000u);
  EXPECT_EQ(pixelsOf(covered), pixelsOf(expected));
}

// A mask whose lines reach only a box is full once the box is covered, and
// lines after that change nothing; what lies outside the box is never covered.
TEST(CoverageMask, IsFullOnceWhatLinesReachIsCovered) {
  CoverageMask mask(100, 70, {20, 10, 29, 14});
  EXPECT_FALSE(mask.full());
  for (int j = 10; j < 14; ++j) mask.addLine(20, j + 0.5, 29.9, j + 0.5);
  EXPECT_FALSE(mask.full());
  mask.addLine(20, 14.5, 29.9, 14.5);
  EXPECT_TRUE(mask.full());
  EXPECT_EQ(mask.count(), 50u);
  EXPECT_FALSE(mask.covered(19, 12));
  EXPECT_FALSE(mask.covered(30, 12));
  // Added up, full masks make a full one, however many cover a pixel.
  CoverageMask sum(100, 70, {20, 10, 29, 14});
  for (int k = 0; k < 3; ++k) sum.add(mask);
  EXPECT_TRUE(sum.full());
  // Gaps break the lines; a gap between two points leaves the way between them bare.
  const double xs[] = {5.5, 40.5, std::numeric_limits<double>::quiet_NaN(), 80.5, 95.5};
  const CoverageMask broken = coverLines(5, 100, 70, 2, [&](std::size_t i, double& x, double& y) {
    x = xs[i], y = 50.5;
    return std::isfinite(x);
  });
  EXPECT_TRUE(broken.covered(20, 50));
  EXPECT_FALSE(broken.covered(60, 50));
  EXPECT_TRUE(broken.covered(90, 50));
  EXPECT_EQ(broken.count(), 36u + 16u);
  // Masks of a pixel or none.
  const auto anyLine = [](std::size_t, double& x, double& y) {
    x = 0.5, y = 0.25;
    return true;
  };
  EXPECT_EQ(coverLines(3, 1, 1, 4, anyLine).count(), 1u);
  EXPECT_EQ(coverLines(3, 0, 0, 4, anyLine).count(), 0u);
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
      // One exponent for the axis, that of its largest tick.
      {{9.995e14, 1.0e15, 1.0005e15}, 5e11, ".", {"0.9995E15", "1.0000E15", "1.0005E15"}},
      {{5e-11, 1e-10, 1.5e-10}, 5e-11, ".", {"0.5E-10", "1.0E-10", "1.5E-10"}},
      {{-5e-11, 0, 5e-11, 1e-10}, 5e-11, ",", {"-0,5E-10", "0", "0,5E-10", "1,0E-10"}},
      // Plain digits up to about a million, and then not.
      {{0, 500000, 1000000}, 5e5, ".", {"0", "500000", "1000000"}},
      {{0, 1e7, 2e7}, 1e7, ".", {"0", "1E7", "2E7"}},
      {{0, 1e10, 2e10}, 1e10, ".", {"0", "1E10", "2E10"}},
      {{1.5e10, 2e10}, 5e9, ".", {"1.5E10", "2.0E10"}},
      {{0.0001, 0.0002}, 0.0001, ".", {"0.0001", "0.0002"}},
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

TEST(TickLabels, OfALogarithmicAxisArePowersOfTenInOneStyle) {
  const struct {
    std::vector<double> ticks;
    const char* separator;
    std::vector<std::string> labels;
  } rows[] = {
      {{0.01, 0.1, 1, 10}, ".", {"0.01", "0.1", "1", "10"}},
      {{0.01, 0.1, 1, 10}, ",", {"0,01", "0,1", "1", "10"}},
      {{1, 1e3, 1e6}, ".", {"1", "1000", "1000000"}},
      {{1e-4, 1}, ".", {"0.0001", "1"}},
      {{1e-5, 1e-4, 1e-3}, ".", {"1E-5", "1E-4", "1E-3"}},  // not 0.001 beside 1E-5
      {{1e5, 1e6, 1e7}, ".", {"1E5", "1E6", "1E7"}},
      {{1e-300, 1e300}, ".", {"1E-300", "1E300"}},
      {{}, ".", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(logTickLabels(row.ticks, row.separator), row.labels) << row.ticks.size();
}

TEST(TimeTicks, StepInRoundUnitsFromSecondsToYears) {
  const struct {
    double span;
    TimeStep step;
  } rows[] = {
      {0.01, {TimeStep::Second, 0.002}},
      {10, {TimeStep::Second, 2}},
      {100, {TimeStep::Second, 30}},
      {3600, {TimeStep::Minute, 15}},
      {86400, {TimeStep::Hour, 6}},
      {3 * 86400, {TimeStep::Day, 1}},
      {30 * 86400, {TimeStep::Week, 1}},
      {365 * 86400, {TimeStep::Month, 3}},
      {9 * 365.25 * 86400, {TimeStep::Year, 2}},
      {300 * 365.25 * 86400, {TimeStep::Year, 100}},
  };
  for (const auto& row : rows) {
    const TimeStep step = timeTickStep(row.span, 5);
    EXPECT_EQ(step, row.step) << row.span << " s: " << step.unit << " x " << step.count;
  }
}

// Epoch seconds of UTC times from Python's datetime.
TEST(TimeTicks, FallOnRoundTimesAndReadAsDateAndTime) {
  const struct {
    double low, high;
    TimeStep step;
    const char* separator;
    std::vector<std::string> labels;
  } rows[] = {
      {1709648990, 1709649010, {TimeStep::Second, 5}, ".",  // 2024-03-05 14:29:50 … 14:30:10
       {"14:29:50\n2024-03-05", "14:29:55", "14:30:00", "14:30:05", "14:30:10"}},
      {1709649000, 1709649000.6, {TimeStep::Second, 0.2}, ",",
       {"14:30:00,0\n2024-03-05", "14:30:00,2", "14:30:00,4", "14:30:00,6"}},
      {1709676000, 1709690400, {TimeStep::Hour, 1}, ".",  // across midnight
       {"22:00\n2024-03-05", "23:00", "00:00\n2024-03-06", "01:00", "02:00"}},
      {-2, 2, {TimeStep::Second, 1}, ".",  // before the epoch
       {"23:59:58\n1969-12-31", "23:59:59", "00:00:00\n1970-01-01", "00:00:01", "00:00:02"}},
      {1709251200, 1710892800, {TimeStep::Week, 1}, ".", {"2024-03-04", "2024-03-11", "2024-03-18"}},  // Mondays
      {1700006400, 1713139200, {TimeStep::Month, 1}, ".", {"2023-12", "2024-01", "2024-02", "2024-03", "2024-04"}},
      {1672531200, 1704067200, {TimeStep::Month, 3}, ".", {"2023-01", "2023-04", "2023-07", "2023-10", "2024-01"}},
      {928195200, 1293840000, {TimeStep::Year, 5}, ".", {"2000", "2005", "2010"}},
  };
  for (const auto& row : rows) {
    const std::vector<double> ticks = timeTicks(row.low, row.high, row.step);
    EXPECT_EQ(timeTickLabels(ticks, row.step, row.separator), row.labels) << row.low;
    for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_GT(ticks[i], ticks[i - 1]);
  }
  EXPECT_EQ(timeTicks(0, 1e9, {TimeStep::Second, 1}), std::vector<double>()) << "a step far too small";
  EXPECT_EQ(timeText(1709649005.25, 0.01, "."), "2024-03-05 14:30:05.25");
  EXPECT_EQ(timeText(1709649005.25, 5, "."), "2024-03-05 14:30:05");
  EXPECT_EQ(timeText(1709675999.9996, 0.001, ","), "2024-03-05 22:00:00,000");
}

ViewState zoomedTo(double low, double high) { return {low, high, 0, 1, false}; }

TEST(ViewHistory, GoesBackAndForwardAndANewStepDropsThoseAhead) {
  const ViewState fitted{0, 10, 0, 1, true};
  ViewHistory history;
  history.restart(fitted);
  history.record(zoomedTo(2, 8));
  history.record(zoomedTo(2, 8));  // no change, no step
  history.record(zoomedTo(3, 7));
  EXPECT_EQ(history.size(), 3u);
  const ViewState* step = history.back(zoomedTo(3, 7));
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(*step, zoomedTo(2, 8));
  step = history.back(*step);
  ASSERT_NE(step, nullptr);
  EXPECT_TRUE(step->fitted);
  EXPECT_EQ(history.back(*step), nullptr) << "nothing before the first step";
  step = history.forward(fitted);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(*step, zoomedTo(2, 8));
  // A fitted view at another size is the same step.
  history.restart(fitted);
  history.record({0, 12, 0, 1, true});
  EXPECT_EQ(history.size(), 1u);
  // A new step from the middle drops what was ahead.
  history.record(zoomedTo(1, 2));
  history.record(zoomedTo(1, 3));
  ASSERT_NE(history.back(zoomedTo(1, 3)), nullptr);
  history.record(zoomedTo(5, 6));
  EXPECT_EQ(history.forward(zoomedTo(5, 6)), nullptr);
  EXPECT_EQ(history.size(), 3u);
  // Going back from a view moved since: that view is a step to come forward to.
  ASSERT_NE(history.back(zoomedTo(5, 9)), nullptr);
  step = history.forward(zoomedTo(5, 6));
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(*step, zoomedTo(5, 9));
}

TEST(ViewHistory, ATurnOfTheWheelIsOneStepAndKeepsAtMostItsSteps) {
  ViewHistory history;
  history.restart(zoomedTo(0, 10));
  history.amend(zoomedTo(1, 9));
  history.amend(zoomedTo(2, 8));
  history.amend(zoomedTo(3, 7));
  EXPECT_EQ(history.size(), 2u);
  EXPECT_EQ(*history.back(zoomedTo(3, 7)), zoomedTo(0, 10));
  history.restart(zoomedTo(0, 10));
  history.amend(zoomedTo(1, 9));
  history.amend(zoomedTo(0, 10));  // turned back to where it began
  EXPECT_EQ(history.size(), 1u);
  for (int i = 1; i < 250; ++i) history.record(zoomedTo(0, i));
  EXPECT_EQ(history.size(), ViewHistory::kSteps);
  EXPECT_EQ(history.position(), ViewHistory::kSteps - 1);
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

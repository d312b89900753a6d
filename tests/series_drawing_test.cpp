// Long series are drawn from summaries of their Y; the pictures must be those
// of walking every point.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <functional>
#include <optional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/chart_view.h"
#include "app/hit_test.h"
#include "app/point_search.h"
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

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A followed file's series grows at its end, and its summary with it: drawn
// through the summary, each step is the picture of walking every point, gaps
// and spikes appended too; a change other than an append starts it again.
TEST(SeriesDrawing, AGrowingSeriesIsDrawnAsEveryPoint) {
  TChart chart;
  addRandomSeries(chart, 100'000, 0x0000FF, true, 5);
  // Two more that share one X column, as a load makes them.
  auto sharedX = std::make_shared<Column>(50'000);
  Column first(sharedX->size()), second(sharedX->size());
  for (std::size_t i = 0; i < sharedX->size(); ++i) {
    (*sharedX)[i] = 2.0 * static_cast<double>(i);
    first[i] = std::sin(static_cast<double>(i) / 300);
    second[i] = std::cos(static_cast<double>(i) / 70);
  }
  chart.attach(std::make_unique<TLineSeries>()).assignSorted(sharedX, std::move(first), 0x008000);
  chart.attach(std::make_unique<TLineSeries>()).assignSorted(std::move(sharedX), std::move(second), 0xFF0000);
  ChartView view(chart);
  test::showSynced(view);

  std::mt19937_64 random(6);
  TLineSeries& walk = chart.series(0);
  TLineSeries* const pair[] = {&chart.series(1), &chart.series(2)};
  const TColor colours[] = {0x008000, 0xFF0000};
  for (int step = 0; step < 12; ++step) {
    SCOPED_TRACE(step);
    // 1 … 3000 points at the end of each, some of them gaps, infinities and spikes.
    const std::size_t points = 1 + random() % 3000;
    std::vector<double> xs(points), ys(points);
    double x = walk.xValues().back();
    for (std::size_t i = 0; i < points; ++i) {
      xs[i] = x += 1;
      const std::uint64_t pick = random() % 2000;  // most columns without a gap, to come from the summary
      ys[i] = pick == 0 ? kNan : pick == 1 ? kInf : pick == 2 ? 2000.0 : std::sin(x / 40) * 100;
    }
    if (step == 8) {
      walk.addXY(walk.xValues()[500], 5000);  // not an append: the summary is built again
    } else {
      walk.addXYs(xs, ys, 0x0000FF);
    }
    std::vector<double> pairX(points);
    for (std::size_t i = 0; i < points; ++i) pairX[i] = pair[0]->xValues().back() + 2.0 * static_cast<double>(i + 1);
    const std::vector<Column> pairY = {Column(ys.begin(), ys.end()), Column(points, -1.0 - step)};
    ASSERT_TRUE(TLineSeries::appendSharingX(pair, pairX, pairY, colours));
    view.syncKeepingView();
    view.xAxis->setRange(0, walk.xValues().back());
    view.yAxis->setRange(-150, 2100);
    const auto* drawing = dynamic_cast<const SeriesPlottable*>(view.plottable(0));
    for (int k = 0; k < chart.seriesCount(); ++k) ASSERT_NE(drawing->summaryOf(chart.series(k)), nullptr) << k;
    const auto [summarised, everyPoint] = bothWays(view);
    EXPECT_EQ(differingPixels(summarised, everyPoint), 0);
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



// Whether some pixel within `radius` of `at` is red, or a smoothed edge of red.
bool redNear(const QImage& image, QPoint at, int radius) {
  for (int y = at.y() - radius; y <= at.y() + radius; ++y)
    for (int x = at.x() - radius; x <= at.x() + radius; ++x) {
      if (!image.rect().contains(x, y)) continue;
      const QColor c = image.pixelColor(x, y);
      if (c.red() - std::max(c.green(), c.blue()) > 60) return true;
    }
  return false;
}

// The walk over a series without X order, pixel column = floor(x): what it
// hands on to be drawn, '|' for the end of a line.
struct InOrderCase {
  const char* name;
  std::vector<double> xs, ys;
  std::string drawn;
};

void PrintTo(const InOrderCase& c, std::ostream* out) { *out << c.name; }

class PointsInOrder : public testing::TestWithParam<InOrderCase> {};

TEST_P(PointsInOrder, CollapsesRunsInAColumnAndBreaksAtGaps) {
  const InOrderCase& c = GetParam();
  QString drawn;
  pointsInOrder(
      c.xs, c.ys, [](double x) { return std::floor(x); }, [](double column) { return column + 0.5; },
      [&](double x, double y) { drawn += QString("(%1,%2)").arg(x).arg(y); }, [&] { drawn += '|'; });
  EXPECT_EQ(drawn.toStdString(), c.drawn);
}

INSTANTIATE_TEST_SUITE_P(
    SeriesDrawing, PointsInOrder,
    testing::Values(InOrderCase{"each_in_its_column", {0, 2, 1}, {5, 6, 7}, "(0,5)(2,6)(1,7)|"},
                    InOrderCase{"a_run_becomes_four", {0.1, 0.5, 0.2, 0.9, 3}, {1, 4, -2, 3, 0},
                                "(0.1,1)(0.5,-2)(0.5,4)(0.9,3)(3,0)|"},
                    InOrderCase{"back_in_a_column_is_a_new_run", {0.1, 1.5, 0.2}, {1, 2, 3}, "(0.1,1)(1.5,2)(0.2,3)|"},
                    InOrderCase{"gap_in_y", {0, 1, 2, 3}, {1, kNan, 2, 3}, "(0,1)|(2,2)(3,3)|"},
                    InOrderCase{"gap_in_x_ends_a_run", {0.1, 0.2, kNan, 0.3, 0.4}, {1, 2, 0, 3, 4},
                                "(0.1,1)(0.5,1)(0.5,2)(0.2,2)|(0.3,3)(0.5,3)(0.5,4)(0.4,4)|"},
                    InOrderCase{"nothing", {}, {}, "|"},
                    // Each gap ends a line, even with nothing drawn since the last.
                    InOrderCase{"only_gaps", {kNan, 1, kNan}, {1, kNan, 2}, "||||"},
                    InOrderCase{"one_column_holds_all", {0.1, 0.2, 0.3, 0.4}, {3, 1, 2, 5},
                                "(0.1,3)(0.5,1)(0.5,5)(0.4,5)|"},
                    InOrderCase{"minus_zero_is_in_the_column_of_zero", {-0.0, 0.5}, {1, 2},
                                "(0,1)(0.5,1)(0.5,2)(0.5,2)|"},
                    InOrderCase{"a_lone_point_between_gaps", {0, kNan, 5, kNan, 7}, {1, 0, 2, 0, 3},
                                "(0,1)|(5,2)|(7,3)|"}),
    [](const auto& info) { return std::string(info.param.name); });

// The walk stops where it is told to, before a run: here after two.
TEST(SeriesDrawing, PointsInOrderStopWhenTold) {
  const std::vector<double> xs = {0.1, 0.2, 1.5, 2.5, 3.5}, ys = {1, 2, 3, 4, 5};
  QString drawn;
  int runs = 0;
  const bool walked = pointsInOrder(
      xs, ys, [](double x) { return std::floor(x); }, [](double column) { return column + 0.5; },
      [&](double x, double y) { drawn += QString("(%1,%2)").arg(x).arg(y); }, [&] { drawn += '|'; },
      [&] { return ++runs <= 2; });
  EXPECT_FALSE(walked);
  EXPECT_EQ(drawn.toStdString(), "(0.1,1)(0.5,1)(0.5,2)(0.2,2)(1.5,3)");
}

// A loop drawn as written: the ring has ink all round but where its gap is,
// and no line crosses its middle, as one sorted by X would zigzag through it.
// Short, each point drawn; long, crowded points collapsed.
class LoopDrawing : public testing::TestWithParam<int> {};

TEST_P(LoopDrawing, AsWrittenWithItsGap) {
  const int points = GetParam();
  std::vector<double> xs(static_cast<std::size_t>(points)), ys(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double angle = 2 * M_PI * static_cast<double>(i) / (points - 1);
    const bool gap = std::abs(angle - M_PI / 2) < 0.2;
    xs[i] = std::cos(angle);
    ys[i] = gap ? kNan : std::sin(angle);
  }
  TChart chart;
  chart.attach(std::make_unique<TLineSeries>(XOrder::none)).addXYs(xs, ys, 0x0000FF);
  ChartView view(chart);
  test::showSynced(view);
  view.legend->setVisible(false);  // it covers part of the ring
  const QImage image = test::drawn(&view);
  for (int degrees = 0; degrees < 360; degrees += 15) {
    const double angle = degrees * M_PI / 180;
    const QPoint at = test::pixelOf(view, std::cos(angle), std::sin(angle));
    EXPECT_EQ(redNear(image, at, 1), degrees != 90) << degrees << " degrees";
  }
  EXPECT_FALSE(redNear(image, test::pixelOf(view, 0, 0), 20)) << "a line through the middle";
  EXPECT_FALSE(redNear(image, test::pixelOf(view, 0.5, 0), 5)) << "a line through the middle";

  // Zoomed in on the middle: X in view is no stretch of the points.
  view.xAxis->setRange(-0.6, 0.6);
  const QImage zoomed = test::drawn(&view);
  for (const int degrees : {60, 120, 240, 270, 300}) {
    const double angle = degrees * M_PI / 180;
    EXPECT_TRUE(redNear(zoomed, test::pixelOf(view, std::cos(angle), std::sin(angle)), 1)) << degrees << " degrees, zoomed";
  }
  EXPECT_FALSE(redNear(zoomed, test::pixelOf(view, 0, 1), 1)) << "the gap, zoomed";
}

INSTANTIATE_TEST_SUITE_P(SeriesDrawing, LoopDrawing, testing::Values(400, 400'000));

// A gap breaks the line whatever the way the series is drawn: point by point,
// a column at a time, through the summary, in the order written.
struct GapCase {
  const char* name;
  int points;
  XOrder order;
  bool gapInX;  // else in Y
  double gap = kNan;
  bool logX = false, logY = false;
};

void PrintTo(const GapCase& c, std::ostream* out) { *out << c.name; }

class GapDrawing : public testing::TestWithParam<GapCase> {};

TEST_P(GapDrawing, BreaksTheLine) {
  const GapCase& c = GetParam();
  std::vector<double> xs(static_cast<std::size_t>(c.points)), ys(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double at = static_cast<double>(i) / c.points;
    const bool gap = at > 0.45 && at < 0.55;
    const double middle = c.logY ? 2 : 0;  // of the wave
    xs[i] = gap && c.gapInX ? c.gap : at;
    ys[i] = gap && !c.gapInX ? c.gap : middle + std::sin(static_cast<double>(i));  // fills each column when crowded
  }
  TChart chart;
  chart.attach(std::make_unique<TLineSeries>(c.order)).addXYs(xs, ys, 0x0000FF);
  ChartView view(chart);
  test::showSynced(view);
  if (c.logX) view.setLogScale(Qt::Horizontal, true);
  if (c.logY) view.setLogScale(Qt::Vertical, true);
  view.legend->setVisible(false);  // red text
  const QImage image = test::drawn(&view);
  const double middle = c.logY ? 2 : 0;
  const QPoint top = test::pixelOf(view, 0.5, middle + 1), bottom = test::pixelOf(view, 0.5, middle - 1);
  for (int y = top.y() - 3; y <= bottom.y() + 3; y += 3) EXPECT_FALSE(redNear(image, {top.x(), y}, 2)) << "the gap";
  EXPECT_TRUE(redNear(image, test::pixelOf(view, 0.25, middle), 3)) << "before it";
  EXPECT_TRUE(redNear(image, test::pixelOf(view, 0.75, middle), 3)) << "after it";
  // Nothing runs off above or below the wave, as a line to an infinity would.
  const QRect frame = view.axisRect()->rect();
  for (int x = frame.left(); x <= frame.right(); x += 3) {
    EXPECT_FALSE(redNear(image, {x, (frame.top() + top.y() - 3) / 2}, 1)) << "above, at pixel " << x;
    EXPECT_FALSE(redNear(image, {x, (frame.bottom() + bottom.y() + 3) / 2}, 1)) << "below, at pixel " << x;
  }
}

INSTANTIATE_TEST_SUITE_P(SeriesDrawing, GapDrawing,
                         testing::Values(GapCase{"few_points", 200, XOrder::ascending, false},
                                         GapCase{"crowded_walked", 10'000, XOrder::ascending, false},
                                         GapCase{"crowded_summarised", 100'000, XOrder::ascending, false},
                                         GapCase{"written_order", 100'000, XOrder::none, false},
                                         GapCase{"written_order_gap_in_x", 100'000, XOrder::none, true},
                                         GapCase{"few_points_infinite", 200, XOrder::ascending, false, kInf},
                                         GapCase{"crowded_walked_minus_infinite", 10'000, XOrder::ascending, false,
                                                 -kInf},
                                         GapCase{"crowded_summarised_infinite", 100'000, XOrder::ascending, false,
                                                 kInf},
                                         GapCase{"written_order_infinite", 100'000, XOrder::none, false, -kInf},
                                         GapCase{"written_order_infinite_x", 100'000, XOrder::none, true, kInf},
                                         GapCase{"written_order_minus_infinite_x", 200, XOrder::none, true, -kInf},
                                         GapCase{"log_axes_few_points_infinite", 200, XOrder::ascending, false, kInf,
                                                 true, true},
                                         GapCase{"log_y_summarised_infinite", 100'000, XOrder::ascending, false, kInf,
                                                 false, true},
                                         GapCase{"log_y_summarised_minus_infinite", 100'000, XOrder::ascending, false,
                                                 -kInf, false, true},
                                         GapCase{"log_x_written_order_infinite_x", 200, XOrder::none, true, kInf,
                                                 true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Drawing a long series without X order as the pixels its lines cover: the
// pixels are those a plain drawing of each line sets (QPainter, without
// smoothing, on an image of its own), give or take a pixel's offset along a
// line; gaps break the lines, a point at or below 0 on a logarithmic axis
// too, and points far outside the view are clamped as the lines are.
struct CoveredCase {
  const char* name;
  std::size_t points;
  std::function<void(std::size_t i, double& x, double& y)> point;
  bool logAxes = false;
  double zoom = 1;  // of the view fitted, around its middle
};

void PrintTo(const CoveredCase& c, std::ostream* out) { *out << c.name; }

// A spiral of 12 turns with a gap of 3 points every 5000 and, every 20,000,
// a point far outside the view (within what an axis reaches: beyond, the
// corner says so, over the curves).
void spiral(std::size_t i, double& x, double& y) {
  const double t = static_cast<double>(i) / 140'000;
  const double radius = 0.1 + 0.9 * t, angle = 2 * M_PI * 12 * t;
  x = radius * std::cos(angle), y = radius * std::sin(angle);
  if (i % 5000 < 3) y = kNan;
  if (i % 20'000 == 10'000) x = i % 40'000 == 10'000 ? 1e5 : -3e200, y = -1e5;
}

// The pixels of the area drawn in exactly `colour`.
std::vector<QPoint> pixelsIn(const QImage& image, QRect area, QColor colour) {
  std::vector<QPoint> pixels;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixelColor(x, y) == colour) pixels.emplace_back(x, y);
  return pixels;
}

// Of `pixels`, those with none of `others` within a pixel.
std::vector<QPoint> strays(const std::vector<QPoint>& pixels, const std::vector<QPoint>& others, QSize size) {
  std::vector<char> near(static_cast<std::size_t>(size.width() * size.height()));
  for (const QPoint& p : others)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const QPoint q = p + QPoint(dx, dy);
        if (QRect(QPoint(), size).contains(q)) near[static_cast<std::size_t>(q.y() * size.width() + q.x())] = 1;
      }
  std::vector<QPoint> far;
  for (const QPoint& p : pixels)
    if (near[static_cast<std::size_t>(p.y() * size.width() + p.x())] == 0) far.push_back(p);
  return far;
}

std::string listed(const std::vector<QPoint>& pixels) {
  std::string text;
  for (std::size_t k = 0; k < std::min<std::size_t>(pixels.size(), 8); ++k)
    text += " (" + std::to_string(pixels[k].x()) + ", " + std::to_string(pixels[k].y()) + ")";
  return text;
}

// Series k's lines drawn one by one, as the view's axes place them.
QImage eachLine(const ChartView& view, const TLineSeries& series, QColor colour) {
  QImage image(view.size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setClipRect(view.axisRect()->rect());
  painter.setPen(QPen(colour, 1));
  const bool logX = view.xAxis->scaleType() == QCPAxis::stLogarithmic;
  const bool logY = view.yAxis->scaleType() == QCPAxis::stLogarithmic;
  const auto shown = [](double v, bool log) { return std::isfinite(v) && (!log || v > 0); };
  const auto pixel = [&](int i) {
    return QPointF(std::clamp(view.xAxis->coordToPixel(series.xValue(i)), -1e7, 1e7),
                   std::clamp(view.yAxis->coordToPixel(series.yValue(i)), -1e7, 1e7));
  };
  for (int i = 0; i + 1 < series.count(); ++i)
    if (shown(series.xValue(i), logX) && shown(series.yValue(i), logY) && shown(series.xValue(i + 1), logX) &&
        shown(series.yValue(i + 1), logY))
      painter.drawLine(pixel(i), pixel(i + 1));
  return image;
}

// Pixels near `colour` but not it: a smoothed line's edges.
int smoothed(const QImage& image, QRect area, QColor colour) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      count += c != colour && c.red() > 200 && c.green() < 200 && c.blue() < 200 ? 1 : 0;
    }
  return count;
}

class CoveredDrawing : public testing::TestWithParam<CoveredCase> {};

TEST_P(CoveredDrawing, SetsThePixelsOfEachLine) {
  const CoveredCase& c = GetParam();
  std::vector<double> xs(c.points), ys(c.points);
  for (std::size_t i = 0; i < c.points; ++i) c.point(i, xs[i], ys[i]);
  TChart chart;
  chart.attach(std::make_unique<TLineSeries>(XOrder::none)).addXYs(xs, ys, 0x0000FF);
  ChartView view(chart);
  test::showSynced(view);
  view.legend->setVisible(false);
  // The spiral, not the points far outside.
  const QCPRange shown = c.logAxes ? QCPRange(std::pow(10.0, 0.9), std::pow(10.0, 3.1)) : QCPRange(-1.1, 1.1);
  if (c.logAxes) {
    view.setLogScale(Qt::Horizontal, true);
    view.setLogScale(Qt::Vertical, true);
  }
  view.xAxis->setRange(shown);
  view.yAxis->setRange(shown);
  if (c.zoom != 1) {
    view.xAxis->scaleRange(c.zoom);
    view.yAxis->scaleRange(c.zoom);
  }
  const QColor red(255, 0, 0);
  const QImage image = test::drawn(&view);
  const QImage reference = eachLine(view, chart.series(0), red);
  // Inside the frame and its lines; on logarithmic axes, above the notice in the corner.
  QRect area = view.axisRect()->rect().adjusted(3, 3, -3, -3);
  if (c.logAxes) area.setBottom(area.bottom() - 30);
  const std::vector<QPoint> drawn = pixelsIn(image, area, red), expected = pixelsIn(reference, area, red);
  // Near pixels may lie just outside the area.
  const QRect all = view.axisRect()->rect();
  const std::vector<QPoint> drawnNear = pixelsIn(image, all, red), expectedNear = pixelsIn(reference, all, red);
  EXPECT_GT(expected.size(), 500u);
  EXPECT_EQ(listed(strays(drawn, expectedNear, view.size())), "") << "pixels no line is near";
  EXPECT_EQ(listed(strays(expected, drawnNear, view.size())), "") << "lines not drawn";
  // A chain of lines shorter than a pixel sets each point's pixel, and
  // QPainter leaves out a line's last: a few more pixels.
  EXPECT_NEAR(static_cast<double>(drawn.size()), static_cast<double>(expected.size()), 0.15 * expected.size());
  EXPECT_EQ(smoothed(image, area, red), 0) << "drawn as covered pixels, not as lines";
}

INSTANTIATE_TEST_SUITE_P(
    SeriesDrawing, CoveredDrawing,
    testing::Values(
        CoveredCase{"spiral", 140'000, spiral},
        CoveredCase{"spiral_zoomed_in", 140'000, spiral, false, 0.3},
        // Most points at random in one square, which they cover whole, then the spiral's last turns.
        CoveredCase{"crowded_square_and_a_spiral", 140'000,
                    [](std::size_t i, double& x, double& y) {
                      if (i >= 130'000) return spiral(i, x, y);
                      std::mt19937_64 random(i);
                      x = 0.2 + 0.3 * static_cast<double>(random() % 100'000) / 100'000;
                      y = 0.2 + 0.3 * static_cast<double>(random() % 100'000) / 100'000;
                    }},
        // Too few points to be covered for their number, but lines too long to draw.
        CoveredCase{"few_long_lines", 8000,
                    [](std::size_t i, double& x, double& y) {
                      x = std::sin(static_cast<double>(i) * 7.3), y = std::cos(static_cast<double>(i) * 3.1);
                      if (i % 100 == 0) x = kNan;
                    }},
        CoveredCase{"logarithmic_axes", 140'000,
                    [](std::size_t i, double& x, double& y) {
                      spiral(i, x, y);
                      if (std::isfinite(x) && std::abs(x) < 10) x = std::pow(10.0, 2 + x);
                      if (std::isfinite(y) && std::abs(y) < 10) y = std::pow(10.0, 2 + y);
                      if (i % 7000 == 3500) y = -1;  // no place on the axis: a gap
                    },
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// The square the spirals below fill, without the legend over it.
void viewUnitSquare(ChartView& view) {
  view.legend->setVisible(false);
  view.xAxis->setRange(-1.1, 1.1);
  view.yAxis->setRange(-1.1, 1.1);
}

// A short series without X order whose lines are cheap is drawn as lines,
// smoothed, as before.
TEST(SeriesDrawing, AShortCheapSeriesWithoutXOrderIsDrawnAsLines) {
  std::vector<double> xs(3000), ys(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double t = static_cast<double>(i) / 3000, radius = 0.1 + 0.9 * t, angle = 2 * M_PI * 12 * t;
    xs[i] = radius * std::cos(angle), ys[i] = radius * std::sin(angle);
  }
  TChart chart;
  chart.attach(std::make_unique<TLineSeries>(XOrder::none)).addXYs(xs, ys, 0x0000FF);
  ChartView view(chart);
  test::showSynced(view);
  viewUnitSquare(view);
  const QImage image = test::drawn(&view);
  EXPECT_GT(smoothed(image, view.axisRect()->rect().adjusted(3, 3, -3, -3), QColor(255, 0, 0)), 200);
}

// Covered series are painted in the order of the series, a hidden one not at
// all; what is kept of them between frames goes as soon as a series, the
// view of it or the plot changes.
TEST(SeriesDrawing, CoveredSeriesFollowTheirOrderTheirChangesAndTheView) {
  std::vector<double> xs(140'000), ys(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) spiral(i, xs[i], ys[i]);
  TChart chart;
  TLineSeries& under = chart.attach(std::make_unique<TLineSeries>(XOrder::none));
  under.addXYs(xs, ys, 0x0000FF);
  TLineSeries& over = chart.attach(std::make_unique<TLineSeries>(XOrder::none));
  over.addXYs(xs, ys, 0x008000);
  ChartView view(chart);
  test::showSynced(view);
  viewUnitSquare(view);
  const QColor red(255, 0, 0), green(0, 128, 0);
  const auto inArea = [&](const QImage& image, QColor colour) {
    return pixelsIn(image, view.axisRect()->rect().adjusted(3, 3, -3, -3), colour).size();
  };
  const QImage both = test::drawn(&view);
  EXPECT_EQ(inArea(both, red), 0u) << "the second series covers the first";
  EXPECT_GT(inArea(both, green), 500u);
  EXPECT_EQ(test::drawn(&view), both) << "a frame with nothing changed";

  view.setSeriesShown(1, false);
  view.legend->setVisible(false);  // shown again with the switch
  const QImage first = test::drawn(&view);
  EXPECT_GT(inArea(first, red), 500u);
  EXPECT_EQ(inArea(first, green), 0u) << "hidden";
  view.setSeriesShown(1, true);
  view.legend->setVisible(false);
  EXPECT_EQ(test::drawn(&view), both);

  // A line across the spiral added to the first, and the view panned: each
  // time the pixels of each line.
  const double across[] = {-1, 1}, level[] = {0.05, 0.05};
  under.addXYs(across, level, 0x0000FF);
  view.sync();
  viewUnitSquare(view);
  for (const double pan : {0.0, 0.3}) {
    view.xAxis->moveRange(pan);
    const QImage image = test::drawn(&view);
    const QRect area = view.axisRect()->rect().adjusted(3, 3, -3, -3), all = view.axisRect()->rect();
    QImage lines = eachLine(view, under, red);
    {
      QImage overLines = eachLine(view, over, green);
      QPainter painter(&lines);
      QImage ink = overLines.convertToFormat(QImage::Format_ARGB32);
      for (int y = 0; y < ink.height(); ++y)
        for (int x = 0; x < ink.width(); ++x)
          if (ink.pixelColor(x, y) != green) ink.setPixelColor(x, y, Qt::transparent);
      painter.drawImage(0, 0, ink);
    }
    for (const QColor colour : {red, green}) {
      EXPECT_EQ(listed(strays(pixelsIn(image, area, colour), pixelsIn(lines, all, colour), view.size())), "")
          << "pan " << pan << ", " << colour.name().toStdString() << ": pixels no line is near";
      EXPECT_EQ(listed(strays(pixelsIn(lines, area, colour), pixelsIn(image, all, colour), view.size())), "")
          << "pan " << pan << ", " << colour.name().toStdString() << ": lines not drawn";
    }
    EXPECT_GT(inArea(image, red), 100u) << "the line across";
  }
}

// A picture at twice the size draws the lines of other curves twice as
// wide, and those of a covered series too.
TEST(SeriesDrawing, ACoveredSeriesInAPictureTwiceTheSizeIsTwiceAsWide) {
  std::vector<double> xs(140'000), ys(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) spiral(i, xs[i], ys[i]);
  TChart chart;
  chart.attach(std::make_unique<TLineSeries>(XOrder::none)).addXYs(xs, ys, 0x0000FF);
  ChartView view(chart);
  test::showSynced(view);
  viewUnitSquare(view);
  const QColor red(255, 0, 0);
  const QImage once = test::drawn(&view);
  const QImage twice = view.toPixmap(view.width(), view.height(), 2.0).toImage();
  const QRect area = view.axisRect()->rect().adjusted(3, 3, -3, -3);
  const QRect twiceArea(area.topLeft() * 2, area.size() * 2);
  const double ratio = static_cast<double>(pixelsIn(twice, twiceArea, red).size()) /
                       static_cast<double>(pixelsIn(once, area, red).size());
  EXPECT_GT(ratio, 3.2) << "twice as long and twice as wide";
  EXPECT_LT(ratio, 4.8);
}

// The pointer finds a segment of a series without X order wherever the
// segment lies in the series, and none across a gap.
TEST(SeriesDrawing, HoverFindsSegmentsOfASeriesAsWritten) {
  // Ten pixels a unit of X and of Y, Y upwards from pixel 100.
  const ScreenMapping screen{[](double x, double y) { return QPointF(10 * x, 100 - 10 * y); },
                             [](double pixelX) { return pixelX / 10; }};
  TChart chart;
  const double xs[] = {10, 0, 5, kNan, 20, 30}, ys[] = {0, 0, 5, 0, 10, 10};
  chart.attach(std::make_unique<TLineSeries>(XOrder::none)).addXYs(xs, ys, 0x0000FF);
  const struct {
    QPointF at;
    bool hit;
    std::size_t point;
  } rows[] = {
      {{20, 101}, true, 1},   // on the way back from 10 to 0, nearer its end
      {{40, 62}, true, 2},    // on the rise from 0 to 5
      {{120, 60}, false, 0},  // between 5 and 20: the gap
      {{230, 0}, true, 4},    // after it
  };
  for (const auto& row : rows) {
    const std::optional<HitPoint> hit = nearestPoint(chart, screen, row.at, 5);
    ASSERT_EQ(hit.has_value(), row.hit) << row.at.x() << ", " << row.at.y();
    if (hit) {
      EXPECT_EQ(hit->point, row.point) << row.at.x() << ", " << row.at.y();
    }
  }
}
// An infinite X or Y is left out of the fit with its point, whatever the way
// the series is fitted: scanned, from its summary, in file order, on
// logarithmic axes, to the last points or span. X is 1, 2, 3 …, Y 1 … 10 over
// and over, and then spoilt.
struct InfiniteFitCase {
  const char* name;
  XOrder order;
  int points;
  std::function<void(std::vector<double>& xs, std::vector<double>& ys)> spoil;
  bool logX = false, logY = false;
  LiveRange live = {};
  std::optional<QCPRange> x = {}, y = {};  // none: the axes of an empty chart
};

void PrintTo(const InfiniteFitCase& c, std::ostream* out) { *out << c.name; }

class InfiniteFit : public testing::TestWithParam<InfiniteFitCase> {};

TEST_P(InfiniteFit, LeavesTheirPointsOut) {
  const InfiniteFitCase& c = GetParam();
  std::vector<double> xs(static_cast<std::size_t>(c.points)), ys(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    xs[i] = static_cast<double>(i + 1);
    ys[i] = static_cast<double>(i % 10 + 1);
  }
  c.spoil(xs, ys);
  TChart chart;
  chart.attach(std::make_unique<TLineSeries>(c.order)).addXYs(xs, ys, 0x0000FF);
  ChartView view(chart);
  test::showSynced(view);
  if (c.logX) view.setLogScale(Qt::Horizontal, true);
  if (c.logY) view.setLogScale(Qt::Vertical, true);
  view.setLiveRange(c.live);
  EXPECT_EQ(view.axisFit().fittedX(), c.x);
  EXPECT_EQ(view.axisFit().fittedY(), c.y);
  for (const QCPAxis* axis : {view.xAxis, view.yAxis})
    EXPECT_TRUE(std::isfinite(axis->range().lower) && std::isfinite(axis->range().upper));
}

INSTANTIATE_TEST_SUITE_P(
    SeriesDrawing, InfiniteFit,
    testing::Values(
        InfiniteFitCase{"y", XOrder::ascending, 100, [](auto&, auto& ys) { ys[50] = kInf; }, false, false, {},
                        QCPRange(1, 100), QCPRange(1, 10)},
        InfiniteFitCase{"y_of_a_long_series", XOrder::ascending, 100'000,
                        [](auto&, auto& ys) { ys[5] = kInf, ys[99'990] = -kInf; }, false, false, {},
                        QCPRange(1, 100'000), QCPRange(1, 10)},
        InfiniteFitCase{"x_at_the_end", XOrder::ascending, 100, [](auto& xs, auto& ys) { xs[99] = kInf, ys[99] = 1000; },
                        false, false, {}, QCPRange(1, 99), QCPRange(1, 10)},
        InfiniteFitCase{"x_at_the_start_of_a_long_series", XOrder::ascending, 100'000,
                        [](auto& xs, auto& ys) { xs[0] = -kInf, ys[0] = -1000; }, false, false, {},
                        QCPRange(2, 100'000), QCPRange(1, 10)},
        InfiniteFitCase{"x_in_file_order", XOrder::none, 100,
                        [](auto& xs, auto& ys) { xs[50] = kInf, ys[50] = 1000, xs[60] = -kInf, ys[60] = -1000; },
                        false, false, {}, QCPRange(1, 100), QCPRange(1, 10)},
        InfiniteFitCase{"y_in_file_order", XOrder::none, 100, [](auto& xs, auto& ys) { xs[3] = 0, ys[4] = -kInf; },
                        false, false, {}, QCPRange(0, 100), QCPRange(1, 10)},
        InfiniteFitCase{"on_log_axes", XOrder::ascending, 100,
                        [](auto& xs, auto& ys) { ys[50] = kInf, xs[99] = kInf, ys[99] = 1000; }, true, true, {},
                        QCPRange(1, 99), QCPRange(1, 10)},
        InfiniteFitCase{"on_a_log_axis_from_the_summary", XOrder::ascending, 100'000,
                        [](auto&, auto& ys) { ys[7] = kInf, ys[8] = -kInf; }, false, true, {},
                        QCPRange(1, 100'000), QCPRange(1, 10)},
        // Points 90 … 99, of which X 91 … 99 are finite; Y 1 … 9 but for the infinite one.
        InfiniteFitCase{"in_the_last_points", XOrder::ascending, 100,
                        [](auto& xs, auto& ys) { xs[99] = kInf, ys[95] = kInf; }, false, false,
                        {LiveRange::Kind::Points, 10}, QCPRange(91, 99), QCPRange(1, 9)},
        // The span ends at the last finite X by position, 99: points 93 … 98.
        InfiniteFitCase{"at_the_end_of_the_last_span", XOrder::none, 100,
                        [](auto& xs, auto&) { xs[0] = 200, xs[99] = kInf; },
                        false, false, {LiveRange::Kind::Span, 5}, QCPRange(94, 99), QCPRange(4, 9)},
        InfiniteFitCase{"every_y", XOrder::ascending, 3, [](auto&, auto& ys) { ys = {kInf, -kInf, kInf}; }},
        InfiniteFitCase{"every_x", XOrder::none, 3, [](auto& xs, auto&) { xs = {kInf, -kInf, kInf}; }, false, false,
                        {LiveRange::Kind::Points, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// The readout passes over an infinite point as over a gap; the tooltip finds
// the segments drawn.
TEST(SeriesDrawing, TheTooltipAndReadoutPassOverInfinities) {
  TChart chart;
  const double xs[] = {1, 2, 3, 4, 5}, ys[] = {1, kInf, 3, -kInf, 5};
  chart.attach(std::make_unique<TLineSeries>()).addXYs(xs, ys, 0x0000FF);
  const double otherXs[] = {-kInf, 4, 5}, otherYs[] = {-2, 3, 4};
  chart.attach(std::make_unique<TLineSeries>()).addXYs(otherXs, otherYs, 0x008000);
  ChartView view(chart);
  test::showSynced(view);
  EXPECT_EQ(*view.axisFit().fittedY(), QCPRange(1, 5));
  const auto cursorAt = [&](double x) {
    const QPointF at(view.xAxis->coordToPixel(x), view.yAxis->coordToPixel(2));
    QMouseEvent event(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::ShiftModifier);
    QApplication::sendEvent(&view, &event);
    return view.readout().cursorText();
  };
  EXPECT_EQ(cursorAt(1.5), "Series 1: 1");
  EXPECT_EQ(cursorAt(2.5), "No point at or before this X");
  EXPECT_EQ(cursorAt(4.5), "Series 2: 3");
  EXPECT_EQ(view.toolTipAt(test::pixelOf(view, 4.2, 3.2)), "Series 2\nX: 4\nY: 3");
}

}  // namespace
}  // namespace chartfile

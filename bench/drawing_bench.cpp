// Drawing with the chart view, offscreen: big series, many series, and a whole
// "load" from the file to the repainted chart.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>
#include <thread>
#include <vector>

#include <QPainter>

#include "app/chart_view.h"
#include "app/coverage_mask.h"
#include "chart/extent_summary.h"
#include "chart_data/data_loading.h"
#include "bench/data_files.h"

namespace {

using namespace chartfile;

struct View {
  TChart chart;
  ChartView view{chart};
  View() {
    view.resize(410, 293);
    view.show();
  }
  void repaint() {
    view.sync();
    view.replot(QCustomPlot::rpImmediateRefresh);
  }
};

// Three series of `points` points each, the axes fitted to them. The slow wave
// has a period of 5000 points, or with `samePicture` three periods across the
// series, so that every size draws the same picture.
void fillThree(View& v, std::size_t points, bool samePicture = false) {
  const double period = samePicture ? static_cast<double>(points) / 3 / (2 * M_PI) : 5000.0;
  for (int k = 0; k < 3; ++k) {
    std::vector<double> xs(points), ys(points);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      xs[i] = static_cast<double>(i);
      ys[i] = std::sin(static_cast<double>(i) / period + k) + k + 0.3 * std::sin(static_cast<double>(i));
    }
    v.chart.attach(std::make_unique<TLineSeries>()).addXYs(xs, ys, clRed);
  }
  v.repaint();
}

void Draw3x1M(benchmark::State& state) {
  View v;
  fillThree(v, 1'000'000);
  for (auto _ : state) v.view.replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(Draw3x1M)->Unit(benchmark::kMillisecond);

// The pixels of the plot area that the curves cover, in the last frame: what
// a frame costs to paint, whatever it costs to read.
double inkPixels(ChartView& view) {
  const QImage before = view.toPixmap().toImage();
  const bool shown = view.plottable(0)->visible();
  view.plottable(0)->setVisible(false);
  const QImage without = view.toPixmap().toImage();
  view.plottable(0)->setVisible(shown);
  const QRect area = view.axisRect()->rect();
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) count += before.pixel(x, y) != without.pixel(x, y) ? 1 : 0;
  return count;
}

// One frame of zooming or panning with about `points` points in view (over
// three series): the ranges change by a tenth at most, then a repaint. With
// more points the slow wave of fillThree fills every pixel column, and the
// frames draw more ink.
// Frame `frame` of the cycle: zoom in, zoom out, pan right, pan left.
void zoomOrPan(ChartView& view, int frame) {
  QCPAxis* x = view.xAxis;
  switch (frame % 4) {
    case 0: x->scaleRange(0.9); break;
    case 1: x->scaleRange(1 / 0.9); break;
    case 2: x->moveRange(x->range().size() / 20); break;
    default: x->moveRange(-x->range().size() / 20);
  }
  view.replot(QCustomPlot::rpImmediateRefresh);
}

void zoomAndPan(benchmark::State& state, bool samePicture) {
  View v;
  fillThree(v, static_cast<std::size_t>(state.range(0) / 3), samePicture);
  int frame = 0;
  for (auto _ : state) zoomOrPan(v.view, frame++);
  state.counters["ink_pixels"] = inkPixels(v.view);
}
void ZoomAndPan(benchmark::State& state) { zoomAndPan(state, false); }
BENCHMARK(ZoomAndPan)->ArgName("points")->Arg(30'000)->Arg(3'000'000)->Arg(30'000'000)->Unit(benchmark::kMillisecond);

// The same with one picture at every size: the frames differ only in what they read.
void ZoomAndPanSamePicture(benchmark::State& state) { zoomAndPan(state, true); }
BENCHMARK(ZoomAndPanSamePicture)
    ->ArgName("points")
    ->Arg(30'000)
    ->Arg(3'000'000)
    ->Arg(30'000'000)
    ->Unit(benchmark::kMillisecond);

// The same frames on a logarithmic axis: X, where every value but the first
// has its place, so that the columns come from the summaries. (A column with
// a Y at or below 0 on a logarithmic Y is walked point by point.)
void ZoomAndPanLogX(benchmark::State& state) {
  View v;
  fillThree(v, static_cast<std::size_t>(state.range(0) / 3), true);
  v.view.setLogScale(Qt::Horizontal, true);
  QCPAxis* x = v.view.xAxis;
  int frame = 0;
  for (auto _ : state) {
    // As zoomOrPan, by factors: around the middle of the decades shown, and a twentieth of them.
    const QCPRange shown = x->range();
    const double middle = std::sqrt(shown.lower * shown.upper);
    const double pan = std::pow(shown.upper / shown.lower, 1.0 / 20);
    switch (frame++ % 4) {
      case 0: x->scaleRange(0.9, middle); break;
      case 1: x->scaleRange(1 / 0.9, middle); break;
      case 2: x->setRange(shown.lower * pan, shown.upper * pan); break;
      default: x->setRange(shown.lower / pan, shown.upper / pan);
    }
    v.view.replot(QCustomPlot::rpImmediateRefresh);
  }
}
BENCHMARK(ZoomAndPanLogX)
    ->ArgName("points")
    ->Arg(30'000)
    ->Arg(3'000'000)
    ->Arg(30'000'000)
    ->Unit(benchmark::kMillisecond);

// The target as one figure: frames of the same picture at 30k and at 30M
// points, taken in turns, so that a drift of the machine's speed hits both.
// ratio: the median 30M frame over the median 30k frame.
void ZoomAndPanRatio(benchmark::State& state) {
  View small, large;
  fillThree(small, 30'000 / 3, true);
  fillThree(large, 30'000'000 / 3, true);
  std::vector<double> smallMs, largeMs;
  int frame = 0;
  for (auto _ : state) {
    for (auto [v, ms] : {std::pair{&small, &smallMs}, std::pair{&large, &largeMs}}) {
      const auto start = std::chrono::steady_clock::now();
      zoomOrPan(v->view, frame);
      ms->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    ++frame;
  }
  const auto median = [](std::vector<double>& values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
  };
  const double smallMedian = median(smallMs), largeMedian = median(largeMs);
  state.counters["ms_30k"] = smallMedian;
  state.counters["ms_30M"] = largeMedian;
  state.counters["ratio"] = largeMedian / smallMedian;
}
BENCHMARK(ZoomAndPanRatio)->Unit(benchmark::kMillisecond);

// Frames of the view as it is or, `moving`, each a hair to the side of the one
// before (a pixel's width back and forth), so that nothing drawn before is
// the same.
void frames(benchmark::State& state, View& v, bool moving) {
  const double step = v.view.xAxis->range().size() / v.view.axisRect()->width();
  int frame = 0;
  for (auto _ : state) {
    if (moving) v.view.xAxis->moveRange(frame++ % 2 == 0 ? step : -step);
    v.view.replot(QCustomPlot::rpImmediateRefresh);
  }
}

// One frame of a series of 10M points without X order: a sweep back and forth
// 50 times (a hysteresis loop, as a logger of a sweep writes it), the whole
// loop in view; with `gaps`, every 1000th Y missing.
void drawInOrder(benchmark::State& state, bool gaps, bool moving = false) {
  constexpr std::size_t kPoints = 10'000'000;
  View v;
  auto xs = std::make_shared<Column>(kPoints);
  Column ys(kPoints);
  for (std::size_t i = 0; i < kPoints; ++i) {
    const double phase = 2 * M_PI * static_cast<double>(i) / 200'000;
    (*xs)[i] = std::sin(phase);
    ys[i] = gaps && i % 1000 == 0 ? std::nan("") : std::tanh(3 * std::sin(phase - 0.6)) + 0.05 * std::sin(0.37 * i);
  }
  v.chart.attach(std::make_unique<TLineSeries>(XOrder::none)).assignInOrder(xs, std::move(ys), clRed);
  v.repaint();
  frames(state, v, moving);
}
void DrawInOrder10M(benchmark::State& state) { drawInOrder(state, false); }
BENCHMARK(DrawInOrder10M)->Unit(benchmark::kMillisecond);
void DrawInOrder10MWithGaps(benchmark::State& state) { drawInOrder(state, true); }
BENCHMARK(DrawInOrder10MWithGaps)->Unit(benchmark::kMillisecond);
void DrawInOrder10MMoving(benchmark::State& state) { drawInOrder(state, false, true); }
BENCHMARK(DrawInOrder10MMoving)->Unit(benchmark::kMillisecond);
void DrawInOrder10MWithGapsMoving(benchmark::State& state) { drawInOrder(state, true, true); }
BENCHMARK(DrawInOrder10MWithGapsMoving)->Unit(benchmark::kMillisecond);

// A followed file growing: 100 points appended to each of three series of 3M,
// a sync and a repaint, with every point in view or ("Last") only the last
// 10,000 of each, scrolling.
void appendAndScroll(benchmark::State& state, int series, std::size_t points) {
  View v;
  fillThree(v, points);
  while (v.chart.seriesCount() > series) v.chart.freeSeries(v.chart.seriesCount() - 1);
  v.repaint();
  if (state.range(0) != 0) v.view.setLiveRange({LiveRange::Kind::Points, 10'000});
  auto x = static_cast<double>(points);
  std::vector<double> xs(100), ys(100);
  for (auto _ : state) {
    for (std::size_t i = 0; i < xs.size(); ++i, ++x) xs[i] = x, ys[i] = std::sin(x / 5000.0);
    for (int k = 0; k < series; ++k) v.chart.series(k).addXYs(xs, ys, clRed);
    v.view.syncKeepingView();
    v.view.replot(QCustomPlot::rpImmediateRefresh);
  }
}
void AppendAndScroll(benchmark::State& state) { appendAndScroll(state, 3, 3'000'000); }
BENCHMARK(AppendAndScroll)->ArgName("last")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// One series of 10M points, as a logger writes it.
void AppendAndScroll10M(benchmark::State& state) { appendAndScroll(state, 1, 10'000'000); }
BENCHMARK(AppendAndScroll10M)->ArgName("last")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The worst case of a series without X order: each point far from the one
// before (X at random), so that no run collapses and every segment is drawn.
void drawInOrderScattered(benchmark::State& state, bool moving) {
  const auto points = static_cast<std::size_t>(state.range(0));
  View v;
  auto xs = std::make_shared<Column>(points);
  Column ys(points);
  std::uint64_t seed = 1;
  for (std::size_t i = 0; i < points; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    (*xs)[i] = static_cast<double>(seed >> 11) / 9007199254740992.0;
    ys[i] = std::sin(static_cast<double>(i));
  }
  v.chart.attach(std::make_unique<TLineSeries>(XOrder::none)).assignInOrder(xs, std::move(ys), clRed);
  v.repaint();
  frames(state, v, moving);
}
void DrawInOrderScattered(benchmark::State& state) { drawInOrderScattered(state, false); }
BENCHMARK(DrawInOrderScattered)
    ->ArgName("points")
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond);
void DrawInOrderScatteredMoving(benchmark::State& state) { drawInOrderScattered(state, true); }
BENCHMARK(DrawInOrderScatteredMoving)
    ->ArgName("points")
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond);

// The ways to draw lines between points at random, as the worst series
// without X order has them, on an image of the plot's size (355 x 227): each
// by QPainter, smoothed (as a short series is drawn) or not, and the pixels
// they cover on `threads` threads (0: one a core), then painted.
std::vector<QPointF> scatteredPoints(std::size_t points) {
  std::vector<QPointF> at(points);
  std::uint64_t seed = 1;
  for (std::size_t i = 0; i < points; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    at[i] = QPointF(5 + 345 * (static_cast<double>(seed >> 11) / 9007199254740992.0),
                    113.5 + 108 * std::sin(static_cast<double>(i)));
  }
  return at;
}

void PaintScatteredLines(benchmark::State& state) {
  const bool smoothed = state.range(0) != 0;
  const std::vector<QPointF> at = scatteredPoints(static_cast<std::size_t>(state.range(1)));
  QImage image(355, 227, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, smoothed);
    painter.setPen(QPen(Qt::red, 1));
    painter.drawPolyline(at.data(), static_cast<int>(at.size()));
  }
}
BENCHMARK(PaintScatteredLines)
    ->ArgNames({"smoothed", "points"})
    ->Args({1, 100'000})
    ->Args({0, 100'000})
    ->Args({0, 1'000'000})
    ->Unit(benchmark::kMillisecond);

void CoverScatteredLines(benchmark::State& state) {
  const auto threads =
      state.range(0) == 0 ? std::thread::hardware_concurrency() : static_cast<unsigned>(state.range(0));
  const std::vector<QPointF> at = scatteredPoints(static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    const CoverageMask mask = coverLines(at.size(), 355, 227, threads, [&](std::size_t i, double& x, double& y) {
      x = at[i].x(), y = at[i].y();
      return true;
    });
    benchmark::DoNotOptimize(mask.count());
  }
}
BENCHMARK(CoverScatteredLines)
    ->ArgNames({"threads", "points"})
    ->Args({1, 100'000})
    ->Args({1, 1'000'000})
    ->Args({1, 10'000'000})
    ->Args({2, 10'000'000})
    ->Args({0, 10'000'000})
    ->Unit(benchmark::kMillisecond);

// Summing up the Y of three series of 10M points after a load, on `threads`
// threads (0: one a core).
void SummaryBuild(benchmark::State& state) {
  constexpr std::size_t kPoints = 10'000'000;
  std::vector<std::vector<double>> columns(3, std::vector<double>(kPoints));
  for (std::size_t k = 0; k < columns.size(); ++k)
    for (std::size_t i = 0; i < kPoints; ++i) columns[k][i] = std::sin(static_cast<double>(i) / 5000.0 + k);
  const std::vector<std::span<const double>> spans(columns.begin(), columns.end());
  const auto threads = static_cast<unsigned>(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<ExtentSummary> summaries =
        threads == 0 ? ExtentSummary::build(spans) : ExtentSummary::build(spans, threads);
    bytes = 0;
    for (const ExtentSummary& summary : summaries) bytes += summary.bytes();
  }
  state.counters["bytes_a_point"] = static_cast<double>(bytes) / (3.0 * kPoints);
}
BENCHMARK(SummaryBuild)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Attach, draw and empty a chart of many short series.
void ManySeries(benchmark::State& state) {
  View v;
  const double xs[] = {0, 1};
  for (auto _ : state) {
    for (int k = 0; k < state.range(0); ++k) {
      const double ys[] = {double(k), double(k + 1)};
      v.chart.attach(std::make_unique<TLineSeries>()).addXYs(xs, ys, static_cast<TColor>(k));
    }
    v.repaint();
    while (v.chart.seriesCount() > 0) v.chart.freeSeries(0);
    v.repaint();
  }
}
BENCHMARK(ManySeries)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// What a click on "load" costs until the chart is repainted; the input is
// written when the benchmark runs, not when the program starts.
void LoadAndDraw(benchmark::State& state, std::filesystem::path (*input)()) {
  const std::filesystem::path file = input();
  View v;
  for (auto _ : state) {
    loadChart(v.chart, file, ".");
    v.repaint();
  }
}
template <bench::Order order>
std::filesystem::path millionLines() {
  return bench::linesFile(1'000'000, order);
}
BENCHMARK_CAPTURE(LoadAndDraw, wide, bench::wideLine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(LoadAndDraw, ascending, millionLines<bench::Order::ascending>)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(LoadAndDraw, descending, millionLines<bench::Order::descending>)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(LoadAndDraw, random, millionLines<bench::Order::random>)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Drawing with the chart view, offscreen: big series, many series, and a whole
// "load" from the file to the repainted chart.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cmath>

#include "app/chart_view.h"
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

void fillThreeMillion(View& v) {
  for (int k = 0; k < 3; ++k) {
    std::vector<double> xs(1'000'000), ys(1'000'000);
    for (std::size_t i = 0; i < xs.size(); ++i) {
      xs[i] = static_cast<double>(i);
      ys[i] = std::sin(static_cast<double>(i) / 5000.0 + k) + k + 0.3 * std::sin(static_cast<double>(i));
    }
    v.chart.attach(std::make_unique<TLineSeries>()).addXYs(xs, ys, clRed);
  }
  v.repaint();
}

void Draw3x1M(benchmark::State& state) {
  View v;
  fillThreeMillion(v);
  for (auto _ : state) v.view.replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(Draw3x1M)->Unit(benchmark::kMillisecond);

// One frame of zooming or panning: the ranges change, then a repaint.
void ZoomAndPan3x1M(benchmark::State& state) {
  View v;
  fillThreeMillion(v);
  int frame = 0;
  for (auto _ : state) {
    QCPAxis* x = v.view.xAxis;
    if (frame % 40 < 20)
      x->scaleRange(frame % 40 < 10 ? 0.8 : 1.25, 300'000);
    else
      x->moveRange(frame % 40 < 30 ? 20'000 : -20'000);
    ++frame;
    v.view.replot(QCustomPlot::rpImmediateRefresh);
  }
}
BENCHMARK(ZoomAndPan3x1M)->Unit(benchmark::kMillisecond);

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

// What a click on "load" costs until the chart is repainted.
void LoadAndDraw(benchmark::State& state) {
  const auto file = state.range(0) == 1 ? bench::wideLine() : bench::millionLines(bench::Order::ascending);
  View v;
  for (auto _ : state) {
    loadChart(v.chart, file, ".");
    v.repaint();
  }
}
BENCHMARK(LoadAndDraw)->Arg(1)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Opening users' own files against loading the data file: the same numbers
// (X ascending and three Y columns, as the load benchmark's files hold them),
// written as comma-separated values with a header, opened with
// importDataFile() on the load's pipeline, beside loadChart() of the data
// file in the same run. Each benchmark ends with one more open, untimed, that
// gives the memory a point. bench/compare-with-python reads the same CSV with
// pandas.read_csv and numpy.loadtxt.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bench/data_files.h"
#include "bench/memory_use.h"
#include "chart_data/data_loading.h"
#include "chart_data/import_loading.h"
#include "chart_data/number_text.h"

namespace {

using namespace chartfile;
namespace fs = std::filesystem;
using bench::csvFile;

// B_per_point: malloc'd bytes the chart holds after one more load, over its points in all series.
template <typename Load>
void countBytesAPoint(benchmark::State& state, Load load) {
  ::malloc_trim(0);
  const std::size_t before = bench::mallocHeld();
  TChart chart;
  load(chart);
  double points = 0;
  for (int k = 0; k < chart.seriesCount(); ++k) points += chart.series(k).count();
  state.counters["B_per_point"] = static_cast<double>(bench::mallocHeld() - before) / points;
}

bool skipWithoutRoom(benchmark::State& state) {
  const std::string why = bench::whyNoLinesFile(state.range(0), bench::Order::ascending);
  if (!why.empty()) state.SkipWithError(why.c_str());
  return !why.empty();
}

void OpenCsv(benchmark::State& state) {
  if (skipWithoutRoom(state)) return;
  const fs::path file = csvFile(state.range(0));
  const auto open = [&](TChart& chart) { importDataFile(chart, file); };
  for (auto _ : state) {
    TChart chart;
    open(chart);
    benchmark::DoNotOptimize(chart.series(2).count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
  countBytesAPoint(state, open);
}

void LoadDataFile(benchmark::State& state) {
  if (skipWithoutRoom(state)) return;
  const fs::path file = bench::linesFile(state.range(0), bench::Order::ascending);
  const auto load = [&](TChart& chart) { loadChart(chart, file, "."); };
  for (auto _ : state) {
    TChart chart;
    load(chart);
    benchmark::DoNotOptimize(chart.series(2).count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
  countBytesAPoint(state, load);
}

void lineCounts(benchmark::internal::Benchmark* b) {
  b->ArgName("lines")->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
  b->MeasureProcessCPUTime()->UseRealTime();
}
BENCHMARK(LoadDataFile)->Apply(lineCounts);
BENCHMARK(OpenCsv)->Apply(lineCounts);

}  // namespace

// Loading files of 1M, 10M and 100M lines of X and three Y fields (55 bytes a
// line at 1M), against what the hardware can do: std::from_chars on every
// field, on one thread and on every core. Each load benchmark ends with one
// more load, untimed, that gives the memory counters.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/data_files.h"
#include "bench/from_chars_passes.h"
#include "bench/memory_use.h"
#include "chart/line_series.h"
#include "chart_data/chunk_pool.h"
#include "chart_data/data_loading.h"
#include "util/parked_threads.h"

namespace {

using namespace chartfile;
namespace fs = std::filesystem;

using bench::Order;

// The file, or none after skipping the benchmark when the disk has no room for it.
fs::path inputOrSkip(benchmark::State& state, Order order) {
  const std::int64_t lines = state.range(0);
  if (const std::string why = bench::whyNoLinesFile(lines, order); !why.empty()) {
    state.SkipWithError(why.c_str());
    return {};
  }
  return bench::linesFile(lines, order);
}

// B_per_point: malloc'd bytes the chart holds after the load, over its points
// in all series (B_per_series too, for many series). peak_RSS_MB: VmHWM during
// the load; RSS_before_MB: VmRSS before it, once the timed loads' free memory
// went back to the system (else the load reuses it and its peak hides).
void countMemoryOfOneLoad(benchmark::State& state, const fs::path& file) {
  ::malloc_trim(0);
  const std::size_t rssBefore = bench::statusKb("VmRSS");
  bench::resetPeakRss();
  const std::size_t heldBefore = bench::mallocHeld();
  TChart chart;
  loadChart(chart, file, ".");
  const double held = static_cast<double>(bench::mallocHeld() - heldBefore);
  double points = 0;
  for (int k = 0; k < chart.seriesCount(); ++k) points += chart.series(k).count();
  state.counters["B_per_point"] = held / points;
  state.counters["B_per_series"] = held / chart.seriesCount();
  state.counters["peak_RSS_MB"] = static_cast<double>(bench::statusKb("VmHWM")) / 1024;
  state.counters["RSS_before_MB"] = static_cast<double>(rssBefore) / 1024;
}

// longest_silence_ms: the longest time a load goes without calling its
// progress callback, from its start to its end: what a window shows frozen.
void countLongestSilence(benchmark::State& state, const fs::path& file) {
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  Clock::duration longest{};
  LoadOptions options;
  options.progress = [&](std::uint64_t, std::uint64_t) {
    const auto now = Clock::now();
    longest = std::max(longest, now - last);
    last = now;
    return true;
  };
  TChart chart;
  loadChart(chart, file, ".", options);
  longest = std::max(longest, Clock::now() - last);
  state.counters["longest_silence_ms"] = std::chrono::duration<double, std::milli>(longest).count();
}

void LoadChart(benchmark::State& state, Order order) {
  const fs::path file = inputOrSkip(state, order);
  for (auto _ : state) {
    TChart chart;
    loadChart(chart, file, ".");
    benchmark::DoNotOptimize(chart.series(2).count());
  }
  if (state.error_occurred()) return;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
  countMemoryOfOneLoad(state, file);
  countLongestSilence(state, file);
}
void lineCounts(benchmark::internal::Benchmark* b) {
  b->ArgName("lines")->Arg(1'000'000)->Arg(10'000'000)->Arg(100'000'000)->Unit(benchmark::kMillisecond);
  b->MeasureProcessCPUTime()->UseRealTime();
}
BENCHMARK_CAPTURE(LoadChart, ascending, Order::ascending)->Apply(lineCounts);
BENCHMARK_CAPTURE(LoadChart, descending, Order::descending)->Apply(lineCounts);
BENCHMARK_CAPTURE(LoadChart, random, Order::random)->Apply(lineCounts);

// One read, split, from_chars, the values kept in four columns.
void ReferencePass(benchmark::State& state) {
  const fs::path file = inputOrSkip(state, Order::ascending);
  for (auto _ : state) benchmark::DoNotOptimize(bench::fromCharsOneThread(file));
  if (!state.error_occurred())
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
}
BENCHMARK(ReferencePass)->Apply(lineCounts);

// The same on hardware_concurrency() threads, each over its own range of lines.
void PoolReferencePass(benchmark::State& state) {
  const fs::path file = inputOrSkip(state, Order::ascending);
  for (auto _ : state) benchmark::DoNotOptimize(bench::fromCharsPool(file));
  if (!state.error_occurred())
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
  state.counters["threads"] = std::max(1u, std::thread::hardware_concurrency());
}
BENCHMARK(PoolReferencePass)->Apply(lineCounts);

// The first load in a fresh process: this program run again with
// CHARTFILE_FIRST_LOAD naming the file, which loads it once before the
// benchmarks start, prints the seconds it took and ends; against
// LoadChart's warm loads.
const bool kFirstLoadChild = [] {
  const char* file = std::getenv("CHARTFILE_FIRST_LOAD");
  if (file == nullptr) return false;
  const auto start = std::chrono::steady_clock::now();
  TChart chart;
  loadChart(chart, file, ".");
  std::printf("%.9f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  std::fflush(stdout);
  ::_exit(0);
}();

void FirstLoad(benchmark::State& state, Order order) {
  const fs::path file = inputOrSkip(state, order);
  const std::string command = "CHARTFILE_FIRST_LOAD='" + file.string() + "' /proc/" + std::to_string(::getpid()) + "/exe";
  for (auto _ : state) {
    FILE* child = ::popen(command.c_str(), "r");
    double seconds = 0;
    if (child == nullptr || std::fscanf(child, "%lf", &seconds) != 1) state.SkipWithError("the child failed");
    if (child != nullptr) ::pclose(child);
    state.SetIterationTime(seconds);
  }
}
BENCHMARK_CAPTURE(FirstLoad, ascending, Order::ascending)
    ->ArgName("lines")
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// The pass the loader is held to: as many threads as it runs (the cores the
// process may use, 16 at most), each reading its range in 1 MB pieces and
// keeping every value.
void PiecesReferencePass(benchmark::State& state) {
  const fs::path file = inputOrSkip(state, Order::ascending);
  const std::size_t threads = workThreads();
  for (auto _ : state) benchmark::DoNotOptimize(bench::fromCharsPieces(file, threads));
  if (!state.error_occurred())
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
  state.counters["threads"] = static_cast<double>(threads);
}
BENCHMARK(PiecesReferencePass)->Apply(lineCounts);

// One line of 1,000,000 fields: 999,999 series of one point.
void LoadWideLine(benchmark::State& state) {
  const fs::path file = bench::wideLine();
  for (auto _ : state) {
    TChart chart;
    loadChart(chart, file, ".");
    benchmark::DoNotOptimize(chart.seriesCount());
  }
  countMemoryOfOneLoad(state, file);
}
BENCHMARK(LoadWideLine)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Point by point in descending X, where every point goes to the front.
void AddXYDescending(benchmark::State& state) {
  for (auto _ : state) {
    TLineSeries series;
    for (int64_t i = state.range(0); i > 0; --i) series.addXY(static_cast<double>(i), 0);
    benchmark::DoNotOptimize(series.xValue(0));
  }
}
BENCHMARK(AddXYDescending)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

// Loading a file of 1,000,000 lines of X and three Y fields (about 55 MB),
// against what the hardware can do: one read, a split at spaces and line
// ends, and std::from_chars on every field.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <filesystem>

#include "bench/data_files.h"
#include "chart/line_series.h"
#include "chart_data/data_loading.h"

namespace {

using namespace chartfile;
namespace fs = std::filesystem;

using bench::millionLines;
using bench::Order;

void LoadChart(benchmark::State& state, Order order) {
  const fs::path file = millionLines(order);
  for (auto _ : state) {
    TChart chart;
    loadChart(chart, file, ".");
    benchmark::DoNotOptimize(chart.series(2).count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
}
BENCHMARK_CAPTURE(LoadChart, ascending, Order::ascending)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadChart, descending, Order::descending)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadChart, random, Order::random)->Unit(benchmark::kMillisecond);

// The reference: one read, split, from_chars, the values kept in four columns.
void ReferencePass(benchmark::State& state) {
  const fs::path file = millionLines(Order::ascending);
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    const std::size_t size = fs::file_size(file);
    std::unique_ptr<char[]> bytes(new char[size]);
    std::size_t got = 0;
    while (got < size) got += static_cast<std::size_t>(::read(fd, bytes.get() + got, size - got));
    ::close(fd);
    std::vector<double> columns[4];
    const char* p = bytes.get();
    const char* end = p + size;
    int column = 0;
    while (p < end) {
      if (*p == '\r' || *p == '\n') {
        ++p;
        column = 0;
        continue;
      }
      const char* space = static_cast<const char*>(std::memchr(p, ' ', static_cast<std::size_t>(end - p)));
      double v;
      std::from_chars(p, space, v);
      columns[column++ & 3].push_back(v);
      p = space + 1;
    }
    benchmark::DoNotOptimize(columns[3].size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
}
BENCHMARK(ReferencePass)->Unit(benchmark::kMillisecond);

void LoadWideLine(benchmark::State& state) {
  const fs::path file = bench::wideLine();
  for (auto _ : state) {
    TChart chart;
    loadChart(chart, file, ".");
    benchmark::DoNotOptimize(chart.seriesCount());
  }
}
BENCHMARK(LoadWideLine)->Unit(benchmark::kMillisecond);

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

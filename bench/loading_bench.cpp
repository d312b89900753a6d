// Loading a file of 1,000,000 lines of X and three Y fields (about 55 MB),
// against what the hardware can do: one read, a split at spaces and line
// ends, and std::from_chars on every field.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>

#include "chart_data/number_text.h"
#include "chart_data/data_loading.h"

namespace {

using namespace chartfile;
namespace fs = std::filesystem;

constexpr int kLines = 1'000'000;

enum class Order { ascending, descending, random };

// Made once per order, in the temporary directory, with the program's own writer.
// X counts 0..999,999 in the order asked for; three Y columns follow.
fs::path dataFile(Order order) {
  static const char* names[] = {"ascending", "descending", "random"};
  const fs::path file = fs::temp_directory_path() / (std::string("chartfile-bench-v1-") + names[int(order)] + ".txt");
  if (fs::exists(file)) return file;
  std::vector<int> xs(kLines);
  std::iota(xs.begin(), xs.end(), 0);
  if (order == Order::descending) std::reverse(xs.begin(), xs.end());
  if (order == Order::random) std::shuffle(xs.begin(), xs.end(), std::mt19937(3));
  std::string out;
  for (int x : xs) {
    const double t = x / 1000.0;
    for (double v : {double(x), t * t / 3, 4 * std::sin(t), t / 7}) {
      appendNumberText(out, v, ".");
      out += ' ';
    }
    out += "\r\n";
  }
  std::ofstream(file, std::ios::binary) << out;
  return file;
}

void LoadChart(benchmark::State& state, Order order) {
  const fs::path file = dataFile(order);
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
  const fs::path file = dataFile(Order::ascending);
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

// One line of 100,000 fields: 99,999 series of one point.
void LoadWideLine(benchmark::State& state) {
  const fs::path file = fs::temp_directory_path() / "chartfile-bench-v1-wide.txt";
  if (!fs::exists(file)) {
    std::string line;
    for (int i = 0; i < 100000; ++i) line += std::to_string(i) + " ";
    std::ofstream(file, std::ios::binary) << line << "\r\n";
  }
  for (auto _ : state) {
    TChart chart;
    loadChart(chart, file, ".");
    benchmark::DoNotOptimize(chart.seriesCount());
  }
}
BENCHMARK(LoadWideLine)->Unit(benchmark::kMillisecond);

}  // namespace

// A followed file of 10M lines that grew by 1,000: what reading the lines
// added costs, beside reading the whole file again.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>

#include "chart/extent_summary.h"
#include "chart_data/appended_lines.h"
#include "chart_data/data_loading.h"
#include "chart_data/number_text.h"
#include "data_files.h"

namespace chartfile::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kLines = 10'000'000;
constexpr int kAppended = 1'000;

std::string appendedLines(std::int64_t from, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    for (double v : {static_cast<double>(from + i), 1.5 * i, 0.25 * i, -2.0 * i}) {
      appendNumberText(text, v, ".");
      text += ' ';
    }
    text += "\r\n";
  }
  return text;
}

// The 10M-line file as it was read, and where its lines end, then grown.
struct GrownFile {
  fs::path file = fs::temp_directory_path() / "chartfile-bench-v3-10000000-followed.txt";
  ReadEnd end;
  GrownFile() {
    const fs::path source = linesFile(kLines, Order::ascending);
    fs::copy_file(source, file, fs::copy_options::overwrite_existing);
    std::optional<ReadEnd> read = readFollowedDataFile(file, ".").end;
    if (!read) throw std::runtime_error("the load could not be carried on from");
    end = *read;
    const std::string added = appendedLines(kLines, kAppended);
    std::ofstream(file, std::ios::binary | std::ios::app).write(added.data(), static_cast<std::streamsize>(added.size()));
  }
  ~GrownFile() {
    std::error_code ec;
    fs::remove(file, ec);
  }
};

GrownFile& grown() {
  static GrownFile file;
  return file;
}

// Reading and parsing the lines added, as each read of a followed file does.
void ReadAppendedLines(benchmark::State& state) {
  GrownFile& file = grown();
  for (auto _ : state) {
    AppendedLines lines = readAppendedLines(file.file, file.end);
    if (lines.outcome != AppendedLines::Outcome::appended || lines.x.size() != kAppended)
      state.SkipWithError("not appended");
    benchmark::DoNotOptimize(lines.x.data());
  }
  state.counters["lines"] = kAppended;
}
BENCHMARK(ReadAppendedLines)->Unit(benchmark::kMillisecond);

// The lines added, with X beyond every X of the chart after `times` appends
// of them (the chart is loaded from the grown file).
AppendedLines beyond(const AppendedLines& lines, int times) {
  AppendedLines moved = lines;
  for (double& x : moved.x) x += static_cast<double>(kAppended) * times;
  return moved;
}

// Adding them to the 10M-point chart, on the window's thread: the first time
// after a load, the series stop sharing X (a copy each); later, only the appends.
void AddAppendedLinesToTheChart(benchmark::State& state) {
  GrownFile& file = grown();
  TChart chart;
  applyLoad(chart, readDataFile(file.file, "."));
  const AppendedLines lines = readAppendedLines(file.file, file.end);
  applyAppendedLines(chart, beyond(lines, 1));  // the copy once after a load, timed apart
  int times = 2;
  for (auto _ : state) {
    state.PauseTiming();
    const AppendedLines next = beyond(lines, times++);
    state.ResumeTiming();
    applyAppendedLines(chart, next);
  }
}
BENCHMARK(AddAppendedLinesToTheChart)->Unit(benchmark::kMillisecond);

void FirstAppendAfterALoad(benchmark::State& state) {
  GrownFile& file = grown();
  const AppendedLines lines = beyond(readAppendedLines(file.file, file.end), 1);
  for (auto _ : state) {
    state.PauseTiming();
    {
      TChart chart;
      applyLoad(chart, readDataFile(file.file, "."));
      state.ResumeTiming();
      applyAppendedLines(chart, lines);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(FirstAppendAfterALoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the view does on the window's thread once the series have changed: the
// extent summary of each is built again, over all its points.
void SummaryOfTheGrownSeries(benchmark::State& state) {
  GrownFile& file = grown();
  TChart chart;
  applyLoad(chart, readDataFile(file.file, "."));
  std::vector<std::span<const double>> columns;
  for (int k = 0; k < chart.seriesCount(); ++k) columns.push_back(chart.series(k).yValues());
  for (auto _ : state) {
    std::vector<ExtentSummary> built = ExtentSummary::build(columns);
    benchmark::DoNotOptimize(built.data());
  }
}
BENCHMARK(SummaryOfTheGrownSeries)->Unit(benchmark::kMillisecond);

// What following cost before: the whole file read again for every change.
void ReadTheWholeFileAgain(benchmark::State& state) {
  GrownFile& file = grown();
  for (auto _ : state) {
    LoadResult result = readDataFile(file.file, ".");
    benchmark::DoNotOptimize(result.x.get());
  }
}
BENCHMARK(ReadTheWholeFileAgain)->Unit(benchmark::kMillisecond);

// A followed file's whole load also finds where its lines end, which looks
// through the file once more for a NUL.
void ReadTheWholeFileToFollow(benchmark::State& state) {
  GrownFile& file = grown();
  for (auto _ : state) {
    FollowedLoad load = readFollowedDataFile(file.file, ".");
    if (!load.end) state.SkipWithError("no end");
    benchmark::DoNotOptimize(load.result.x.get());
  }
}
BENCHMARK(ReadTheWholeFileToFollow)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace chartfile::bench

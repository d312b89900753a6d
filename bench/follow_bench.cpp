// A followed file of 10M lines that grew by 1,000: what reading the lines
// added costs, beside reading the whole file again. And, with the window, a
// writer adding 1,000 lines a second to it while the window follows it: the
// CPU the program takes and how late each screen update shows the lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#if CHARTFILE_FOLLOW_WINDOW
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

#include "app/chart_view.h"
#include "app/main_window.h"
#endif

#include "chart/extent_summary.h"
#include "chart_data/appended_lines.h"
#include "chart_data/data_loading.h"
#include "chart_data/import_loading.h"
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
template <typename Grown>
void readAppended(benchmark::State& state, const Grown& file) {
  for (auto _ : state) {
    AppendedLines lines = readAppendedLines(file.file, file.end);
    if (lines.outcome != AppendedLines::Outcome::appended || lines.x.size() != kAppended)
      state.SkipWithError("not appended");
    benchmark::DoNotOptimize(lines.x.data());
  }
  state.counters["lines"] = kAppended;
}
void ReadAppendedLines(benchmark::State& state) { readAppended(state, grown()); }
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

// What the view does on the window's thread once the series have grown: the
// extent summary of each grows by the values appended, 1,000 at a time, as a
// followed file's do (the columns' last 100,000 values, then again).
void SummaryOfTheGrownSeries(benchmark::State& state) {
  GrownFile& file = grown();
  TChart chart;
  applyLoad(chart, readDataFile(file.file, "."));
  constexpr std::size_t kSteps = 100;
  std::vector<std::span<const double>> columns;
  for (int k = 0; k < chart.seriesCount(); ++k) columns.push_back(chart.series(k).yValues());
  const std::size_t start = columns.front().size() - kSteps * kAppended;
  std::vector<ExtentSummary> summaries;
  std::size_t step = kSteps;
  for (auto _ : state) {
    if (step == kSteps) {
      state.PauseTiming();
      summaries.clear();
      for (const auto column : columns) summaries.emplace_back(column.first(start));
      step = 0;
      state.ResumeTiming();
    }
    ++step;
    for (std::size_t k = 0; k < summaries.size(); ++k) summaries[k].extend(columns[k].first(start + step * kAppended));
    benchmark::DoNotOptimize(summaries.data());
  }
  state.counters["appended"] = kAppended;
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

// The CSV of 10M lines opened, and where its lines end, then grown by
// 1,000; or a file of `startLines` lines, whose layout is still found again
// from its first lines at each read.
struct GrownCsv {
  fs::path file;
  ReadEnd end;
  explicit GrownCsv(std::int64_t startLines)
      : file(fs::temp_directory_path() / ("chartfile-bench-v3-" + std::to_string(startLines) + "-followed.csv")) {
    if (startLines == kLines) {
      fs::copy_file(bench::csvFile(kLines), file, fs::copy_options::overwrite_existing);
    } else {
      std::string text = "x,a,b,c\n";
      for (std::int64_t i = 0; i < startLines; ++i) text += std::to_string(i) + ",1,2,3\n";
      std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    std::optional<ReadEnd> read = readFollowedImportedFile(file).end;
    if (!read) throw std::runtime_error("the open could not be carried on from");
    end = *read;
    std::string added = appendedLines(startLines, kAppended);
    std::erase(added, '\r');
    for (std::size_t at = 0; (at = added.find(" \n", at)) != std::string::npos;) added.erase(at, 1);
    std::replace(added.begin(), added.end(), ' ', ',');
    std::ofstream(file, std::ios::binary | std::ios::app).write(added.data(), static_cast<std::streamsize>(added.size()));
  }
  ~GrownCsv() {
    std::error_code ec;
    fs::remove(file, ec);
  }
};

// Reading and parsing the lines added to an opened CSV, with its layout
// settled (10M lines before) or found again from the first lines (10 before).
void ReadAppendedCsvLines(benchmark::State& state) { readAppended(state, GrownCsv(state.range(0))); }
BENCHMARK(ReadAppendedCsvLines)->Arg(kLines)->Arg(10)->Unit(benchmark::kMillisecond);

// What following an opened CSV cost before: the whole file opened again.
void OpenTheWholeCsvAgain(benchmark::State& state) {
  GrownCsv file(kLines);
  for (auto _ : state) {
    LoadResult result = readImportedFile(file.file);
    benchmark::DoNotOptimize(result.x.get());
  }
}
BENCHMARK(OpenTheWholeCsvAgain)->Unit(benchmark::kMillisecond);

#if CHARTFILE_FOLLOW_WINDOW
double secondsOf(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// CPU seconds of the whole process so far, its threads that ended included.
double processCpuSeconds() {
  rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

double threadCpuSeconds() {
  timespec t {};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

using Clock = std::chrono::steady_clock;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Appends one line a millisecond to `file`, each in its own write as a logger
// does, and keeps the time each was written at by its place.
class Writer {
 public:
  explicit Writer(int lines) : times_(static_cast<std::size_t>(lines)) {}
  void start(const fs::path& file, std::int64_t firstX, int lines, bool csv) {
    thread_ = std::thread([this, file, firstX, lines, csv] {
      const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      const double cpuBefore = threadCpuSeconds();
      const Clock::time_point start = Clock::now();
      std::string line;
      for (int i = 0; i < lines && !stop_; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
        line.clear();
        const auto x = static_cast<double>(firstX + i);
        for (double v : {x, 1.5 * i, 0.25 * i, -2.0 * i}) {
          appendNumberText(line, v, ".");
          line += csv ? ',' : ' ';
        }
        if (csv) line.back() = '\n';
        else line += "\r\n";
        times_[static_cast<std::size_t>(i)].store(nowNs(), std::memory_order_release);
        if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) failed_ = true;
        written_.store(i + 1, std::memory_order_release);
      }
      if (fd >= 0) ::close(fd);
      cpu_ = threadCpuSeconds() - cpuBefore;
      done_ = true;
    });
  }
  ~Writer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  bool done() const { return done_; }
  bool failed() const { return failed_; }
  double cpuSeconds() const { return cpu_; }  // once done
  int written() const { return written_.load(std::memory_order_acquire); }
  // When line `i` (from 0) was written.
  std::int64_t timeOf(int i) const { return times_[static_cast<std::size_t>(i)].load(std::memory_order_acquire); }

 private:
  std::vector<std::atomic<std::int64_t>> times_;
  std::atomic<int> written_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<bool> failed_{false};
  double cpu_ = 0;
  std::thread thread_;
};

// Each paint of the chart that shows lines it did not show before: how long
// after the newest of them was written it is on the screen.
class Repaints : public QObject {
 public:
  Repaints(ChartView& view, const TChart& chart, const Writer& writer, int rowsBefore)
      : chart_(chart), writer_(writer), rowsBefore_(rowsBefore), shown_(rowsBefore) {
    view.installEventFilter(this);
  }
  const std::vector<double>& delaysMs() const { return delaysMs_; }
  // From the write of the oldest line each update showed first.
  const std::vector<double>& oldestDelaysMs() const { return oldestDelaysMs_; }
  int newest() const { return shown_ - rowsBefore_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    watched->event(event);  // the paint itself, then the time
    const int rows = chart_.seriesCount() > 0 ? chart_.series(0).count() : 0;
    if (rows > shown_ && rows - rowsBefore_ <= writer_.written()) {
      const std::int64_t now = nowNs();
      delaysMs_.push_back(static_cast<double>(now - writer_.timeOf(rows - rowsBefore_ - 1)) * 1e-6);
      oldestDelaysMs_.push_back(static_cast<double>(now - writer_.timeOf(shown_ - rowsBefore_)) * 1e-6);
      shown_ = rows;
    }
    return true;
  }

 private:
  const TChart& chart_;
  const Writer& writer_;
  int rowsBefore_;
  int shown_;
  std::vector<double> delaysMs_;
  std::vector<double> oldestDelaysMs_;
};

void runEventsFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool runEventsUntil(const std::function<bool()>& done, int mostMs) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(mostMs);
  while (!done()) {
    if (Clock::now() > until) return false;
    runEventsFor(5);
  }
  return true;
}

// --follow_seconds=N sets how long every LiveFollow run writes.
int followSeconds = 0;

// The window follows a file of range(1) lines (a user's CSV opened, or with
// range(2) the data file loaded) while a writer adds 1,000 lines a second for
// range(0) seconds. cpu_percent: the program's threads (all but the writer's)
// as a share of one core over the writing; delay_max_ms and delay_p99_ms:
// from the write of the newest line a screen update shows to the end of its
// paint, over every update that showed new lines; oldest_delay_max_ms: the
// same from the write of the oldest line an update showed first, the longest
// a line waited to be seen.
void LiveFollow(benchmark::State& state) {
  const int seconds = followSeconds > 0 ? followSeconds : static_cast<int>(state.range(0));
  const std::int64_t lines = state.range(1);
  const bool csv = state.range(2) == 0;
  const fs::path source = csv ? bench::csvFile(lines) : linesFile(lines, Order::ascending);
  const fs::path file = fs::temp_directory_path() / ("chartfile-bench-live-" + std::to_string(::getpid()) +
                                                     (csv ? ".csv" : ".txt"));
  for (auto _ : state) {
    fs::copy_file(source, file, fs::copy_options::overwrite_existing);
    TForm1 form;
    form.show();
    if (csv)
      form.openDataFile(QString::fromStdString(file.string()));
    else
      form.loadFile(QString::fromStdString(file.string()));
    if (!runEventsUntil([&] { return !form.busy(); }, 120000)) {
      state.SkipWithError("the open did not end");
      break;
    }
    form.setFollowingFile(true);
    runEventsFor(500);  // the first paints of what was read
    const TChart& chart = *form.Chart2;
    const int rowsBefore = chart.seriesCount() > 0 ? chart.series(0).count() : 0;
    const int appendsBefore = form.appendsApplied();
    const int writes = seconds * 1000;

    const auto wallStart = Clock::now();
    const double cpuStart = processCpuSeconds();
    Writer writer(writes);
    Repaints repaints(*form.chartView2(), chart, writer, rowsBefore);
    writer.start(file, lines, writes, csv);
    runEventsUntil([&] { return writer.done(); }, (seconds + 30) * 1000);
    const double cpu = processCpuSeconds() - cpuStart - writer.cpuSeconds();
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    // The last lines' update, which comes after the writes end.
    runEventsUntil([&] { return repaints.newest() == writes; }, 5000);

    std::vector<double> delays = repaints.delaysMs();
    if (writer.failed() || delays.empty() || repaints.newest() != writes) {
      state.SkipWithError("the chart did not show every line written");
      break;
    }
    std::sort(delays.begin(), delays.end());
    state.SetIterationTime(wall);
    state.counters["cpu_percent"] = 100 * cpu / wall;
    state.counters["delay_max_ms"] = delays.back();
    state.counters["delay_p99_ms"] = delays[std::min(delays.size() - 1, delays.size() * 99 / 100)];
    state.counters["delay_median_ms"] = delays[delays.size() / 2];
    state.counters["oldest_delay_max_ms"] =
        *std::max_element(repaints.oldestDelaysMs().begin(), repaints.oldestDelaysMs().end());
    state.counters["updates"] = static_cast<double>(delays.size());
    state.counters["appends_read"] = form.appendsApplied() - appendsBefore;
  }
  std::error_code ec;
  fs::remove(file, ec);
}
// seconds, lines of the file, 0 for a CSV opened or 1 for the data file loaded
BENCHMARK(LiveFollow)
    ->ArgNames({"s", "lines", "data_file"})
    ->Args({60, kLines, 0})
    ->Args({10, kLines, 0})
    ->Args({10, 1000, 0})
    ->Args({10, kLines, 1})
    ->Args({10, 1000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
#endif

}  // namespace
}  // namespace chartfile::bench

#if CHARTFILE_FOLLOW_WINDOW
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--follow_seconds=", 17) == 0)
      chartfile::bench::followSeconds = std::atoi(argv[i] + 17);
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
#endif

// Any file either loads or fails with one of the loader's known messages, and
// what it leaves is sound: X ascending in every series, and each series holding
// as many points as the one before it or one fewer. Opened as a user's file,
// it gives what the import's grammar reads from the whole text in one chunk,
// cut into chunks of a few bytes on threads or not.
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "chart_data/data_loading.h"
#include "chart_data/import_loading.h"
#include "chart_data/load_tuning.h"

namespace {

bool knownMessage(const std::string& m) {
  const std::string invalid = "' is not a valid floating point value";
  return m == "Floating point overflow" || m == "List index out of bounds (0)" ||
         (m.size() >= invalid.size() + 1 && m.front() == '\'' && m.ends_with(invalid));
}

bool sameBits(std::span<const double> a, std::span<const double> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i]) && !(a[i] != a[i] && b[i] != b[i]))
      return false;
  return true;
}

// The series the grammar makes of `text` read whole, or the message it throws.
std::string importWhole(std::string_view text, chartfile::TChart& chart) {
  using namespace chartfile;
  try {
    // A NUL ends the text, after the layout has told UTF-16 by its NULs.
    const std::size_t nul = text.find('\0');
    const ImportLayout layout = sniffLayout(text);
    const std::string_view lines = text.substr(0, nul).substr(std::min(layout.dataOffset, text.substr(0, nul).size()));
    ImportChunk read;
    parseImportChunk(layout, lines, layout.dataFirstLine, read);
    addImportedSeries(chart, layout, std::move(read));
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

std::string importFile(const std::string& path, chartfile::TChart& chart) {
  try {
    chartfile::importDataFile(chart, path);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

bool sameCharts(chartfile::TChart& a, chartfile::TChart& b) {
  if (a.seriesCount() != b.seriesCount()) return false;
  for (int k = 0; k < a.seriesCount(); ++k) {
    const chartfile::TLineSeries &s = a.series(k), &t = b.series(k);
    if (s.title() != t.title() || !sameBits(s.xValues(), t.xValues()) || !sameBits(s.yValues(), t.yValues()))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("z.txt", 0);
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  chartfile::TChart chart;
  try {
    chartfile::loadChart(chart, path, size % 2 ? "," : ".");
  } catch (const std::exception& e) {
    if (!knownMessage(e.what())) std::abort();
  }
  for (int k = 0; k < chart.seriesCount(); ++k) {
    const auto xs = chart.series(k).xValues();
    for (std::size_t i = 1; i < xs.size(); ++i)
      if (!(xs[i - 1] <= xs[i])) std::abort();
    if (k > 0) {
      const int behind = chart.series(k - 1).count() - chart.series(k).count();
      if (behind != 0 && behind != 1) std::abort();
    }
  }
  if (chart.seriesCount() > 1 && chart.series(0).count() - chart.series(chart.seriesCount() - 1).count() > 1)
    std::abort();

  chartfile::TChart whole;
  const std::string wholeFailed = importWhole({reinterpret_cast<const char*>(data), size}, whole);
  if (!wholeFailed.empty() && wholeFailed != "The file is UTF-16 text; save it as UTF-8 to open it.") std::abort();
  for (const chartfile::LoadTuning& tuning : {chartfile::LoadTuning{},
                                              chartfile::LoadTuning{.chunkBytes = 1 + size % 7, .threads = 2,
                                                                    .parallelFrom = 0}}) {
    const chartfile::LoadTuningForTests tuned(tuning);
    chartfile::TChart opened;
    if (importFile(path, opened) != wholeFailed || !sameCharts(whole, opened)) std::abort();
  }
  return 0;
}

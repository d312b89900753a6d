// Any file either loads or fails with one of the loader's known messages, and
// what it leaves is sound: X ascending in every series, and each series holding
// as many points as the one before it or one fewer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "chart_data/data_loading.h"

namespace {

bool knownMessage(const std::string& m) {
  const std::string invalid = "' is not a valid floating point value";
  return m == "Floating point overflow" || m == "List index out of bounds (0)" ||
         (m.size() >= invalid.size() + 1 && m.front() == '\'' && m.ends_with(invalid));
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
  return 0;
}

// A user's file read in two chunks, cut after any line, gives what one chunk
// gives; every field is a value, or a gap counted as not a number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "chart_data/import_chunk.h"
#include "chart_data/import_layout.h"
#include "chart_data/import_series.h"

namespace {

bool sameValues(const chartfile::Column& a, const chartfile::Column& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double x = a[i], y = b[i];
    if (std::isnan(x) != std::isnan(y)) return false;
    if (!std::isnan(x) && std::memcmp(&x, &y, sizeof x) != 0) return false;  // -0 stays -0
  }
  return true;
}

// Names end up in the legend and in saved files: text, whatever the bytes were.
bool isUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    const auto second = static_cast<unsigned char>(n > 1 ? text[i + 1] : 0);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
      return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cutChoice = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  chartfile::ImportLayout layout;
  try {
    layout = chartfile::sniffLayout(text);
  } catch (const chartfile::ImportError&) {
    return 0;
  }
  if (layout.dataOffset > text.size() || layout.names.size() != layout.columnCount) std::abort();
  for (const std::string& name : layout.names)
    if (name.empty() || !isUtf8(name)) std::abort();
  const std::string_view lines = text.substr(layout.dataOffset);

  chartfile::ImportChunk whole;
  chartfile::parseImportChunk(layout, lines, layout.dataFirstLine, whole);
  const std::size_t columns = std::max<std::size_t>(layout.columnCount, 1);
  if (whole.columns.size() != columns) std::abort();
  for (const chartfile::Column& column : whole.columns)
    if (column.size() != whole.rows) std::abort();
  if ((whole.notNumbers == 0) != !whole.firstNotANumber) std::abort();
  if (whole.notNumbers > whole.rows * columns) std::abort();

  // Cut after the cutChoice-th LF, as a loader cuts a file into chunks.
  std::size_t cut = 0;
  for (std::size_t k = 0; k <= cutChoice % 64; ++k) {
    const std::size_t end = lines.find('\n', cut);
    if (end == std::string_view::npos) break;
    cut = end + 1;
  }
  const std::string_view before = lines.substr(0, cut);
  chartfile::ImportChunk first, second;
  chartfile::parseImportChunk(layout, before, layout.dataFirstLine, first);
  chartfile::parseImportChunk(layout, lines.substr(cut), layout.dataFirstLine + chartfile::importLineEnds(before),
                              second);
  chartfile::appendImportChunk(first, std::move(second));
  if (first.rows != whole.rows || first.notNumbers != whole.notNumbers ||
      first.firstNotANumber != whole.firstNotANumber)
    std::abort();
  for (std::size_t c = 0; c < columns; ++c)
    if (!sameValues(first.columns[c], whole.columns[c])) std::abort();

  // One series per Y column, each as long as the file has rows; none where
  // no line, not even a header, gave columns.
  chartfile::TChart chart;
  const std::size_t rows = whole.rows;
  const chartfile::ImportedSeries added = chartfile::addImportedSeries(chart, layout, std::move(whole));
  const std::size_t series = layout.columnCount == 0 ? 0 : columns == 1 ? 1 : columns - 1;
  if (static_cast<std::size_t>(added.added) != series ||
      added.notice.empty() != !first.firstNotANumber)
    std::abort();
  for (int k = 0; k < chart.seriesCount(); ++k)
    if (chart.series(k).xValues().size() != rows || chart.series(k).yValues().size() != rows) std::abort();
  return 0;
}

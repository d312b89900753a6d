// A user's file read in two chunks, cut after any line, gives what one chunk
// gives; every field is a value, or a gap counted as not a number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "chart_data/import_chunk.h"
#include "chart_data/import_layout.h"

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
  return 0;
}

#pragma once
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "chart/chart.h"

namespace chartfile {

// A column of an export: the series at `series` (its position), under `name`.
struct CsvColumn {
  int series = 0;
  std::string name;
};

// The points of the columns' series whose X lies in [xLow, xHigh], as CSV: a
// header "X,<name>,…" (a name with a comma, quote or line end is quoted), then
// one row per X, "." as the decimal point, every value in the shortest text
// that reads back to the same double (std::to_chars), lines ended by LF.
// Series whose X differ share one X column, the union of their X in
// ascending order; a series with no point at a row's X has an empty cell
// there. An X that a series holds n times takes n rows, the series' points in
// their order, so every point is in the file once and series that share their
// X (as a load makes them) have no empty cell at all. NaN X are left out.
std::string csvText(const TChart& chart, std::span<const CsvColumn> columns, double xLow, double xHigh);

// Writes csvText to `file` as saveChart writes the data file: a failure never
// destroys the file that was there. Throws its messages ("Cannot create file
// "<path>". <system text>", "Stream write error").
void exportCsv(const TChart& chart, std::span<const CsvColumn> columns, double xLow, double xHigh,
               const std::filesystem::path& file);

}  // namespace chartfile

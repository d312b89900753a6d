#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "chart/chart.h"

namespace chartfile {

// The one data file, relative to the current directory at each command.
inline constexpr std::string_view DataFileName = "z.txt";

// The data file's text for `chart`: one line per point p of series 0, each the
// X of that point and then the Y at p of every series, every value as number
// text followed by one space, every line ended by CR LF. Throws ListIndexError
// when the chart has no series or a series is shorter than series 0.
std::string chartText(const TChart& chart, std::string_view decimalSeparator);

// "save": writes chartText(chart) to `file`. The new text replaces the file only
// once it is completely on disk, so a failure leaves the old file as it was.
// A symbolic link keeps pointing at the file it names, and an existing file
// keeps its permission bits.
// Throws: ListIndexError (before touching the file);
// "Cannot create file \"<full path>\". <system text>"; "Stream write error".
void saveChart(const TChart& chart, const std::filesystem::path& file, std::string_view decimalSeparator);

}  // namespace chartfile

/*
 * Merges the columns' series by X into one CSV table. pointsIn gives each column a view of its
 * in-range points in ascending X; csvText keeps a cursor per view, takes the smallest X at the
 * cursors and writes the rows for it. The views point into the chart's series, so these must not
 * change during the merge. The text is complete before exportCsv touches the file.
 */
#include "chart_data/csv_export.h"

#include <algorithm>
#include <charconv>

#include "chart_data/data_file.h"

namespace chartfile {
namespace {

// The points of one series in the exported range, in ascending X.
struct Points {
  std::span<const double> xs, ys;
  std::vector<std::size_t> order;  // where X has NaN; else [first, last)
  std::size_t first = 0, last = 0;
  // When no point of an unsorted series matches, order is empty too, but first and last are still
  // 0, so the size is 0.
  std::size_t size() const { return order.empty() ? last - first : order.size(); }
  std::size_t at(std::size_t i) const { return order.empty() ? first + i : order[i]; }
};

Points pointsIn(const TLineSeries& series, double low, double high) {
  Points points{series.xValues(), series.yValues(), {}, 0, 0};
  const auto xs = points.xs;
  if (series.xAscends()) {
    points.first = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), low) - xs.begin());
    points.last = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), high) - xs.begin());
    // With low above high, the bounds cross: for X 1 to 6, low 5 and high 2 give first 4 and last
    // 2. Raising last to 4 makes the range empty instead of wrapping size().
    points.last = std::max(points.first, points.last);
    return points;
  }
  // X in file order, or ascending only between NaN: each point on its own.
  for (std::size_t i = 0; i < xs.size(); ++i)
    if (xs[i] >= low && xs[i] <= high) points.order.push_back(i);
  // Stable, so equal X keep the series' order; the range test has already dropped NaN, which would
  // break the ordering.
  std::stable_sort(points.order.begin(), points.order.end(),
                   [&](std::size_t a, std::size_t b) { return xs[a] < xs[b]; });
  return points;
}

void appendNumber(std::string& out, double value) {
  // The shortest text of a double takes at most 24 characters, so the conversion cannot run out of
  // room.
  char buffer[32];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void appendName(std::string& out, const std::string& name) {
  if (name.find_first_of(",\"\r\n") == std::string::npos) {
    out += name;
    return;
  }
  out += '"';
  for (const char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string csvText(const TChart& chart, std::span<const CsvColumn> columns, double xLow, double xHigh) {
  std::string text = "X";
  std::vector<Points> points;
  points.reserve(columns.size());
  for (const CsvColumn& column : columns) {
    text += ',';
    appendName(text, column.name);
    points.push_back(pointsIn(chart.series(column.series), xLow, xHigh));
  }
  text += '\n';
  std::vector<std::size_t> next(points.size(), 0), runs(points.size(), 0);
  for (;;) {
    // The smallest X still to come, and how many points of each series have it.
    bool any = false;
    double x = 0;
    for (std::size_t c = 0; c < points.size(); ++c) {
      if (next[c] == points[c].size()) continue;
      const double candidate = points[c].xs[points[c].at(next[c])];
      if (!any || candidate < x) x = candidate;
      any = true;
    }
    if (!any) break;
    std::size_t rows = 0;
    for (std::size_t c = 0; c < points.size(); ++c) {
      std::size_t end = next[c];
      while (end < points[c].size() && points[c].xs[points[c].at(end)] == x) ++end;
      // For X 1, 1, 2 and 1, 3 the runs at X 1 are 2 and 1: two rows, the second with an empty
      // last cell.
      runs[c] = end - next[c];
      rows = std::max(rows, runs[c]);
    }
    for (std::size_t row = 0; row < rows; ++row) {
      appendNumber(text, x);
      for (std::size_t c = 0; c < points.size(); ++c) {
        text += ',';
        if (row < runs[c]) appendNumber(text, points[c].ys[points[c].at(next[c] + row)]);
      }
      text += '\n';
    }
    // Only now, since the rows above index from next. The column that supplied x has a run of at
    // least 1, so the loop ends.
    for (std::size_t c = 0; c < points.size(); ++c) next[c] += runs[c];
  }
  return text;
}

void exportCsv(const TChart& chart, std::span<const CsvColumn> columns, double xLow, double xHigh,
               const std::filesystem::path& file) {
  writeWholeFile(file, csvText(chart, columns, xLow, xHigh));
}

}  // namespace chartfile

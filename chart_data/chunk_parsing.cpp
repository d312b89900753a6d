#include "chart_data/chunk_parsing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include "chart/stable_order.h"
#include "chart_data/line_chunks.h"
#include "chart_data/number_text.h"

namespace chartfile {

// With k/1024 <= |Y| < 2^62 the exact sum spans at most 64 bits, so the
// extended sum is exact and its one rounding is the double sum's: the slow x87
// path is not needed.
double raised(double y, std::size_t k) {
  const auto offset = static_cast<double>(k);
  if (k == 0 || (std::fabs(y) * 1024 >= offset && std::fabs(y) < 0x1p62)) return y + offset;
  return static_cast<double>(static_cast<long double>(y) + static_cast<long double>(k));
}

void sortByX(PointColumns& points, std::size_t at, std::size_t n) {
  const auto xs = std::span<const double>(points.x).subspan(at, n);
  if (std::is_sorted(xs.begin(), xs.end())) return;
  const std::vector<std::uint32_t> order = stableOrder(xs);
  Column sorted(n);
  const auto permute = [&](Column& column) {
    for (std::size_t i = 0; i < n; ++i) sorted[i] = column[at + order[i]];
    std::copy_n(sorted.data(), n, column.data() + at);
  };
  permute(points.x);
  for (Column& y : points.y) permute(y);
}

void parseChunk(std::string_view text, std::size_t seriesCount, std::string_view decimalSeparator,
                ParsedChunk& out) {
  out.points.x.clear();
  out.lines = 0;
  out.faulted = false;
  out.fault = {};
  if (const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size())) {
    text = text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data()));
    out.endsText = true;
  } else {
    out.endsText = false;
  }
  // No columns for a chunk without lines: after a line of a million fields, most are.
  out.points.y.resize(text.empty() ? 0 : seriesCount);
  for (Column& y : out.points.y) y.clear();

  long long line = 0;
  long long field = 0;
  double x = 0;
  Column& xs = out.points.x;
  std::vector<Column>& ys = out.points.y;
  try {
    out.lines = forEachLine(text, [&](std::string_view s) {
      field = 1;
      x = takeNumberField(s, decimalSeparator);
      for (std::size_t k = 0; k < seriesCount; ++k) {
        field = static_cast<long long>(k) + 2;
        const double y = raised(takeNumberField(s, decimalSeparator), k);
        ys[k].push_back(y);
      }
      if (seriesCount > 0) xs.push_back(x);  // without series, X is only checked
      ++line;
      return true;
    });
    sortByX(out.points, 0, out.points.size());
    return;
  } catch (const InvalidNumberText& e) {
    out.fault.message = e.what();
  } catch (const FloatingPointOverflow& e) {
    out.fault.message = e.what();
  } catch (...) {
    out.fault.other = std::current_exception();
  }
  out.faulted = true;
  out.lines = line;
  out.fault.line = line;
  out.fault.field = field;
  out.fault.x = x;
  // The series before the failing field took this line's point already.
  for (std::size_t k = 0; k < seriesCount; ++k) {
    if (ys[k].size() > xs.size()) {
      out.fault.y.push_back(ys[k].back());
      ys[k].pop_back();
    }
  }
  try {
    sortByX(out.points, 0, out.points.size());
  } catch (...) {  // out of memory: without their order the points cannot be placed
    out.points.x.clear();
    for (Column& y : ys) y.clear();
    out.fault.y.clear();
    if (!out.fault.other) out.fault.other = std::current_exception();
  }
}

}  // namespace chartfile

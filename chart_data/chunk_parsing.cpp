#include "chart_data/chunk_parsing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <span>

#include "util/stable_order.h"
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

void sortByXInto(const PointColumns& from, PointColumns& to, std::size_t at) {
  const std::size_t n = from.size();
  const auto put = [&](const Column& column, Column& into, const auto& position) {
    for (std::size_t i = 0; i < n; ++i) into[at + i] = column[position(i)];
  };
  if (std::is_sorted(from.x.begin(), from.x.end())) {
    put(from.x, to.x, [](std::size_t i) { return i; });
    for (std::size_t k = 0; k < from.y.size(); ++k) put(from.y[k], to.y[k], [](std::size_t i) { return i; });
    return;
  }
  const std::vector<std::uint32_t> order = stableOrder(from.x);
  const auto sorted = [&](std::size_t i) { return order[i]; };
  put(from.x, to.x, sorted);
  for (std::size_t k = 0; k < from.y.size(); ++k) put(from.y[k], to.y[k], sorted);
}

XBuckets::XBuckets(std::span<const double> sample, std::size_t buckets)
    : bucket_(std::size_t{1} << kCellBits, 0) {
  if (sample.empty()) return;
  buckets = std::clamp<std::size_t>(buckets, 1, std::size_t{1} << 16);  // a bucket's number fits 16 bits
  std::uint64_t high = 0;
  low_ = UINT64_MAX;
  for (const double x : sample) {
    low_ = std::min(low_, orderedKey(x));
    high = std::max(high, orderedKey(x));
  }
  shift_ = std::max(0, static_cast<int>(std::bit_width(high - low_)) - kCellBits);
  std::vector<std::size_t> inCell(std::size_t{1} << kCellBits, 0);
  for (const double x : sample) ++inCell[cell(x)];
  // Cells in turn, a new bucket each time the sample seen so far passes the
  // next even share.
  std::size_t seen = 0, b = 0;
  for (std::size_t c = 0; c < inCell.size(); ++c) {
    if (seen * buckets >= (b + 1) * sample.size() && b + 1 < buckets) ++b;
    bucket_[c] = static_cast<std::uint16_t>(b);
    seen += inCell[c];
  }
  count_ = b + 1;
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
  // Room for every line at once, so that the columns never grow by copying.
  if (seriesCount > 0 && !text.empty()) {
    const auto lines = static_cast<std::size_t>(forEachLine(text, [](std::string_view) { return true; }));
    try {
      out.points.x.reserve(lines);
      for (Column& y : out.points.y) y.reserve(lines);
    } catch (const std::bad_alloc&) {
      out.faulted = true;
      out.fault.kind = LoadFault::Kind::outOfMemory;
      for (Column& y : out.points.y) y = {};
      out.points.x = {};
      return;
    }
  }

  long long line = 0;
  long long field = 0;
  double x = 0;
  NumberError error = NumberError::none;
  std::string_view faultText;
  Column& xs = out.points.x;
  std::vector<Column>& ys = out.points.y;
  std::size_t taken = 0;  // series that took the faulty line's point
  out.lines = forEachLine(text, [&](std::string_view s) {
    field = 1;
    if ((error = readNumberField(s, decimalSeparator, x, faultText)) != NumberError::none) return false;
    for (std::size_t k = 0; k < seriesCount; ++k) {
      double y = 0;
      if ((error = readNumberField(s, decimalSeparator, y, faultText)) != NumberError::none) {
        field = static_cast<long long>(k) + 2;
        taken = k;
        return false;
      }
      ys[k].push_back(raised(y, k));  // within the room made above
    }
    if (seriesCount > 0) xs.push_back(x);  // without series, X is only checked
    ++line;
    return true;
  });
  if (error == NumberError::none) return;
  out.faulted = true;
  out.lines = line;
  out.fault.kind = faultOf(error);
  out.fault.line = line;
  out.fault.field = field;
  out.fault.text = faultText;
  out.fault.x = x;
  // The series before the failing field took this line's point already.
  for (std::size_t k = 0; k < taken; ++k) {
    out.fault.y.push_back(ys[k].back());
    ys[k].pop_back();
  }
}

}  // namespace chartfile

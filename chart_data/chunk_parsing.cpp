#include "chart_data/chunk_parsing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <span>

#include "chart_data/line_chunks.h"
#include "chart_data/number_text.h"
#include "chart_data/plain_field.h"

namespace chartfile {

// With k/1024 <= |Y| < 2^62 the exact sum spans at most 64 bits, so the
// extended sum is exact and its one rounding is the double sum's: the slow x87
// path is not needed.
double raised(double y, std::size_t k) {
  const auto offset = static_cast<double>(k);
  if (k == 0 || (std::fabs(y) * 1024 >= offset && std::fabs(y) < 0x1p62)) return y + offset;
  return static_cast<double>(static_cast<long double>(y) + static_cast<long double>(k));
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

namespace {

// The text before a NUL, which ends it.
std::string_view beforeNul(std::string_view text, bool& endsText) {
  const void* nul = text.empty() ? nullptr : std::memchr(text.data(), '\0', text.size());
  endsText = nul != nullptr;
  return nul ? text.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - text.data())) : text;
}

std::size_t linesIn(std::string_view text) { return static_cast<std::size_t>(countLines(text)); }

void startChunk(ParsedChunk& out) {
  out.points.x.clear();
  out.lines = 0;
  out.faulted = false;
  out.fault = {};
  out.inPlace = false;
  out.placedAt = 0;
  out.placed = 0;
}

// Reads the lines of `text` (no NUL in it) into rows from `at` on of `xs` and
// of each of `ys` (room for every line; none needed without series), up to
// the first faulty field, and gives the rows read.
std::size_t parseRows(std::string_view text, std::size_t seriesCount, std::string_view decimalSeparator, double* xs,
                      double* const* ys, std::size_t at, ParsedChunk& out) {
  std::size_t line = 0;
  long long field = 0;
  double x = 0;
  NumberError error = NumberError::none;
  std::string_view faultText;
  std::size_t taken = 0;  // series that took the faulty line's point
  // A line read from its own text, as the grammar has it: up to its first
  // faulty field, which ends the chunk.
  const auto readLine = [&](std::string_view s) {
    field = 1;
    if ((error = readNumberField(s, s.size(), decimalSeparator, x, faultText)) != NumberError::none) return false;
    for (std::size_t k = 0; k < seriesCount; ++k) {
      double y = 0;
      if ((error = readNumberField(s, s.size(), decimalSeparator, y, faultText)) != NumberError::none) {
        field = static_cast<long long>(k) + 2;
        taken = k;
        return false;
      }
      ys[k][at + line] = raised(y, k);
    }
    if (seriesCount > 0) xs[at + line] = x;  // without series, X is only checked
    ++line;
    return true;
  };
  // The same line read from the chunk's text on, which lets a field be read
  // a word at a time near its end, and finding the line's end costs nothing
  // where it follows the last field. A field never spans a line end (CR and LF
  // are no part of a number, and a space must end it), so this reads what
  // readLine() does, and fails only where readLine() does; readLine() then
  // reads the line again for its fault.
  const auto readField = [&](std::string_view& rest, double& value) {
    std::string_view unused;
    return readPlainField(rest, rest.size(), decimalSeparator, value) ||
           readNumberField(rest, rest.size(), decimalSeparator, value, unused) == NumberError::none;
  };
  const auto readRow = [&](std::string_view& rest) {
    double value = 0;
    if (!readField(rest, value)) return false;
    const double rowX = value;
    for (std::size_t k = 0; k < seriesCount; ++k) {
      if (!readField(rest, value)) return false;
      ys[k][at + line] = raised(value, k);
    }
    if (seriesCount > 0) xs[at + line] = rowX;
    ++line;
    return true;
  };
  // Lines end as in forEachLine(): at a CR, an LF, a CR LF or the text's end.
  const char* p = text.data();
  const char* const end = p + text.size();
  const char* lf = nullptr;  // the next LF at or after the last search, or end: one search for many CRs
  const auto lineEnd = [&](const char* from) {
    if (lf == nullptr || lf < from) {
      const void* found = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
      lf = found ? static_cast<const char*>(found) : end;
    }
    const auto* cr = static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>(lf - from)));
    return cr ? cr : lf;
  };
  const auto nextLine = [&](const char* stop) {
    if (stop == end) return end;
    return stop + 1 + static_cast<int>(*stop == '\r' && stop + 1 < end && stop[1] == '\n');
  };
  out.lines = 0;
  while (p < end) {
    ++out.lines;
    std::string_view rest(p, static_cast<std::size_t>(end - p));
    if (readRow(rest)) {
      const char* const q = rest.data();
      p = nextLine(q == end || *q == '\r' || *q == '\n' ? q : lineEnd(q));
      continue;
    }
    const char* const stop = lineEnd(p);
    if (!readLine(std::string_view(p, static_cast<std::size_t>(stop - p)))) break;
    p = nextLine(stop);
  }
  if (error == NumberError::none) return line;
  out.faulted = true;
  out.lines = static_cast<long long>(line);
  out.fault.kind = faultOf(error);
  out.fault.line = static_cast<long long>(line);
  out.fault.field = field;
  out.fault.text = faultText;
  out.fault.x = x;
  // The series before the failing field took this line's point already.
  for (std::size_t k = 0; k < taken; ++k) out.fault.y.push_back(ys[k][at + line]);
  return line;
}

}  // namespace

std::size_t chunkLines(std::string_view text) {
  bool endsText = false;
  return linesIn(beforeNul(text, endsText));
}

void parseChunk(std::string_view text, std::size_t seriesCount, std::string_view decimalSeparator,
                ParsedChunk& out) {
  startChunk(out);
  text = beforeNul(text, out.endsText);
  // No columns for a chunk without lines: after a line of a million fields, most are.
  out.points.y.resize(text.empty() ? 0 : seriesCount);
  for (Column& y : out.points.y) y.clear();
  // Room for every line at once, left unset until the lines fill it.
  const std::size_t lines = seriesCount > 0 && !text.empty() ? linesIn(text) : 0;
  std::vector<double*> ys;
  try {
    ys.resize(out.points.y.size());
    out.points.x.resize(lines);
    for (std::size_t k = 0; k < ys.size(); ++k) {
      out.points.y[k].resize(lines);
      ys[k] = out.points.y[k].data();
    }
  } catch (const std::bad_alloc&) {
    out.faulted = true;
    out.fault.kind = LoadFault::Kind::outOfMemory;
    for (Column& y : out.points.y) y = {};
    out.points.x = {};
    return;
  }
  const std::size_t rows = parseRows(text, seriesCount, decimalSeparator, out.points.x.data(), ys.data(), 0, out);
  out.points.x.resize(rows);
  for (Column& y : out.points.y) y.resize(rows);
}

void parseChunkInto(std::string_view text, std::size_t seriesCount, std::string_view decimalSeparator,
                    const PointPlace& place, std::size_t at, ParsedChunk& out) {
  startChunk(out);
  out.points.y.clear();
  text = beforeNul(text, out.endsText);
  out.inPlace = true;
  out.placedAt = at;
  out.placed = parseRows(text, seriesCount, decimalSeparator, place.x, place.y.data(), at, out);
}

}  // namespace chartfile

#include "chart_data/import_chunk.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "chart_data/import_fields.h"
#include "chart_data/import_time.h"

namespace chartfile {

namespace {

using import_fields::isDigit;

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

bool equalsFolded(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((text[i] | 0x20) != lower[i]) return false;
  return true;
}

// Whether `body` (no sign) is digits with at most one point and an optional
// exponent; where the point is ',' `commaAt` tells where. The decimal exponent
// of its first significant digit goes to `magnitude`, for reads out of range.
bool isDecimal(std::string_view body, bool decimalComma, std::size_t& commaAt, long& magnitude) {
  std::size_t i = 0, digits = 0;
  bool point = false;
  long leadingPlace = 0;  // places before the point, of significant digits
  bool significant = false;
  long zerosAfterPoint = 0;
  commaAt = std::string_view::npos;
  for (; i < body.size(); ++i) {
    const char c = body[i];
    if (isDigit(c)) {
      ++digits;
      if (c != '0') significant = true;
      if (!point && significant) ++leadingPlace;
      if (point && !significant) ++zerosAfterPoint;
    } else if (!point && (c == '.' || (c == ',' && decimalComma))) {
      point = true;
      if (c == ',') commaAt = i;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  long exponent = 0;
  if (i < body.size()) {
    if (body[i] != 'e' && body[i] != 'E') return false;
    ++i;
    bool negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
    if (i == body.size()) return false;
    for (; i < body.size(); ++i) {
      if (!isDigit(body[i])) return false;
      exponent = std::min(exponent * 10 + (body[i] - '0'), 100'000'000L);
    }
    if (negative) exponent = -exponent;
  }
  magnitude = (leadingPlace > 0 ? leadingPlace - 1 : -(zerosAfterPoint + 1)) + exponent;
  return true;
}

// Exact powers of ten: a double holds 10^0 to 10^22 without rounding.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common field, a decimal of at most 2^53 as digits and a power of ten
// within 10^22, read with one exact product or quotient, which rounds
// correctly; false for anything else, which from_chars reads.
bool exactlyRead(std::string_view field, bool decimalComma, double& value) {
  const char* p = field.data();
  const char* const end = p + field.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  std::uint64_t mantissa = 0;
  int digits = 0, fractionDigits = 0;
  for (; p < end && isDigit(*p); ++p, ++digits) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  if (p < end && (*p == '.' || (decimalComma && *p == ','))) {
    for (++p; p < end && isDigit(*p); ++p, ++digits, ++fractionDigits)
      mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
  }
  if (digits == 0 || digits > 19) return false;
  int exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negativeExponent = false;
    if (p < end && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
    const char* const first = p;
    for (; p < end && isDigit(*p) && exponent < 1000; ++p) exponent = exponent * 10 + (*p - '0');
    if (p == first) return false;
    if (negativeExponent) exponent = -exponent;
  }
  if (p != end || mantissa > (std::uint64_t{1} << 53)) return false;
  exponent -= fractionDigits;
  if (exponent < -22 || exponent > 22) return false;
  value = static_cast<double>(mantissa);
  value = exponent < 0 ? value / kPowersOfTen[-exponent] : value * kPowersOfTen[exponent];
  if (negative) value = -value;
  return true;
}

// readImportNumber() into `value`, false for no number: a double in a
// register, where an optional one is passed through memory, which stalls.
bool readNumber(std::string_view field, bool decimalComma, double& value) {
  if (exactlyRead(field, decimalComma, value)) return true;
  value = kMissing;
  if (field.empty() || field == "NA") return true;
  std::string_view body = field;
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return false;
  if (!isDigit(body.front()) && body.front() != '.' && !(decimalComma && body.front() == ',')) {
    if (equalsFolded(body, "inf") || equalsFolded(body, "infinity")) {
      value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
      return true;
    }
    return equalsFolded(body, "nan");  // else a second sign, a word
  }
  // from_chars takes what starts with a digit or a point and reads as far as
  // our grammar goes; a field it does not read to the end is no number.
  const std::size_t comma = decimalComma ? body.find(',') : std::string_view::npos;
  value = 0;
  std::from_chars_result read;
  if (comma == std::string_view::npos) {
    read = std::from_chars(body.data(), body.data() + body.size(), value);
  } else {
    // from_chars knows only '.'; a copy on the stack, or for a very long field on the heap.
    char local[128];
    std::string far;
    char* text = local;
    if (body.size() > sizeof local) {
      far.assign(body);
      text = far.data();
    } else {
      body.copy(local, body.size());
    }
    text[comma] = '.';
    read = std::from_chars(text, text + body.size(), value);
    read.ptr = body.data() + (read.ptr - text);
  }
  if (read.ptr != body.data() + body.size()) return false;
  if (read.ec == std::errc::result_out_of_range) {
    std::size_t commaAt;
    long magnitude;
    if (!isDecimal(body, decimalComma, commaAt, magnitude)) return false;
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (read.ec != std::errc()) {
    return false;
  }
  if (negative) value = -value;
  return true;
}

}  // namespace


std::optional<double> readImportNumber(std::string_view field, bool decimalComma) {
  double value;
  if (readNumber(field, decimalComma, value)) return value;
  return std::nullopt;
}

void parseImportChunk(const ImportLayout& layout, std::string_view lines, std::size_t firstLine, ImportChunk& into) {
  const std::size_t columns = std::max<std::size_t>(layout.columnCount, 1);
  if (into.columns.size() != columns) into.columns.assign(columns, Column());
  // A row of every column takes two bytes a field at least: blank lines under a
  // header of many names must not reserve rows x columns.
  const auto expected = std::min(static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')) + 1,
                                 lines.size() / (2 * columns) + 1);
  for (Column& column : into.columns) column.reserve(column.size() + expected);
  const bool dates = layout.x == ImportXKind::dateTime;
  const bool joinDateTime = dates && layout.separator == ImportSeparator::whitespace;
  import_fields::forEachLine(lines, firstLine, [&](std::string_view line, std::size_t number, std::size_t) {
    ++into.lines;
    if (!import_fields::isDataLine(line)) return true;
    std::size_t field = 0;
    import_fields::forEachField(line, layout.separator, joinDateTime, [&](std::string_view text) {
      double value;
      bool isNumber;
      if (dates && field == 0) {
        const std::optional<double> time = readIsoDateTime(text);
        isNumber = time.has_value();
        value = time.value_or(0);
      } else {
        isNumber = readNumber(text, layout.decimalComma, value);
      }
      if (isNumber) {
        into.columns[field].push_back(value);
      } else {
        into.columns[field].push_back(kMissing);
        if (!into.firstNotANumber) into.firstNotANumber = NotANumber{number, field + 1, std::string(text)};
        ++into.notNumbers;
      }
      return ++field < columns;
    });
    for (; field < columns; ++field) into.columns[field].push_back(kMissing);
    ++into.rows;
    return true;
  });
}

std::size_t importLineEnds(std::string_view text) { return import_fields::lineEnds(text); }

void appendImportChunk(ImportChunk& into, ImportChunk&& later) {
  if (into.columns.empty()) {
    into = std::move(later);
    return;
  }
  for (std::size_t c = 0; c < into.columns.size() && c < later.columns.size(); ++c)
    into.columns[c].insert(into.columns[c].end(), later.columns[c].begin(), later.columns[c].end());
  into.rows += later.rows;
  into.lines += later.lines;
  into.notNumbers += later.notNumbers;
  if (!into.firstNotANumber) into.firstNotANumber = std::move(later.firstNotANumber);
}

}  // namespace chartfile

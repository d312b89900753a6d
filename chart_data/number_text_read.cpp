#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>

#include "chart_data/number_text.h"

namespace chartfile {

namespace {
std::string invalidMessage(std::string_view text) {
  std::string message;  // appended, not concatenated: g++ 12 warns falsely on `"'" + s`
  message.reserve(text.size() + 40);
  message.append("'").append(text).append("' is not a valid floating point value");
  return message;
}
}  // namespace

InvalidNumberText::InvalidNumberText(std::string_view text) : std::runtime_error(invalidMessage(text)) {}

FloatingPointOverflow::FloatingPointOverflow() : std::runtime_error("Floating point overflow") {}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The parts of a text that passed the grammar.
struct Scanned {
  bool negative = false;
  std::string_view integer;   // digits before the separator
  std::string_view fraction;  // digits after it
  int exponent = 0;           // |exponent| < 5000 by the grammar
  bool plainForm = false;     // the number's own characters are already what from_chars reads
  std::string_view number;    // sign through exponent, without the surrounding spaces
};

bool scan(std::string_view text, std::string_view separator, Scanned& out) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  const std::size_t begin = i;
  bool plus = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    out.negative = text[i] == '-';
    plus = !out.negative;
    ++i;
  }
  std::size_t start = i;
  while (i < n && isDigit(text[i])) ++i;
  out.integer = text.substr(start, i - start);
  bool hasSeparator = false;
  if (!separator.empty() && text.substr(i).starts_with(separator)) {
    hasSeparator = true;
    i += separator.size();
    start = i;
    while (i < n && isDigit(text[i])) ++i;
    out.fraction = text.substr(start, i - start);
  }
  if (out.integer.empty() && !hasSeparator) return false;

  bool bareExponent = false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negativeExponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    const std::size_t digitsStart = i;
    int value = 0;
    while (i < n && isDigit(text[i]) && value < 500) value = value * 10 + (text[i++] - '0');
    bareExponent = i == digitsStart;
    out.exponent = negativeExponent ? -value : value;
  }
  const std::size_t end = i;
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return false;

  out.number = text.substr(begin, end - begin);
  out.plainForm = !plus && !bareExponent && separator == "." &&
                  !(out.integer.empty() && out.fraction.empty());
  return true;
}

// The decimal exponent of the leading significant digit, as if the value were
// written d.ddd * 10^result; only its sign matters to the caller.
long long leadingExponent(const Scanned& s) {
  const auto firstInteger = s.integer.find_first_not_of('0');
  if (firstInteger != std::string_view::npos)
    return static_cast<long long>(s.integer.size() - firstInteger) - 1 + s.exponent;
  const auto firstFraction = s.fraction.find_first_not_of('0');
  if (firstFraction == std::string_view::npos) return -1;  // zero
  return -static_cast<long long>(firstFraction) - 1 + s.exponent;
}

template <typename T>
std::from_chars_result convert(const Scanned& s, T& value) {
  if (s.plainForm) return std::from_chars(s.number.data() + s.negative, s.number.data() + s.number.size(), value);
  // Rewrite as digits.digits e exponent, which from_chars reads.
  char stack[256];
  std::string heap;
  const std::size_t size = s.integer.size() + 1 + s.fraction.size() + 8;
  char* const buffer = size <= sizeof stack ? stack : (heap.resize(size), heap.data());
  char* p = buffer;
  *p++ = '0';  // keeps ".5" and "5." readable
  p = std::copy(s.integer.begin(), s.integer.end(), p);
  *p++ = '.';
  p = std::copy(s.fraction.begin(), s.fraction.end(), p);
  *p++ = 'e';
  p = std::to_chars(p, buffer + size, s.exponent).ptr;
  return std::from_chars(buffer, p, value);
}

}  // namespace

double textToNumber(std::string_view text, std::string_view decimalSeparator) {
  Scanned s;
  if (!scan(text, decimalSeparator, s)) throw InvalidNumberText(text);
  double value = 0;
  const auto result = convert(s, value);
  if (result.ec == std::errc{}) return s.negative ? -value : value;

  // Out of a double's range: overflow while an extended value can hold it.
  if (leadingExponent(s) < 0) return s.negative ? -0.0 : 0.0;
  long double wide = 0;
  if (convert(s, wide).ec != std::errc{}) throw InvalidNumberText(text);
  if (std::fabs(wide) > DBL_MAX) throw FloatingPointOverflow();
  return s.negative ? -static_cast<double>(wide) : static_cast<double>(wide);
}

}  // namespace chartfile

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "chart_data/number_text.h"
#include "chart_data/plain_field.h"

namespace chartfile {

namespace {

using namespace plain_field;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The parts of a text that passed the grammar.
struct Scanned {
  bool negative = false;
  std::string_view integer;   // digits before the separator
  std::string_view fraction;  // digits after it
  int exponent = 0;           // |exponent| < 5000 by the grammar
  bool plainForm = false;     // the number's own characters are already what from_chars reads
  std::string_view number;    // sign through exponent, without the surrounding spaces
  std::uint64_t mantissa = 0; // the digits as one integer
};

// Takes a run of digits into the mantissa, which is exact while the text has
// at most 19 digits in all (it wraps beyond; the caller checks the count).
std::size_t takeDigits(std::string_view text, std::size_t i, Scanned& out) {
  for (; i < text.size(); ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - '0';
    if (digit > 9) break;
    out.mantissa = out.mantissa * 10 + digit;
  }
  return i;
}

// Reads a number from text[begin] on, without spaces; returns where it ends,
// or npos when there is neither a digit nor the separator.
[[gnu::always_inline]] inline std::size_t scanNumber(std::string_view text, std::size_t begin,
                                                     std::string_view separator, Scanned& out) {
  const std::size_t n = text.size();
  std::size_t i = begin;
  bool plus = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    out.negative = text[i] == '-';
    plus = !out.negative;
    ++i;
  }
  std::size_t start = i;
  i = takeDigits(text, i, out);
  out.integer = text.substr(start, i - start);
  bool hasSeparator = false;
  const bool atSeparator = separator.size() == 1 ? i < n && text[i] == separator[0]
                                                 : !separator.empty() && text.substr(i).starts_with(separator);
  if (atSeparator) {
    hasSeparator = true;
    i += separator.size();
    start = i;
    i = takeDigits(text, i, out);
    out.fraction = text.substr(start, i - start);
  }
  if (out.integer.empty() && !hasSeparator) return std::string_view::npos;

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
  out.number = text.substr(begin, i - begin);
  out.plainForm = !plus && !bareExponent && separator.size() == 1 && separator[0] == '.' &&
                  !(out.integer.empty() && out.fraction.empty());
  return i;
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

// Texts with many digits or a large exponent, and the errors of range.
[[gnu::noinline]] double slowValueOf(const Scanned& s, NumberError& error) {
  if constexpr (kExtended) {
    // from_chars reads long double correctly rounded (by strtold, in the C locale).
    long double wide = 0;
    if (convert(s, wide).ec != std::errc{}) {
      // Out of the extended range: below it the double is a zero.
      if (leadingExponent(s) < 0) return s.negative ? -0.0 : 0.0;
      error = NumberError::notANumber;
      return 0;
    }
    const double value = static_cast<double>(wide);
    if (std::isinf(value)) error = NumberError::overflow;
    return s.negative ? -value : value;
  } else {
    double value = 0;
    const auto result = convert(s, value);
    if (result.ec == std::errc{}) return s.negative ? -value : value;

    // Out of a double's range: overflow while an extended value can hold it.
    if (leadingExponent(s) < 0) return s.negative ? -0.0 : 0.0;
    long double wide = 0;
    if (convert(s, wide).ec != std::errc{}) {
      error = NumberError::notANumber;
      return 0;
    }
    if (std::fabs(wide) > DBL_MAX) error = NumberError::overflow;
    return s.negative ? -static_cast<double>(wide) : static_cast<double>(wide);
  }
}

// The value of a scanned number, or an error set. Inlined into the callers
// with the scan, so that the scanned parts stay in registers.
[[gnu::always_inline]] inline double valueOf(const Scanned& s, NumberError& error) {
  // Most texts, and all that "save" writes, have few digits.
  const long long exponent10 = static_cast<long long>(s.exponent) - static_cast<long long>(s.fraction.size());
  double value = 0;
  if (s.integer.size() + s.fraction.size() <= 19 && quickValue(s.mantissa, exponent10, s.negative, value))
    return value;
  return slowValueOf(s, error);
}

}  // namespace

std::string numberErrorMessage(NumberError error, std::string_view text) {
  if (error == NumberError::overflow) return "Floating point overflow";
  std::string message;  // appended, not concatenated: g++ 12 warns falsely on `"'" + s`
  message.reserve(text.size() + 40);
  message.append("'").append(text).append("' is not a valid floating point value");
  return message;
}

InvalidNumberText::InvalidNumberText(std::string_view text)
    : std::runtime_error(numberErrorMessage(NumberError::notANumber, text)) {}

FloatingPointOverflow::FloatingPointOverflow()
    : std::runtime_error(numberErrorMessage(NumberError::overflow, {})) {}

namespace {
[[noreturn]] void throwNumberError(NumberError error, std::string_view text) {
  if (error == NumberError::overflow) throw FloatingPointOverflow();
  throw InvalidNumberText(text);
}
}  // namespace

double textToNumber(std::string_view text, std::string_view decimalSeparator) {
  std::size_t i = text.find_first_not_of(' ');
  Scanned s;
  if (i == std::string_view::npos || (i = scanNumber(text, i, decimalSeparator, s)) == std::string_view::npos)
    throw InvalidNumberText(text);
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) throw InvalidNumberText(text);
  NumberError error = NumberError::none;
  const double value = valueOf(s, error);
  if (error != NumberError::none) throwNumberError(error, text);
  return value;
}

namespace {
// A field that readPlainField() does not take: kept out of line, so that
// the plain reading needs few registers to save.
[[gnu::noinline]] NumberError scanNumberField(std::string_view& rest, std::string_view decimalSeparator,
                                              double& value, std::string_view& text) {
  // One pass: the number is read up to the space that ends the field.
  Scanned s;
  const std::size_t end = rest.empty() || rest[0] == ' ' ? std::string_view::npos
                                                         : scanNumber(rest, 0, decimalSeparator, s);
  if (end != std::string_view::npos && end < rest.size() && rest[end] == ' ') {
    NumberError error = NumberError::none;
    value = valueOf(s, error);
    if (error != NumberError::none) {
      text = rest.substr(0, end);
      return error;
    }
    rest.remove_prefix(end + 1);
    return NumberError::none;
  }
  const std::size_t space = rest.find(' ');
  text = space == std::string_view::npos ? std::string_view{} : rest.substr(0, space);
  return NumberError::notANumber;
}
}  // namespace

NumberError readNumberField(std::string_view& rest, std::size_t readable, std::string_view decimalSeparator,
                            double& value, std::string_view& text) {
  if (readPlainField(rest, readable, decimalSeparator, value)) return NumberError::none;
  return scanNumberField(rest, decimalSeparator, value, text);
}

double takeNumberField(std::string_view& rest, std::string_view decimalSeparator) {
  double value = 0;
  std::string_view text;
  if (const NumberError error = readNumberField(rest, rest.size(), decimalSeparator, value, text);
      error != NumberError::none)
    throwNumberError(error, text);
  return value;
}

}  // namespace chartfile

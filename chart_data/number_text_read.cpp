#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "chart_data/number_text.h"

namespace chartfile {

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

// The data file's rule: a field is read in the 80-bit extended type and then
// held as a double, so it is rounded twice. Where long double is no wider than
// a double, it is rounded once.
constexpr bool kExtended = LDBL_MANT_DIG == 64;

// Exact powers of ten: a double holds 10^0 to 10^22 without rounding.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The extended type holds 10^0 to 10^27 without rounding (5^27 < 2^64).
constexpr long double kExtendedPowersOfTen[] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
    1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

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

// Integer powers of ten, 10^0 to 10^16.
template <std::size_t count>
constexpr std::array<std::uint64_t, count> powersOf(std::uint64_t base) {
  std::array<std::uint64_t, count> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < count; ++i) powers[i] = powers[i - 1] * base;
  return powers;
}
constexpr auto kIntegerPowersOfTen = powersOf<17>(10);

// The value of mantissa * 10^exponent10 for a mantissa of at most 19 digits,
// where that takes one operation; false where the slow path must decide.
[[gnu::always_inline]] inline bool quickValue(std::uint64_t mantissa, long long exponent10, bool negative,
                                              double& value) {
  if constexpr (kExtended) {
    // Mantissa and power of ten are exact in extended, so one x87 operation
    // gives the correctly rounded extended value; the store rounds it to double.
    if (exponent10 < -27 || exponent10 > 27) return false;
    // An integer is exact in extended: rounding it once is rounding it twice.
    if (exponent10 == 0) {
      value = negative ? -static_cast<double>(mantissa) : static_cast<double>(mantissa);
      return true;
    }
    const long double m = static_cast<long double>(mantissa);
    const long double wide =
        exponent10 < 0 ? m / kExtendedPowersOfTen[-exponent10] : m * kExtendedPowersOfTen[exponent10];
    value = negative ? -static_cast<double>(wide) : static_cast<double>(wide);
    return true;
  } else {
    // A mantissa up to 2^53 and a power of ten up to 10^22 are exact in double,
    // so one multiplication or division gives the correctly rounded value.
    if (mantissa > (std::uint64_t{1} << 53) || exponent10 < -22 || exponent10 > 22) return false;
    const double m = static_cast<double>(mantissa);
    value = exponent10 < 0 ? m / kPowersOfTen[-exponent10] : m * kPowersOfTen[exponent10];
    if (negative) value = -value;
    return true;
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

// A run of digits read a word at a time, up to 16 of them (16: more may follow),
// with no branch on how many there are: their count varies from field to field,
// and a mispredicted loop end costs more than reading the number.
struct DigitRun {
  std::uint64_t value;
  unsigned count;
};

std::uint64_t loadWord(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// How many of the word's eight characters, first in memory first, are digits before any other.
unsigned leadingDigits(std::uint64_t word) {
  // Sets the top bit of the first byte that is no digit, and of none before it.
  const std::uint64_t other = ((word + 0x4646464646464646) | (word - 0x3030303030303030)) & 0x8080808080808080;
  return static_cast<unsigned>(std::countr_zero(other)) / 8;
}

// The value of the first `count` characters of the word, all digits.
std::uint64_t valueOfDigits(std::uint64_t word, unsigned count) {
  // The digits' values moved to the top bytes, zeros below: as eight digits.
  std::uint64_t v = count == 0 ? 0 : (word - 0x3030303030303030) << (64 - 8 * count);
  v = v * 10 + (v >> 8);  // pairs
  v = ((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32)) +
       ((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32))) >> 32;
  return v & 0xFFFFFFFF;
}

// Needs 16 readable bytes from p on.
[[gnu::always_inline]] inline DigitRun digitRun(const char* p) {
  const std::uint64_t first = loadWord(p);
  const std::uint64_t second = loadWord(p + 8);
  const unsigned firstCount = leadingDigits(first);
  const unsigned secondCount = leadingDigits(second);
  const std::uint64_t firstValue = valueOfDigits(first, firstCount);
  const std::uint64_t bothValue = firstValue * kIntegerPowersOfTen[secondCount] + valueOfDigits(second, secondCount);
  return firstCount < 8 ? DigitRun{firstValue, firstCount} : DigitRun{bothValue, 8 + secondCount};
}

// How many bytes from a field's start the quick reading below may load: a
// sign, 16 digits, the separator, 16 digits and the character after them.
constexpr std::size_t kQuickReach = 35;

// The data file's usual field, [-]digits[separator digits] and its space, with
// at most 19 digits, read without the scan's loops; false for any other text,
// which the scan then reads from the start. Only bytes of `rest` up to the
// space decide; the loads may reach kQuickReach bytes from its start.
[[gnu::always_inline]] inline bool readQuickField(std::string_view& rest, char separator, double& value) {
  const char* const p = rest.data();
  const bool negative = p[0] == '-';
  const DigitRun integer = digitRun(p + negative);
  std::size_t at = negative + integer.count;
  DigitRun fraction{0, 0};
  if (p[at] == separator) {
    fraction = digitRun(p + at + 1);
    at += 1 + fraction.count;
  }
  const unsigned digits = integer.count + fraction.count;
  // A run of 16 that goes on ends at a digit here, not at the space.
  if (at >= rest.size() || p[at] != ' ' || digits == 0 || digits > 19) return false;
  const std::uint64_t mantissa = integer.value * kIntegerPowersOfTen[fraction.count] + fraction.value;
  if (!quickValue(mantissa, -static_cast<long long>(fraction.count), negative, value)) return false;
  rest.remove_prefix(at + 1);
  return true;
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
// A field the quick reading does not take: kept out of line, so that the
// quick one needs few registers to save.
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
  if constexpr (std::endian::native == std::endian::little) {  // the words are read so
    if (readable >= kQuickReach && decimalSeparator.size() == 1 &&
        (decimalSeparator[0] == '.' || decimalSeparator[0] == ',') &&
        readQuickField(rest, decimalSeparator[0], value))
      return NumberError::none;
  }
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

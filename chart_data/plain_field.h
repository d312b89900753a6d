#pragma once
// The data file's usual field read fast: [-]digits[separator digits] and the
// space after it, as "save" writes it. Kept in a header so that the loader's
// line reading inlines it; number_text_read.cpp reads every other text.
#include <array>
#include <bit>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace chartfile {

namespace plain_field {

// The data file's rule: a field is read in the 80-bit extended type and then
// held as a double, so it is rounded twice. Where long double is no wider than
// a double, it is rounded once.
inline constexpr bool kExtended = LDBL_MANT_DIG == 64;

// Exact powers of ten: a double holds 10^0 to 10^22 without rounding.
inline constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The extended type holds 10^0 to 10^27 without rounding (5^27 < 2^64).
inline constexpr long double kExtendedPowersOfTen[] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
    1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// Integer powers of ten, 10^0 to 10^16.
template <std::size_t count>
constexpr std::array<std::uint64_t, count> powersOf(std::uint64_t base) {
  std::array<std::uint64_t, count> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < count; ++i) powers[i] = powers[i - 1] * base;
  return powers;
}
inline constexpr auto kIntegerPowersOfTen = powersOf<17>(10);

// -value where `negative`, by its sign bit rather than a branch: in a file in
// no order the signs of a column are a coin toss from line to line.
inline double withSign(double value, bool negative) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(value) ^ (static_cast<std::uint64_t>(negative) << 63));
}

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
      value = withSign(static_cast<double>(mantissa), negative);
      return true;
    }
    const long double m = static_cast<long double>(mantissa);
    const long double wide =
        exponent10 < 0 ? m / kExtendedPowersOfTen[-exponent10] : m * kExtendedPowersOfTen[exponent10];
    value = withSign(static_cast<double>(wide), negative);
    return true;
  } else {
    // A mantissa up to 2^53 and a power of ten up to 10^22 are exact in double,
    // so one multiplication or division gives the correctly rounded value.
    if (mantissa > (std::uint64_t{1} << 53) || exponent10 < -22 || exponent10 > 22) return false;
    const double m = static_cast<double>(mantissa);
    value = withSign(exponent10 < 0 ? m / kPowersOfTen[-exponent10] : m * kPowersOfTen[exponent10], negative);
    return true;
  }
}

// A run of digits read a word at a time, up to 16 of them (16: more may follow),
// with no branch on how many there are: their count varies from field to field,
// and a mispredicted loop end costs more than reading the number.
struct DigitRun {
  std::uint64_t value;
  unsigned count;
};

inline std::uint64_t loadWord(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// How many of the word's eight characters, first in memory first, are digits before any other.
inline unsigned leadingDigits(std::uint64_t word) {
  // Sets the top bit of the first byte that is no digit, and of none before it.
  const std::uint64_t other = ((word + 0x4646464646464646) | (word - 0x3030303030303030)) & 0x8080808080808080;
  return static_cast<unsigned>(std::countr_zero(other)) / 8;
}

// The value of the first `count` characters of the word, all digits.
inline std::uint64_t valueOfDigits(std::uint64_t word, unsigned count) {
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

// How many bytes from a field's start readPlainField() may load: a
// sign, 16 digits, the separator, 16 digits and the character after them.
inline constexpr std::size_t kReach = 35;

// The field: an optional minus, digits, maybe the separator and digits, then
// the space, at most 19 digits in all; false for any other text.
[[gnu::always_inline]] inline bool readWords(std::string_view& rest, char separator, double& value) {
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

}  // namespace plain_field

// Reads the head of `rest` as readNumberField() does where it is a plain
// field of at most 19 digits with "." or "," as separator and `readable`
// bytes from rest.data() on may be read (a field may be read past its end);
// gives false, and leaves `rest` and `value`, for any other text. Only the
// bytes of `rest` up to the space decide.
[[gnu::always_inline]] inline bool readPlainField(std::string_view& rest, std::size_t readable,
                                                  std::string_view decimalSeparator, double& value) {
  if constexpr (std::endian::native != std::endian::little) return false;  // the words are read so
  return readable >= plain_field::kReach && decimalSeparator.size() == 1 &&
         (decimalSeparator[0] == '.' || decimalSeparator[0] == ',') &&
         plain_field::readWords(rest, decimalSeparator[0], value);
}

}  // namespace chartfile

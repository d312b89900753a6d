#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "chart_data/number_text.h"
#include "temp_dir.h"

namespace chartfile {
namespace {

using test::thrownMessage;

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

struct WriteRow {
  double value;
  const char* point;  // with "." as separator
  const char* comma;  // with ","
};

// Expected texts computed with exact decimal arithmetic (Python's decimal:
// the exact binary value rounded half-even to 18 digits, then cut to 15 with
// the 16th digit rounding half up), not by running this code. The last row is
// a value where that two-step rounding differs from rounding once.
const WriteRow kWriteRows[] = {
    {0.0, "0", "0"},
    {-0.0, "0", "0"},
    {-10.0, "-10", "-10"},
    {100.0 / 3, "33.3333333333333", "33,3333333333333"},
    {1.0 / 3, "0.333333333333333", "0,333333333333333"},
    {81.0 / 5, "16.2", "16,2"},
    {0.0001, "0.0001", "0,0001"},
    {0.00005, "5E-5", "5E-5"},
    {123456789012345.0, "123456789012345", "123456789012345"},
    {1e15, "1E15", "1E15"},
    {999999999999999.9, "1E15", "1E15"},
    {0.001, "0.001", "0,001"},
    {0.0001234, "0.0001234", "0,0001234"},
    {0.00001234, "1.234E-5", "1,234E-5"},
    {1e14, "100000000000000", "100000000000000"},
    {123456789012345.6, "123456789012346", "123456789012346"},
    {1234567890123456.0, "1.23456789012346E15", "1,23456789012346E15"},
    {1e16, "1E16", "1E16"},
    {1e100, "1E100", "1E100"},
    {1e-100, "1E-100", "1E-100"},
    {-2.5e-7, "-2.5E-7", "-2,5E-7"},
    {5e-324, "4.94065645841247E-324", "4,94065645841247E-324"},
    {2.2250738585072014e-308, "2.2250738585072E-308", "2,2250738585072E-308"},
    {1.7976931348623157e308, "1.79769313486232E308", "1,79769313486232E308"},
    {-1.7976931348623157e308, "-1.79769313486232E308", "-1,79769313486232E308"},
    {0.1, "0.1", "0,1"},
    {0.5, "0.5", "0,5"},
    {-1.5, "-1.5", "-1,5"},
    {2.0 / 3, "0.666666666666667", "0,666666666666667"},
    {0.30000000000000004, "0.3", "0,3"},
    {1.0000000000000002, "1", "1"},
    {1e21, "1E21", "1E21"},
    {0.9999999999999999, "1", "1"},
    {9.999999999999999e-5, "0.0001", "0,0001"},
    {-0.00099999999999999999, "-0.001", "-0,001"},
    {kInf, "INF", "INF"},
    {-kInf, "-INF", "-INF"},
    {kNan, "NAN", "NAN"},
    {7.497875084924015, "7.49787508492402", "7,49787508492402"},
};

TEST(NumberText, WritesFifteenDigitsInFixedOrScientificNotation) {
  for (const WriteRow& row : kWriteRows) {
    EXPECT_EQ(numberToText(row.value, "."), row.point) << row.point;
    EXPECT_EQ(numberToText(row.value, ","), row.comma) << row.point;
  }
}

TEST(NumberText, WritesAMultiByteSeparator) {
  EXPECT_EQ(numberToText(100.0 / 3, "\u066B"), "33\u066B3333333333333");
  EXPECT_EQ(numberToText(-2.5e-7, "\u066B"), "-2\u066B5E-7");
}

struct ReadRow {
  const char* text;
  const char* separator;
  double value;            // when `error` is null
  const char* error;       // the whole message, or null
};

std::string invalidMessage(std::string_view text) {
  return std::string("'").append(text).append("' is not a valid floating point value");
}

const char* const kInvalid = "invalid";  // stands for "'<text>' is not a valid floating point value"
const char* const kOverflow = "Floating point overflow";

const ReadRow kReadRows[] = {
    {"-10", ".", -10, nullptr},
    {"1e3", ".", 1000, nullptr},
    {"1E3", ".", 1000, nullptr},
    {" 7 ", ".", 7, nullptr},
    {"   +7.25e-1  ", ".", 0.725, nullptr},
    {".", ".", 0, nullptr},
    {"-.", ".", -0.0, nullptr},
    {"5.", ".", 5, nullptr},
    {".5", ".", 0.5, nullptr},
    {"1E", ".", 1, nullptr},
    {"1e+", ".", 1, nullptr},
    {"1e-", ".", 1, nullptr},
    {"2E+2", ".", 200, nullptr},
    {"33.3333333333333", ".", 33.3333333333333, nullptr},
    {"33,3333333333333", ",", 33.3333333333333, nullptr},
    {"-1,5E2", ",", -150, nullptr},
    {",5", ",", 0.5, nullptr},
    {"2\u066B5", "\u066B", 2.5, nullptr},
    {"1E0000000000000000000005", ".", 1e5, nullptr},
    {"1E499", ".", 0, kOverflow},
    {"1E4931", ".", 0, kOverflow},
    {"0.000001E4935", ".", 0, kOverflow},
    {"1E4999", ".", 0, kInvalid},  // read whole (499 was below 500), but beyond the extended range
    {"1.7976931348623157e308", ".", DBL_MAX, nullptr},
    {"1.7976931348623159e308", ".", 0, kOverflow},
    {"-1E400", ".", 0, kOverflow},
    {"1.18973149535723176502E4932", ".", 0, kOverflow},  // the largest extended value
    {"1.2E4932", ".", 0, kInvalid},                      // beyond it
    {"1E-400", ".", 0, nullptr},
    {"-1E-400", ".", -0.0, nullptr},
    {"1E-4999", ".", 0, nullptr},
    {"4.9406564584124654E-324", ".", 4.9406564584124654E-324, nullptr},
    {"2.5E-320", ".", 2.5E-320, nullptr},
    {"0.1", ".", 0.1, nullptr},
    {"123456789012345678901234567890", ".", 1.2345678901234568e29, nullptr},
    {"9999999999999999999", ".", 1e19, nullptr},  // 19 digits, above 2^63
    {"18446744073709551615", ".", 18446744073709551615.0, nullptr},
    {"18446744073709551617", ".", 1.8446744073709552e19, nullptr},  // 20 digits wrap in 64 bits
    {"-99999999999999999999", ".", -1e20, nullptr},
    {"", ".", 0, kInvalid},
    {" ", ".", 0, kInvalid},
    {"+", ".", 0, kInvalid},
    {"-", ".", 0, kInvalid},
    {"E5", ".", 0, kInvalid},
    {"1E5000", ".", 0, kInvalid},  // the exponent stops at 500; a digit is left
    {"1E-5000", ".", 0, kInvalid},
    {"1,5", ".", 0, kInvalid},
    {"33,3333333333333", ".", 0, kInvalid},
    {"1.5", ",", 0, kInvalid},
    {"1.2.3", ".", 0, kInvalid},
    {"1e5.5", ".", 0, kInvalid},
    {"1 2", ".", 0, kInvalid},
    {"\t1", ".", 0, kInvalid},
    {"1\t", ".", 0, kInvalid},
    {"--1", ".", 0, kInvalid},
    {"+-1", ".", 0, kInvalid},
    {"1e++1", ".", 0, kInvalid},
    {"inf", ".", 0, kInvalid},
    {"INF", ".", 0, kInvalid},
    {"nan", ".", 0, kInvalid},
    {"0x10", ".", 0, kInvalid},
    {"1_000", ".", 0, kInvalid},
    {"1 000", ".", 0, kInvalid},
    {"1'000", ".", 0, kInvalid},
    {"\xD9\xAB", ".", 0, kInvalid},
    {"1d5", ".", 0, kInvalid},
};

TEST(NumberText, ReadsExactlyItsGrammar) {
  for (const ReadRow& row : kReadRows) {
    SCOPED_TRACE(std::string("text '") + row.text + "' with '" + row.separator + "'");
    if (row.error == nullptr) {
      const double value = textToNumber(row.text, row.separator);
      EXPECT_EQ(value, row.value);
      EXPECT_EQ(std::signbit(value), std::signbit(row.value));
    } else {
      const std::string expected =
          row.error == kInvalid ? invalidMessage(row.text) : std::string(row.error);
      EXPECT_EQ(thrownMessage([&] { textToNumber(row.text, row.separator); }), expected);
    }
  }
}

struct ExtendedRow {
  const char* text;
  double value;  // ignored when `overflows`
  bool overflows;
};

// Expected values from exact rational arithmetic (Python's fractions): the
// text's value rounded half-even to a 64-bit mantissa, then to a 53-bit one,
// with the subnormal steps of each format; not from running this code.
// Every row but the last few differs from rounding the text once to double.
const ExtendedRow kExtendedRows[] = {
    {"307116457415008e-12", 307.11645741500797, false},
    {"79.6058795355030", 79.60587953550299, false},
    {"39672.6484117041", 39672.648411704096, false},
    {"599697368.371638", 599697368.3716381, false},
    {"1405.55842964080", 1405.5584296408001, false},
    {"856381599230459E22", 8.563815992304591e+36, false},       // a product
    {"119267033971506E17", 1.1926703397150601e+31, false},
    {"6407773163779060610E-16", 640.7773163779061, false},      // a mantissa beyond 2^53
    {"9319800676496020401E-24", 9.319800676496021e-06, false},
    {"780346522250876E25", 7.803465222508759e+39, false},       // 10^23 to 10^27
    {"549828684082357E-23", 5.4982868408235696e-09, false},
    {"6.76182751161304E-236", 6.7618275116130404e-236, false},  // a power beyond 10^27
    {"6.33208055329925E-105", 6.3320805532992496e-105, false},
    {"954812577669901033108E-22", 0.0954812577669901, false},   // more than 19 digits
    {"241892993994604E-322", 2.4189299399460398e-308, false},   // near the smallest normal double
    {"3.21142669796810253715E-323", 3e-323, false},             // subnormal: a tie after the first rounding
    {"1.72922976044436290461E-323", 2e-323, false},
    {"4.94312678664167167449E-321", 4.94e-321, false},
    {"1.11253692925360143264E-308", 1.1125369292536017e-308, false},
    {"1.7976931348623158079372897140530341507993413271003782693617377898044496829276474e308", 0, true},
    {"1.7976931348623158e308", DBL_MAX, false},  // below the halfway point to the next power of two
    {"2.47032822920623272e-324", 0, false},
    {"4.94065645841246544e-324", 5e-324, false},
};

TEST(NumberText, ReadsInExtendedPrecisionThenRoundsToDouble) {
  if (LDBL_MANT_DIG != 64) GTEST_SKIP() << "long double is not the 80-bit type; values are rounded once";
  for (const ExtendedRow& row : kExtendedRows) {
    for (const bool negative : {false, true}) {
      std::string text = negative ? "-" : "";  // appended: g++ 12 warns falsely on `"-" + s`
      text.append(row.text);
      SCOPED_TRACE(text);
      const double expected = negative ? -row.value : row.value;
      const std::string line = std::string(text).append(" ");
      std::string_view field = line;
      if (row.overflows) {
        EXPECT_EQ(thrownMessage([&] { textToNumber(text, "."); }), kOverflow);
        EXPECT_EQ(thrownMessage([&] { takeNumberField(field, "."); }), kOverflow);
      } else {
        EXPECT_EQ(textToNumber(text, "."), expected);
        EXPECT_EQ(takeNumberField(field, "."), expected);
      }
    }
  }
}

TEST(NumberText, ReadsShortTextsAsTheExtendedReadingOfTheCLibrary) {
  // Texts the reader takes without the C library (up to 19 digits, 10^-27 to
  // 10^27) against from_chars of long double rounded to double.
  if (LDBL_MANT_DIG != 64) GTEST_SKIP() << "long double is not the 80-bit type; values are rounded once";
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 19);
    std::string mantissa;
    for (int d = 0; d < digits; ++d) mantissa += static_cast<char>('0' + random() % 10);
    const std::size_t point = random() % (mantissa.size() + 1);
    const int exponent = static_cast<int>(random() % 55) - 27 + static_cast<int>(mantissa.size() - point);
    const std::string text = mantissa.substr(0, point) + "." + mantissa.substr(point) + "e" + std::to_string(exponent);
    long double wide = 0;
    ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), wide).ec, std::errc{}) << text;
    ASSERT_EQ(textToNumber(text, "."), static_cast<double>(wide)) << text;
  }
}

// A field with more text after its space, as in a line of the data file:
// what follows may be read to take the field a word at a time, and must never
// change what it reads as.
void expectFieldReadsAsItsTextAlone(const std::string& text, const char* separator) {
  SCOPED_TRACE("field '" + text + "' with '" + separator + "'");
  for (const char* after : {"", "1 2 3", "123456789012345678901234567890123456789 ", "9.9.9.9 --- e5 ,,,,,,"}) {
    const std::string line = text + " " + after;
    std::string_view rest = line;
    double value = 0;
    std::string_view faultText;
    const NumberError error = readNumberField(rest, line.size(), separator, value, faultText);
    try {
      const double expected = textToNumber(text, separator);
      ASSERT_EQ(error, NumberError::none);
      EXPECT_EQ(value, expected);
      EXPECT_EQ(std::signbit(value), std::signbit(expected));
      EXPECT_EQ(rest, after);
    } catch (const InvalidNumberText&) {
      EXPECT_EQ(error, NumberError::notANumber);
      EXPECT_EQ(faultText, text);
    } catch (const FloatingPointOverflow&) {
      EXPECT_EQ(error, NumberError::overflow);
    }
  }
}

TEST(NumberText, ReadsAFieldAsItsTextAloneWhateverFollows) {
  for (const ReadRow& row : kReadRows)
    if (std::strchr(row.text, ' ') == nullptr && *row.text != '\0') expectFieldReadsAsItsTextAlone(row.text, row.separator);
  for (const ExtendedRow& row : kExtendedRows) expectFieldReadsAsItsTextAlone(row.text, ".");
  for (const char* text : {"-0", "-0.0", "0000000000000001.5", "123456789012345.6789", "1234567890123456789",
                           "12345678901234567890", "-9.999999999999999999", "0.0000000000000000001",
                           "1234567.123456789012", "12345678", "1.2345678", "12345678.87654321"})
    for (const char* separator : {".", ","}) {
      std::string field = text;
      std::replace(field.begin(), field.end(), '.', *separator);
      expectFieldReadsAsItsTextAlone(field, separator);
    }
  // Only `rest` is the field's: a space beyond it, though readable, ends nothing.
  const std::string line = std::string("12.5") + std::string(40, ' ');
  std::string_view rest = std::string_view(line).substr(0, 4);
  double value = 0;
  std::string_view faultText = "unset";
  EXPECT_EQ(readNumberField(rest, line.size(), ".", value, faultText), NumberError::notANumber);
  EXPECT_EQ(faultText, "");
  // Texts like those "save" writes, of every length of integer and fraction.
  std::mt19937_64 random(11);
  for (int i = 0; i < 20000; ++i) {
    std::string text = random() % 2 ? "-" : "";
    for (int d = static_cast<int>(random() % 17); d > 0; --d) text += static_cast<char>('0' + random() % 10);
    if (random() % 4 != 0) text += '.';
    for (int d = static_cast<int>(random() % 17); d > 0; --d) text += static_cast<char>('0' + random() % 10);
    expectFieldReadsAsItsTextAlone(text, ".");
  }
}

TEST(NumberText, ReadsLongTexts) {
  // Longer than any stack buffer: 1000 zeros after the separator.
  const std::string tiny = "0," + std::string(1000, '0') + "5E1001";
  EXPECT_EQ(textToNumber(tiny, ","), 5);
  const std::string huge(5000, '9');
  EXPECT_EQ(thrownMessage([&] { textToNumber(huge, "."); }), invalidMessage(huge));
}

TEST(NumberText, ANulIsNoDigit) {
  // Found by fuzzing: a NUL inside the text fails like any other character.
  const std::string_view text("1\0" "2", 3);
  EXPECT_THROW(textToNumber(text, "."), InvalidNumberText);
  EXPECT_THROW(textToNumber(std::string_view(" +\0", 3), "."), InvalidNumberText);
}

TEST(NumberText, DoesNotDependOnTheProcessLocale) {
  // A process whose C locale uses "," must still read and write by the separator given.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  EXPECT_EQ(numberToText(1.5, "."), "1.5");
  EXPECT_EQ(textToNumber("1.5", "."), 1.5);
  EXPECT_EQ(thrownMessage([&] { textToNumber("1e400", "."); }), "Floating point overflow");
  EXPECT_EQ(thrownMessage([&] { textToNumber("2E4932", ","); }), "'2E4932' is not a valid floating point value");
  std::setlocale(LC_ALL, "C");
}

// The value rounded to 15 significant digits, by the C library.
double roundedTo15(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.14e", value);
  return std::strtod(text, nullptr);
}

TEST(NumberText, ReadingWhatWasWrittenGivesTheValueToFifteenDigits) {
  std::mt19937_64 random(2026);
  for (int i = 0; i < 200000; ++i) {
    double value;
    const std::uint64_t bits = random();
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    for (const char* separator : {".", ","}) {
      const std::string text = numberToText(value, separator);
      const double back = textToNumber(text, separator);
      // The two-step rounding may differ from one rounding in the last digit.
      const double expected = roundedTo15(value);
      if (back != expected) {
        ASSERT_LE(std::fabs(back - expected), std::fabs(expected) * 1.01e-14) << text << " from " << value;
      }
    }
  }
}

}  // namespace
}  // namespace chartfile

#pragma once
#include <stdexcept>
#include <string>
#include <string_view>

namespace chartfile {

// The notation of every value in the data file: general notation with 15
// significant digits and the given decimal separator (which may take more than
// one byte in UTF-8 locales). Nothing here depends on the process locale.

// Zero gives "0"; NaN and the infinities give "NAN", "INF", "-INF". Otherwise the
// value's 18 correctly rounded significant digits are cut to 15 (the 16th digit
// rounds, halves away from zero), trailing zeros dropped; fixed notation while
// the decimal exponent e (value = 0.d1d2... * 10^e) is within -3..15, else
// d1[sep rest]E[-]exponent.
std::string numberToText(double value, std::string_view decimalSeparator);
// The same, appended to `out`.
void appendNumberText(std::string& out, double value, std::string_view decimalSeparator);

// Why number text gives no double.
enum class NumberError : unsigned char {
  none,
  notANumber,  // "'<text>' is not a valid floating point value"
  overflow,    // "Floating point overflow"
};

// The message of `error` for the text that made it: the one place these texts are made.
std::string numberErrorMessage(NumberError error, std::string_view text);

// "'<text>' is not a valid floating point value"
class InvalidNumberText : public std::runtime_error {
 public:
  explicit InvalidNumberText(std::string_view text);
};

// "Floating point overflow": valid number text beyond the range of a double.
class FloatingPointOverflow : public std::runtime_error {
 public:
  FloatingPointOverflow();
};

// Accepts exactly: spaces, optional + or -, digits with at most one separator
// (at least a digit or the separator), optional E or e with optional sign and
// digits (exponent digits are read while the exponent is below 500; a digit left
// over is an error), spaces. Read in extended precision and held as a double:
// the value is correctly rounded to the 80-bit long double (64-bit mantissa),
// and that is rounded to double, so it may differ from the double nearest the
// text by one unit in the last place (where long double is not the 80-bit type,
// it is rounded once). Below the smallest double gives 0 or the subnormal.
// Throws InvalidNumberText otherwise, or when the value is beyond the 80-bit
// extended range; FloatingPointOverflow when the double it rounds to is beyond
// DBL_MAX. Allocates only for texts longer than a few hundred characters.
double textToNumber(std::string_view text, std::string_view decimalSeparator);

// A field of the data file: the head of `rest` (the text before its first
// space) read as textToNumber reads it; the head and that space leave `rest`.
// Throws InvalidNumberText naming the head, which is "" when `rest` has no space
// or starts with one; or FloatingPointOverflow.
double takeNumberField(std::string_view& rest, std::string_view decimalSeparator);

// takeNumberField() without throwing, for the reader of many fields: the
// value goes to `value`; on an error, `rest` stays and `text` is what the
// error names. `readable` bytes from rest.data() on may be read (at least
// rest.size()): the text that follows the field's line lets the usual field
// be read a word at a time; it never changes what the field reads as.
NumberError readNumberField(std::string_view& rest, std::size_t readable, std::string_view decimalSeparator,
                            double& value, std::string_view& text);

}  // namespace chartfile

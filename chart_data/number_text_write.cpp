/*
 * Turns a double into decimal text, appended to the caller's string. Zero, NaN and the infinities
 * leave early. Other values become 18 digits of the magnitude, are rounded again to 15 in decimal,
 * and then take fixed or E notation by their exponent, with the sign put in front.
 */
#include <charconv>
#include <cmath>
#include <cstring>

#include "chart_data/number_text.h"

namespace chartfile {

void appendNumberText(std::string& out, double value, std::string_view decimalSeparator) {
  // Negative zero compares equal too, so it loses its sign.
  if (value == 0) {
    out += '0';
    return;
  }
  if (std::isnan(value)) {
    out += "NAN";
    return;
  }
  if (std::isinf(value)) {
    out += value > 0 ? "INF" : "-INF";
    return;
  }

  // 18 correctly rounded digits, "d.ddddddddddddddddde[+-]x...".
  char sci[40];
  const auto written = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific, 17);
  char digits[16];
  digits[0] = sci[0];
  std::memcpy(digits + 1, sci + 2, 14);
  const char sixteenth = sci[16];
  int exponent = 0;
  // from_chars does not accept a plus sign, so the exponent's sign is read separately.
  std::from_chars(sci + 21, written.ptr, exponent);  // after "e" and its sign
  if (sci[20] == '-') exponent = -exponent;

  // The second rounding, to 15 digits: this two-step rounding is the file's format.
  int length = 15;
  if (sixteenth >= '5') {
    int i = 14;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      // All fifteen digits were 9: 9.999999999999999 becomes the single digit 1 with exponent 1,
      // written as 10.
      digits[0] = '1';
      length = 1;
      ++exponent;
    }
  }
  while (length > 1 && digits[length - 1] == '0') --length;

  const int e = exponent + 1;  // value = 0.d1d2... * 10^e
  if (value < 0) out += '-';
  if (e >= -3 && e <= 15) {
    if (e <= 0) {
      out += '0';
      out += decimalSeparator;
      // For 0.00012, exponent is -4 and e is -3, so three zeros precede 12.
      out.append(static_cast<std::size_t>(-e), '0');
      out.append(digits, static_cast<std::size_t>(length));
    } else if (length <= e) {
      out.append(digits, static_cast<std::size_t>(length));
      out.append(static_cast<std::size_t>(e - length), '0');
    } else {
      out.append(digits, static_cast<std::size_t>(e));
      out += decimalSeparator;
      out.append(digits + e, static_cast<std::size_t>(length - e));
    }
    return;
  }
  // The exponent written here is one less than e: 1e15 has e = 16 and gives 1E15.
  out += digits[0];
  if (length > 1) {
    out += decimalSeparator;
    out.append(digits + 1, static_cast<std::size_t>(length - 1));
  }
  out += 'E';
  if (exponent < 0) out += '-';
  char exponentText[8];
  const auto end = std::to_chars(exponentText, exponentText + sizeof exponentText, std::abs(exponent)).ptr;
  out.append(exponentText, end);
}

std::string numberToText(double value, std::string_view decimalSeparator) {
  std::string text;
  appendNumberText(text, value, decimalSeparator);
  return text;
}

}  // namespace chartfile

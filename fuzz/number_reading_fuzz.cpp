// Any text either reads as a value or fails with one of the reader's two
// messages; its value is the C library's extended reading rounded to double,
// as a field of a line too; a value written and read again keeps its text.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "chart_data/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view separator = data[0] % 2 ? "," : ".";
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  double value;
  try {
    value = chartfile::textToNumber(text, separator);
  } catch (const chartfile::InvalidNumberText& e) {
    // what() ends at a NUL, as the message does then.
    const std::string expected = "'" + std::string(text) + "' is not a valid floating point value";
    if (std::strcmp(e.what(), expected.c_str()) != 0) std::abort();
    return 0;
  } catch (const chartfile::FloatingPointOverflow& e) {
    if (std::string_view(e.what()) != "Floating point overflow") std::abort();
    return 0;
  }
  // The reading is the C library's extended one rounded to double, as a field
  // of a line too, whatever follows it there.
  std::string plain;
  for (const char c : text)
    if (c != ' ') plain += c == separator[0] ? '.' : c;
  if (LDBL_MANT_DIG == 64 && value != static_cast<double>(std::strtold(plain.c_str(), nullptr))) std::abort();
  std::string field = plain;
  std::replace(field.begin(), field.end(), '.', separator[0]);
  const std::string tail = "1234567890123456 7.5 9,9 ";
  const std::string line = field + " " + tail;
  std::string_view rest = line;
  double fieldValue = 0;
  std::string_view faultText;
  if (chartfile::readNumberField(rest, line.size(), separator, fieldValue, faultText) != chartfile::NumberError::none ||
      std::bit_cast<std::uint64_t>(fieldValue) != std::bit_cast<std::uint64_t>(value) || rest != tail)
    std::abort();
  const std::string written = chartfile::numberToText(value, separator);
  const double back = chartfile::textToNumber(written, separator);
  if (chartfile::numberToText(back, separator) != written) std::abort();
  return 0;
}

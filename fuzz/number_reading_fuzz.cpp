// Any text either reads as a value or fails with one of the reader's two
// messages; a value that is written and read again keeps its 15-digit text.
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
  const std::string written = chartfile::numberToText(value, separator);
  const double back = chartfile::textToNumber(written, separator);
  if (chartfile::numberToText(back, separator) != written) std::abort();
  return 0;
}

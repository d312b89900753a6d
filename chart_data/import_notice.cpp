/*
 * Words the message about fields that did not read as numbers, shortening the quoted field without
 * splitting a UTF-8 character.
 */
#include "chart_data/import_notice.h"

namespace chartfile {

namespace {
constexpr std::size_t kShownBytes = 40;
}

std::string notNumbersNotice(std::size_t count, const NotANumber& first) {
  if (count == 0) return {};
  std::string text = first.text;
  if (text.size() > kShownBytes) {
    // text[cut] is the first byte dropped: a three-byte character at 39 to 41 moves the cut from
    // 40 to 39.
    std::size_t cut = kShownBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    text.resize(cut);
    text += "…";
  }
  const std::string where =
      "line " + std::to_string(first.line) + ", field " + std::to_string(first.field) + ", '" + text + "'";
  if (count == 1) return "1 field is not a number: " + where;
  return std::to_string(count) + " fields are not numbers; the first: " + where;
}

}  // namespace chartfile

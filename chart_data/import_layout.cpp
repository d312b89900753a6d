#include "chart_data/import_layout.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <utility>

#include "chart_data/import_chunk.h"
#include "chart_data/import_fields.h"
#include "chart_data/import_time.h"

namespace chartfile {

namespace {

using import_fields::forEachField;

// Lines read to find the layout; enough to see a separator used alike.
constexpr std::size_t kSampleLines = 50;

struct SampleLine {
  std::string_view text;
  std::size_t number;  // in the file, from 1
  std::size_t end;     // byte offset after its line end
};

bool readsAsValue(std::string_view field, bool first, bool decimalComma) {
  return readImportNumber(field, decimalComma) || (first && readIsoDateTime(field));
}

std::size_t count(std::string_view line, char c) {
  std::size_t n = 0;
  for (const char k : line) n += k == c ? 1 : 0;
  return n;
}

// The number of fields most of `lines` have (the first such count on a tie),
// and how many lines have it.
template <typename FieldsOf>
std::pair<std::size_t, std::size_t> usualFieldCount(std::span<const SampleLine> lines, FieldsOf fieldsOf) {
  std::vector<std::pair<std::size_t, std::size_t>> tally;  // fields, lines; in the order first seen
  for (const SampleLine& line : lines) {
    const std::size_t n = fieldsOf(line.text);
    const auto known = std::find_if(tally.begin(), tally.end(), [n](const auto& t) { return t.first == n; });
    if (known == tally.end())
      tally.emplace_back(n, 1);
    else
      ++known->second;
  }
  std::pair<std::size_t, std::size_t> usual{0, 0};
  for (const auto& t : tally)
    if (t.second > usual.second) usual = t;
  return usual;
}

// How many more fields of the lines read as values than not, split by
// `separator`; none when a separator character does not split most lines
// alike into two fields or more. Most, not all: a logger's half-written last
// line or a ragged one must not make a CSV one column.
std::optional<long> valuesSplitBy(ImportSeparator separator, std::span<const SampleLine> lines) {
  const bool decimalComma = separator != ImportSeparator::comma;
  long values = 0;
  const auto [fields, alike] = usualFieldCount(lines, [&](std::string_view text) {
    std::size_t n = 0;
    forEachField(text, separator, true, [&](std::string_view field) {
      if (!field.empty()) values += readsAsValue(field, n == 0, decimalComma) ? 1 : -1;  // a gap tells nothing
      ++n;
      return true;
    });
    return n;
  });
  if (separator != ImportSeparator::whitespace && (fields < 2 || 2 * alike < lines.size())) return std::nullopt;
  return values;
}

std::vector<std::string_view> fieldsOf(std::string_view line, ImportSeparator separator, bool joinDateTime) {
  std::vector<std::string_view> fields;
  forEachField(line, separator, joinDateTime, [&](std::string_view field) {
    fields.push_back(field);
    return true;
  });
  return fields;
}

bool allValues(const std::vector<std::string_view>& fields, bool decimalComma) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!readsAsValue(fields[i], i == 0, decimalComma)) return false;
  return true;
}

// Bytes from `at` that make one UTF-8 character, or 0 for none.
std::size_t characterAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  const std::size_t size = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (size == 0 || at + size > text.size()) return 0;
  for (std::size_t i = at + 1; i < at + size; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  const unsigned char second = byte(at + 1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second > 0x8F))
    return 0;  // overlong, a surrogate, or past U+10FFFF
  return size;
}

bool isUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = characterAt(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Windows-1252, as spreadsheets on Windows save their CSV: the characters of
// bytes 0x80 to 0x9F (0 where the code page has none); from 0xA0 on the byte
// is its own code point.
constexpr std::array<char16_t, 32> kWindows1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A column's name as the legend shows it, "" in a quoted name being one quote:
// UTF-8 as it is, and a header that is not UTF-8 read as Windows-1252, so
// that "(\xB0C)" is "(°C)" and --columns finds it by that name.
std::string nameOf(std::string_view field, bool utf8) {
  std::string name;
  name.reserve(field.size());
  for (std::size_t i = 0; i < field.size();) {
    const std::size_t n = field.substr(i, 2) == "\"\"" ? 2 : utf8 ? std::max<std::size_t>(1, characterAt(field, i)) : 1;
    const auto byte = static_cast<unsigned char>(field[i]);
    if (utf8 || byte < 0x80)
      name.append(field.substr(i, n == 2 && field[i] == '"' ? 1 : n));
    else if (const char16_t c = byte < 0xA0 ? kWindows1252[byte - 0x80] : byte)
      appendUtf8(name, c);
    else
      name += "\xEF\xBF\xBD";
    i += n;
  }
  return name;
}

// UTF-16 without a byte order mark: most of the first characters, ASCII
// numbers and separators, have a NUL as their high byte and none as their low
// one. A binary file that merely starts with a NUL is not taken for it.
bool looksLikeUtf16(std::string_view text) {
  const std::size_t pairs = std::min<std::size_t>(text.size() / 2, 64);
  const auto asciiIn = [&](std::size_t high) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < pairs; ++i) n += text[2 * i + high] == '\0' && text[2 * i + 1 - high] != '\0';
    return n;
  };
  return pairs > 0 && 4 * std::max(asciiIn(0), asciiIn(1)) >= 3 * pairs;
}

}  // namespace

ImportLayout sniffLayout(std::string_view text) {
  ImportLayout layout;
  const auto starts = [&](std::string_view bytes) { return text.substr(0, bytes.size()) == bytes; };
  if (starts("\xFF\xFE") || starts("\xFE\xFF") || looksLikeUtf16(text))
    throw ImportError("The file is UTF-16 text; save it as UTF-8 to open it.");
  text = text.substr(0, text.find('\0'));  // a NUL ends the text, as it ends the file's lines
  if (starts("\xEF\xBB\xBF")) {
    layout.skippedBom = true;
    layout.dataOffset = 3;
  }
  std::vector<SampleLine> lines;
  import_fields::forEachLine(text.substr(layout.dataOffset), 1, [&](std::string_view line, std::size_t number,
                                                                   std::size_t end) {
    if (import_fields::isDataLine(line)) lines.push_back({line, number, layout.dataOffset + end});
    return lines.size() < kSampleLines;
  });
  if (lines.empty()) return layout;

  constexpr std::array kOrder = {ImportSeparator::tab, ImportSeparator::semicolon, ImportSeparator::comma,
                                 ImportSeparator::whitespace};
  const auto character = [](ImportSeparator separator) {
    return separator == ImportSeparator::tab ? '\t' : separator == ImportSeparator::semicolon ? ';' : ',';
  };
  // A separator that splits most lines alike wins even when few fields read as
  // numbers, or none (a header alone): whitespace wins only on more values,
  // else it would make one column of "1;x" and the like.
  std::optional<long> best;
  std::size_t titleLines = 0;  // of the best
  for (const ImportSeparator separator : kOrder) {
    const bool whitespace = separator == ImportSeparator::whitespace;
    const bool decimalComma = separator != ImportSeparator::comma;
    // Lines without the separator before a header that has it are a title
    // ("Run 5 of experiment"), passed over. Before data they are not: there
    // "value" over "1,5" is one column of decimal commas.
    std::size_t titles = 0;
    if (!whitespace) {
      while (titles < lines.size() && count(lines[titles].text, character(separator)) == 0) ++titles;
      if (titles == lines.size() ||
          (titles > 0 && allValues(fieldsOf(lines[titles].text, separator, true), decimalComma)))
        continue;
    }
    const std::span<const SampleLine> sample = std::span(lines).subspan(titles);
    // The first line may name the columns: the rest decide, unless it is alone.
    std::optional<long> values = valuesSplitBy(separator, sample.size() > 1 ? sample.subspan(1) : sample);
    // A first line of values counts too: then it names nothing.
    if (values && sample.size() > 1)
      if (const std::optional<long> head = valuesSplitBy(separator, sample.first(1));
          head && *head > 0 && allValues(fieldsOf(sample.front().text, separator, true), decimalComma))
        *values += *head;
    if (values && (!best || *values > *best) && (!whitespace || !best || *values > 0)) {
      best = values;
      layout.separator = separator;
      titleLines = titles;
    }
  }
  // A header alone (a logger's file just begun) has no values to tell: the
  // first separator it holds splits it.
  if (best == 0 && lines.size() == 1)
    for (const ImportSeparator separator : kOrder)
      if (separator != ImportSeparator::whitespace && count(lines.front().text, character(separator)) > 0) {
        layout.separator = separator;
        break;
      }
  if (titleLines > 0) {
    layout.dataOffset = lines[titleLines - 1].end;
    layout.dataFirstLine = lines[titleLines - 1].number + 1;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(titleLines));
  }
  const std::span<const SampleLine> body = lines.size() > 1 ? std::span(lines).subspan(1) : std::span(lines);
  if (layout.separator != ImportSeparator::comma)
    for (const SampleLine& line : body)
      if (line.text.find(',') != std::string_view::npos) layout.decimalComma = true;

  const std::vector<std::string_view> first = fieldsOf(lines.front().text, layout.separator, true);
  layout.hasHeader = !allValues(first, layout.decimalComma);
  const std::span<const SampleLine> data =
      layout.hasHeader ? std::span(lines).subspan(1) : std::span<const SampleLine>(lines);
  // As many columns as most data lines have, or the header names if more: a
  // short first line leaves gaps, it does not drop the columns after it.
  const std::size_t dataColumns =
      usualFieldCount(data, [&](std::string_view line) { return fieldsOf(line, layout.separator, true).size(); })
          .first;
  layout.columnCount = std::max(layout.hasHeader ? first.size() : 0, dataColumns);
  // X is a date-time when more of the data lines start with one than with a
  // number: a first row of "n/a" or a gap does not decide it.
  std::size_t numbers = 0, dates = 0;
  for (const SampleLine& line : data) {
    const std::vector<std::string_view> fields = fieldsOf(line.text, layout.separator, true);
    if (fields.empty()) continue;
    if (readImportNumber(fields.front(), layout.decimalComma))
      ++numbers;
    else if (readIsoDateTime(fields.front()))
      ++dates;
  }
  if (layout.columnCount == 1)
    layout.x = ImportXKind::lineNumber;
  else if (dates > numbers)
    layout.x = ImportXKind::dateTime;
  const bool utf8 = isUtf8(lines.front().text);
  for (std::size_t c = 0; c < layout.columnCount; ++c)
    layout.names.push_back(layout.hasHeader && c < first.size() && !first[c].empty() ? nameOf(first[c], utf8)
                                                                 : "Column " + std::to_string(c + 1));
  if (layout.hasHeader) {
    layout.dataOffset = lines.front().end;
    layout.dataFirstLine = lines.front().number + 1;
  }
  return layout;
}

}  // namespace chartfile

#include "chart_data/import_layout.h"

#include <algorithm>
#include <array>
#include <optional>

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

// How many more fields of the lines read as values than not, split by
// `separator`; none when a separator character does not split every line alike.
std::optional<long> valuesSplitBy(ImportSeparator separator, const std::vector<SampleLine>& lines) {
  const bool decimalComma = separator != ImportSeparator::comma;
  long values = 0;
  std::optional<std::size_t> fields;
  for (const SampleLine& line : lines) {
    std::size_t n = 0;
    forEachField(line.text, separator, true, [&](std::string_view field) {
      if (!field.empty()) values += readsAsValue(field, n == 0, decimalComma) ? 1 : -1;  // a gap tells nothing
      ++n;
      return true;
    });
    if (separator != ImportSeparator::whitespace) {
      if (n < 2 || (fields && *fields != n)) return std::nullopt;
      fields = n;
    }
  }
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

}  // namespace

ImportLayout sniffLayout(std::string_view text) {
  ImportLayout layout;
  const auto starts = [&](std::string_view bytes) { return text.substr(0, bytes.size()) == bytes; };
  if (starts("\xFF\xFE") || starts("\xFE\xFF") ||
      (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0')))
    throw ImportError("The file is UTF-16 text; save it as UTF-8 to open it.");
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

  // The first line may name the columns: the rest decide, unless it is alone.
  const std::vector<SampleLine> body(lines.size() > 1 ? lines.begin() + 1 : lines.begin(), lines.end());
  constexpr std::array kOrder = {ImportSeparator::tab, ImportSeparator::semicolon, ImportSeparator::comma,
                                 ImportSeparator::whitespace};
  long best = 0;
  for (const ImportSeparator separator : kOrder) {
    if (separator != ImportSeparator::whitespace) {
      const char c = separator == ImportSeparator::tab ? '\t' : separator == ImportSeparator::semicolon ? ';' : ',';
      if (count(lines.front().text, c) == 0) continue;
    }
    std::optional<long> values = valuesSplitBy(separator, body);
    // A first line of values counts too: then it names nothing.
    if (values && lines.size() > 1)
      if (const std::optional<long> head = valuesSplitBy(separator, {lines.front()}); head && *head > 0 &&
          allValues(fieldsOf(lines.front().text, separator, true), separator != ImportSeparator::comma))
        *values += *head;
    if (values && *values > best) {
      best = *values;
      layout.separator = separator;
    }
  }
  // A header alone (a logger's file just begun) has no values to tell: the
  // first separator it holds splits it.
  if (best == 0 && lines.size() == 1)
    for (const ImportSeparator separator : kOrder)
      if (separator != ImportSeparator::whitespace &&
          count(lines.front().text, separator == ImportSeparator::tab         ? '\t'
                                    : separator == ImportSeparator::semicolon ? ';'
                                                                              : ',') > 0) {
        layout.separator = separator;
        break;
      }
  if (layout.separator != ImportSeparator::comma)
    for (const SampleLine& line : body)
      if (line.text.find(',') != std::string_view::npos) layout.decimalComma = true;

  const std::vector<std::string_view> first = fieldsOf(lines.front().text, layout.separator, true);
  layout.hasHeader = !allValues(first, layout.decimalComma);
  const SampleLine& data = layout.hasHeader && lines.size() > 1 ? lines[1] : lines.front();
  std::vector<std::string_view> dataFields = fieldsOf(data.text, layout.separator, true);
  if (layout.hasHeader && lines.size() == 1) dataFields.clear();
  // A header shorter than the data names only the columns it reaches.
  layout.columnCount = std::max(layout.hasHeader ? first.size() : 0, dataFields.size());
  if (layout.columnCount == 1)
    layout.x = ImportXKind::lineNumber;
  else if (!dataFields.empty() && !readImportNumber(dataFields.front(), layout.decimalComma) &&
           readIsoDateTime(dataFields.front()))
    layout.x = ImportXKind::dateTime;
  for (std::size_t c = 0; c < layout.columnCount; ++c)
    layout.names.push_back(layout.hasHeader && c < first.size() && !first[c].empty() ? std::string(first[c])
                                                                 : "Column " + std::to_string(c + 1));
  if (layout.hasHeader) {
    layout.dataOffset = lines.front().end;
    layout.dataFirstLine = lines.front().number + 1;
  }
  return layout;
}

}  // namespace chartfile

#pragma once
// The fields of a line of a user's file; shared by the layout's sniffing and
// the chunk parser, so both split alike.
#include <cstddef>
#include <string_view>

#include "chart_data/import_layout.h"

namespace chartfile::import_fields {

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

inline std::string_view trimmed(std::string_view text, bool tabs) {
  while (!text.empty() && (text.front() == ' ' || (tabs && text.front() == '\t'))) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || (tabs && text.back() == '\t'))) text.remove_suffix(1);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

// A comment or blank line gives no row.
inline bool isDataLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  return i < line.size() && line[i] != '#' && line[i] != '%';
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "2026-12-24" alone, and "09:30..." after it: with whitespace between fields,
// one date-time field in two pieces.
inline bool isBareDate(std::string_view t) {
  return t.size() == 10 && t[4] == '-' && t[7] == '-' && isDigit(t[0]) && isDigit(t[9]);
}
inline bool startsLikeTime(std::string_view t) { return t.size() >= 5 && isDigit(t[0]) && isDigit(t[1]) && t[2] == ':'; }

// Calls field(text) for each field of `line` (its line end cut off), until it
// returns false. With `joinDateTime`, a first field split into date and time
// by whitespace is given whole.
template <typename Field>
void forEachField(std::string_view line, ImportSeparator separator, bool joinDateTime, Field field) {
  if (separator == ImportSeparator::whitespace) {
    std::size_t i = 0, index = 0;
    const std::size_t n = line.size();
    while (true) {
      while (i < n && isBlank(line[i])) ++i;
      if (i == n) return;
      std::size_t end = i;
      while (end < n && !isBlank(line[end])) ++end;
      if (index == 0 && joinDateTime && end < n && isBareDate(line.substr(i, end - i)) && line[end] == ' ') {
        const std::size_t next = end + 1;
        std::size_t nextEnd = next;
        while (nextEnd < n && !isBlank(line[nextEnd])) ++nextEnd;
        if (startsLikeTime(line.substr(next, nextEnd - next))) end = nextEnd;
      }
      if (!field(line.substr(i, end - i))) return;
      ++index;
      i = end;
    }
  }
  const char sep = separator == ImportSeparator::comma ? ',' : separator == ImportSeparator::semicolon ? ';' : '\t';
  const bool trimTabs = separator != ImportSeparator::tab;
  std::size_t start = 0;
  while (true) {
    std::size_t from = start;
    while (from < line.size() && (line[from] == ' ' || (trimTabs && line[from] == '\t'))) ++from;
    if (from < line.size() && line[from] == '"') {
      // A quoted field may hold the separator ("Smith, J"); "" is a quote in it.
      std::size_t close = from + 1;
      while ((close = line.find('"', close)) != std::string_view::npos && close + 1 < line.size() &&
             line[close + 1] == '"')
        close += 2;
      from = close == std::string_view::npos ? line.size() : close + 1;
    }
    const std::size_t end = line.find(sep, from);
    const std::string_view text = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!field(trimmed(text, trimTabs))) return;
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

// The end of the line that starts at `start`: its last byte before the line
// end, and the start of the next line. LF, CR LF and a lone CR end a line, as
// in files from old Macs.
inline void lineAt(std::string_view text, std::size_t start, std::size_t& end, std::size_t& next) {
  end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  next = end < text.size() ? end + 1 : end;
  // One more pass over the line only: most have no CR, or one before the LF.
  const std::size_t cr = text.substr(start, end - start).find('\r');
  if (cr == std::string_view::npos) return;
  if (start + cr + 1 < end) next = start + cr + 1;  // a lone CR; else CR LF, or a CR closing the text
  end = start + cr;
}

// How many lines `text` ends, as forEachLine counts them: the next chunk's first line is this many on.
inline std::size_t lineEnds(std::string_view text) {
  std::size_t n = 0, start = 0, end, next;
  while (start < text.size()) {
    lineAt(text, start, end, next);
    n += next > end ? 1 : 0;
    start = next;
  }
  return n;
}

// Calls line(text, number, next) for each line of `text`, its line end cut off.
template <typename Line>
void forEachLine(std::string_view text, std::size_t firstLine, Line line) {
  std::size_t start = 0, number = firstLine;
  while (start < text.size()) {
    std::size_t end, next;
    lineAt(text, start, end, next);
    if (!line(text.substr(start, end - start), number, next)) return;
    ++number;
    start = next;
  }
}

}  // namespace chartfile::import_fields

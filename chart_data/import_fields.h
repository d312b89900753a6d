#pragma once
// The fields of a line of a user's file; shared by the layout's sniffing and
// the chunk parser, so both split alike.
#include <cstddef>
#include <cstring>
#include <string_view>

#include "chart_data/import_layout.h"
#include "chart_data/line_chunks.h"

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

// The offset after the quote that closes the one at `open`, or the line's end:
// a quoted field may hold the separator ("Smith, J"); "" is a quote in it.
inline std::size_t quoteEnd(std::string_view line, std::size_t open) {
  std::size_t close = open + 1;
  while ((close = line.find('"', close)) != std::string_view::npos && close + 1 < line.size() &&
         line[close + 1] == '"')
    close += 2;
  return close == std::string_view::npos ? line.size() : close + 1;
}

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
      if (line[i] == '"') end = quoteEnd(line, i);  // "time (s)" is one field
      while (end < n && !isBlank(line[end])) ++end;
      if (index == 0 && joinDateTime && end < n && isBareDate(line.substr(i, end - i)) && line[end] == ' ') {
        const std::size_t next = end + 1;
        std::size_t nextEnd = next;
        while (nextEnd < n && !isBlank(line[nextEnd])) ++nextEnd;
        if (startsLikeTime(line.substr(next, nextEnd - next))) end = nextEnd;
      }
      if (!field(trimmed(line.substr(i, end - i), true))) return;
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
    if (from < line.size() && line[from] == '"') from = quoteEnd(line, from);
    const std::size_t end = line.find(sep, from);
    const std::string_view text = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!field(trimmed(text, trimTabs))) return;
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

// Calls line(text, number, end) for each line of `text`, its line end (CR LF,
// LF or CR, as the loader's chunks are cut) cut off; `end` is the offset after it.
template <typename Line>
void forEachLine(std::string_view text, std::size_t firstLine, Line line) {
  std::size_t start = 0, number = firstLine;
  std::size_t lf = 0;  // the next LF at or after start, or the text's end; found again once passed
  bool lfFound = false;
  while (start < text.size()) {
    if (!lfFound || lf < start) {
      lf = text.find('\n', start);
      if (lf == std::string_view::npos) lf = text.size();
      lfFound = true;
    }
    const void* cr = std::memchr(text.data() + start, '\r', lf - start);
    const std::size_t end = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - text.data()) : lf;
    std::size_t next = end == text.size() ? end : end + 1;
    if (cr && next < text.size() && text[next] == '\n') ++next;  // CR LF is one line end
    if (!line(text.substr(start, end - start), number, next)) return;
    ++number;
    start = next;
  }
}

// How many lines `text` ends, as forEachLine counts them: the next chunk's
// first line is this many on. Every line it has, but a last one without its end.
inline std::size_t lineEnds(std::string_view text) {
  if (text.empty()) return 0;
  const bool lastEnded = text.back() == '\n' || text.back() == '\r';
  return static_cast<std::size_t>(countLines(text)) - (lastEnded ? 0 : 1);
}

}  // namespace chartfile::import_fields

/*
 * Converts a date-time to seconds by walking a position through the text: the date, then an
 * optional time, fraction and zone, giving none at the first mismatch or when characters are left
 * over. Whole seconds and the zone's offset are kept as integers, and the fraction stays text
 * until the end, where both become one double.
 */
#include "chart_data/import_time.h"

#include <charconv>
#include <algorithm>
#include <cstdint>

namespace chartfile {

namespace {

// Reads exactly `digits` digits at text[at].
bool fixed(std::string_view text, std::size_t at, std::size_t digits, int& value) {
  // Checked before any character is read, so callers may pass a position at or past the end.
  if (at + digits > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (H. Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969 with
  // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // January and February of year 0000 give y = -1; y - 399 makes the division round down, to era
  // -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

std::optional<double> readIsoDateTime(std::string_view text) {
  int year, month, day;
  // The length test must come before text[4] and text[7] are read.
  if (!fixed(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || !fixed(text, 5, 2, month) || text[7] != '-' ||
      !fixed(text, 8, 2, day))
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  std::int64_t seconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400;
  std::string_view fraction;  // digits of a second's fraction
  std::size_t at = 10;
  if (at < text.size() && (text[at] == 'T' || text[at] == 't' || text[at] == ' ')) {
    int hour, minute, second = 0;
    if (!fixed(text, at + 1, 2, hour) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !fixed(text, at + 4, 2, minute))
      return std::nullopt;
    at += 6;
    if (at < text.size() && text[at] == ':') {
      if (!fixed(text, at + 1, 2, second)) return std::nullopt;
      at += 3;
      if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        std::size_t end = at + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == at + 1) return std::nullopt;
        fraction = text.substr(at + 1, end - at - 1);
        at = end;
      }
    }
    // Hour 24 and a leap second's 60 are refused, not carried over.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    seconds += hour * 3600 + minute * 60 + second;
    if (at < text.size()) {
      if (text[at] == 'Z' || text[at] == 'z') {
        ++at;
      } else if (text[at] == '+' || text[at] == '-') {
        const int sign = text[at] == '+' ? 1 : -1;
        int zoneHours, zoneMinutes = 0;
        if (!fixed(text, at + 1, 2, zoneHours)) return std::nullopt;
        at += 3;
        const bool colon = at < text.size() && text[at] == ':';
        if (colon) ++at;
        if (at < text.size() || colon) {  // "+01:" lacks its minutes
          if (!fixed(text, at, 2, zoneMinutes)) return std::nullopt;
          at += 2;
        }
        if (zoneHours > 23 || zoneMinutes > 59) return std::nullopt;
        // 10:30 at +01:00 gives 09:30; the sign covers the minutes too, so -00:30 adds 1800
        // seconds.
        seconds -= static_cast<std::int64_t>(sign) * (zoneHours * 3600 + zoneMinutes * 60);  // local time minus its offset is UTC
      }
    }
  }
  if (at != text.size()) return std::nullopt;
  if (fraction.empty()) return static_cast<double>(seconds);
  // Seconds and fraction as one decimal, so that it is rounded once; before
  // 1970 the fraction counts up from a negative whole second, rounded twice.
  char digits[64];
  char* end = std::to_chars(digits, digits + 24, seconds < 0 ? 0 : seconds).ptr;
  // Ten digits of seconds and the point leave room for 53 digits of fraction; further ones are
  // dropped.
  const std::size_t n = std::min<std::size_t>(fraction.size(), static_cast<std::size_t>(digits + sizeof digits - end - 1));
  *end = '.';
  fraction.copy(end + 1, n);
  double value = 0;
  std::from_chars(digits, end + 1 + n, value);
  // 1969-12-31T23:59:59.25 has seconds = -1 and value = 0.25, so the result is -0.75.
  return seconds < 0 ? static_cast<double>(seconds) + value : value;
}

}  // namespace chartfile

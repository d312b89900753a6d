/*
 * Works out tick positions and texts for a time axis counted in seconds since 1970. A caller gets
 * a step from timeTickStep, hands it to timeTicks for the positions, then passes both to
 * timeTickLabels; timeText formats a single time on its own. Dates are reached by splitting
 * seconds into a day number and a time of day, then converting the day number to a Civil date and
 * back. Nothing is kept between calls.
 */
#include "app/time_ticks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace chartfile {
namespace {

constexpr double kMinute = 60, kHour = 3600, kDay = 86400;

struct Civil {
  long long year;
  int month, day;  // from 1
};

// Howard Hinnant's days_from_civil and civil_from_days.
long long daysFromCivil(long long y, int m, int d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day comes last.
  y -= m <= 2;
  // Division truncates towards zero, so the -399 makes it round down for negative years and keeps
  // yoe in 0 to 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Civil civilFromDays(long long z) {
  // Moves day 0 to 1 March of year 0, the start of an era; daysFromCivil takes the same amount off
  // again.
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

// Decimals that tell apart seconds `resolution` apart.
int secondDecimals(double resolution) {
  // Written negated so that NaN also gives 0.
  if (!(resolution < 1)) return 0;
  // The small subtraction keeps rounding noise in log10 from adding a digit to an exact power of
  // ten. 0.02 gives 1.699, rounded up to 2 decimals.
  return std::clamp(static_cast<int>(std::ceil(-std::log10(resolution) - 1e-9)), 0, 9);
}

std::string dateText(const Civil& c, bool day, bool month) {
  char buffer[48];
  if (day)
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", c.year, c.month, c.day);
  else if (month)
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d", c.year, c.month);
  else
    std::snprintf(buffer, sizeof buffer, "%04lld", c.year);
  return buffer;
}

// The time of day of `seconds` into it, to `decimals` of a second; minutes
// alone for none and no seconds wanted.
std::string clockText(double seconds, bool withSeconds, int decimals, const std::string& separator) {
  const double scale = std::pow(10.0, decimals);
  // Whole seconds and fraction both come from this one rounded count, so they can't disagree: 5.25
  // with 2 decimals is 525 units, split into 5 and 25.
  const auto units = static_cast<long long>(std::llround(seconds * scale));
  const long long whole = units / static_cast<long long>(scale);
  char buffer[48];
  if (!withSeconds) {
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", whole / 3600, whole / 60 % 60);
    return buffer;
  }
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  std::string text = buffer;
  if (decimals > 0) {
    const std::string digits = std::to_string(units % static_cast<long long>(scale));
    text += separator;
    // Restores leading zeros the number lost: 1.05 with 2 decimals leaves "5", which becomes "05".
    text.append(static_cast<std::size_t>(decimals) - std::min(digits.size(), static_cast<std::size_t>(decimals)), '0');
    text += digits;
  }
  return text;
}

// Days since the epoch and seconds into that day, rounded to `decimals` first
// so that 23:59:59.9999 shown as a whole second is the next day's midnight.
std::pair<long long, double> dayAndTime(double seconds, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double rounded = std::round(seconds * scale) / scale;
  // Floor, not truncation, so that times before 1970 keep a time of day from 0 up: -1 becomes day
  // -1 and 86399 seconds.
  const double day = std::floor(rounded / kDay);
  return {static_cast<long long>(day), rounded - day * kDay};
}

}  // namespace

double TimeStep::seconds() const {
  switch (unit) {
    case Second: return count;
    case Minute: return count * kMinute;
    case Hour: return count * kHour;
    case Day: return count * kDay;
    case Week: return count * 7 * kDay;
    case Month: return count * 365.2425 / 12 * kDay;
    case Year: return count * 365.2425 * kDay;
  }
  return count;
}

TimeStep timeTickStep(double span, int ticks) {
  // Must stay sorted by length, as the first step long enough is returned. A day's span with 10
  // ticks wants 8640 seconds: 2 hours is too short, so 3 hours is chosen.
  static const TimeStep kSteps[] = {
      {TimeStep::Second, 0.001}, {TimeStep::Second, 0.002}, {TimeStep::Second, 0.005}, {TimeStep::Second, 0.01},
      {TimeStep::Second, 0.02},  {TimeStep::Second, 0.05},  {TimeStep::Second, 0.1},   {TimeStep::Second, 0.2},
      {TimeStep::Second, 0.5},   {TimeStep::Second, 1},     {TimeStep::Second, 2},     {TimeStep::Second, 5},
      {TimeStep::Second, 10},    {TimeStep::Second, 15},    {TimeStep::Second, 30},    {TimeStep::Minute, 1},
      {TimeStep::Minute, 2},     {TimeStep::Minute, 5},     {TimeStep::Minute, 10},    {TimeStep::Minute, 15},
      {TimeStep::Minute, 30},    {TimeStep::Hour, 1},       {TimeStep::Hour, 2},       {TimeStep::Hour, 3},
      {TimeStep::Hour, 6},       {TimeStep::Hour, 12},      {TimeStep::Day, 1},        {TimeStep::Day, 2},
      {TimeStep::Week, 1},       {TimeStep::Month, 1},      {TimeStep::Month, 2},      {TimeStep::Month, 3},
      {TimeStep::Month, 6},      {TimeStep::Year, 1}};
  const double wanted = std::abs(span) / std::max(ticks, 1);
  for (const TimeStep& step : kSteps)
    if (step.seconds() >= wanted) return step;
  // Years: 1, 2 or 5 times a power of ten.
  const double years = wanted / TimeStep{TimeStep::Year, 1}.seconds();
  // Starts at the power of ten at or below the years wanted. For 7 years, 1, 2 and 5 are too
  // short, so the next round returns 10.
  double power = std::pow(10.0, std::floor(std::log10(years)));
  for (;; power *= 10)
    for (const double times : {1.0, 2.0, 5.0})
      if (times * power >= years) return {TimeStep::Year, times * power};
}

std::vector<double> timeTicks(double low, double high, const TimeStep& step) {
  std::vector<double> ticks;
  if (!(low <= high) || !std::isfinite(low) || !std::isfinite(high)) return ticks;
  constexpr std::size_t kMost = 1000;  // a step far too small for the range gives no ticks
  // Relies on the order of the Unit values: those up to Week have a fixed length, Month and Year
  // don't.
  if (step.unit <= TimeStep::Week) {
    // Fixed lengths, counted from the epoch; weeks from a Monday (1970-01-05).
    const double length = step.seconds();
    const double origin = step.unit == TimeStep::Week ? 4 * kDay : 0;
    if ((high - low) / length > kMost) return ticks;
    // Times of today are 1.7E9: a tenth of a second off them is not exact.
    const double slack = std::max(length * 1e-6, std::abs(high) * 1e-15);
    // Each tick is computed from k rather than by adding to the last, so rounding errors don't
    // build up. The slack may admit a tick a hair outside the range.
    for (double k = std::ceil((low - slack - origin) / length);; ++k) {
      const double tick = origin + k * length;
      if (tick > high + slack) break;
      ticks.push_back(tick);
    }
    return ticks;
  }
  const long long months = step.unit == TimeStep::Month ? static_cast<long long>(step.count)
                                                        : static_cast<long long>(step.count) * 12;
  // A count below one month truncates to 0, which would divide by zero below and never advance the
  // loop.
  if (months <= 0 || (high - low) / step.seconds() > kMost) return ticks;
  const Civil first = civilFromDays(static_cast<long long>(std::floor(low / kDay)));
  // Months counted from January of year 0, so that steps fall on round ones.
  long long index = first.year * 12 + (first.month - 1);
  // Rounds down to a multiple of the step, also for negative indexes. With 3 months, May 2024 is
  // 24292 and becomes 24291, April; a start before low is skipped in the loop.
  index = (index / months) * months - (index % months < 0 ? months : 0);
  for (;; index += months) {
    // Rounds down for negative indexes too: -1 is December of year -1.
    const long long year = index >= 0 ? index / 12 : (index - 11) / 12;
    const int month = static_cast<int>(index - year * 12) + 1;
    const double tick = static_cast<double>(daysFromCivil(year, month, 1)) * kDay;
    if (tick > high) break;
    if (tick >= low) ticks.push_back(tick);
  }
  return ticks;
}

std::vector<std::string> timeTickLabels(std::span<const double> ticks, const TimeStep& step,
                                        const std::string& separator) {
  std::vector<std::string> labels;
  labels.reserve(ticks.size());
  const int decimals = step.unit == TimeStep::Second ? secondDecimals(step.count) : 0;
  long long dayBefore = 0;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    // Rounding here with the decimals clockText uses means its own rounding can't carry to
    // 24:00:00.
    const auto [day, time] = dayAndTime(ticks[i], decimals);
    const Civil date = civilFromDays(day);
    if (step.unit >= TimeStep::Day) {
      const bool days = step.unit == TimeStep::Day || step.unit == TimeStep::Week;
      labels.push_back(dateText(date, days, days || step.unit == TimeStep::Month));
      continue;
    }
    std::string label = clockText(time, step.unit == TimeStep::Second, decimals, separator);
    // The first tick needs its own test because dayBefore starts at 0, which is itself a real day,
    // 1970-01-01.
    if (i == 0 || day != dayBefore) {
      label += '\n';
      label += dateText(date, true, true);
    }
    dayBefore = day;
    labels.push_back(std::move(label));
  }
  return labels;
}

std::string timeText(double seconds, double resolution, const std::string& separator) {
  // Infinity and NaN have no day number, and converting them to an integer would be undefined.
  if (!std::isfinite(seconds)) return {};
  const int decimals = secondDecimals(resolution);
  const auto [day, time] = dayAndTime(seconds, decimals);
  std::string text = dateText(civilFromDays(day), true, true);
  text += ' ';
  text += clockText(time, true, decimals, separator);
  return text;
}

}  // namespace chartfile

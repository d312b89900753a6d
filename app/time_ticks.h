#pragma once
#include <span>
#include <string>
#include <vector>

namespace chartfile {

// Ticks for X values that are date-times, in seconds since 1970-01-01 00:00
// UTC, shown in UTC. Plain C++, so that they are tested without a window.

// A round step: `count` of a unit; seconds may be a fraction (0.001 … 0.5).
struct TimeStep {
  enum Unit { Second, Minute, Hour, Day, Week, Month, Year };
  Unit unit = Second;
  double count = 1;
  bool operator==(const TimeStep&) const = default;
  // Its length in seconds; months and years at their mean length.
  double seconds() const;
};

// The smallest round step that puts at most `ticks` ticks over `span` seconds:
// 1, 2, 5, 10, 15 or 30 seconds or minutes, 1, 2, 3, 6 or 12 hours, 1 or 2
// days, a week, 1, 2, 3 or 6 months, 1, 2 or 5 times a power of ten years.
TimeStep timeTickStep(double span, int ticks);

// The ticks `step` apart in [low, high], on round times: whole minutes, hours,
// midnights, Mondays, the first of a month, the first of January.
std::vector<double> timeTicks(double low, double high, const TimeStep& step);

// "2024", "2024-03", "2024-03-05", "14:30", "14:30:05", "14:30:05.25" as the
// step needs; a time of day has its date on a second line where the date
// differs from the tick before (and at the first).
std::vector<std::string> timeTickLabels(std::span<const double> ticks, const TimeStep& step,
                                        const std::string& separator);

// One date-time, "2024-03-05 14:30:05", with as many decimals of the second
// as telling times `resolution` seconds apart takes.
std::string timeText(double seconds, double resolution, const std::string& separator);

}  // namespace chartfile

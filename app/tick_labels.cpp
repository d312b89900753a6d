/*
 * Turns tick positions into label text and supplies the QCustomPlot tickers that use it. One style
 * is chosen from the largest tick and the step, then applied to the whole axis. QCustomPlot asks a
 * ticker for the step, the ticks, the sub-ticks and the labels in that order, and the tickers rely
 * on it: they keep the step in a member for the later calls.
 */
#include "app/tick_labels.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/decimal_separator.h"

namespace chartfile {
namespace {

std::string fixedText(double value, int decimals, const std::string& separator) {
  char buffer[400];
  // to_chars ignores the locale and writes a '.', which is then replaced by the separator. The
  // largest double alone has 309 digits before the point, hence the long buffer.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
  std::string text(buffer, end);
  if (const auto point = text.find('.'); point != std::string::npos) text.replace(point, 1, separator);
  return text;
}

// The magnitude must be above 0, as the logarithm of 0 has no int value. Rounding down matters
// below 1: 0.05 gives -2, where a plain cast would give -1.
int decimalExponent(double magnitude) { return static_cast<int>(std::floor(std::log10(magnitude))); }

// Where plain digits stop: 1000000 still reads at a glance, 20000000000 does not.
constexpr int kFixedFrom = -4;
constexpr int kFixedTo = 6;

QVector<QString> toQStrings(const std::vector<std::string>& texts) {
  QVector<QString> labels;
  labels.reserve(static_cast<qsizetype>(texts.size()));
  for (const std::string& text : texts) labels.append(QString::fromStdString(text));
  return labels;
}

}  // namespace

AxisNumberStyle axisNumberStyle(double largest, double step) {
  // The step's last significant digit is at 10^-last; steps are 1, 2, 2.5 or 5 times a power of ten.
  int last = -decimalExponent(step);
  // Step 0.25 starts at last = 1, where 2.5 is not whole, and stops at last = 2 with 25, so it
  // needs two decimals. Step 20 stops at once at last = -1, which becomes no decimals. The
  // tolerance absorbs the rounding of pow and of the step.
  for (int more = 0; more < 3; ++more, ++last) {
    const double scaled = step * std::pow(10.0, last);
    if (std::abs(scaled - std::round(scaled)) < 1e-6 * scaled) break;
  }
  const int exponent = largest > 0 && std::isfinite(largest) ? decimalExponent(largest) : 0;
  if (exponent >= kFixedFrom && exponent <= kFixedTo) return {true, 0, std::max(0, last)};
  // Dividing by 10^exponent moves the step's last digit by as many places. For 2.5e10 in steps of
  // 5e9, exponent 10 and last -9 leave one decimal: 2.5E10. 17 digits are as many as tell doubles
  // apart.
  return {false, exponent, std::clamp(exponent + last, 0, 17)};
}

std::string axisNumberText(double value, const AxisNumberStyle& style, const std::string& separator) {
  if (style.fixed) return fixedText(value, style.decimals, separator);
  if (value == 0) return "0";
  return fixedText(value / std::pow(10.0, style.exponent), style.decimals, separator) + "E" +
         std::to_string(style.exponent);
}

std::vector<std::string> tickLabels(std::span<const double> ticks, double step, const std::string& separator) {
  std::vector<std::string> labels;
  // Written as !(step > 0) so that a NaN step is turned away too.
  if (ticks.empty() || !(step > 0) || !std::isfinite(step)) return labels;
  labels.reserve(ticks.size());
  double largest = 0;
  for (double tick : ticks) largest = std::max(largest, std::abs(tick));
  const AxisNumberStyle style = axisNumberStyle(largest, step);
  for (double tick : ticks) {
    // A tick meant to be 0 may come out as 1e-17 or -0.
    if (std::abs(tick) < step * 1e-9) tick = 0;
    labels.push_back(axisNumberText(tick, style, separator));
  }
  return labels;
}

std::vector<std::string> logTickLabels(std::span<const double> ticks, const std::string& separator) {
  std::vector<std::string> labels;
  labels.reserve(ticks.size());
  const bool plain = std::all_of(ticks.begin(), ticks.end(), [](double tick) {
    return tick > 0 && decimalExponent(tick) >= kFixedFrom && decimalExponent(tick) <= kFixedTo;
  });
  for (const double tick : ticks) {
    // Rounded to the nearest, as log10 may come out a hair below the whole power. 0.001 gives -3
    // and so three decimals; 1000 gives 3 and none.
    const int power = tick > 0 ? static_cast<int>(std::lround(std::log10(tick))) : 0;
    labels.push_back(plain ? fixedText(tick, std::max(0, -power), separator) : "1E" + std::to_string(power));
  }
  return labels;
}

double DistinctTicker::getTickStep(const QCPRange& range) {
  step_ = QCPAxisTicker::getTickStep(range);
  return step_;
}

QVector<QString> DistinctTicker::createLabelVector(const QVector<double>& ticks, const QLocale&, QChar, int) {
  return toQStrings(tickLabels(std::span(ticks.constData(), static_cast<std::size_t>(ticks.size())), step_,
                               currentDecimalSeparator()));
}

double TimeTicker::getTickStep(const QCPRange& range) {
  step_ = timeTickStep(range.size(), tickCount());
  return step_.seconds();
}

QVector<double> TimeTicker::createTickVector(double, const QCPRange& range) {
  // One more on each side, as QCustomPlot trims them itself.
  const double margin = step_.seconds() * 1.5;
  // Built from step_, which getTickStep() has just set, rather than from the seconds passed in.
  const std::vector<double> ticks = timeTicks(range.lower - margin, range.upper + margin, step_);
  return QVector<double>(ticks.begin(), ticks.end());
}

QVector<QString> TimeTicker::createLabelVector(const QVector<double>& ticks, const QLocale&, QChar, int) {
  return toQStrings(timeTickLabels(std::span(ticks.constData(), static_cast<std::size_t>(ticks.size())), step_,
                                   currentDecimalSeparator()));
}

int PowerOfTenTicker::getSubTickCount(double tickStep) {
  // Zoomed in, the linear ticker's steps, which the log ticker's override would hide.
  if (linearStep_ > 0) return QCPAxisTicker::getSubTickCount(linearStep_);  // NOLINT(bugprone-parent-virtual-call)
  return QCPAxisTickerLog::getSubTickCount(tickStep);
}

QVector<double> PowerOfTenTicker::createTickVector(double tickStep, const QCPRange& range) {
  // QCustomPlot's own ticks turn linear below 1.6 decades too, without saying so.
  constexpr double kFewestDecades = 1.6;
  // 10 to 400 spans 1.602 decades and keeps the powers; 10 to 300 spans 1.477 and turns linear.
  // The test of the lower end comes first, so the logarithm is taken only where that end is
  // positive.
  if (!(range.lower > 0) || std::log10(range.upper / range.lower) >= kFewestDecades) {
    // Sub-ticks and labels choose by this value: one left from a closer zoom would label the
    // powers as linear ticks.
    linearStep_ = 0;
    return QCPAxisTickerLog::createTickVector(tickStep, range);
  }
  linearStep_ = QCPAxisTicker::getTickStep(range);
  return QCPAxisTicker::createTickVector(linearStep_, range);  // NOLINT(bugprone-parent-virtual-call)
}

QVector<QString> PowerOfTenTicker::createLabelVector(const QVector<double>& ticks, const QLocale&, QChar, int) {
  const std::span values(ticks.constData(), static_cast<std::size_t>(ticks.size()));
  if (linearStep_ > 0) return toQStrings(tickLabels(values, linearStep_, currentDecimalSeparator()));
  return toQStrings(
      logTickLabels(std::span(ticks.constData(), static_cast<std::size_t>(ticks.size())), currentDecimalSeparator()));
}

}  // namespace chartfile

#include "app/tick_labels.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/decimal_separator.h"

namespace chartfile {
namespace {

std::string fixedText(double value, int decimals, const std::string& separator) {
  char buffer[400];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
  std::string text(buffer, end);
  if (const auto point = text.find('.'); point != std::string::npos) text.replace(point, 1, separator);
  return text;
}

std::string exponentText(double value, int last, const std::string& separator) {
  if (value == 0) return "0";
  const int exponent = static_cast<int>(std::floor(std::log10(std::abs(value))));
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                                 std::clamp(exponent + last, 0, 17))
                       .ptr;
  std::string text(buffer, end);
  const auto e = text.find('e');
  std::string mantissa = text.substr(0, e);
  if (const auto point = mantissa.find('.'); point != std::string::npos) mantissa.replace(point, 1, separator);
  const int shown = std::stoi(text.substr(e + 1));
  return mantissa + "E" + std::to_string(shown);
}

}  // namespace

std::vector<std::string> tickLabels(std::span<const double> ticks, double step, const std::string& separator) {
  std::vector<std::string> labels;
  if (ticks.empty() || !(step > 0) || !std::isfinite(step)) return labels;
  labels.reserve(ticks.size());
  // The step's last significant digit is at 10^-last; steps are 1, 2, 2.5 or 5 times a power of ten.
  int last = -static_cast<int>(std::floor(std::log10(step)));
  for (int more = 0; more < 3; ++more, ++last) {
    const double scaled = step * std::pow(10.0, last);
    if (std::abs(scaled - std::round(scaled)) < 1e-6 * scaled) break;
  }
  double largest = 0;
  for (double tick : ticks) largest = std::max(largest, std::abs(tick));
  const int exponent = largest > 0 ? static_cast<int>(std::floor(std::log10(largest))) : 0;
  const bool fixed = exponent >= -4 && exponent <= 14;  // as the number text decides
  for (double tick : ticks) {
    // A tick meant to be 0 may come out as 1e-17 or -0.
    if (std::abs(tick) < step * 1e-9) tick = 0;
    labels.push_back(fixed ? fixedText(tick, std::max(0, last), separator) : exponentText(tick, last, separator));
  }
  return labels;
}

double DistinctTicker::getTickStep(const QCPRange& range) {
  step_ = QCPAxisTicker::getTickStep(range);
  return step_;
}

QVector<QString> DistinctTicker::createLabelVector(const QVector<double>& ticks, const QLocale&, QChar, int) {
  QVector<QString> labels;
  for (const std::string& label : tickLabels(std::span(ticks.constData(), static_cast<std::size_t>(ticks.size())), step_,
                                                  currentDecimalSeparator()))
    labels.append(QString::fromStdString(label));
  return labels;
}

}  // namespace chartfile

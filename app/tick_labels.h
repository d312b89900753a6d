#pragma once
#include <qcustomplot.h>

#include <span>
#include <string>
#include <vector>

#include "app/time_ticks.h"

namespace chartfile {

// How the numbers of one axis are written: every label in one style, so that
// neighbours compare at a glance.
struct AxisNumberStyle {
  bool fixed = true;  // plain digits; else a mantissa and the axis' one exponent
  int exponent = 0;   // of the "E" style
  int decimals = 0;   // after the separator, of the digits or the mantissa
};

// The style for numbers up to `largest` in magnitude, told apart down to
// `step`: plain digits from 10^-4 to below 10^7, else "2.5E10" with the
// exponent of `largest`, as in 0.5E-10, 1.0E-10, 1.5E-10.
AxisNumberStyle axisNumberStyle(double largest, double step);
std::string axisNumberText(double value, const AxisNumberStyle& style, const std::string& separator);

// Labels for ticks `step` apart with as many digits as the step needs, so that
// neighbours always read differently, with `separator` for the decimal point,
// all in the style of the largest. None for a step that is not a positive number.
std::vector<std::string> tickLabels(std::span<const double> ticks, double step, const std::string& separator);

// Labels for the powers of ten of a logarithmic axis: plain digits while every
// tick is from 10^-4 to 10^6, else every one as "1E-5".
std::vector<std::string> logTickLabels(std::span<const double> ticks, const std::string& separator);

// QCustomPlot's ticks with tickLabels in the regional decimal separator.
class DistinctTicker : public QCPAxisTicker {
 protected:
  double getTickStep(const QCPRange& range) override;
  QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale&, QChar, int) override;

 private:
  double step_ = 0;
};

// Ticks on round times for X values that are date-times (time_ticks.h).
class TimeTicker : public QCPAxisTicker {
 protected:
  double getTickStep(const QCPRange& range) override;
  int getSubTickCount(double) override { return 0; }
  QVector<double> createTickVector(double, const QCPRange& range) override;
  QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale&, QChar, int) override;

 private:
  TimeStep step_;
};

// Ticks at powers of ten, labelled by logTickLabels; where less than 1.6
// decades show (zoomed in), the linear ticks of DistinctTicker instead.
class PowerOfTenTicker : public QCPAxisTickerLog {
 protected:
  int getSubTickCount(double tickStep) override;
  QVector<double> createTickVector(double tickStep, const QCPRange& range) override;
  QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale&, QChar, int) override;

 private:
  double linearStep_ = 0;  // 0 while the ticks are powers
};

}  // namespace chartfile

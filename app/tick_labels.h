#pragma once
#include <qcustomplot.h>

#include <span>
#include <string>
#include <vector>

namespace chartfile {

// Labels for ticks `step` apart with as many digits as the step needs, so that
// neighbours always read differently, with `separator` for the decimal point.
// Fixed notation where the data file's number text uses it, else "1.25E-7"
// style. None for a step that is not a positive number.
std::vector<std::string> tickLabels(std::span<const double> ticks, double step, const std::string& separator);

// QCustomPlot's ticks with tickLabels in the regional decimal separator.
class DistinctTicker : public QCPAxisTicker {
 protected:
  double getTickStep(const QCPRange& range) override;
  QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale&, QChar, int) override;

 private:
  double step_ = 0;
};

}  // namespace chartfile

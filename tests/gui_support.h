#pragma once
#include <QImage>
#include <ostream>

#include "app/chart_view.h"

// Failed checks on texts print the text, not its code units one by one.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace chartfile::test {

// How many pixels of the image are close to the colour.
inline int pixelsNear(const QImage& image, QColor colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
              std::abs(c.blue() - colour.blue()) < 60)
        ++count;
    }
  return count;
}

inline QImage drawn(ChartView* view) {
  view->replot(QCustomPlot::rpImmediateRefresh);
  return view->grab().toImage();
}

}  // namespace chartfile::test

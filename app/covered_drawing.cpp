// Drawing a series as the pixels its lines cover: millions of lines in any
// order, which one by one would take seconds, in a few tens of milliseconds.
#include <sched.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <thread>

#include "app/series_plottable.h"

namespace chartfile {

namespace {

// The cores this process may run on, not those of the machine.
unsigned drawingThreads() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// An axis' pixel of a value, as QCPAxis::coordToPixel gives it: affine in
// the value, or in its logarithm on a logarithmic axis; clamped as the lines
// are, far outside the view.
struct AxisPixels {
  explicit AxisPixels(const QCPAxis& axis) : log(axis.scaleType() == QCPAxis::stLogarithmic) {
    const QCPRange range = axis.range();
    from = log ? std::log(range.lower) : range.lower;
    pixel = axis.coordToPixel(range.lower);
    scale = (axis.coordToPixel(range.upper) - pixel) / ((log ? std::log(range.upper) : range.upper) - from);
  }
  bool valid() const { return std::isfinite(from) && std::isfinite(pixel) && std::isfinite(scale); }
  // A value at or below 0 has no place on a logarithmic axis, nor an infinite one on any.
  bool shows(double value) const { return std::isfinite(value) && (!log || value > 0); }
  double at(double value) const {
    return std::clamp(pixel + ((log ? std::log(value) : value) - from) * scale, -1e7, 1e7);
  }

  bool log;
  double from = 0, pixel = 0, scale = 0;
};

// The device's pixels of the plot area.
QRect deviceArea(const QRect& area, const QTransform& device) {
  const int left = qRound(device.m11() * area.left() + device.dx());
  const int top = qRound(device.m22() * area.top() + device.dy());
  const int right = qRound(device.m11() * (area.left() + area.width()) + device.dx());
  const int bottom = qRound(device.m22() * (area.top() + area.height()) + device.dy());
  return {left, top, right - left, bottom - top};
}

}  // namespace

bool SeriesPlottable::coverable(const QCPPainter& painter) const {
  // A PDF or SVG gets its lines.
  if (painter.modes().testFlag(QCPPainter::pmVectorized) || painter.device() == nullptr) return false;
  const int type = painter.device()->devType();
  if (type != QInternal::Image && type != QInternal::Pixmap) return false;
  const QTransform& device = painter.deviceTransform();
  if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0) return false;
  return AxisPixels(*mKeyAxis).valid() && AxisPixels(*mValueAxis).valid();
}

SeriesPlottable::CoverageView SeriesPlottable::coverageView(const QCPPainter& painter,
                                                            const TLineSeries& series) const {
  CoverageView view;
  view.revision = series.revision();
  view.keys = mKeyAxis->range();
  view.values = mValueAxis->range();
  view.logKeys = mKeyAxis->scaleType() == QCPAxis::stLogarithmic;
  view.logValues = mValueAxis->scaleType() == QCPAxis::stLogarithmic;
  view.keysReversed = mKeyAxis->rangeReversed();
  view.valuesReversed = mValueAxis->rangeReversed();
  view.area = clipRect();
  view.device = painter.deviceTransform();
  return view;
}

bool SeriesPlottable::paintKeptCoverage(QCPPainter* painter, const TLineSeries& series) {
  const auto kept = coverage_.find(series.id());
  if (kept == coverage_.end() || !(kept->second.view == coverageView(*painter, series))) return false;
  kept->second.used = true;
  paintMask(painter, kept->second.mask, kept->second.view, toQColor(lineColour(series)));
  return true;
}

void SeriesPlottable::paintCoverage(QCPPainter* painter, const TLineSeries& series) {
  const CoverageView view = coverageView(*painter, series);
  const QRect device = deviceArea(view.area, view.device);
  const AxisPixels keys(*mKeyAxis), values(*mValueAxis);
  const auto xs = series.xValues();
  const auto ys = series.yValues();
  // From the painter's pixels to the mask's.
  const double scaleX = view.device.m11(), scaleY = view.device.m22();
  const double dx = view.device.dx() - device.left(), dy = view.device.dy() - device.top();
  CoverageMask mask = coverLines(std::min(xs.size(), ys.size()), device.width(), device.height(), drawingThreads(),
                                 [&](std::size_t i, double& x, double& y) {
                                   if (!keys.shows(xs[i]) || !values.shows(ys[i])) return false;
                                   x = scaleX * keys.at(xs[i]) + dx;
                                   y = scaleY * values.at(ys[i]) + dy;
                                   return true;
                                 });
  paintMask(painter, mask, view, toQColor(lineColour(series)));
  Coverage& kept = coverage_[series.id()];
  kept.view = view;
  kept.mask = std::move(mask);
  kept.used = true;
}

void SeriesPlottable::paintMask(QCPPainter* painter, const CoverageMask& mask, const CoverageView& view,
                                QColor colour) {
  const QRect device = deviceArea(view.area, view.device);
  if (device.isEmpty()) return;
  if (coverageImage_.size() != device.size())
    coverageImage_ = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
  coverageImage_.fill(Qt::transparent);
  uchar* const bits = coverageImage_.bits();
  const qsizetype line = coverageImage_.bytesPerLine();
  const QRgb rgb = colour.rgb();
  // As wide as the pen draws the other curves: a pixel, or more where it scales with the picture.
  const double scaleX = view.device.m11(), scaleY = view.device.m22();
  const QPen& pen = painter->pen();
  const int width = pen.isCosmetic() ? 1 : std::max(1, qRound(pen.widthF() * std::min(scaleX, scaleY)));
  if (width == 1) {
    mask.forEachCovered([&](int i, int j) { reinterpret_cast<QRgb*>(bits + j * line)[i] = rgb; });
  } else {
    const int before = (width - 1) / 2, w = device.width(), h = device.height();
    mask.forEachCovered([&](int i, int j) {
      for (int y = std::max(0, j - before); y < std::min(h, j - before + width); ++y)
        for (int x = std::max(0, i - before); x < std::min(w, i - before + width); ++x)
          reinterpret_cast<QRgb*>(bits + y * line)[x] = rgb;
    });
  }
  // One pixel of the image on each of the device's.
  painter->drawImage(QRectF((device.left() - view.device.dx()) / scaleX, (device.top() - view.device.dy()) / scaleY,
                            device.width() / scaleX, device.height() / scaleY),
                     coverageImage_);
}

void SeriesPlottable::dropUnusedCoverage() {
  std::erase_if(coverage_, [](const auto& kept) { return !kept.second.used; });
  for (auto& [id, kept] : coverage_) kept.used = false;
}

}  // namespace chartfile

/*
 * Shows the coordinates under the pointer and, at a vertical cursor, the curves' values, with
 * their change since an anchor when one is set. follow() does the work: it turns the pixel into
 * plot coordinates, writes both texts, places the items and redraws their layer. refresh(),
 * setAnchor() and clearAnchor() go through it again so that the texts match the new state. The
 * items are made once and then only shown or hidden.
 */
#include "app/chart_readout.h"

#include <algorithm>
#include <cmath>

#include "app/chart_legend.h"
#include "app/decimal_separator.h"
#include "app/tick_labels.h"
#include "app/time_ticks.h"
#include "chart_data/number_text.h"

namespace chartfile {
namespace {

// X is in plot coordinates, so the line keeps to its value as the axis moves, while Y is a ratio
// of the axis rect, so 0 to 1 is its full height at any Y range. The plot owns the item, here as
// in box().
QCPItemLine* verticalLine(QCustomPlot& plot, QCPLayer* layer, Qt::PenStyle style) {
  auto* line = new QCPItemLine(&plot);
  line->setLayer(layer);
  for (QCPItemPosition* end : {line->start, line->end}) {
    end->setTypeX(QCPItemPosition::ptPlotCoords);
    end->setTypeY(QCPItemPosition::ptAxisRectRatio);
  }
  line->setPen(QPen(QColor(80, 80, 80), 1, style));
  line->setVisible(false);
  return line;
}

QCPItemText* box(QCustomPlot& plot, QCPLayer* layer) {
  auto* text = new QCPItemText(&plot);
  text->setLayer(layer);
  text->setTextAlignment(Qt::AlignLeft);
  text->setPadding(QMargins(4, 2, 4, 2));
  text->setFont(plot.font());
  text->setColor(plot.palette().color(QPalette::Text));
  text->setBrush(plot.palette().base());
  text->setPen(QPen(plot.palette().color(QPalette::Mid)));
  text->setVisible(false);
  return text;
}

// The value under the next pixel along the axis: what the digits must tell apart.
double pixelResolution(const QCPAxis& axis, double pixel) {
  const double resolution = std::abs(axis.pixelToCoord(pixel + 1) - axis.pixelToCoord(pixel));
  // Rounded down to a power of ten: 0.037 a pixel gives 0.01. A step of zero or one that is not
  // finite has no usable logarithm, and 1 stands in.
  return resolution > 0 && std::isfinite(resolution) ? std::pow(10.0, std::floor(std::log10(resolution))) : 1;
}

// The last point at or before x; none before the first.
std::optional<std::size_t> pointAtOrBefore(const TLineSeries& series, double x) {
  const auto xs = series.xValues();
  if (series.xAscends()) {
    // The first X above x, so the one before it is the point wanted, and the last of several with
    // the same X: for 1, 2, 2, 5 and x at 2 it is index 2.
    const auto after = std::upper_bound(xs.begin(), xs.end(), x);
    if (after == xs.begin() || std::isinf(*(after - 1))) return std::nullopt;  // -inf is a gap
    return static_cast<std::size_t>(after - xs.begin()) - 1;
  }
  std::optional<std::size_t> found;  // X ascends only between NaN, or not at all: each point on its own
  for (std::size_t i = 0; i < xs.size(); ++i)
    if (xs[i] <= x && std::isfinite(xs[i]) && (!found || xs[i] >= xs[*found])) found = i;
  return found;
}

}  // namespace

ChartReadout::ChartReadout(QCustomPlot& plot, const TChart& chart, std::function<bool(int)> shown,
                           std::function<bool()> timeX)
    : plot_(plot), chart_(chart), shown_(std::move(shown)), timeX_(std::move(timeX)) {
  plot_.addLayer(QStringLiteral("readout"), plot_.layer(QStringLiteral("overlay")), QCustomPlot::limBelow);
  layer_ = plot_.layer(QStringLiteral("readout"));
  // A buffered layer has its own paint buffer, which is what lets redraw() leave the curves alone.
  // The layer must exist before the items below are put on it.
  layer_->setMode(QCPLayer::lmBuffered);
  anchorLine_ = verticalLine(plot_, layer_, Qt::DashLine);
  cursor_ = verticalLine(plot_, layer_, Qt::SolidLine);
  values_ = box(plot_, layer_);
  corner_ = box(plot_, layer_);
  corner_->position->setType(QCPItemPosition::ptAxisRectRatio);
  corner_->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
  corner_->position->setCoords(0, 0);
  // In pixels, because follow() places this box beside the cursor and below the corner text, which
  // are both measured in pixels.
  values_->position->setType(QCPItemPosition::ptAbsolute);
  values_->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
}

QString ChartReadout::xText(double x, double resolution) const {
  if (timeX_()) return QString::fromStdString(timeText(x, resolution, currentDecimalSeparator()));
  return valueText(x, resolution);
}

QString ChartReadout::valueText(double value, double resolution) const {
  // The style is chosen by size alone; the sign comes back with the value itself in the next line.
  const AxisNumberStyle style = axisNumberStyle(std::abs(value), resolution);
  return QString::fromStdString(axisNumberText(value, style, currentDecimalSeparator()));
}

QString ChartReadout::curveValues(double x) const {
  const std::string separator = currentDecimalSeparator();
  QStringList lines;
  int more = 0;
  for (int k = 0; k < chart_.seriesCount(); ++k) {
    if (!shown_(k)) continue;
    const TLineSeries& series = chart_.series(k);
    const std::optional<std::size_t> at = pointAtOrBefore(series, x);
    // A curve without a point here is skipped before the rows are counted, so it is not part of
    // "more" either.
    if (!at || std::isinf(series.yValues()[*at])) continue;  // an infinite Y is a gap, as drawn
    // With 15 curves that have a value, 12 are listed and the last line tells of 3 more.
    if (lines.size() == kRows) {
      ++more;
      continue;
    }
    const double y = series.yValues()[*at];
    // Both texts go into one arg() call, so a series title that contains "%2" is left as it is.
    QString line = QStringLiteral("%1: %2").arg(seriesName(series, k), QString::fromStdString(numberToText(y, separator)));
    if (anchor_) {
      // The change is from the curve's own point at or before the anchor's X, not from the
      // anchor's Y. A curve that starts after the anchor gets no dY.
      if (const std::optional<std::size_t> before = pointAtOrBefore(series, anchor_->x())) {
        const double change = y - series.yValues()[*before];
        line += QStringLiteral("  dY: %1").arg(QString::fromStdString(numberToText(change, separator)));
      }
    }
    lines << line;
  }
  if (more > 0) lines << QStringLiteral("\u2026 and %1 more").arg(more);
  if (lines.isEmpty()) lines << QStringLiteral("No point at or before this X");
  return lines.join(QLatin1Char('\n'));
}

void ChartReadout::follow(QPointF at, bool cursor) {
  const QRect area = plot_.axisRect()->rect();
  // Outside the axis rect there are no coordinates to show, so leaving it hides everything but the
  // anchor's line.
  if (!area.contains(at.toPoint())) return hide();
  const QCPAxis& xAxis = *plot_.xAxis;
  const QCPAxis& yAxis = *plot_.yAxis;
  // The pixel is kept for refresh() and the coordinates for setAnchor().
  atPixel_ = at;
  at_ = QPointF(xAxis.pixelToCoord(at.x()), yAxis.pixelToCoord(at.y()));
  const double xResolution = pixelResolution(xAxis, at.x());
  const double yResolution = pixelResolution(yAxis, at.y());
  QString text = QStringLiteral("X: %1   Y: %2").arg(xText(at_.x(), xResolution), valueText(at_.y(), yResolution));
  if (anchor_) {
    // The corner's differences are between the two pointer positions, unlike the dY of each curve
    // in the other box. On a time axis dX is a plain number of seconds, hence the unit.
    const double dX = at_.x() - anchor_->x();
    text += QStringLiteral("\ndX: %1%2   dY: %3")
                .arg(valueText(dX, xResolution), timeX_() ? QStringLiteral(" s") : QString(),
                     valueText(at_.y() - anchor_->y(), yResolution));
  }
  corner_->setText(text);
  corner_->setVisible(true);
  cursor_->setVisible(cursor);
  values_->setVisible(cursor);
  if (cursor) {
    cursor_->start->setCoords(at_.x(), 0);
    cursor_->end->setCoords(at_.x(), 1);
    values_->setText(curveValues(at_.x()));
    // Below the corner's text, beside the line where it fits, else inside the plot.
    const auto sizeOf = [](const QCPItemText* item) {
      const QMargins padding = item->padding();
      return QFontMetrics(item->font()).boundingRect(QRect(), Qt::AlignLeft, item->text()).size() +
             QSize(padding.left() + padding.right(), padding.top() + padding.bottom());
    };
    const QSize box = sizeOf(values_);
    constexpr int kGap = 6;  // pixels
    const int line = static_cast<int>(std::lround(at.x()));
    int left = line + kGap;
    // Changes to the left side of the line when the right has no space: in an area from 0 to 400,
    // a box 100 wide at 350 would end at 456, so it starts at 244.
    if (left + box.width() > area.right()) left = line - kGap - box.width();
    // The inner max keeps the upper bound from falling below the lower one in a plot narrower than
    // the box, which std::clamp does not allow.
    left = std::clamp(left, area.left(), std::max(area.left(), area.right() - box.width()));
    values_->position->setCoords(left, area.top() + sizeOf(corner_).height() + kGap);
  }
  visible_ = true;
  redraw();
}

void ChartReadout::refresh() {
  // Goes by the pixel, not the old coordinates: the pointer has stayed where it is while the axes
  // moved beneath it.
  if (visible_) follow(atPixel_, cursor_->visible());
}

// The anchor and its line stay, so the differences are there again when the pointer returns.
void ChartReadout::hide() {
  if (!visible_) return;
  visible_ = false;
  corner_->setVisible(false);
  cursor_->setVisible(false);
  values_->setVisible(false);
  redraw();
}

bool ChartReadout::setAnchor() {
  // Needs a visible cursor, since at_ is only up to date while follow() is showing it. An earlier
  // anchor is replaced.
  if (!cursorShown()) return false;
  anchor_ = at_;
  anchorLine_->start->setCoords(at_.x(), 0);
  anchorLine_->end->setCoords(at_.x(), 1);
  anchorLine_->setVisible(true);
  // Writes the texts again at the same place, now with dX and dY, and redraws the layer with the
  // new line.
  follow(QPointF(plot_.xAxis->coordToPixel(at_.x()), plot_.yAxis->coordToPixel(at_.y())), true);
  return true;
}

bool ChartReadout::clearAnchor() {
  if (!anchor_) return false;
  anchor_.reset();
  anchorLine_->setVisible(false);
  // follow() takes the differences out of the texts and redraws. With the readout hidden only the
  // line has to go, and calling follow() would bring the readout back.
  if (visible_)
    follow(QPointF(plot_.xAxis->coordToPixel(at_.x()), plot_.yAxis->coordToPixel(at_.y())), cursor_->visible());
  else
    redraw();
  return true;
}

void ChartReadout::redraw() {
  layer_->replot();  // only this layer: the curves stay as drawn
}

}  // namespace chartfile

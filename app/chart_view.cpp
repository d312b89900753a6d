#include "app/chart_view.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "app/decimal_separator.h"
#include "app/error_box.h"
#include "chart_data/number_text.h"

namespace chartfile {

QColor toQColor(TColor colour) { return QColor(redOf(colour), greenOf(colour), blueOf(colour)); }

TColor lineColour(const TLineSeries& series) {
  const TColor first = series.count() > 0 ? series.valueColor(0) : clAutomatic;
  return first == clAutomatic ? series.seriesColor() : first;
}

namespace {

// A legend row that is only a short line in one colour and a text. QCustomPlot's
// own rows draw a graph's pen, but the legend shows the series colour, which is
// not the colour the points are drawn in.
class LegendRow : public QCPAbstractLegendItem {
 public:
  LegendRow(QCPLegend* legend, QString text, std::optional<QColor> icon)
      : QCPAbstractLegendItem(legend), text_(std::move(text)), icon_(icon) {}

 protected:
  void draw(QCPPainter* painter) override {
    painter->setFont(mFont);
    const QSize iconSize = mParentLegend->iconSize();
    int textLeft = mRect.left();
    if (icon_) {
      const int y = mRect.top() + mRect.height() / 2;
      painter->setPen(QPen(*icon_, 2));
      painter->drawLine(QLineF(mRect.left(), y, mRect.left() + iconSize.width(), y));
      textLeft += iconSize.width() + mParentLegend->iconTextPadding();
    }
    painter->setPen(mTextColor);
    painter->drawText(QRect(textLeft, mRect.top(), mRect.right() - textLeft, mRect.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, text_);
  }

  QSize minimumOuterSizeHint() const override {
    const QFontMetrics metrics(mFont);
    QSize size = metrics.size(Qt::TextSingleLine, text_);
    if (icon_) size.rwidth() += mParentLegend->iconSize().width() + mParentLegend->iconTextPadding();
    size.rheight() = std::max(size.height(), mParentLegend->iconSize().height());
    return size + QSize(mMargins.left() + mMargins.right(), mMargins.top() + mMargins.bottom());
  }

 private:
  QString text_;
  std::optional<QColor> icon_;
};

}  // namespace

// Every series of a chart as one plottable, drawn from the chart's own columns:
// nothing is copied, and a chart of 100,000 series is one object to QCustomPlot.
// X ascends in every series, so the visible part is found by binary search and
// drawn with at most four points per pixel column (first, lowest, highest,
// last), which looks the same as every point.
class SeriesLayer : public QCPAbstractPlottable {
 public:
  SeriesLayer(TChart& chart, QCPAxis* keyAxis, QCPAxis* valueAxis)
      : QCPAbstractPlottable(keyAxis, valueAxis), chart_(chart) {
    setSelectable(QCP::stNone);
  }

  double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }
  QCPRange getKeyRange(bool& found, QCP::SignDomain) const override {
    found = false;
    return {};
  }
  QCPRange getValueRange(bool& found, QCP::SignDomain, const QCPRange&) const override {
    found = false;
    return {};
  }

 protected:
  void drawLegendIcon(QCPPainter*, const QRectF&) const override {}

  void draw(QCPPainter* painter) override {
    applyDefaultAntialiasingHint(painter);
    const QCPRange keys = mKeyAxis->range();
    const QCPRange values = mValueAxis->range();
    const double x0 = mKeyAxis->coordToPixel(keys.lower);
    const double xScale = (mKeyAxis->coordToPixel(keys.upper) - x0) / keys.size();
    const double y0 = mValueAxis->coordToPixel(values.lower);
    const double yScale = (mValueAxis->coordToPixel(values.upper) - y0) / values.size();
    const auto toPixel = [&](double x, double y) {
      // Far outside the view, coordinates are only clamped: QPainter copes badly with 1e300.
      return QPointF(std::clamp(x0 + (x - keys.lower) * xScale, -1e7, 1e7),
                     std::clamp(y0 + (y - values.lower) * yScale, -1e7, 1e7));
    };
    const int columns = std::max(1, static_cast<int>(std::ceil(std::abs(xScale * keys.size()))));

    QPolygonF line;
    for (int k = 0; k < chart_.seriesCount(); ++k) {
      const TLineSeries& series = chart_.series(k);
      const auto xs = series.xValues();
      const auto ys = series.yValues();
      if (xs.size() < 2) continue;  // a line needs two points
      // One point beyond each edge keeps the line running out of the view.
      std::size_t first = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), keys.lower) - xs.begin());
      std::size_t last = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), keys.upper) - xs.begin());
      first = first > 0 ? first - 1 : 0;
      last = std::min(last + 1, xs.size());
      if (last - first < 2) continue;

      line.clear();
      if (last - first <= 4 * static_cast<std::size_t>(columns)) {
        for (std::size_t i = first; i < last; ++i) line.append(toPixel(xs[i], ys[i]));
      } else {
        line.append(toPixel(xs[first], ys[first]));
        std::size_t i = first + 1;
        while (i + 1 < last) {
          const double column = std::floor((xs[i] - keys.lower) * xScale);
          const double x = keys.lower + (column + 0.5) / xScale;
          double low = ys[i], high = ys[i];
          const double start = ys[i];
          std::size_t j = i + 1;
          for (; j + 1 < last && std::floor((xs[j] - keys.lower) * xScale) == column; ++j) {
            low = std::min(low, ys[j]);
            high = std::max(high, ys[j]);
          }
          line.append(toPixel(x, start));
          line.append(toPixel(x, low));
          line.append(toPixel(x, high));
          line.append(toPixel(x, ys[j - 1]));
          i = j;
        }
        line.append(toPixel(xs[last - 1], ys[last - 1]));
      }
      painter->setPen(QPen(toQColor(lineColour(series)), 1));
      painter->drawPolyline(line);
    }
  }

 private:
  TChart& chart_;
};

ChartView::ChartView(TChart& chart, QWidget* parent)
    : QCustomPlot(parent), chart_(chart), layer_(new SeriesLayer(chart, xAxis, yAxis)) {
  plotLayout()->insertRow(0);
  plotLayout()->addElement(0, 0, new QCPTextElement(this, QStringLiteral("TChart")));
  // The back wall is clear: the chart shows the window's face colour.
  setBackground(palette().window());
  axisRect()->setBackground(Qt::NoBrush);
  legend->setBrush(QBrush(Qt::white));
  legend->setFont(font());
  legend->setIconSize(20, 8);
  legend->setVisible(false);
  setFocusPolicy(Qt::StrongFocus);
  // Wheel zooms around the pointer, dragging pans; a double click fits again.
  setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  setMouseTracking(true);  // for the tooltips
}

void ChartView::sync() {
  if (chart_.revision() == syncedRevision_) return;
  syncedRevision_ = chart_.revision();
  rebuildLegend();
  fitToData();
  replot(rpQueuedReplot);
}

void ChartView::fitToData() {
  bool any = false;
  double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
  std::unordered_map<std::uint64_t, Extent> extents;
  extents.reserve(static_cast<std::size_t>(chart_.seriesCount()));
  for (int k = 0; k < chart_.seriesCount(); ++k) {
    const TLineSeries& series = chart_.series(k);
    const auto xs = series.xValues();
    if (xs.empty()) continue;
    // Y has no order: its extent is scanned once per change of the series.
    auto known = yExtents_.find(series.id());
    Extent extent;
    if (known != yExtents_.end() && known->second.revision == series.revision()) {
      extent = known->second;
    } else {
      const auto [low, high] = std::minmax_element(series.yValues().begin(), series.yValues().end());
      extent = {series.revision(), *low, *high};
    }
    extents.emplace(series.id(), extent);
    xLow = any ? std::min(xLow, xs.front()) : xs.front();
    xHigh = any ? std::max(xHigh, xs.back()) : xs.back();
    yLow = any ? std::min(yLow, extent.low) : extent.low;
    yHigh = any ? std::max(yHigh, extent.high) : extent.high;
    any = true;
  }
  yExtents_ = std::move(extents);
  if (!any) return;
  const auto widen = [](double& low, double& high) {
    if (low == high) {
      low -= 1;
      high += 1;
    }
  };
  widen(xLow, xHigh);
  widen(yLow, yHigh);
  xAxis->setRange(xLow, xHigh);
  yAxis->setRange(yLow, yHigh);
}

void ChartView::rebuildLegend() {
  legend->clearItems();
  int shown = 0;
  int more = 0;
  for (int k = 0; k < chart_.seriesCount(); ++k) {
    const TLineSeries& series = chart_.series(k);
    if (!series.showInLegend) continue;
    if (shown == kLegendRows) {
      ++more;
      continue;
    }
    legend->addItem(new LegendRow(legend, QStringLiteral("Series %1").arg(k + 1), toQColor(series.seriesColor())));
    ++shown;
  }
  if (more > 0) legend->addItem(new LegendRow(legend, QStringLiteral("\u2026 and %1 more").arg(more), std::nullopt));
  legend->setVisible(shown > 0 && !legendHidden_);
}

void ChartView::followDevicePixelRatio() {
  // QCustomPlot takes the ratio once, at construction; follow the screen we are on.
  const double ratio = devicePixelRatioF();
  if (!qFuzzyCompare(bufferDevicePixelRatio(), ratio)) {
    setBufferDevicePixelRatio(ratio);
    replot(rpQueuedReplot);
  }
}

QString ChartView::toolTipAt(const QPoint& pos) const {
  constexpr double kReach = 8;  // pixels
  const double keyLow = xAxis->pixelToCoord(pos.x() - kReach);
  const double keyHigh = xAxis->pixelToCoord(pos.x() + kReach);
  int bestSeries = -1;
  std::size_t bestPoint = 0;
  double bestDistance = kReach * kReach;
  for (int k = 0; k < chart_.seriesCount(); ++k) {
    const auto xs = chart_.series(k).xValues();
    const auto ys = chart_.series(k).yValues();
    const auto first = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), keyLow) - xs.begin());
    // Dense data has thousands of points under the pointer; a bounded look is enough.
    const std::size_t last = std::min<std::size_t>(
        static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), keyHigh) - xs.begin()), first + 4096);
    for (std::size_t i = first; i < last; ++i) {
      const double dx = xAxis->coordToPixel(xs[i]) - pos.x();
      const double dy = yAxis->coordToPixel(ys[i]) - pos.y();
      if (dx * dx + dy * dy <= bestDistance) {
        bestDistance = dx * dx + dy * dy;
        bestSeries = k;
        bestPoint = i;
      }
    }
  }
  if (bestSeries < 0) return {};
  const TLineSeries& series = chart_.series(bestSeries);
  const std::string separator = currentDecimalSeparator();
  return QStringLiteral("Series %1\nX: %2\nY: %3")
      .arg(bestSeries + 1)
      .arg(QString::fromStdString(numberToText(series.xValues()[bestPoint], separator)))
      .arg(QString::fromStdString(numberToText(series.yValues()[bestPoint], separator)));
}

void ChartView::saveImage(const QString& path) {
  const QString shown = QFileInfo(path).absoluteFilePath();
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw std::runtime_error(QStringLiteral("Cannot create file \"%1\". %2").arg(shown, file.errorString()).toStdString());
  if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
    file.close();
    if (!savePdf(path)) throw std::runtime_error("Stream write error");
    return;
  }
  if (!toPixmap(0, 0, devicePixelRatioF()).toImage().save(&file, "PNG")) throw std::runtime_error("Stream write error");
}

void ChartView::askAndSaveImage() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save image"), QStringLiteral("chart.png"),
                                                    QStringLiteral("PNG image (*.png);;PDF document (*.pdf)"));
  if (path.isEmpty()) return;
  try {
    saveImage(path);
  } catch (...) {
    showErrorBox(this, std::current_exception());
  }
}

QMenu* ChartView::makeContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->addAction(QStringLiteral("Fit to data"), this, [this] {
    fitToData();
    replot();
  });
  menu->addAction(QStringLiteral("Save image\u2026"), this, [this] { askAndSaveImage(); });
  menu->addAction(QStringLiteral("Copy image"), this,
                  [this] { QGuiApplication::clipboard()->setPixmap(toPixmap(0, 0, devicePixelRatioF())); });
  QAction* showLegend = menu->addAction(QStringLiteral("Show legend"));
  showLegend->setCheckable(true);
  showLegend->setChecked(!legendHidden_);
  connect(showLegend, &QAction::toggled, this, [this](bool on) {
    legendHidden_ = !on;
    rebuildLegend();
    replot();
  });
  return menu;
}

void ChartView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = makeContextMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void ChartView::mouseDoubleClickEvent(QMouseEvent* event) {
  QCustomPlot::mouseDoubleClickEvent(event);
  fitToData();
  replot();
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  // The legend can be dragged out of the way; a drag elsewhere pans.
  if (event->button() == Qt::LeftButton && legend->visible() && legend->outerRect().contains(event->pos())) {
    draggingLegend_ = true;
    legendGrab_ = event->position() - QPointF(legend->outerRect().topLeft());
    return;
  }
  QCustomPlot::mousePressEvent(event);
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  if (draggingLegend_) {
    moveLegendTo(event->position() - legendGrab_);
    return;
  }
  QCustomPlot::mouseMoveEvent(event);
  if (event->buttons() == Qt::NoButton) {
    const QString text = toolTipAt(event->pos());
    if (text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(event->globalPosition().toPoint(), text, this);
  }
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
  if (draggingLegend_) {
    draggingLegend_ = false;
    return;
  }
  QCustomPlot::mouseReleaseEvent(event);
}

void ChartView::moveLegendTo(QPointF topLeft) {
  // The inset layout places the legend in fractions of the axis rect.
  QCPLayoutInset* inset = axisRect()->insetLayout();
  const QRectF area = inset->rect();
  const QRectF box = legend->outerRect();
  inset->setInsetPlacement(0, QCPLayoutInset::ipFree);
  inset->setInsetRect(0, QRectF((topLeft.x() - area.left()) / area.width(), (topLeft.y() - area.top()) / area.height(),
                                box.width() / area.width(), box.height() / area.height()));
  replot(rpQueuedReplot);
}

void ChartView::showEvent(QShowEvent* event) {
  QCustomPlot::showEvent(event);
  followDevicePixelRatio();
}

void ChartView::resizeEvent(QResizeEvent* event) {
  followDevicePixelRatio();
  QCustomPlot::resizeEvent(event);
}

}  // namespace chartfile

#include "app/chart_legend.h"

#include <algorithm>
#include <utility>

#include "app/series_plottable.h"

namespace chartfile {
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

bool fillLegend(QCPLegend& legend, const TChart& chart, int rows) {
  legend.clearItems();
  int shown = 0;
  int more = 0;
  for (int k = 0; k < chart.seriesCount(); ++k) {
    const TLineSeries& series = chart.series(k);
    if (!series.showInLegend) continue;
    if (shown == rows) {
      ++more;
      continue;
    }
    legend.addItem(new LegendRow(&legend, QStringLiteral("Series %1").arg(k + 1), toQColor(series.seriesColor())));
    ++shown;
  }
  if (more > 0) legend.addItem(new LegendRow(&legend, QStringLiteral("\u2026 and %1 more").arg(more), std::nullopt));
  return shown > 0;
}

QCPLayoutInset& LegendPlacement::inset() const { return *legend_.parentPlot()->axisRect()->insetLayout(); }

bool LegendPlacement::press(QPointF at) {
  if (!legend_.visible() || !legend_.outerRect().contains(at.toPoint())) return false;
  dragging_ = true;
  grab_ = at - QPointF(legend_.outerRect().topLeft());
  return true;
}

bool LegendPlacement::move(QPointF at) {
  if (!dragging_) return false;
  const QPointF topLeft = at - grab_;
  const QRectF area = inset().rect();
  const QSizeF room = area.size() - QSizeF(legend_.outerRect().size());
  const auto fraction = [](double offset, double room) { return room > 0 ? std::clamp(offset / room, 0.0, 1.0) : 0.0; };
  place_ = QPointF(fraction(topLeft.x() - area.left(), room.width()), fraction(topLeft.y() - area.top(), room.height()));
  inset().setInsetPlacement(0, QCPLayoutInset::ipFree);
  keepInside();
  legend_.parentPlot()->replot(QCustomPlot::rpQueuedReplot);
  return true;
}

bool LegendPlacement::release() { return std::exchange(dragging_, false); }

void LegendPlacement::keepInside() {
  if (!place_) return;
  // The inset layout places the legend in fractions of the axis rect.
  QCPLayoutInset& layout = inset();
  const QRectF area = layout.rect();
  if (area.width() <= 0 || area.height() <= 0) return;
  const QSizeF box = legend_.minimumOuterSizeHint();
  const QSizeF room = (area.size() - box).expandedTo(QSizeF(0, 0));
  const QRectF place(place_->x() * room.width() / area.width(), place_->y() * room.height() / area.height(),
                     box.width() / area.width(), box.height() / area.height());
  if (place == layout.insetRect(0)) return;
  layout.setInsetRect(0, place);
  layout.update(QCPLayoutElement::upLayout);
}

void LegendPlacement::reset() {
  place_.reset();
  inset().setInsetPlacement(0, QCPLayoutInset::ipBorderAligned);
}

}  // namespace chartfile

/*
 * Fills a plot's legend with rows of its own, finds the series under a point, and lets the user
 * drag the legend about. Each row carries its series' position, which is how a hit on it leads
 * back to the series. A drag runs through press(), move() and release(); it is kept as a fraction
 * of the free room, which keepInside() turns into a rect for the inset layout after each move or
 * layout.
 */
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
  LegendRow(QCPLegend* legend, QString text, std::optional<QColor> icon, int series)
      : QCPAbstractLegendItem(legend), text_(std::move(text)), icon_(icon), series_(series) {}
  int series() const { return series_; }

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

  // Must reserve the same icon width and padding that draw() uses, or the text is cut off. A text
  // of 60 by 14 with an icon of 32 by 18 and a padding of 7 needs 99 by 18, plus the margins.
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
  int series_;  // -1: the summing row
};

}  // namespace

// The number comes from the position in the chart, so a series keeps its name when others are left
// out of the legend.
QString seriesName(const TLineSeries& series, int position) {
  return series.title().empty() ? QStringLiteral("Series %1").arg(position + 1) : QString::fromStdString(series.title());
}

bool fillLegend(QCPLegend& legend, const TChart& chart, int rows, const std::function<bool(int)>& hidden) {
  const QColor grey(160, 160, 160);
  // Deletes the old rows, so no pointer to a row may be kept across a call.
  legend.clearItems();
  int shown = 0;
  int more = 0;
  for (int k = 0; k < chart.seriesCount(); ++k) {
    const TLineSeries& series = chart.series(k);
    if (!series.showInLegend) continue;
    // Past the limit rows are only counted: 5 series with `rows` at 3 give three rows and "… and 2
    // more".
    if (shown == rows) {
      ++more;
      continue;
    }
    // An empty function may be passed, and calling it would throw, so it is tested first.
    const bool off = hidden && hidden(k);
    // The legend owns the row once it is added.
    auto* row = new LegendRow(&legend, seriesName(series, k),
                              off ? grey : toQColor(series.seriesColor()), k);
    if (off) row->setTextColor(grey);
    legend.addItem(row);
    ++shown;
  }
  if (more > 0)
    legend.addItem(new LegendRow(&legend, QStringLiteral("\u2026 and %1 more").arg(more), std::nullopt, -1));
  return shown > 0;
}

int legendSeriesAt(const QCPLegend& legend, QPointF at) {
  for (int i = 0; i < legend.itemCount(); ++i) {
    // Items of another kind are passed over, and the summing row answers -1, the same as no row.
    const auto* row = dynamic_cast<const LegendRow*>(legend.item(i));
    if (row != nullptr && row->outerRect().contains(at.toPoint())) return row->series();
  }
  return -1;
}

QCPLayoutInset& LegendPlacement::inset() const { return *legend_.parentPlot()->axisRect()->insetLayout(); }

bool LegendPlacement::press(QPointF at) {
  // Cleared before the test, so that a press elsewhere does not leave clicked() true from an
  // earlier one. release() keeps held_, so clicked() can still be asked after it.
  held_ = false;
  if (!legend_.visible() || !legend_.outerRect().contains(at.toPoint())) return false;
  dragging_ = true;
  held_ = true;
  dragged_ = false;
  pressedAt_ = at;
  grab_ = at - QPointF(legend_.outerRect().topLeft());
  return true;
}

bool LegendPlacement::move(QPointF at) {
  if (!dragging_) return false;
  // A click on a row switches its curve; a hand's jitter meanwhile is no drag.
  constexpr double kJitter = 3;  // pixels
  // The distance is the sum of both directions: 2 across and 1 down is still a click, 2 and 2
  // starts a drag. Once started, coming back near the press does not make it a click again.
  if (!dragged_ && (at - pressedAt_).manhattanLength() <= kJitter) return true;
  dragged_ = true;
  const QPointF topLeft = at - grab_;
  const QRectF area = inset().rect();
  const QSizeF room = area.size() - QSizeF(legend_.outerRect().size());
  const auto fraction = [](double offset, double room) { return room > 0 ? std::clamp(offset / room, 0.0, 1.0) : 0.0; };
  // With an area 500 wide and a legend of 100 the room is 400, so a left offset of 300 is kept as
  // 0.75.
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
  // A legend larger than the area leaves no room, and then sits at the top left instead of at a
  // negative offset.
  const QSizeF room = (area.size() - box).expandedTo(QSizeF(0, 0));
  // The layout wants fractions of the whole area, not of the room: 0.75 of 400 in 500 gives 0.6,
  // and with a width of 0.2 the right edge is at 0.8.
  const QRectF place(place_->x() * room.width() / area.width(), place_->y() * room.height() / area.height(),
                     box.width() / area.width(), box.height() / area.height());
  // Nothing changed, so the inset layout is not done again.
  if (place == layout.insetRect(0)) return;
  layout.setInsetRect(0, place);
  layout.update(QCPLayoutElement::upLayout);
}

void LegendPlacement::reset() {
  // With no place kept, keepInside() leaves the legend alone from here on.
  place_.reset();
  inset().setInsetPlacement(0, QCPLayoutInset::ipBorderAligned);
}

}  // namespace chartfile

#include "app/chart_view.h"

#include <unordered_map>

namespace chartfile {

QColor toQColor(TColor colour) { return QColor(redOf(colour), greenOf(colour), blueOf(colour)); }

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

ChartView::ChartView(TChart& chart, QWidget* parent) : QCustomPlot(parent), chart_(chart) {
  // Legend rows are made by hand: QCustomPlot's own bookkeeping of one row per
  // graph makes removing thousands of graphs take seconds.
  setAutoAddPlottableToLegend(false);

  plotLayout()->insertRow(0);
  plotLayout()->addElement(0, 0, new QCPTextElement(this, QStringLiteral("TChart")));
  // The back wall is clear: the chart shows the window's face colour.
  setBackground(palette().window());
  axisRect()->setBackground(Qt::NoBrush);
  legend->setBrush(QBrush(Qt::white));
  legend->setVisible(false);
  setFocusPolicy(Qt::StrongFocus);
}

void ChartView::sync() {
  if (chart_.revision() == syncedRevision_) return;
  syncedRevision_ = chart_.revision();

  std::unordered_map<std::uint64_t, std::size_t> position;  // series id -> index in the chart
  position.reserve(static_cast<std::size_t>(chart_.seriesCount()));
  for (int k = 0; k < chart_.seriesCount(); ++k) position.emplace(chart_.series(k).id(), static_cast<std::size_t>(k));

  // Series keep their relative order (new ones come last), so the surviving
  // graphs are already in order. Removing front to back keeps QCustomPlot's
  // lists cheap to erase from.
  std::vector<Drawn> kept;
  kept.reserve(position.size());
  for (const Drawn& d : drawn_) {
    if (position.count(d.id))
      kept.push_back(d);
    else
      removeGraph(d.graph);
  }
  drawn_.clear();
  std::size_t next = 0;
  for (int k = 0; k < chart_.seriesCount(); ++k) {
    const TLineSeries& series = chart_.series(k);
    if (next < kept.size() && kept[next].id == series.id()) {
      Drawn d = kept[next++];
      if (d.revision != series.revision()) drawSeries(series, d.graph);
      d.revision = series.revision();
      drawn_.push_back(d);
    } else {
      QCPGraph* graph = addGraph();
      drawSeries(series, graph);
      drawn_.push_back({series.id(), series.revision(), graph});
    }
  }

  rebuildLegend();
  if (graphCount() > 0) rescaleAxes();
  replot(rpQueuedReplot);
}

void ChartView::drawSeries(const TLineSeries& series, QCPGraph* graph) {
  const auto xs = series.xValues();
  const auto ys = series.yValues();
  QVector<QCPGraphData> data(static_cast<qsizetype>(xs.size()));
  for (std::size_t i = 0; i < xs.size(); ++i) data[static_cast<qsizetype>(i)] = QCPGraphData(xs[i], ys[i]);
  graph->data()->set(data, true);

  // One pen per graph: a series drawn in more than one colour takes its first.
  const auto colours = series.valueColors();
  const TColor colour = colours.empty() || colours.front() == clAutomatic ? series.seriesColor() : colours.front();
  graph->setPen(QPen(toQColor(colour), 1.5));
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
  legend->setVisible(shown > 0);
}

void ChartView::followDevicePixelRatio() {
  // QCustomPlot takes the ratio once, at construction; follow the screen we are on.
  const double ratio = devicePixelRatioF();
  if (!qFuzzyCompare(bufferDevicePixelRatio(), ratio)) {
    setBufferDevicePixelRatio(ratio);
    replot(rpQueuedReplot);
  }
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

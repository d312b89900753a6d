#include "app/chart_view.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/decimal_separator.h"
#include "app/error_box.h"
#include "chart/extent_summary.h"
#include "chart_data/data_file.h"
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

// Tick labels with as many digits as the tick step needs, so that neighbours
// always read differently, in the regional decimal separator. Fixed notation
// where the data file's number text uses it, else "1.25E-7" style.
class DistinctTicker : public QCPAxisTicker {
 protected:
  double getTickStep(const QCPRange& range) override {
    step_ = QCPAxisTicker::getTickStep(range);
    return step_;
  }

  QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale&, QChar, int) override {
    QVector<QString> labels;
    labels.reserve(ticks.size());
    if (ticks.isEmpty() || !(step_ > 0) || !std::isfinite(step_)) return labels;
    // The step's last significant digit is at 10^-last; steps are 1, 2, 2.5 or 5 times a power of ten.
    int last = -static_cast<int>(std::floor(std::log10(step_)));
    for (int more = 0; more < 3; ++more, ++last) {
      const double scaled = step_ * std::pow(10.0, last);
      if (std::abs(scaled - std::round(scaled)) < 1e-6 * scaled) break;
    }
    double largest = 0;
    for (double tick : ticks) largest = std::max(largest, std::abs(tick));
    const int exponent = largest > 0 ? static_cast<int>(std::floor(std::log10(largest))) : 0;
    const bool fixed = exponent >= -4 && exponent <= 14;  // as the number text decides
    const std::string separator = currentDecimalSeparator();
    for (double tick : ticks) {
      // A tick meant to be 0 may come out as 1e-17 or -0.
      if (std::abs(tick) < step_ * 1e-9) tick = 0;
      labels.append(QString::fromStdString(fixed ? fixedText(tick, std::max(0, last), separator)
                                                 : exponentText(tick, last, separator)));
    }
    return labels;
  }

 private:
  static std::string fixedText(double value, int decimals, const std::string& separator) {
    char buffer[400];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
    std::string text(buffer, end);
    if (const auto point = text.find('.'); point != std::string::npos) text.replace(point, 1, separator);
    return text;
  }

  static std::string exponentText(double value, int last, const std::string& separator) {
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

  double step_ = 0;
};

// The save dialog adds the chosen type's extension to a bare name itself, so
// that it asks before replacing that file. Dialogs of the desktop that do not
// are covered by imageFileName.
class ImageFileDialog : public QFileDialog {
 public:
  ImageFileDialog(QWidget* parent, const QString& filters)
      : QFileDialog(parent, QStringLiteral("Save image"), QStringLiteral("chart.png"), filters) {
    setAcceptMode(QFileDialog::AcceptSave);
  }

 protected:
  void accept() override {
    setDefaultSuffix(selectedNameFilter() == QLatin1String(ChartView::kPdfFilter) ? QStringLiteral("pdf")
                                                                                 : QStringLiteral("png"));
    QFileDialog::accept();
  }
};

}  // namespace

// Every series of a chart as one plottable, drawn from the chart's own columns:
// nothing is copied, and a chart of 100,000 series is one object to QCustomPlot.
// X ascends in every series, so the visible part is found by binary search and
// drawn with at most four points per pixel column (first, lowest, highest,
// last), which looks the same as every point. A long series keeps a summary of
// its Y, so that a column's lowest and highest come in O(log n) and a frame
// costs in proportion to the pixels, not the points.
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

  // Series shorter than this are walked point by point: it costs no more.
  static constexpr std::size_t kSummaryFrom = std::size_t{1} << 14;
  // Set true, every series is drawn point by point (for tests).
  static constexpr const char* kEveryPoint = "everyPoint";

  // Summaries for the long series that changed, built on every core; those of
  // series that left the chart go.
  void summarise() {
    std::unordered_map<std::uint64_t, Summary> kept;
    std::vector<std::uint64_t> ids;
    std::vector<std::span<const double>> columns;
    for (int k = 0; k < chart_.seriesCount(); ++k) {
      const TLineSeries& series = chart_.series(k);
      const auto ys = series.yValues();
      if (ys.size() < kSummaryFrom || series.hasNanX()) continue;
      const auto known = summaries_.find(series.id());
      if (known != summaries_.end() && known->second.revision == series.revision()) {
        kept.insert(summaries_.extract(known));
        continue;
      }
      kept[series.id()].revision = series.revision();
      ids.push_back(series.id());
      columns.push_back(ys);
    }
    summaries_.clear();  // before the new ones are built, to spare the memory
    std::vector<ExtentSummary> built = ExtentSummary::build(columns);
    for (std::size_t c = 0; c < ids.size(); ++c) kept[ids[c]].extents = std::move(built[c]);
    summaries_ = std::move(kept);
  }

  // The summary of the series' Y as it is now; none while it has none, or only
  // one of an earlier revision (a repaint before the view caught up).
  const ExtentSummary* summaryOf(const TLineSeries& series) const {
    const auto known = summaries_.find(series.id());
    if (known == summaries_.end() || known->second.revision != series.revision()) return nullptr;
    return &known->second.extents;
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
    const bool everyPoint = property(kEveryPoint).toBool();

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
        const ExtentSummary* summary = everyPoint ? nullptr : summaryOf(series);
        line.append(toPixel(xs[first], ys[first]));
        const auto columnOf = [&](double x) { return std::floor((x - keys.lower) * xScale); };
        const auto append = [&](std::size_t i, std::size_t j, double low, double high) {
          const double x = keys.lower + (columnOf(xs[i]) + 0.5) / xScale;
          line.append(toPixel(x, ys[i]));
          line.append(toPixel(x, low));
          line.append(toPixel(x, high));
          line.append(toPixel(x, ys[j - 1]));
        };
        if (summary != nullptr) {
          // Every column's end first, starting at each the load of what the
          // extents read there, then the extents: the loads overlap instead of
          // each query waiting for its own.
          ends_.clear();
          std::size_t guess = (last - first) / static_cast<std::size_t>(columns);
          for (std::size_t i = first + 1; i + 1 < last; i = ends_.back()) {
            const double column = columnOf(xs[i]);
            ends_.push_back(columnEnd(xs, i, last - 1, guess, [&](double x) { return columnOf(x) == column; }));
            guess = ends_.back() - i;
            __builtin_prefetch(&xs[std::min(last - 1, ends_.back() + 2 * guess)]);
            summary->prefetchAround(ys, ends_.back());
          }
          for (std::size_t c = 0; c < ends_.size(); ++c) {
            const std::size_t i = c == 0 ? first + 1 : ends_[c - 1];
            // As the walk below: a NaN start stays, later NaN are passed over.
            const ExtentSummary::Extent rest = summary->extent(ys, i + 1, ends_[c]);
            append(i, ends_[c], std::min(ys[i], rest.low), std::max(ys[i], rest.high));
          }
        } else {
          std::size_t i = first + 1;
          while (i + 1 < last) {
            const double column = columnOf(xs[i]);
            double low = ys[i], high = ys[i];
            std::size_t j = i + 1;
            for (; j + 1 < last && columnOf(xs[j]) == column; ++j) {
              low = std::min(low, ys[j]);
              high = std::max(high, ys[j]);
            }
            append(i, j, low, high);
            i = j;
          }
        }
        line.append(toPixel(xs[last - 1], ys[last - 1]));
      }
      painter->setPen(QPen(toQColor(lineColour(series)), 1));
      painter->drawPolyline(line);
    }
  }

 private:
  struct Summary {
    std::uint64_t revision = 0;
    ExtentSummary extents;
  };

  // Where the column of xs[i] ends, looking no further than `end`: the first
  // index after i whose X is outside it, or `end`. The search starts `guess`
  // points on (columns hold about as many points as the one before) and
  // strides double from there, so a column costs O(log n) reads at worst and
  // a few when the guess is good.
  template <typename InColumn>
  static std::size_t columnEnd(std::span<const double> xs, std::size_t i, std::size_t end, std::size_t guess,
                               InColumn inColumn) {
    std::size_t inside = i + 1, outside = end;  // [i, inside) are in it; outside is not, or is end
    std::size_t probe = std::min(end, i + std::max<std::size_t>(guess, 1));
    if (probe < end && inColumn(xs[probe])) {
      inside = probe + 1;
      for (std::size_t stride = 1; inside < end; stride *= 2) {
        probe = std::min(end, inside + stride) - 1;
        if (!inColumn(xs[probe])) {
          outside = probe;
          break;
        }
        inside = probe + 1;
      }
    } else {
      outside = probe;
      for (std::size_t stride = 1; outside > inside; stride *= 2) {
        probe = outside - std::min(stride, outside - inside);
        if (inColumn(xs[probe])) {
          inside = probe + 1;
          break;
        }
        outside = probe;
      }
    }
    return static_cast<std::size_t>(
        std::partition_point(xs.begin() + static_cast<std::ptrdiff_t>(inside),
                             xs.begin() + static_cast<std::ptrdiff_t>(outside), inColumn) -
        xs.begin());
  }

  TChart& chart_;
  std::unordered_map<std::uint64_t, Summary> summaries_;  // by series id
  std::vector<std::size_t> ends_;                          // of a frame's pixel columns, kept for its capacity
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
  xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new DistinctTicker));
  yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new DistinctTicker));
  startX_ = xAxis->range();
  startY_ = yAxis->range();
}

void ChartView::sync() {
  if (chart_.revision() == syncedRevision_) return;
  syncedRevision_ = chart_.revision();
  layer_->summarise();
  rebuildLegend();
  fitToData();
  replot(rpQueuedReplot);
}

void ChartView::syncKeepingView() {
  const QCPRange x = xAxis->range();
  const QCPRange y = yAxis->range();
  const bool userView = fit_ ? x != fit_->shownX || y != fit_->shownY : x != startX_ || y != startY_;
  sync();
  if (!userView) return;
  xAxis->setRange(x);
  yAxis->setRange(y);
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
    const ExtentSummary* summary = layer_->summaryOf(series);
    if (known != yExtents_.end() && known->second.revision == series.revision()) {
      extent = known->second;
    } else if (summary != nullptr && !summary->hasNan()) {  // with NaN, the scan's own answer
      const ExtentSummary::Extent whole = summary->extent(series.yValues(), 0, summary->size());
      extent = {series.revision(), whole.low, whole.high};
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
  if (!any) {
    fit_.reset();
    xAxis->setRange(startX_);
    yAxis->setRange(startY_);
    return;
  }
  const auto widen = [](double& low, double& high) {
    if (low == high) {
      low -= 1;
      high += 1;
    }
  };
  widen(xLow, xHigh);
  widen(yLow, yHigh);
  fit_ = Fit{QCPRange(xLow, xHigh), QCPRange(yLow, yHigh), {}, {}, {}};
  applyFit();
}

void ChartView::applyFit() {
  const auto pad = [](QCPRange data, int pixels) {
    const double room = pixels - 2.0 * kDataMargin;
    if (room < 1) return data;  // not laid out yet
    const double margin = kDataMargin * data.size() / room;
    return QCPRange(data.lower - margin, data.upper + margin);
  };
  const QSize size = axisRect()->rect().size();
  xAxis->setRange(pad(fit_->dataX, size.width()));
  yAxis->setRange(pad(fit_->dataY, size.height()));
  fit_->shownX = xAxis->range();
  fit_->shownY = yAxis->range();
  fit_->size = size;
}

void ChartView::updateLayout() {
  QCustomPlot::updateLayout();
  // The margin is in pixels, and the size is known only now. A view the user
  // zoomed or panned since is left alone.
  if (fit_ && fit_->size != axisRect()->rect().size() && xAxis->range() == fit_->shownX &&
      yAxis->range() == fit_->shownY) {
    applyFit();
    QCustomPlot::updateLayout();
    fit_->size = axisRect()->rect().size();  // new tick labels may take a pixel; do not chase it
  }
  keepLegendInside();
  placeNotice();
}

void ChartView::fitAll() {
  fitToData();
  resetLegend();
  replot();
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
  constexpr double kReach = 5;  // pixels
  // Dense data has thousands of points under the pointer; a bounded look around it is enough.
  constexpr std::size_t kLook = 4096;
  const QPointF at(pos);
  double keyLow = xAxis->pixelToCoord(pos.x() - kReach);
  double keyHigh = xAxis->pixelToCoord(pos.x() + kReach);
  if (keyLow > keyHigh) std::swap(keyLow, keyHigh);
  int bestSeries = -1;
  std::size_t bestPoint = 0;
  double bestDistance = kReach;
  for (int k = 0; k < chart_.seriesCount(); ++k) {
    const auto xs = chart_.series(k).xValues();
    const auto ys = chart_.series(k).yValues();
    if (xs.size() < 2) continue;  // drawn as no line
    // A segment may cross the reach with no point in it: take one more on each side.
    std::size_t first = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), keyLow) - xs.begin());
    std::size_t last = static_cast<std::size_t>(std::upper_bound(xs.begin(), xs.end(), keyHigh) - xs.begin());
    first = first > 0 ? first - 1 : 0;
    last = std::min(last + 1, xs.size());
    if (last - first > kLook) {
      const double key = xAxis->pixelToCoord(pos.x());
      const auto middle = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), key) - xs.begin());
      first = std::max(first, middle > kLook / 2 ? middle - kLook / 2 : 0);
      last = std::min(last, first + kLook);
    }
    QPointF a(xAxis->coordToPixel(xs[first]), yAxis->coordToPixel(ys[first]));
    for (std::size_t i = first + 1; i < last; ++i) {
      const QPointF b(xAxis->coordToPixel(xs[i]), yAxis->coordToPixel(ys[i]));
      const QPointF along = b - a;
      const double length = QPointF::dotProduct(along, along);
      const double t = length > 0 ? std::clamp(QPointF::dotProduct(at - a, along) / length, 0.0, 1.0) : 0.0;
      const QPointF off = a + t * along - at;
      const double distance = std::hypot(off.x(), off.y());
      if (distance < bestDistance) {  // NaN never is
        bestDistance = distance;
        bestSeries = k;
        const QPointF toA = a - at;
        const QPointF toB = b - at;
        bestPoint = QPointF::dotProduct(toA, toA) <= QPointF::dotProduct(toB, toB) ? i - 1 : i;
      }
      a = b;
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

QPixmap ChartView::picture() {
  const QBrush face = mBackgroundBrush;
  setBackground(QBrush(Qt::white));
  QPixmap pixmap = toPixmap(0, 0, devicePixelRatioF());
  setBackground(face);
  return pixmap;
}

QByteArray ChartView::pdfBytes() {
  // As savePdf() draws, but into memory: one page the size of the view, in points.
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  const QRect oldViewport = viewport();
  setViewport(QRect(QPoint(0, 0), size()));
  bool drawn = false;
  {
    QPdfWriter writer(&buffer);
    writer.setResolution(logicalDpiX());
    writer.setPageLayout(QPageLayout(QPageSize(viewport().size(), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF()));
    QCPPainter painter;
    if (painter.begin(&writer)) {
      painter.setMode(QCPPainter::pmVectorized);
      painter.setMode(QCPPainter::pmNoCaching);
      painter.setWindow(mViewport);
      draw(&painter);
      drawn = painter.end();
    }
  }
  setViewport(oldViewport);
  if (!drawn || buffer.data().isEmpty()) throw std::runtime_error("Stream write error");
  return buffer.data();
}

void ChartView::saveImage(const QString& path) {
  // Drawn in memory first and written as z.txt is, so that a failure leaves
  // the file that was there whole.
  QByteArray bytes;
  if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
    const QBrush face = mBackgroundBrush;
    setBackground(QBrush(Qt::white));
    try {
      bytes = pdfBytes();
    } catch (...) {
      setBackground(face);
      throw;
    }
    setBackground(face);
  } else {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture().toImage().save(&buffer, "PNG")) throw std::runtime_error("Stream write error");
  }
  writeWholeFile(QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), bytes.size()));
}

QString ChartView::imageFileName(const QString& typed, const QString& nameFilter) {
  for (const char* known : {".png", ".pdf"})
    if (typed.endsWith(QLatin1String(known), Qt::CaseInsensitive)) return typed;
  return typed + (nameFilter == QLatin1String(kPdfFilter) ? QStringLiteral(".pdf") : QStringLiteral(".png"));
}

void ChartView::askAndSaveImage() {
  ImageFileDialog dialog(this, QStringLiteral("%1;;%2").arg(QLatin1String(kPngFilter), QLatin1String(kPdfFilter)));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = imageFileName(dialog.selectedFiles().constFirst(), dialog.selectedNameFilter());
  try {
    saveImage(path);
  } catch (...) {
    showErrorBox(this, std::current_exception());
  }
}

QMenu* ChartView::makeContextMenu(QWidget* parent) {
  // Every entry runs after the menu has closed (queued): a dialog or a load's
  // progress lets events in, and the menu deletes itself once closed.
  auto* menu = new QMenu(parent);
  menu->addAction(QStringLiteral("Fit to data"), this, [this] { fitAll(); }, Qt::QueuedConnection);
  menu->addAction(QStringLiteral("Save image\u2026"), this, [this] { askAndSaveImage(); }, Qt::QueuedConnection);
  menu->addAction(
      QStringLiteral("Copy image"), this, [this] { QGuiApplication::clipboard()->setPixmap(picture()); },
      Qt::QueuedConnection);
  QAction* showLegend = menu->addAction(QStringLiteral("Show legend"));
  showLegend->setCheckable(true);
  showLegend->setChecked(!legendHidden_);
  connect(
      showLegend, &QAction::toggled, this,
      [this](bool on) {
        legendHidden_ = !on;
        resetLegend();
        rebuildLegend();
        replot();
      },
      Qt::QueuedConnection);
  if (addMenuEntries_) {
    menu->addSeparator();
    addMenuEntries_(menu);
  }
  return menu;
}

namespace {

// The first local file among the dropped things, as an absolute path; "" for none.
QString droppedFile(const QMimeData* data) {
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return QFileInfo(url.toLocalFile()).absoluteFilePath();
  return {};
}

}  // namespace

void ChartView::acceptFileDrops(std::function<void(const QString& path)> load) {
  loadDroppedFile_ = std::move(load);
  setAcceptDrops(static_cast<bool>(loadDroppedFile_));
}

void ChartView::dragEnterEvent(QDragEnterEvent* event) {
  if (loadDroppedFile_ && !droppedFile(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    QCustomPlot::dragEnterEvent(event);
}

void ChartView::dropEvent(QDropEvent* event) {
  const QString path = loadDroppedFile_ ? droppedFile(event->mimeData()) : QString();
  if (path.isEmpty()) return QCustomPlot::dropEvent(event);
  event->acceptProposedAction();
  // The load may show a box, and the drag's source waits until the drop returns.
  QTimer::singleShot(0, this, [this, path] {
    if (loadDroppedFile_) loadDroppedFile_(path);
  });
}

void ChartView::setNotice(const QString& text) {
  notice_ = text;
  if (noticeItem_ == nullptr) {
    if (text.isEmpty()) return;
    noticeItem_ = new QCPItemText(this);
    noticeItem_->setLayer(QStringLiteral("legend"));  // over the curves
    noticeItem_->position->setType(QCPItemPosition::ptAxisRectRatio);
    noticeItem_->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
    noticeItem_->setTextAlignment(Qt::AlignLeft);
    noticeItem_->setPadding(QMargins(4, 2, 4, 2));
    noticeItem_->setFont(font());
    noticeItem_->setColor(palette().color(QPalette::Text));
    noticeItem_->setBrush(palette().base());
    noticeItem_->setPen(QPen(palette().color(QPalette::Mid)));
  }
  noticeItem_->setVisible(!text.isEmpty());
  placeNotice();
  replot(rpQueuedReplot);
}

void ChartView::placeNotice() {
  if (noticeItem_ == nullptr || notice_.isEmpty()) return;
  const QRect area = axisRect()->rect();
  if (area.width() <= 0 || area.height() <= 0) return;
  const QMargins padding = noticeItem_->padding();
  const int room = area.width() - 2 * kDataMargin - padding.left() - padding.right() - 2;
  noticeItem_->setText(QFontMetrics(noticeItem_->font()).elidedText(notice_, Qt::ElideMiddle, std::max(room, 0)));
  noticeItem_->position->setCoords(static_cast<double>(kDataMargin) / area.width(),
                                   1 - static_cast<double>(kDataMargin) / area.height());
}

void ChartView::contextMenuEvent(QContextMenuEvent* event) {
  // From the keyboard the pointer may be anywhere: open in the plot's middle.
  openMenuAt(event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(axisRect()->rect().center())
                                                            : event->globalPos());
}

void ChartView::openMenuAt(QPoint globalPos) {
  QMenu* menu = makeContextMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(globalPos);
}

void ChartView::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  // Shortcuts with Ctrl, Alt or Meta belong to others.
  const bool plain = (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
  const auto zoom = [this](double factor) {
    xAxis->scaleRange(factor);
    yAxis->scaleRange(factor);
  };
  const auto pan = [](QCPAxis* axis, double tenths) { axis->moveRange(axis->range().size() * tenths / 10); };
  const double zoomFactor = axisRect()->rangeZoomFactor(Qt::Horizontal);  // as one wheel step
  switch (plain ? event->key() : Qt::Key_unknown) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // + without Shift on many layouts
      zoom(zoomFactor);
      break;
    case Qt::Key_Minus:
      zoom(1 / zoomFactor);
      break;
    case Qt::Key_Left:
      pan(xAxis, -1);
      break;
    case Qt::Key_Right:
      pan(xAxis, 1);
      break;
    case Qt::Key_Up:
      pan(yAxis, 1);
      break;
    case Qt::Key_Down:
      pan(yAxis, -1);
      break;
    case Qt::Key_0:
    case Qt::Key_Home:
      fitAll();
      return;
    case Qt::Key_F10:
      if (modifiers != Qt::ShiftModifier) return QCustomPlot::keyPressEvent(event);
      [[fallthrough]];
    case Qt::Key_Menu:
      // Some platforms open the menu for the Menu key themselves; it then has the key.
      if (QApplication::activePopupWidget() == nullptr) openMenuAt(mapToGlobal(axisRect()->rect().center()));
      return;
    case Qt::Key_Escape:
      if (!selectionRect()->isActive()) return QCustomPlot::keyPressEvent(event);
      selectionRect()->cancel();
      replot(rpQueuedReplot);
      return;
    default:
      QCustomPlot::keyPressEvent(event);
      return;
  }
  replot(rpQueuedReplot);
}

void ChartView::wheelEvent(QWheelEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
  if (modifiers != Qt::ControlModifier && modifiers != Qt::ShiftModifier) return QCustomPlot::wheelEvent(event);
  event->accept();
  const QPointF at = event->position();
  if (!axisRect()->rect().contains(at.toPoint())) return;  // as the plain wheel
  // Some systems turn a wheel with Shift into a sideways one.
  const QPoint delta = event->angleDelta();
  const double steps = (delta.y() != 0 ? delta.y() : delta.x()) / 120.0;
  if (modifiers == Qt::ControlModifier)
    xAxis->scaleRange(std::pow(axisRect()->rangeZoomFactor(Qt::Horizontal), steps), xAxis->pixelToCoord(at.x()));
  else
    yAxis->scaleRange(std::pow(axisRect()->rangeZoomFactor(Qt::Vertical), steps), yAxis->pixelToCoord(at.y()));
  replot(rpQueuedReplot);
}

void ChartView::processRectZoom(QRect rect, QMouseEvent* event) {
  // Only the part inside the plot counts, and a thin band zooms only along its length.
  const QRect inside = rect.normalized() & axisRect()->rect();
  constexpr int kThin = 4;  // pixels
  if (inside.width() >= kThin) xAxis->setRange(xAxis->pixelToCoord(inside.left()), xAxis->pixelToCoord(inside.right()));
  if (inside.height() >= kThin)
    yAxis->setRange(yAxis->pixelToCoord(inside.bottom()), yAxis->pixelToCoord(inside.top()));
  QCustomPlot::processRectZoom(QRect(), event);  // only takes the rectangle off the screen
}

void ChartView::paintEvent(QPaintEvent* event) {
  QCustomPlot::paintEvent(event);
  if (!hasFocus()) return;
  // The focus frame is for the screen only; pictures are drawn without it.
  QPainter painter(this);
  painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
  painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void ChartView::focusInEvent(QFocusEvent* event) {
  QCustomPlot::focusInEvent(event);
  update();
}

void ChartView::focusOutEvent(QFocusEvent* event) {
  QCustomPlot::focusOutEvent(event);
  update();
}

void ChartView::mouseDoubleClickEvent(QMouseEvent* event) {
  QCustomPlot::mouseDoubleClickEvent(event);
  fitAll();
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  // The legend can be dragged out of the way; Ctrl and a drag zooms to a
  // rectangle; a drag elsewhere pans.
  if (event->button() == Qt::LeftButton && legend->visible() && legend->outerRect().contains(event->pos())) {
    draggingLegend_ = true;
    legendGrab_ = event->position() - QPointF(legend->outerRect().topLeft());
    return;
  }
  const bool rectangle = event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier);
  setSelectionRectMode(rectangle ? QCP::srmZoom : QCP::srmNone);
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
  const QRectF area = axisRect()->insetLayout()->rect();
  const QSizeF room = area.size() - QSizeF(legend->outerRect().size());
  const auto fraction = [](double offset, double room) { return room > 0 ? std::clamp(offset / room, 0.0, 1.0) : 0.0; };
  legendPlace_ = QPointF(fraction(topLeft.x() - area.left(), room.width()), fraction(topLeft.y() - area.top(), room.height()));
  axisRect()->insetLayout()->setInsetPlacement(0, QCPLayoutInset::ipFree);
  keepLegendInside();
  replot(rpQueuedReplot);
}

void ChartView::keepLegendInside() {
  if (!legendPlace_) return;
  // The inset layout places the legend in fractions of the axis rect.
  QCPLayoutInset* inset = axisRect()->insetLayout();
  const QRectF area = inset->rect();
  if (area.width() <= 0 || area.height() <= 0) return;
  const QSizeF box = legend->minimumOuterSizeHint();
  const QSizeF room = (area.size() - box).expandedTo(QSizeF(0, 0));
  const QRectF place(legendPlace_->x() * room.width() / area.width(), legendPlace_->y() * room.height() / area.height(),
                     box.width() / area.width(), box.height() / area.height());
  if (place == inset->insetRect(0)) return;
  inset->setInsetRect(0, place);
  inset->update(QCPLayoutElement::upLayout);
}

void ChartView::resetLegend() {
  legendPlace_.reset();
  axisRect()->insetLayout()->setInsetPlacement(0, QCPLayoutInset::ipBorderAligned);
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

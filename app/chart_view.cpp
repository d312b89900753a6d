/*
 * Puts a TChart on a QCustomPlot and keeps the two in step: sync() compares the chart's revision
 * with the last one drawn, then refreshes the curves, legend, axes and readout. Axis ranges come
 * either from fit_, following the data, or from the user; fit_.moved() tells which, and most steps
 * here ask it before touching a range. Every switch of scale or time axis must pass through
 * setTicker(), which also sets the timeTicks_ flag that the tooltip and readout format X by.
 * updateLayout() runs for each frame, and there the fit, the legend and the corner texts meet the
 * real plot size.
 */
#include "app/chart_view.h"

#include <algorithm>
#include <cmath>

#include "app/decimal_separator.h"
#include "app/hit_test.h"
#include "app/tick_labels.h"
#include "app/time_ticks.h"
#include "chart_data/number_text.h"

namespace chartfile {

// The lambdas given to readout_ look up plottable_ and timeTicks_ at the time of the call.
// timeTicks_ is declared after readout_ and gets its first value later, so they may be called only
// once construction is past it.
ChartView::ChartView(TChart& chart, QWidget* parent)
    : QCustomPlot(parent),
      chart_(chart),
      plottable_(new SeriesPlottable(chart, xAxis, yAxis)),
      fit_(*axisRect(), kDataMargin),
      legendPlacement_(*legend),
      readout_(
          *this, chart, [this](int k) { return !plottable_->hidden(k); }, [this] { return timeTicks_; }) {
  // The new row 0 pushes the axis rect down, which puts the title above the plot.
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
  setTicker(xAxis);
  setTicker(yAxis);
}

void ChartView::setTicker(QCPAxis* axis) {
  // A logarithmic scale wins over time: a date-time chart switched to logarithmic X has timeTicks_
  // false and powers of ten as ticks, while timeAxis() still says true.
  if (axis == xAxis) timeTicks_ = timeAxis() && axis->scaleType() == QCPAxis::stLinear;
  if (axis->scaleType() == QCPAxis::stLogarithmic) {
    auto ticker = QSharedPointer<PowerOfTenTicker>::create();
    ticker->setSubTickCount(8);  // at 2, 3, … 9 times the power
    axis->setTicker(ticker);
  } else if (axis == xAxis && timeTicks_) {
    axis->setTicker(QSharedPointer<QCPAxisTicker>(new TimeTicker));
  } else {
    axis->setTicker(QSharedPointer<QCPAxisTicker>(new DistinctTicker));
  }
}

void ChartView::setTimeAxis(bool on) {
  timeChoice_ = on;
  setTicker(xAxis);
  replot(rpQueuedReplot);
}

bool ChartView::logScale(Qt::Orientation axis) const {
  return (axis == Qt::Horizontal ? xAxis : yAxis)->scaleType() == QCPAxis::stLogarithmic;
}

void ChartView::setLogScale(Qt::Orientation orientation, bool on) {
  QCPAxis* axis = orientation == Qt::Horizontal ? xAxis : yAxis;
  axis->setScaleType(on ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
  setTicker(axis);
  // The ranges of the old scale may reach 0 or below, which a logarithmic axis cannot show. So the
  // view is fitted anew, and the history restarts so that no step leads back to such a range.
  fitAll();
  history_.restart(viewState());
}

QString ChartView::ownNotice() const {
  // One reason is shown at a time, and values at or below 0 come before values out of reach.
  const char* leftOut = fit_.leftOutValues() ? kLeftOutNotice : fit_.outOfReach() ? kOutOfReachNotice : nullptr;
  QString live = liveText();
  if (leftOut == nullptr) return live;
  return QString::fromUtf8(leftOut) + (live.isEmpty() ? QString() : QStringLiteral("  \u00b7  ") + live);
}

QString ChartView::shownNotice() const {
  const QString own = ownNotice();
  return notice_.isEmpty() || own.isEmpty() ? notice_ + own : notice_ + QStringLiteral("  \u00b7  ") + own;
}

void ChartView::sync() {
  // syncedRevision_ starts with all bits set, so a new view draws its chart on the first call.
  if (chart_.revision() == syncedRevision_) return;
  syncedRevision_ = chart_.revision();
  // An emptied chart (a reload starting) keeps the switches for what comes.
  if (chart_.seriesCount() > 0 && hidden_.size() != static_cast<std::size_t>(chart_.seriesCount())) {
    // Switches go by position, so another number of series voids them. With three curves and the
    // second off, a reload through 0 back to 3 keeps it off; a reload to 4 shows them all.
    hidden_.assign(static_cast<std::size_t>(chart_.seriesCount()), false);
    plottable_->setHidden(hidden_);
  }
  // New data may change whether the chart's X are date-times, so the ticker is replaced only if
  // its kind no longer fits.
  if (timeTicks_ != (timeAxis() && !logScale(Qt::Horizontal))) setTicker(xAxis);
  plottable_->summarise();
  rebuildLegend();
  // Paused scrolling is the user's view until a fit.
  const bool paused = live_.on() && fit_.moved();
  const QCPRange x = xAxis->range();
  const QCPRange y = yAxis->range();
  fitToData();
  if (paused) {
    xAxis->setRange(x);
    yAxis->setRange(y);
  } else {
    history_.restart(viewState());
  }
  refreshReadout();
  replot(rpQueuedReplot);
}

// Ranges, moved state and history are copied first because sync() fits the axes and restarts the
// history. A view that was fitted, with scrolling off, keeps what sync() made of it.
void ChartView::syncKeepingView() {
  const QCPRange x = xAxis->range();
  const QCPRange y = yAxis->range();
  const bool userView = fit_.moved();
  const ViewHistory steps = history_;
  sync();
  // Scrolling is no step: the steps before it stay.
  if (live_.on()) history_ = steps;
  if (!userView) return;
  xAxis->setRange(x);
  yAxis->setRange(y);
  history_ = steps;
  refreshReadout();
}

void ChartView::refreshReadout() {
  if (readout_.text().isEmpty()) return;
  updateLayout();  // the pointer's place on the axes as the next frame lays them out
  readout_.refresh();
}

void ChartView::setLiveRange(const LiveRange& live) {
  live_ = live.on() ? live : LiveRange{};
  // placeNotice() only fills an item that exists, so it is made before the first scrolling text is
  // due.
  if (live_.on()) makeNoticeItem();
  fitAll();
  recordView();
}

ViewState ChartView::viewState() const {
  const QCPRange x = xAxis->range();
  const QCPRange y = yAxis->range();
  return {x.lower, x.upper, y.lower, y.upper, !fit_.moved()};
}

void ChartView::showViewState(const ViewState& state) {
  // A fitted step is fitted again instead of restoring its numbers, so going back to it after data
  // came shows the new data too.
  if (state.fitted) return fitAll();
  xAxis->setRange(state.xLow, state.xHigh);
  yAxis->setRange(state.yLow, state.yHigh);
  replot();
}

void ChartView::recordView() { history_.record(viewState()); }

bool ChartView::goBack() {
  const ViewState* state = history_.back(viewState());
  if (state != nullptr) showViewState(*state);
  return state != nullptr;
}

bool ChartView::goForward() {
  const ViewState* state = history_.forward(viewState());
  if (state != nullptr) showViewState(*state);
  return state != nullptr;
}

void ChartView::fitToData() {
  fit_.fitToData(chart_, *plottable_, live_);
  // Asked after the fit, because ownNotice() reads what that fit left out.
  if (!ownNotice().isEmpty()) makeNoticeItem();
  placeNotice();
}

// The first pass gives the axis rect its size. If the fit then changes the ranges, tick labels and
// with them the margins may change width, so a second pass follows before the fit settles. Legend
// and notice come last, as they are placed in the final rect.
void ChartView::updateLayout() {
  QCustomPlot::updateLayout();
  if (fit_.refitToNewSize()) {
    QCustomPlot::updateLayout();
    fit_.settle();
  }
  legendPlacement_.keepInside();
  placeNotice();
}

void ChartView::fitAll() {
  fitToData();
  legendPlacement_.reset();
  replot();
}

void ChartView::setSeriesShown(int position, bool shown) {
  if (position < 0 || position >= chart_.seriesCount()) return;
  // Before the first sync() hidden_ is empty; the padding counts as shown.
  hidden_.resize(static_cast<std::size_t>(chart_.seriesCount()), false);
  hidden_[static_cast<std::size_t>(position)] = !shown;
  plottable_->setHidden(hidden_);
  rebuildLegend();
  // A view still fitted fits what is left; a zoomed one stays.
  if (!fit_.moved()) {
    // The plottable must know the switch by now, since the fit is made from the curves still
    // shown.
    fitToData();
    history_.record(viewState());
  }
  replot(rpQueuedReplot);
}

void ChartView::rebuildLegend() {
  const bool any = fillLegend(*legend, chart_, kLegendRows, [this](int k) { return plottable_->hidden(k); });
  legend->setVisible(any && !legendHidden_);
}

void ChartView::followDevicePixelRatio() {
  // QCustomPlot takes the ratio once, at construction; follow the screen we are on.
  const double ratio = devicePixelRatioF();
  // Only a changed ratio asks for a repaint.
  if (!qFuzzyCompare(bufferDevicePixelRatio(), ratio)) {
    setBufferDevicePixelRatio(ratio);
    replot(rpQueuedReplot);
  }
}

QString ChartView::toolTipAt(const QPoint& pos) const {
  constexpr double kReach = 5;  // pixels
  const ScreenMapping screen{
      [this](double x, double y) { return QPointF(xAxis->coordToPixel(x), yAxis->coordToPixel(y)); },
      [this](double pixelX) { return xAxis->pixelToCoord(pixelX); }};
  const std::optional<HitPoint> hit =
      nearestPoint(chart_, screen, QPointF(pos), kReach, 4096, [this](int k) { return plottable_->hidden(k); });
  if (!hit) return {};
  const TLineSeries& series = chart_.series(hit->series);
  const std::string separator = currentDecimalSeparator();
  const double x = series.xValues()[hit->point];
  // A date-time to the millisecond, unless it is a whole second.
  const std::string xText =
      timeTicks_ ? timeText(x, x == std::floor(x) ? 1 : 1e-3, separator) : numberToText(x, separator);
  return QStringLiteral("%1\nX: %2\nY: %3")
      .arg(seriesName(series, hit->series))
      .arg(QString::fromStdString(xText))
      .arg(QString::fromStdString(numberToText(series.yValues()[hit->point], separator)));
}

void ChartView::setNotice(const QString& text) {
  notice_ = text;
  // With no item there is nothing to clear. Once one exists, an empty text still goes on, so that
  // placeNotice() hides it or leaves the view's own part.
  if (noticeItem_ == nullptr && text.isEmpty()) return;
  makeNoticeItem();
  placeNotice();
  replot(rpQueuedReplot);
}

void ChartView::makeNoticeItem() {
  if (noticeItem_ == nullptr) {
    noticeItem_ = new QCPItemText(this);
    noticeItem_->setLayer(QStringLiteral("legend"));  // over the curves
    // Coordinates are fractions of the axis rect, 0 to 1 from its top left, which is why
    // placeNotice() turns pixel margins into ratios.
    noticeItem_->position->setType(QCPItemPosition::ptAxisRectRatio);
    noticeItem_->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
    noticeItem_->setTextAlignment(Qt::AlignLeft);
    noticeItem_->setPadding(QMargins(4, 2, 4, 2));
    noticeItem_->setFont(font());
    noticeItem_->setColor(palette().color(QPalette::Text));
    noticeItem_->setBrush(palette().base());
    noticeItem_->setPen(QPen(palette().color(QPalette::Mid)));
  }
}

void ChartView::setStatus(const QString& text) {
  status_ = text;
  if (statusItem_ == nullptr) {
    if (text.isEmpty()) return;
    statusItem_ = new QCPItemText(this);
    statusItem_->setLayer(QStringLiteral("legend"));
    statusItem_->position->setType(QCPItemPosition::ptAxisRectRatio);
    statusItem_->setPositionAlignment(Qt::AlignRight | Qt::AlignBottom);
    statusItem_->setPadding(QMargins(4, 2, 4, 2));
    statusItem_->setFont(font());
    statusItem_->setColor(palette().color(QPalette::Text));
    statusItem_->setBrush(palette().base());
    statusItem_->setPen(QPen(palette().color(QPalette::Mid)));
  }
  statusItem_->setText(text);
  statusItem_->setVisible(!text.isEmpty());
  placeNotice();
  replot(rpQueuedReplot);
}

void ChartView::placeNotice() {
  const QRect area = axisRect()->rect();
  // Guards the divisions below while the plot has no area yet.
  if (area.width() <= 0 || area.height() <= 0) return;
  int statusWidth = 0;
  if (statusItem_ != nullptr && !status_.isEmpty()) {
    const QMargins padding = statusItem_->padding();
    statusWidth = QFontMetrics(statusItem_->font()).horizontalAdvance(status_) + padding.left() + padding.right() + 2;
    // In a plot 400 pixels wide the right edge lies at 1 - 4/400 = 0.99, which is kDataMargin
    // inside the frame.
    statusItem_->position->setCoords(1 - static_cast<double>(kDataMargin) / area.width(),
                                     1 - static_cast<double>(kDataMargin) / area.height());
  }
  if (noticeItem_ == nullptr) return;
  // The view's own part (values left out, what the scrolling shows) changes
  // with every fit, zoom or pan: laid out each time.
  const QString live = ownNotice();
  noticeItem_->setVisible(!notice_.isEmpty() || !live.isEmpty());
  if (!noticeItem_->visible()) return;
  // With 400 pixels of width and a status 70 wide, room is 400 - 8 - 4 - 4 - 2 - (70 + 4) = 308.
  const QMargins padding = noticeItem_->padding();
  // Beside the status, never over it.
  const int room = area.width() - 2 * kDataMargin - padding.left() - padding.right() - 2 -
                   (statusWidth > 0 ? statusWidth + kDataMargin : 0);
  const QFontMetrics metrics(noticeItem_->font());
  // The window's notice first, shortened to leave room for the short one.
  const QString after = notice_.isEmpty() || live.isEmpty() ? live : QStringLiteral("  \u00b7  ") + live;
  // If the view's own part takes 100 of 308 pixels, the notice is cut in its middle to 208. The
  // second cut below matters when the own part alone is wider than the room.
  const int left = std::max(room - metrics.horizontalAdvance(after), 0);
  const QString text = notice_.isEmpty() ? after : metrics.elidedText(notice_, Qt::ElideMiddle, left) + after;
  noticeItem_->setText(metrics.elidedText(text, Qt::ElideRight, std::max(room, 0)));
  noticeItem_->position->setCoords(static_cast<double>(kDataMargin) / area.width(),
                                   1 - static_cast<double>(kDataMargin) / area.height());
}

}  // namespace chartfile

#include "app/chart_view.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "app/decimal_separator.h"
#include "app/error_box.h"
#include "app/hit_test.h"
#include "app/settings.h"
#include "app/tick_labels.h"
#include "app/time_ticks.h"
#include "chart_data/csv_export.h"
#include "chart_data/number_text.h"

namespace chartfile {

ChartView::ChartView(TChart& chart, QWidget* parent)
    : QCustomPlot(parent),
      chart_(chart),
      plottable_(new SeriesPlottable(chart, xAxis, yAxis)),
      fit_(*axisRect(), kDataMargin),
      legendPlacement_(*legend),
      readout_(
          *this, chart, [this](int k) { return !plottable_->hidden(k); }, [this] { return timeTicks_; }) {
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
  fitAll();
  history_.restart(viewState());
}

void ChartView::showLeftOutNotice() {
  // The window's notices (a reload that failed) come first.
  if (fit_.leftOutValues()) {
    if (notice_.isEmpty()) {
      setNotice(QString::fromLatin1(kLeftOutNotice));
      leftOutNoticeShown_ = true;
    }
  } else if (leftOutNoticeShown_) {
    leftOutNoticeShown_ = false;
    if (notice_ == QLatin1String(kLeftOutNotice)) setNotice({});
  }
}

void ChartView::sync() {
  if (chart_.revision() == syncedRevision_) return;
  syncedRevision_ = chart_.revision();
  // An emptied chart (a reload starting) keeps the switches for what comes.
  if (chart_.seriesCount() > 0 && hidden_.size() != static_cast<std::size_t>(chart_.seriesCount())) {
    hidden_.assign(static_cast<std::size_t>(chart_.seriesCount()), false);
    plottable_->setHidden(hidden_);
  }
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
  replot(rpQueuedReplot);
}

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
}

void ChartView::setLiveRange(const LiveRange& live) {
  live_ = live.on() ? live : LiveRange{};
  if (live_.on()) makeNoticeItem();
  fitAll();
  recordView();
}

namespace {

// A count with its thousands apart, as "10,000" (or "10.000" where the decimal
// separator is a comma).
QString groupedCount(double count) {
  QString digits = QString::number(static_cast<qulonglong>(count));
  const QChar between = currentDecimalSeparator() == "," ? u'.' : u',';
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, between);
  return digits;
}

QString spanText(double seconds) {
  const std::string separator = currentDecimalSeparator();
  if (seconds >= 3600 && std::fmod(seconds, 3600) == 0)
    return QString::fromStdString(numberToText(seconds / 3600, separator)) + QStringLiteral(" h");
  if (seconds >= 60 && std::fmod(seconds, 60) == 0)
    return QString::fromStdString(numberToText(seconds / 60, separator)) + QStringLiteral(" min");
  return QString::fromStdString(numberToText(seconds, separator)) + QStringLiteral(" s");
}

}  // namespace

QString ChartView::liveText() const {
  if (!scrolling()) return {};
  if (live_.kind == LiveRange::Kind::Points) {
    const double count = std::max(1.0, std::floor(live_.amount));
    return count == 1 ? QStringLiteral("last point") : QStringLiteral("last %1 points").arg(groupedCount(count));
  }
  if (timeTicks_) return QStringLiteral("last ") + spanText(live_.amount);
  return QStringLiteral("last %1 of X").arg(QString::fromStdString(numberToText(live_.amount, currentDecimalSeparator())));
}

void ChartView::addLiveMenu(QMenu* menu) {
  QMenu* last = menu->addMenu(QStringLiteral("Last"));
  auto* choices = new QActionGroup(last);
  QAction* checked = nullptr;
  const auto add = [&](const QString& text, std::function<void()> choose) {
    QAction* action = last->addAction(text);
    action->setCheckable(true);
    choices->addAction(action);
    // Queued: the menu deletes itself on closing, and a dialog lets events in.
    connect(action, &QAction::triggered, this, std::move(choose), Qt::QueuedConnection);
    return action;
  };
  const auto offer = [&](const QString& text, LiveRange live) {
    QAction* action = add(text, [this, live] { setLiveRange(live); });
    if (live == live_) checked = action;
  };
  offer(QStringLiteral("All"), {});
  last->addSeparator();
  for (const double count : kPointCounts)
    offer(QStringLiteral("%1 points").arg(groupedCount(count)), {LiveRange::Kind::Points, count});
  QAction* typedCount = add(QStringLiteral("Points\u2026"), [this] { askLivePoints(); });
  last->addSeparator();
  if (timeTicks_)
    for (const double seconds : kTimeSpans) offer(spanText(seconds), {LiveRange::Kind::Span, seconds});
  QAction* typedSpan =
      add(timeTicks_ ? QStringLiteral("Seconds\u2026") : QStringLiteral("X span\u2026"), [this] { askLiveSpan(); });
  if (checked == nullptr) checked = live_.kind == LiveRange::Kind::Points ? typedCount : typedSpan;
  checked->setChecked(true);
}

void ChartView::askLivePoints() {
  const double now = live_.kind == LiveRange::Kind::Points ? live_.amount : kPointCounts[1];
  bool ok = false;
  const int count = QInputDialog::getInt(this, QStringLiteral("Last points"), QStringLiteral("Points:"),
                                         static_cast<int>(std::min(now, 2e9)), 1, 2'000'000'000, 1000, &ok);
  if (ok) setLiveRange({LiveRange::Kind::Points, static_cast<double>(count)});
}

void ChartView::askLiveSpan() {
  const bool seconds = timeTicks_;
  const double now = live_.kind == LiveRange::Kind::Span ? live_.amount : seconds ? 60 : 1;
  bool ok = false;
  const double amount =
      QInputDialog::getDouble(this, QStringLiteral("Last span of X"), seconds ? QStringLiteral("Seconds:")
                                                                              : QStringLiteral("Span of X:"),
                              now, 1e-300, 1e300, 6, &ok);
  if (ok && amount > 0 && std::isfinite(amount)) setLiveRange({LiveRange::Kind::Span, amount});
}

ViewState ChartView::viewState() const {
  const QCPRange x = xAxis->range();
  const QCPRange y = yAxis->range();
  return {x.lower, x.upper, y.lower, y.upper, !fit_.moved()};
}

void ChartView::showViewState(const ViewState& state) {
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
  showLeftOutNotice();
}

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
  hidden_.resize(static_cast<std::size_t>(chart_.seriesCount()), false);
  hidden_[static_cast<std::size_t>(position)] = !shown;
  plottable_->setHidden(hidden_);
  rebuildLegend();
  // A view still fitted fits what is left; a zoomed one stays.
  if (!fit_.moved()) {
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

QMenu* ChartView::makeContextMenu(QWidget* parent) {
  // Every entry runs after the menu has closed (queued): a dialog or a load's
  // progress lets events in, and the menu deletes itself once closed.
  auto* menu = new QMenu(parent);
  menu->addAction(
      QStringLiteral("Fit to data"), this,
      [this] {
        fitAll();
        recordView();
      },
      Qt::QueuedConnection);
  menu->addAction(QStringLiteral("Save image\u2026"), this, [this] { askAndSaveImage(); }, Qt::QueuedConnection);
  menu->addAction(
      QStringLiteral("Copy image"), this, [this] { QGuiApplication::clipboard()->setPixmap(picture()); },
      Qt::QueuedConnection);
  menu->addAction(QStringLiteral("Export data\u2026"), this, [this] { askAndExportData(); }, Qt::QueuedConnection);
  for (const auto& [text, orientation] : {std::pair{"Logarithmic X axis", Qt::Horizontal},
                                         std::pair{"Logarithmic Y axis", Qt::Vertical}}) {
    QAction* log = menu->addAction(QString::fromLatin1(text));
    log->setCheckable(true);
    log->setChecked(logScale(orientation));
    connect(
        log, &QAction::toggled, this, [this, orientation = orientation](bool on) { setLogScale(orientation, on); },
        Qt::QueuedConnection);
  }
  QAction* time = menu->addAction(QStringLiteral("X as date and time"));
  time->setCheckable(true);
  time->setChecked(timeAxis());
  time->setEnabled(!logScale(Qt::Horizontal));
  connect(time, &QAction::toggled, this, [this](bool on) { setTimeAxis(on); }, Qt::QueuedConnection);
  addLiveMenu(menu);
  QAction* showLegend = menu->addAction(QStringLiteral("Show legend"));
  showLegend->setCheckable(true);
  showLegend->setChecked(!legendHidden_);
  connect(
      showLegend, &QAction::toggled, this,
      [this](bool on) {
        legendHidden_ = !on;
        legendPlacement_.reset();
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

void ChartView::exportData(const QString& path) {
  std::vector<CsvColumn> columns;
  for (int k = 0; k < chart_.seriesCount(); ++k)
    if (seriesShown(k) && chart_.series(k).count() > 0)
      columns.push_back({k, seriesName(chart_.series(k), k).toStdString()});
  const QCPRange x = xAxis->range();
  exportCsv(chart_, columns, x.lower, x.upper, QFile::encodeName(path).toStdString());
}

void ChartView::askAndExportData() {
  const QString dialogName = QStringLiteral("export");
  QFileDialog dialog(this, QStringLiteral("Export data"), lastDirectory(dialogName) + QStringLiteral("/chart.csv"),
                     QStringLiteral("CSV files (*.csv);;All files (*)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().constFirst();
  rememberDirectory(dialogName, path);
  try {
    exportData(path);
  } catch (...) {
    showErrorBox(this, std::current_exception());
  }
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
  if (noticeItem_ == nullptr && text.isEmpty()) return;
  makeNoticeItem();
  placeNotice();
  replot(rpQueuedReplot);
}

void ChartView::makeNoticeItem() {
  if (noticeItem_ == nullptr) {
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
  if (area.width() <= 0 || area.height() <= 0) return;
  int statusWidth = 0;
  if (statusItem_ != nullptr && !status_.isEmpty()) {
    const QMargins padding = statusItem_->padding();
    statusWidth = QFontMetrics(statusItem_->font()).horizontalAdvance(status_) + padding.left() + padding.right() + 2;
    statusItem_->position->setCoords(1 - static_cast<double>(kDataMargin) / area.width(),
                                     1 - static_cast<double>(kDataMargin) / area.height());
  }
  if (noticeItem_ == nullptr) return;
  // What the scrolling says changes with every zoom or pan: laid out each time.
  const QString live = liveText();
  noticeItem_->setVisible(!notice_.isEmpty() || !live.isEmpty());
  if (!noticeItem_->visible()) return;
  const QMargins padding = noticeItem_->padding();
  // Beside the status, never over it.
  const int room = area.width() - 2 * kDataMargin - padding.left() - padding.right() - 2 -
                   (statusWidth > 0 ? statusWidth + kDataMargin : 0);
  const QFontMetrics metrics(noticeItem_->font());
  // The window's notice first, shortened to leave room for the short one.
  const QString after = notice_.isEmpty() || live.isEmpty() ? live : QStringLiteral("  \u00b7  ") + live;
  const int left = std::max(room - metrics.horizontalAdvance(after), 0);
  const QString text = notice_.isEmpty() ? after : metrics.elidedText(notice_, Qt::ElideMiddle, left) + after;
  noticeItem_->setText(metrics.elidedText(text, Qt::ElideRight, std::max(room, 0)));
  noticeItem_->position->setCoords(static_cast<double>(kDataMargin) / area.width(),
                                   1 - static_cast<double>(kDataMargin) / area.height());
}

void ChartView::contextMenuEvent(QContextMenuEvent* event) {
  // From the keyboard the pointer may be anywhere: open in the plot's middle.
  openMenuAt(event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(axisRect()->rect().center())
                                                            : event->globalPos());
}

void ChartView::openMenuAt(QPoint globalPos) {
  readout_.hide();  // nor in a picture the menu makes
  QMenu* menu = makeContextMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(globalPos);
}

void ChartView::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if ((modifiers == Qt::NoModifier && event->key() == Qt::Key_Backspace) ||
      (modifiers == Qt::AltModifier && event->key() == Qt::Key_Left)) {
    goBack();
    return;
  }
  if (modifiers == Qt::AltModifier && event->key() == Qt::Key_Right) {
    goForward();
    return;
  }
  // Other shortcuts with Ctrl, Alt or Meta belong to others.
  const bool plain = (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
  // Around the middle of what shows, which on a logarithmic axis is a product's.
  const auto middle = [](const QCPAxis* axis) {
    const QCPRange range = axis->range();
    return axis->scaleType() == QCPAxis::stLogarithmic ? std::sqrt(range.lower * range.upper) : range.center();
  };
  const auto zoom = [this, &middle](double factor) {
    xAxis->scaleRange(factor, middle(xAxis));
    yAxis->scaleRange(factor, middle(yAxis));
  };
  const auto pan = [](QCPAxis* axis, double tenths) {
    if (axis->scaleType() == QCPAxis::stLogarithmic) {
      const double factor = std::pow(axis->range().upper / axis->range().lower, tenths / 10);
      axis->setRange(axis->range().lower * factor, axis->range().upper * factor);
    } else {
      axis->moveRange(axis->range().size() * tenths / 10);
    }
  };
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
      recordView();
      return;
    case Qt::Key_F10:
      if (modifiers != Qt::ShiftModifier) return QCustomPlot::keyPressEvent(event);
      [[fallthrough]];
    case Qt::Key_Menu:
      // Some platforms open the menu for the Menu key themselves; it then has the key.
      if (QApplication::activePopupWidget() == nullptr) openMenuAt(mapToGlobal(axisRect()->rect().center()));
      return;
    case Qt::Key_Shift:
      followPointer(true);
      return;
    case Qt::Key_Escape:
      if (!selectionRect()->isActive() && readout_.clearAnchor()) return;
      if (!selectionRect()->isActive()) return QCustomPlot::keyPressEvent(event);
      selectionRect()->cancel();
      replot(rpQueuedReplot);
      return;
    default:
      QCustomPlot::keyPressEvent(event);
      return;
  }
  recordView();
  replot(rpQueuedReplot);
}

void ChartView::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Shift) followPointer(false);
  QCustomPlot::keyReleaseEvent(event);
}

void ChartView::followPointer(bool cursor) {
  const QPoint at = mapFromGlobal(QCursor::pos());
  if (rect().contains(at)) readout_.follow(at, cursor);
}

void ChartView::leaveEvent(QEvent* event) {
  readout_.hide();
  QCustomPlot::leaveEvent(event);
}

void ChartView::wheelEvent(QWheelEvent* event) {
  zoomByWheel(event);
  // A turn of many notches, each an event, is one step.
  constexpr qint64 kTurnMs = 500;
  if (lastWheel_.isValid() && lastWheel_.elapsed() < kTurnMs)
    history_.amend(viewState());
  else
    recordView();
  lastWheel_.start();
}

void ChartView::zoomByWheel(QWheelEvent* event) {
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
  recordView();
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
  recordView();
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  // The legend can be dragged out of the way; Ctrl and a drag zooms to a
  // rectangle; a drag elsewhere pans.
  if (event->button() == Qt::LeftButton && legendPlacement_.press(event->position())) return;
  // With the cursor shown, a click leaves a second one there instead of panning.
  if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier) && readout_.cursorShown() &&
      readout_.setAnchor())
    return;
  const bool rectangle = event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier);
  setSelectionRectMode(rectangle ? QCP::srmZoom : QCP::srmNone);
  QCustomPlot::mousePressEvent(event);
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  if (legendPlacement_.move(event->position())) return;
  QCustomPlot::mouseMoveEvent(event);
  readout_.follow(event->position(), (event->modifiers() & Qt::ShiftModifier) != 0);
  if (event->buttons() == Qt::NoButton) {
    const QString text = toolTipAt(event->pos());
    if (text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(event->globalPosition().toPoint(), text, this);
  }
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
  if (legendPlacement_.release()) {
    if (legendPlacement_.clicked()) {
      const int series = legendSeriesAt(*legend, event->position());
      if (series >= 0) setSeriesShown(series, !seriesShown(series));
    }
    return;
  }
  QCustomPlot::mouseReleaseEvent(event);
  recordView();  // the end of a pan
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

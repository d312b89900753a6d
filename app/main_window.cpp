#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <utility>

#include "app/decimal_separator.h"
#include "app/error_box.h"
#include "app/file_follower.h"
#include "app/load_progress.h"
#include "app/settings.h"
#include "chart_data/curve_generation.h"
#include "chart_data/data_file.h"
#include "chart_data/data_loading.h"

namespace chartfile {

TForm1* Form1 = nullptr;

namespace {

TLineSeries* attachDesignTimeSeries(TChart& chart) {
  auto series = std::make_unique<TLineSeries>();
  series->setSeriesColor(clRed);
  series->showInLegend = false;
  return &chart.attach(std::move(series));
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Form1"));
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);  // the usual fallback where that family is missing
  font.setPixelSize(10);
  setFont(font);

  Button1 = addButton(QStringLiteral("create"), {20, 13, 124, 40}, &TForm1::Button1Click);
  Button2 = addButton(QStringLiteral("save"), {163, 13, 124, 40}, &TForm1::Button2Click);
  Button3 = addButton(QStringLiteral("load"), {306, 13, 124, 40}, &TForm1::Button3Click);

  Chart1 = &chart1_;
  Series1 = attachDesignTimeSeries(chart1_);
  Chart2 = &chart2_;
  LineSeries1 = attachDesignTimeSeries(chart2_);

  view1_ = new ChartView(chart1_, this);
  view1_->setGeometry(kChart1Geometry);
  view2_ = new ChartView(chart2_, this);
  view2_->setGeometry(kChart2Geometry);
  view1_->sync();
  view2_->sync();

  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Button3);
  setTabOrder(Button3, view1_);
  setTabOrder(view1_, view2_);

  offerFilesOnChart2();

  // Until the window manager tells the frame's size, take the client as the whole.
  setStoredClientSize(kOuterGeometry.size());
  const QRect outer = fittedToScreen(QSize());
  move(outer.topLeft());
  resize(outer.size());
  Form1 = this;
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
  // A load still running is cancelled and waited for; it is never applied.
  if (load_ != nullptr) {
    load_.reset();
    QApplication::restoreOverrideCursor();
  }
  // QWidget deletes children only after the members are gone; the views draw
  // the charts, so they go first.
  delete view1_;
  delete view2_;
}

QPushButton* TForm1::addButton(const QString& caption, QRect geometry, Handler handler) {
  auto* button = new QPushButton(caption, this);
  button->setGeometry(geometry);
  button->setAutoDefault(true);  // Enter runs the focused button, as Space does
  connect(button, &QPushButton::clicked, this, [this, button, handler] { runCommand(handler, button); });
  return button;
}

void TForm1::Button1Click(QObject*) {
  Series1 = nullptr;  // freed with everything else in the chart
  createCurves(*Chart1);
}

void TForm1::Button2Click(QObject*) {
  saveChart(*Chart1, std::string(DataFileName), currentDecimalSeparator());
}

void TForm1::Button3Click(QObject*) {
  chart2Reading_ = Chart2Reading::dataFile;
  loadChart2(std::string(DataFileName));
}

// The default error handler: whatever a command throws is shown in one box,
// after the charts show what the command left; nothing is undone. A load the
// user cancelled keeps what it read, without a box. A reload of a followed
// file shows its failure as a notice in the chart instead, as no one asked for it.
void TForm1::runCommand(Handler handler, QObject* sender) {
  run([this, handler, sender] { (this->*handler)(sender); }, Failure::Box);
}

void TForm1::run(const std::function<void()>& command, Failure failure) {
  if (busy_) return;  // a load runs, or a box lets events in
  busy_ = true;
  loadFailure_ = failure;  // a load ends in loadEnded()
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::exception_ptr error;
  try {
    command();
  } catch (...) {
    error = std::current_exception();
  }
  if (load_ != nullptr && !error) return;
  end(error, failure);
}

// On the window's thread, from the event loop: Chart2 takes what was read in
// one step, whatever stopped the reading.
void TForm1::loadEnded(LoadResult result) {
  load_.release()->deleteLater();  // its handler is still on the stack
  std::exception_ptr error;
  try {
    applyLoad(*Chart2, std::move(result));
  } catch (...) {
    error = std::current_exception();
  }
  end(error, loadFailure_);
}

void TForm1::end(std::exception_ptr error, Failure failure) {
  bool cancelled = false;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const LoadCancelled&) {
    error = nullptr;
    cancelled = true;
  } catch (...) {
  }
  view1_->sync();
  if (failure == Failure::Notice) {
    view2_->syncKeepingView();
    if (error) view2_->setNotice(errorNoticeText(error));
  } else {
    view2_->sync();
  }
  // Else nothing tells a chart of the file's start from one of all of it.
  if (cancelled) {  // beside the load's own notice
    const QString notice = view2_->notice();
    view2_->setNotice(QString::fromLatin1(kCancelledNotice) + (notice.isEmpty() ? QString() : "; " + notice));
  }
  QApplication::restoreOverrideCursor();
  if (error && failure == Failure::Box && !closeWanted_ && !commandEnded_) showErrorBox(this, error);
  busy_ = false;
  if (commandEnded_) commandEnded_(error);
  // Not from inside the command's own handler, which may be a button's.
  if (closeWanted_) QTimer::singleShot(0, this, [this] { close(); });
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (load_ != nullptr) {
    closeWanted_ = true;
    load_->cancel();
    event->ignore();
    return;
  }
  // The right chart's, kept for the next run's Follow file.
  if (shown_ && (lastOffered_ || view2_->liveRange().on()))
    storeLiveRange(QStringLiteral("right"), view2_->liveRange());
  QWidget::closeEvent(event);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  shown_ = true;
  if (!placed_) QTimer::singleShot(0, this, [this] { fitOuterGeometry(5); });
}

// The frame is known only once the window manager has put the window up,
// which may take a moment; without a window manager there is none.
void TForm1::fitOuterGeometry(int triesLeft) {
  if (placed_) return;
  const QSize frame = frameGeometry().size() - size();
  if (frame.isEmpty()) {
    if (triesLeft > 0) QTimer::singleShot(100, this, [this, triesLeft] { fitOuterGeometry(triesLeft - 1); });
    return;
  }
  placed_ = true;
  setStoredClientSize(kOuterGeometry.size() - frame);
  const QRect outer = fittedToScreen(frame);
  resize(outer.size() - frame);
  move(outer.topLeft());
}

// The stored outer geometry where it fits the available area of its screen (a
// scale factor may make the screen smaller than the layout); else as much of
// it as fits, moved inside, and never below the minimum size.
QRect TForm1::fittedToScreen(QSize frame) const {
  const QScreen* screen = QGuiApplication::screenAt(kOuterGeometry.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return kOuterGeometry;
  const QRect room = screen->availableGeometry();
  if (room.contains(kOuterGeometry) || room.isEmpty()) return kOuterGeometry;
  const QSize size = kOuterGeometry.size().boundedTo(room.size()).expandedTo(minimumSize() + frame);
  const auto place = [](int stored, int low, int high, int length) {
    return std::max(low, std::min(stored, high - length + 1));
  };
  return {place(kOuterGeometry.left(), room.left(), room.right(), size.width()),
          place(kOuterGeometry.top(), room.top(), room.bottom(), size.height()), size.width(), size.height()};
}

void TForm1::setStoredClientSize(QSize size) {
  storedClient_ = size;
  const QSize shrink = kChart1Geometry.size() - kChartMinimumSize;
  setMinimumSize(size.width() - 2 * shrink.width(), size.height() - shrink.height());
  layOutCharts();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOutCharts();
}

// The buttons keep their places; the charts share what the window has more or
// less than its stored size, the width in halves and the height each whole.
// The window's minimum size keeps them from shrinking below kChartMinimumSize.
void TForm1::layOutCharts() {
  const QSize extra = size() - storedClient_;
  const int height = kChart1Geometry.height() + extra.height();
  const int width1 = kChart1Geometry.width() + extra.width() / 2;
  const int width2 = kChart2Geometry.width() + extra.width() - extra.width() / 2;
  const int gap = kChart2Geometry.left() - kChart1Geometry.right() - 1;
  view1_->setGeometry(kChart1Geometry.left(), kChart1Geometry.top(), width1, height);
  view2_->setGeometry(kChart1Geometry.left() + width1 + gap, kChart2Geometry.top(), width2, height);
}

}  // namespace chartfile

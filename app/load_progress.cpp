/*
 * Runs a file load on a worker thread and hands its result back through the window's event loop.
 * The worker stores its byte counts in atomics and reads the cancel flag at each report, while a
 * timer turns the counts into a progress dialog. The result itself has no lock: it is taken only
 * after the worker is joined.
 */
#include "app/load_progress.h"

#include <QApplication>
#include <QProgressDialog>
#include <QWidget>

namespace chartfile {

LoadProgress::LoadProgress(QWidget* parent, QString fileName, Read read, Done done)
    : parent_(parent), fileName_(std::move(fileName)), done_(std::move(done)) {
  running_.start();
  poll_.setInterval(30);
  connect(&poll_, &QTimer::timeout, this, [this] { update(); });
  poll_.start();
  LoadOptions options;
  options.progress = [this](std::uint64_t read, std::uint64_t size) {
    read_ = read;
    size_ = size;
    return !cancelled_;
  };
  worker_ = std::thread([this, read = std::move(read), options = std::move(options)] {
    result_ = read(options);
    // Dropped unheard if this object is gone first, which waits for the worker.
    QMetaObject::invokeMethod(this, [this] { finish(); }, Qt::QueuedConnection);
  });
}

LoadProgress::~LoadProgress() {
  // Set before the join, which would otherwise last as long as the whole load.
  cancelled_ = true;
  if (worker_.joinable()) worker_.join();
  stopShowing();
}

void LoadProgress::update() {
  if (!dialog_) {
    if (running_.elapsed() < kShowAfterMs) return;
    dialog_ = std::make_unique<QProgressDialog>(QStringLiteral("Reading %1 \u2026").arg(fileName_),
                                                QStringLiteral("Cancel"), 0, 1000, parent_);
    if (parent_ != nullptr) {
      // Asked before the widgets are disabled, as a disabled widget loses the focus.
      focus_ = parent_->focusWidget();
      for (QWidget* widget : parent_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The dialog is itself a child of the parent, and a window; a widget already disabled must
        // not be enabled at the end.
        if (widget->isWindow() || !widget->isEnabled()) continue;
        widget->setEnabled(false);
        disabled_.emplace_back(widget);
      }
    }
    dialog_->setMinimumDuration(0);
    // Otherwise a full bar would reset and hide the dialog before the load has ended.
    dialog_->setAutoReset(false);
    dialog_->setAutoClose(false);
    connect(dialog_.get(), &QProgressDialog::canceled, this, [this] { cancel(); });
    // Replaces the caller's override cursor instead of stacking another, so one restore still
    // undoes it.
    QApplication::changeOverrideCursor(Qt::BusyCursor);  // Cancel can still be clicked
    dialog_->show();
  }
  if (dialog_->wasCanceled()) cancel();
  // Without a size (a FIFO) the bar only shows that the load goes on.
  const std::uint64_t size = size_;
  if (size == 0) {
    dialog_->setRange(0, 0);
  } else {
    // 300 of 1200 bytes gives 250.
    dialog_->setValue(static_cast<int>(std::min<std::uint64_t>(read_, size) * 1000 / size));
  }
}

void LoadProgress::stopShowing() {
  poll_.stop();
  dialog_.reset();
  for (const QPointer<QWidget>& widget : disabled_)
    if (widget) widget->setEnabled(true);
  disabled_.clear();
  if (focus_) focus_->setFocus();
  focus_ = nullptr;
}

void LoadProgress::finish() {
  worker_.join();
  stopShowing();
  // `done` may delete this object.
  const Done done = std::move(done_);
  done(std::move(result_));
}

}  // namespace chartfile

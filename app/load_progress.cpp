#include "app/load_progress.h"

#include <QApplication>
#include <QProgressDialog>

namespace chartfile {

LoadProgress::LoadProgress(QWidget* parent, QString fileName) : parent_(parent), fileName_(std::move(fileName)) {
  running_.start();
}

LoadProgress::~LoadProgress() {
  dialog_.reset();
  for (const QPointer<QWidget>& widget : disabled_)
    if (widget) widget->setEnabled(true);
  if (focus_) focus_->setFocus();
}

LoadOptions LoadProgress::options() {
  LoadOptions options;
  options.progress = [this](std::uint64_t read, std::uint64_t size) { return step(read, size) && !cancelled_; };
  return options;
}

bool LoadProgress::step(std::uint64_t read, std::uint64_t size) {
  if (!dialog_) {
    if (running_.elapsed() < kShowAfterMs) return true;
    dialog_ = std::make_unique<QProgressDialog>(QStringLiteral("Reading %1 \u2026").arg(fileName_),
                                                QStringLiteral("Cancel"), 0, 1000, parent_);
    if (parent_ != nullptr) {
      focus_ = parent_->focusWidget();
      for (QWidget* widget : parent_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (widget->isWindow() || !widget->isEnabled()) continue;
        widget->setEnabled(false);
        disabled_.emplace_back(widget);
      }
    }
    dialog_->setMinimumDuration(0);
    dialog_->setAutoReset(false);
    dialog_->setAutoClose(false);
    QApplication::changeOverrideCursor(Qt::BusyCursor);  // Cancel can still be clicked
    dialog_->show();
  } else if (sinceUpdate_.isValid() && sinceUpdate_.elapsed() < 30) {
    return !dialog_->wasCanceled();
  }
  sinceUpdate_.start();
  // Without a size (a FIFO) the bar only shows that the load goes on.
  if (size == 0) {
    dialog_->setRange(0, 0);
  } else {
    dialog_->setValue(static_cast<int>(std::min<std::uint64_t>(read, size) * 1000 / size));
  }
  QApplication::processEvents();
  return !dialog_->wasCanceled();
}

}  // namespace chartfile

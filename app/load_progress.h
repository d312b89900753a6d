#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "chart_data/data_loading.h"

class QProgressDialog;
class QWidget;

namespace chartfile {

// A load run on a worker thread while the window's event loop goes on. The
// worker only reads the file; what it reports is read here, on the window's
// thread, from a timer. Once the load has run for kShowAfterMs, a dialog shows
// the share of the file read, with a Cancel button. The parent's widgets are
// disabled meanwhile; the dialog is not modal, so that the parent window can
// still be closed (which the window system refuses for a window a modal
// dialog blocks).
class LoadProgress : public QObject {
 public:
  static constexpr int kShowAfterMs = 300;

  using Read = std::function<LoadResult(const LoadOptions&)>;
  using Done = std::function<void(LoadResult)>;

  // Starts `read` on a worker thread; `done` gets its result on this thread,
  // from the event loop, unless the object has gone first.
  LoadProgress(QWidget* parent, QString fileName, Read read, Done done);
  // Cancels the load and waits for the worker; `done` is not called then.
  ~LoadProgress() override;
  LoadProgress(const LoadProgress&) = delete;
  LoadProgress& operator=(const LoadProgress&) = delete;

  // As Cancel: the worker stops at its next report, keeping what it read.
  void cancel() { cancelled_ = true; }

 private:
  void update();
  void finish();
  void stopShowing();

  QWidget* parent_;
  QString fileName_;
  Done done_;
  QElapsedTimer running_;
  QTimer poll_;
  std::unique_ptr<QProgressDialog> dialog_;
  std::vector<QPointer<QWidget>> disabled_;  // the parent's widgets, enabled again at the end
  QPointer<QWidget> focus_;
  std::atomic<bool> cancelled_{false};
  std::atomic<std::uint64_t> read_{0};
  std::atomic<std::uint64_t> size_{0};
  LoadResult result_;  // the worker's until it has ended
  std::thread worker_;  // last: started once the rest is there
};

}  // namespace chartfile

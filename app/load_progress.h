#pragma once
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "chart_data/data_loading.h"

class QProgressDialog;
class QWidget;

namespace chartfile {

// Progress of a load that takes a while: once it has run for kShowAfter, a
// dialog shows the share of the file read, with a Cancel button, and the
// windows repaint while the load goes on. The parent's widgets are disabled
// meanwhile, so no other command can start; the dialog is not modal, so that
// the parent window can still be closed (which the window system refuses for
// a window a modal dialog blocks).
class LoadProgress {
 public:
  static constexpr int kShowAfterMs = 300;

  LoadProgress(QWidget* parent, QString fileName);
  ~LoadProgress();
  LoadProgress(const LoadProgress&) = delete;
  LoadProgress& operator=(const LoadProgress&) = delete;

  // Options for loadChart() that report here; Cancel makes it stop.
  LoadOptions options();
  // As Cancel: the load stops at its next report.
  void cancel() { cancelled_ = true; }

 private:
  bool step(std::uint64_t read, std::uint64_t size);

  QWidget* parent_;
  QString fileName_;
  QElapsedTimer running_;
  QElapsedTimer sinceUpdate_;
  std::unique_ptr<QProgressDialog> dialog_;
  bool cancelled_ = false;
  std::vector<QPointer<QWidget>> disabled_;  // the parent's widgets, enabled again at the end
  QPointer<QWidget> focus_;
};

}  // namespace chartfile

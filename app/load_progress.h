#pragma once
#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <memory>

#include "chart_data/data_loading.h"

class QProgressDialog;
class QWidget;

namespace chartfile {

// Progress of a load that takes a while: once it has run for kShowAfter, a
// modal dialog shows the share of the file read, with a Cancel button, and
// the windows repaint while the load goes on. The dialog keeps every other
// input away, so no other command can start meanwhile.
class LoadProgress {
 public:
  static constexpr int kShowAfterMs = 300;

  LoadProgress(QWidget* parent, QString fileName);
  ~LoadProgress();
  LoadProgress(const LoadProgress&) = delete;
  LoadProgress& operator=(const LoadProgress&) = delete;

  // Options for loadChart() that report here; Cancel makes it stop.
  LoadOptions options();

 private:
  bool step(std::uint64_t read, std::uint64_t size);

  QWidget* parent_;
  QString fileName_;
  QElapsedTimer running_;
  QElapsedTimer sinceUpdate_;
  std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace chartfile

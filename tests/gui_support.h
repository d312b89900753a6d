#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "app/chart_view.h"
#include "app/main_window.h"

// Failed checks on texts print the text, not its code units one by one.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QCPRange& range, std::ostream* out) { *out << range.lower << " … " << range.upper; }
inline void PrintTo(const QSize& size, std::ostream* out) { *out << size.width() << " x " << size.height(); }
inline void PrintTo(const QRect& rect, std::ostream* out) {
  *out << rect.width() << " x " << rect.height() << " at " << rect.x() << ", " << rect.y();
}

namespace chartfile::test {

// Hands every message box that comes up while it lives to `look`, then
// closes it with the Escape key.
class EachMessageBox {
 public:
  explicit EachMessageBox(std::function<void(QMessageBox&)> look) : look_(std::move(look)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      look_(*box);
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(box, &escape);
    });
    timer_.start();
  }

 private:
  std::function<void(QMessageBox&)> look_;
  QTimer timer_;
};

// How many pixels of the image are close to the colour.
inline int pixelsNear(const QImage& image, QColor colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
              std::abs(c.blue() - colour.blue()) < 60)
        ++count;
    }
  return count;
}

inline QImage drawn(ChartView* view) {
  view->replot(QCustomPlot::rpImmediateRefresh);
  return view->grab().toImage();
}

// Sets an environment variable for the life of the object; unset again if it was.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value)
      : name_(name), wasSet_(qEnvironmentVariableIsSet(name)), before_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnvironment() {
    if (wasSet_)
      qputenv(name_, before_);
    else
      qunsetenv(name_);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  bool wasSet_;
  QByteArray before_;
};

// Types `path` into the file dialog's name field and accepts, as a user does
// with Open or Save. selectFile() would leave the field alone once it has the
// focus, which depends on when the window system gave it. A dialog that stays
// open is closed, so that the test fails instead of waiting.
inline void typeFileNameAndAccept(QFileDialog* dialog, const QString& path) {
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (name == nullptr) {
    ADD_FAILURE() << "the file dialog has no name field";
  } else {
    name->setText(path);
    static_cast<QDialog*>(dialog)->accept();  // the dialog's own checks run
  }
  if (dialog->isVisible()) dialog->reject();
}

// A FIFO that a thread keeps writing lines into, for up to ten seconds or
// until the object goes: a load of it runs long enough for its progress.
class EndlessFifo {
 public:
  explicit EndlessFifo(const std::filesystem::path& file) {
    if (::mkfifo(file.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo " << file.string();
    // Opened for reading too, so that the writer need not wait for a reader.
    fd_ = ::open(file.c_str(), O_RDWR | O_NONBLOCK);
    writer_ = std::thread([this] {
      std::string lines;
      for (int i = 0; i < 1000; ++i) lines += "1 2 \r\n";
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!stop_ && !gaveUp_) {
        [[maybe_unused]] const ssize_t written = ::write(fd_, lines.data(), lines.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        gaveUp_ = std::chrono::steady_clock::now() > giveUp;
      }
      ::close(fd_);  // the end of the file for a load that still reads
    });
  }
  ~EndlessFifo() {
    stop_ = true;
    writer_.join();
  }
  EndlessFifo(const EndlessFifo&) = delete;
  EndlessFifo& operator=(const EndlessFifo&) = delete;
  bool gaveUp() const { return gaveUp_; }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> gaveUp_{false};
  std::thread writer_;
};

// Lets events in until the window runs no command: a load has been applied to
// Chart2 and its box, if any, has closed. False if that takes a minute.
inline bool waitUntilIdle(const TForm1& form) {
  QApplication::processEvents();
  return QTest::qWaitFor([&] { return !form.busy(); }, 60000);
}

// The load's progress dialog while it shows; it is not modal.
inline QProgressDialog* shownProgress() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog != nullptr && dialog->isVisible()) return dialog;
  return nullptr;
}

// Runs `act` on the next modal dialog of type Dialog once it shows: the code
// that opens it blocks in exec(). Gives up after about ten seconds.
template <typename Dialog>
void onNextModal(std::function<void(Dialog*)> act) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(1000);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, act = std::move(act)] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr && --*tries > 0) return;
    timer->stop();
    timer->deleteLater();
    if (dialog != nullptr) act(dialog);
  });
  timer->start(10);
}

}  // namespace chartfile::test

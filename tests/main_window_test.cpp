/*
 * Drives the real main window and its error box through button clicks and Qt events, then checks
 * geometry, drawn pixels, chart contents, the saved file and the text of message boxes. The
 * helpers come first: a temporary current directory, a scoped character set, a watcher that
 * records and closes message boxes, and a shown window whose click() waits for the command to end.
 * Tests that must act while a load runs click the button directly instead and feed the load from a
 * FIFO that keeps delivering lines. The last part tests the error box without a window: its
 * wording, its marks for invisible characters, how it shortens text and how it decodes bytes.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <chrono>
#include <thread>
#include <atomic>

#include <locale.h>

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QProgressDialog>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QTest>
#include <QTimer>
#include <clocale>
#include <csignal>

#include "app/error_box.h"
#include "app/load_progress.h"
#include "app/main_window.h"
#include "chart_data/data_loading.h"
#include "gui_support.h"
#include "temp_dir.h"

namespace chartfile {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::TempDir;
using test::writeBytes;
using test::drawn;
using test::pixelsNear;

// Runs the test in a fresh current directory, where the commands keep z.txt.
class InTempDir {
 public:
  // dir_ is declared first, so it exists before the constructor body enters it.
  InTempDir() : before_(fs::current_path()) { fs::current_path(dir_.path()); }
  // The body runs before the members are destroyed, so the process has left the directory by the
  // time dir_ goes.
  ~InTempDir() { fs::current_path(before_); }
  // Symbolic links are resolved, as they are in the path the system reports for the current
  // directory; the tests compare this path with the one shown in messages. It throws if the
  // directory does not exist.
  fs::path operator/(std::string_view name) const { return fs::canonical(dir_.path()) / name; }

 private:
  TempDir dir_;
  fs::path before_;
};

// The C library's character set, LC_CTYPE, for the life of the object.
class CharacterSet {
 public:
  // setlocale() with a null pointer only asks. Its answer may be overwritten by the next call,
  // hence the copy in a std::string.
  explicit CharacterSet(const char* locale) : before_(std::setlocale(LC_CTYPE, nullptr)) {
    // An uninstalled locale gives null and leaves the character set as it was; the test then reads
    // isSet() and fails or skips.
    set_ = std::setlocale(LC_CTYPE, locale) != nullptr;
  }
  ~CharacterSet() { std::setlocale(LC_CTYPE, before_.c_str()); }
  bool isSet() const { return set_; }

 private:
  std::string before_;
  bool set_ = false;
};

// Ctrl+C sent to `target`; what it put on the clipboard.
QString copiedWithCtrlC(QWidget* target) {
  // Filler text, so that a key press that copies nothing cannot pass by what an earlier test left
  // on the clipboard.
  QGuiApplication::clipboard()->setText(QStringLiteral("(nothing copied)"));
  // For a real key Qt asks the focused widget with ShortcutOverride before it sends the press.
  // sendEvent() skips that step, so both events are sent by hand.
  QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier);
  QApplication::sendEvent(target, &shortcut);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  QApplication::sendEvent(target, &press);
  return QGuiApplication::clipboard()->text();
}

// What a box looked like while it was up, held by value because the tests read it after the box
// has closed. BoxWatcher fills it by position, so a change in the order of the fields must be made
// there too.
struct SeenBox {
  QString title;
  QString text;
  QString informativeText;
  QString detailedText;
  QMessageBox::Icon icon;
  QString copied;  // by Ctrl+C where the focus is
  QSize size;
  QSize screen;     // the room there is
  // -1 if the box has no label of the expected name.
  int widestRun;    // in pixels, of the main text's runs that cannot wrap
  int labelWidth;   // of the main text
};

// How wide the widest run of the label's text is that has no place to wrap.
int widestRun(const QLabel& label) {
  const QString text = label.text();
  QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
  int widest = 0;
  // Each pass measures the text between two places where a line may break: "ab cde" gives "ab "
  // and "cde", and the wider one counts.
  for (qsizetype start = 0, end = 0; start < text.size(); start = end) {
    end = breaks.toNextBoundary();
    // toNextBoundary() gives -1 once there is no further boundary; the rest of the text is then
    // the last run, and the loop ends.
    if (end <= start) end = text.size();
    // Spaces at the end of a line take no room in the label, so they are trimmed before measuring.
    widest = std::max(widest, label.fontMetrics().horizontalAdvance(text.mid(start, end - start).trimmed()));
  }
  return widest;
}

// Records and closes, with the Escape key, every message box that comes up
// while it lives.
struct BoxWatcher {
  // Declared before boxes, whose callback appends to it, so it is destroyed after the callback is
  // gone.
  std::vector<SeenBox> seen;
  // The callback holds this object's address, so a BoxWatcher must stay where it was made.
  test::EachMessageBox boxes{[this](QMessageBox& box) {
    // A box without a focused child takes the key events itself.
    QWidget* focus = box.focusWidget() ? box.focusWidget() : &box;
    // Qt's own object name for the label that holds a message box's main text.
    const QLabel* label = box.findChild<QLabel*>("qt_msgbox_label");
    seen.push_back({box.windowTitle(), box.text(), box.informativeText(), box.detailedText(), box.icon(),
                    copiedWithCtrlC(focus), box.size(), box.screen()->availableSize(),
                    label ? widestRun(*label) : -1, label ? label->width() : 0});
  }};
};

// A main window, shown and laid out once before the test starts. click() returns when the window
// is idle again; a test that wants to act during a load calls the button's own click().
struct Window {
  TForm1 form;
  Window() {
    form.show();
    QApplication::processEvents();
  }
  // Until what the button started has ended, a load included.
  void click(QPushButton* button) {
    button->click();
    EXPECT_TRUE(test::waitUntilIdle(form));
  }
};

TEST(MainWindow, IsLaidOutAsStored) {
  Window w;
  TForm1& f = w.form;
  EXPECT_EQ(f.windowTitle(), "Form1");
  EXPECT_EQ(f.frameGeometry(), QRect(197, 106, 961, 472));  // no frame offscreen
  EXPECT_EQ(f.font().pixelSize(), 10);
  EXPECT_EQ(f.Button1->text(), "create");
  EXPECT_EQ(f.Button2->text(), "save");
  EXPECT_EQ(f.Button3->text(), "load");
  EXPECT_EQ(f.Button1->geometry(), QRect(20, 13, 124, 40));
  EXPECT_EQ(f.Button2->geometry(), QRect(163, 13, 124, 40));
  EXPECT_EQ(f.Button3->geometry(), QRect(306, 13, 124, 40));
  EXPECT_EQ(f.chartView1()->geometry(), QRect(20, 65, 410, 293));
  // The gap between the charts is 452 - (20 + 410) = 22 pixels, which the resizing tests below
  // count on.
  EXPECT_EQ(f.chartView2()->geometry(), QRect(452, 65, 410, 293));
  // Tab order: the three buttons, then the two charts.
  EXPECT_EQ(f.Button1->nextInFocusChain(), f.Button2);
  EXPECT_EQ(f.Button2->nextInFocusChain(), f.Button3);
  EXPECT_EQ(f.Button3->nextInFocusChain(), f.chartView1());
  EXPECT_EQ(f.chartView1()->nextInFocusChain(), f.chartView2());
  // The global pointer must lead to the window that was just made.
  EXPECT_EQ(Form1, &f);
}

// Made larger, the charts share the extra width and take the extra height; made
// smaller, they shrink to their minimum and no further. The buttons stay put.
TEST(MainWindow, TheChartsGrowAndShrinkWithTheWindow) {
  struct Case {
    QSize window;  // outer size
    QRect chart1, chart2;
  };
  // With 1361 the window is 400 wider than stored, so each chart gains 200: 410 + 200 = 610, and
  // the second starts at 20 + 610 + 22 = 652. With 1920 the extra 959 splits into 479 and 480,
  // giving widths 889 and 890.
  const Case cases[] = {
      {{961, 472}, {20, 65, 410, 293}, {452, 65, 410, 293}},     // the stored size
      {{962, 473}, {20, 65, 410, 294}, {452, 65, 411, 294}},     // an odd pixel goes right
      {{1361, 672}, {20, 65, 610, 493}, {652, 65, 610, 493}},    // larger
      {{1920, 1080}, {20, 65, 889, 901}, {931, 65, 890, 901}},   // a full HD screen
      {{761, 422}, {20, 65, 310, 243}, {352, 65, 310, 243}},     // smaller
      {{200, 100}, {20, 65, 160, 120}, {202, 65, 160, 120}},     // below the minimum
  };
  Window w;
  TForm1& f = w.form;
  // resize() sets the size inside the frame while the table gives outer sizes, so the frame's
  // share is taken off first.
  const QSize frame = f.frameGeometry().size() - f.size();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height());
    f.resize(c.window - frame);
    QApplication::processEvents();
    // The larger of the two in each direction: the 200 x 100 case must stop at the minimum size,
    // the others must come out as asked.
    EXPECT_EQ(f.frameGeometry().size(), c.window.expandedTo(f.minimumSize() + frame));
    EXPECT_EQ(f.chartView1()->geometry(), c.chart1);
    EXPECT_EQ(f.chartView2()->geometry(), c.chart2);
    EXPECT_EQ(f.Button1->geometry(), QRect(20, 13, 124, 40));
    EXPECT_EQ(f.Button3->geometry(), QRect(306, 13, 124, 40));
  }
}

// On a screen with less room than its stored layout, as 1920 x 1080 has at
// QT_SCALE_FACTOR=2 (960 x 540), the window is shrunk and moved into the room
// there is, its charts laid out as for any smaller window; with room enough it
// keeps its stored geometry. The platform takes its screens at start, so each
// case runs this test again in a child process.
TEST(MainWindow, FitsIntoTheRoomTheScreenHas) {
  // Set in the child process only. The child checks the window on the screen it was given and
  // returns before the part that starts children, which would otherwise go on without end.
  if (qEnvironmentVariableIsSet("CHARTFILE_FIT_CASE")) {
    Window w;
    QTest::qWait(300);  // the frame, where there is one, is known after the window shows
    const QRect room = w.form.screen()->availableGeometry();
    const QRect outer = w.form.frameGeometry();
    const QRect stored = TForm1::kOuterGeometry;
    // The place counts as well as the size. The stored window ends at x = 197 + 961 = 1158, so on
    // a screen 1024 wide it does not fit, although 961 is less than 1024; it is then moved and
    // keeps its size.
    if (room.contains(stored)) {
      EXPECT_EQ(outer, stored);
    } else {
      EXPECT_TRUE(room.contains(outer)) << "room " << room.width() << " x " << room.height();
      EXPECT_EQ(outer.size(), stored.size().boundedTo(room.size()));
    }
    const QSize frame = outer.size() - w.form.size();
    const QSize extra = w.form.size() - (stored.size() - frame);
    // Division rounds toward zero. At 800 x 600 the extra width is 800 - 961 = -161, so the left
    // chart gets 410 - 80 = 330 pixels and the right one the remaining 410 - 81 = 329.
    const int width1 = 410 + extra.width() / 2;
    EXPECT_EQ(w.form.chartView1()->geometry(), QRect(20, 65, width1, 293 + extra.height()));
    EXPECT_EQ(w.form.chartView2()->geometry(),
              QRect(20 + width1 + 22, 65, 410 + extra.width() - extra.width() / 2, 293 + extra.height()));
    EXPECT_EQ(w.form.Button3->geometry(), QRect(306, 13, 124, 40));
    return;
  }
  struct Case {
    const char* name;
    int width, height;
    const char* scale;
    bool frames;
  };
  const Case cases[] = {
      {"1920 x 1080 at scale 2", 1920, 1080, "2", false},
      {"1920 x 1080 at scale 2, framed", 1920, 1080, "2", true},
      {"1024 x 768, framed", 1024, 768, "1", true},
      {"800 x 600", 800, 600, "1", false},
      {"1920 x 1080, framed: room enough", 1920, 1080, "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path config = dir / "screen.json";
    // The offscreen platform plugin reads its screens from this file when the application starts.
    // Logical dots per inch of 96 leave the scale to QT_SCALE_FACTOR alone.
    writeBytes(config, "{\"windowFrameMargins\": " + std::string(c.frames ? "true" : "false") +
                           ", \"screens\": [{\"name\": \"Screen\", \"x\": 0, \"y\": 0, \"width\": " +
                           std::to_string(c.width) + ", \"height\": " + std::to_string(c.height) +
                           ", \"logicalDpi\": 96}]}");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + QString::fromStdString(config.string()));
    environment.insert("QT_SCALE_FACTOR", c.scale);
    environment.insert("CHARTFILE_FIT_CASE", "1");
    child.setProcessEnvironment(environment);
    // Output and errors come in one stream, so a failure in the child is printed whole by the
    // parent.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter must spell this test's own suite and name; renaming the test means changing it
    // here too.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=MainWindow.FitsIntoTheRoomTheScreenHas"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A filter that matches no test also ends with exit code 0, so the child's report has to say
    // that one test passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
  }
}

// The state before any command. Both charts go through the same checks, and since the series have
// no points, not one red pixel may be drawn.
TEST(MainWindow, StartsWithOneEmptyRedSeriesPerChartAndNoLegend) {
  Window w;
  for (auto [chart, series, view] : {std::tuple{w.form.Chart1, w.form.Series1, w.form.chartView1()},
                                     std::tuple{w.form.Chart2, w.form.LineSeries1, w.form.chartView2()}}) {
    ASSERT_EQ(chart->seriesCount(), 1);
    EXPECT_EQ(&chart->series(0), series);
    EXPECT_EQ(series->count(), 0);
    EXPECT_EQ(series->seriesColor(), clRed);
    EXPECT_FALSE(series->showInLegend);
    EXPECT_FALSE(view->legend->visible());
    EXPECT_EQ(pixelsNear(drawn(view), Qt::red), 0);
  }
}

TEST(MainWindow, CreateDrawsThreeCurvesInTheirColoursWithLegend) {
  Window w;
  // Clicked twice on purpose: the second run has to replace the first three curves, so the count
  // below stays 3.
  w.click(w.form.Button1);
  w.click(w.form.Button1);
  ASSERT_EQ(w.form.Chart1->seriesCount(), 3);
  // The series the window started with was deleted with the old contents; its pointer must be
  // null, not dangling.
  EXPECT_EQ(w.form.Series1, nullptr);
  ChartView* view = w.form.chartView1();
  EXPECT_TRUE(view->legend->visible());
  EXPECT_EQ(view->legend->itemCount(), 3);
  // X spans -10 to 300, a few pixels clear of the frame.
  EXPECT_NEAR(view->xAxis->coordToPixel(-10) - view->axisRect()->left(), ChartView::kDataMargin, 1);
  EXPECT_NEAR(view->axisRect()->right() - view->xAxis->coordToPixel(300), ChartView::kDataMargin, 1);
  const QImage image = drawn(view);
  // A lower bound is enough to tell that a curve of this colour is there; the exact number depends
  // on how the lines are rendered.
  EXPECT_GT(pixelsNear(image, QColor(0, 128, 0)), 20);
  EXPECT_GT(pixelsNear(image, QColor(255, 0, 0)), 20);
  EXPECT_GT(pixelsNear(image, QColor(0, 255, 255)), 20);
}

TEST(MainWindow, CreateSaveLoadRebuildsTheCurvesRaisedAndRecoloured) {
  InTempDir dir;
  Window w;
  BoxWatcher boxes;
  w.click(w.form.Button1);
  w.click(w.form.Button2);
  w.click(w.form.Button3);
  EXPECT_TRUE(boxes.seen.empty());
  // The first line is 28 bytes long: X, then one value for each of the three curves, each followed
  // by a space, then CR and LF. The number 33.3333333333333 has 15 significant digits.
  EXPECT_EQ(readBytes(dir / "z.txt").substr(0, 28), "-10 33.3333333333333 20 0 \r\n");
  TChart& chart = *w.form.Chart2;
  ASSERT_EQ(chart.seriesCount(), 3);
  EXPECT_EQ(w.form.LineSeries1, nullptr);
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(chart.series(k).count(), 21);
    // The colour is a number counted up from 255, which is pure red; that is why the drawn check
    // below looks for red.
    EXPECT_EQ(chart.series(k).valueColor(0), static_cast<TColor>(255 + k));
  }
  // The file has 20 for the second curve, and the load adds the curve's index to each curve: 20 +
  // 1 = 21.
  EXPECT_EQ(chart.series(1).yValue(0), 21);
  EXPECT_GT(pixelsNear(drawn(w.form.chartView2()), QColor(255, 0, 0)), 20);
}

TEST(MainWindow, SaveAndLoadUseTheDecimalSeparatorOfTheRegionalSetting) {
  // Asks whether the locale is installed without switching the process to it.
  const locale_t german = ::newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  if (german == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  ::freelocale(german);
  InTempDir dir;
  // Set before the window exists and kept until after it is gone, so that saving and loading both
  // see the same regional setting.
  test::ScopedEnvironment regional("LC_ALL", "de_DE.UTF-8");
  Window w;
  BoxWatcher boxes;
  w.click(w.form.Button1);
  w.click(w.form.Button2);
  w.click(w.form.Button3);
  // The text after << is evaluated only if the check fails, and then there is a first box to read.
  EXPECT_TRUE(boxes.seen.empty()) << boxes.seen[0].text.toStdString();
  EXPECT_EQ(readBytes(dir / "z.txt").substr(0, 28), "-10 33,3333333333333 20 0 \r\n");
  TChart& chart = *w.form.Chart2;
  ASSERT_EQ(chart.seriesCount(), 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(chart.series(k).count(), 21) << k;
}

TEST(MainWindow, ALongLoadShowsItsProgressAndCancelKeepsWhatWasRead) {
  InTempDir dir;
  // A FIFO in place of the file lets the test decide how long the load goes on.
  ASSERT_EQ(::mkfifo((dir / "z.txt").c_str(), 0600), 0);
  // A writer that goes on and on: for ten seconds, a few megabytes a second.
  std::atomic<bool> stop{false};
  // The load would also end when the writer stops. This flag tells a load that was cancelled from
  // one that merely ran out of data after ten seconds.
  std::atomic<bool> gaveUp{false};
  // Opened for reading too: a writer before the load opens the FIFO.
  const int fd = ::open((dir / "z.txt").c_str(), O_RDWR | O_NONBLOCK);
  std::thread writer([&] {
    const std::string lines = [] {
      std::string text;
      // A line has 8 bytes, so the block is 8000 bytes, offered about every 2 milliseconds.
      for (int i = 0; i < 1000; ++i) text += "1 2 3 \r\n";
      return text;
    }();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stop && !gaveUp) {
      [[maybe_unused]] const ssize_t written = ::write(fd, lines.data(), lines.size());  // full: nothing this time
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      gaveUp = std::chrono::steady_clock::now() > giveUp;
    }
    ::close(fd);
  });
  Window w;
  BoxWatcher boxes;
  bool progressShown = false;
  QTimer cancel;
  cancel.setInterval(5);
  // Runs on the window's thread, from the event loop that click() keeps going while it waits, so
  // progressShown needs no lock.
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    QProgressDialog* dialog = test::shownProgress();
    if (!dialog) return;
    progressShown = true;
    dialog->cancel();
  });
  cancel.start();
  QElapsedTimer took;
  took.start();
  w.click(w.form.Button3);
  cancel.stop();
  // Set before the join, or the writer would go on until its ten seconds are over.
  stop = true;
  writer.join();
  EXPECT_TRUE(progressShown);
  EXPECT_FALSE(gaveUp) << "the load ran until the writer stopped";
  // Cancel is pressed soon after the dialog appears, and the dialog must not appear before its
  // delay is over, so a shorter time would mean that it came up early.
  EXPECT_GE(took.elapsed(), LoadProgress::kShowAfterMs);
  EXPECT_TRUE(boxes.seen.empty()) << boxes.seen[0].text.toStdString();
  TChart& chart = *w.form.Chart2;
  // Three fields a line are X and two curves. Their point counts must agree: a cancelled load may
  // not leave a line half entered.
  ASSERT_EQ(chart.seriesCount(), 2);
  EXPECT_GT(chart.series(0).count(), 0);
  EXPECT_EQ(chart.series(1).count(), chart.series(0).count());
  // The third field is 3, and the second curve is raised by its index: 3 + 1 = 4.
  EXPECT_EQ(chart.series(1).yValue(0), 4);
  EXPECT_EQ(w.form.chartView2()->notice(), TForm1::kCancelledNotice);
  // Until the next load.
  fs::remove(dir / "z.txt");
  // An ordinary file under the same name, whose load runs to its end and so must clear the notice.
  test::writeBytes(dir / "z.txt", "1 2 \r\n");
  w.click(w.form.Button3);
  EXPECT_EQ(w.form.chartView2()->notice(), "");
}

// Closed while a load runs, the window stops the load, keeps what was read
// and closes. A window system does not pass on the close of a window that a
// modal window blocks, so the progress must not block it.
TEST(MainWindow, ClosingTheWindowDuringALoadCancelsItAndCloses) {
  InTempDir dir;
  test::EndlessFifo fifo(dir / "z.txt");
  Window w;
  BoxWatcher boxes;
  bool progressShown = false;
  bool blocked = false;
  bool inputKeptAway = false;
  QTimer closer;
  closer.setInterval(5);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (test::shownProgress() == nullptr) return;
    // Stopped first, so that the window is asked to close once.
    closer.stop();
    progressShown = true;
    inputKeptAway = !w.form.Button1->isEnabled() && !w.form.chartView1()->isEnabled() &&
                    !w.form.chartView2()->isEnabled();
    // sendEvent-like calls would reach a blocked window all the same, so the test looks for a
    // modal widget itself instead of relying on the close to fail.
    blocked = QApplication::activeModalWidget() != nullptr;
    // A blocked window is left open, as a window system would leave it; the load then runs until
    // the FIFO gives up, and the checks below fail.
    if (!blocked) w.form.close();
  });
  closer.start();
  w.click(w.form.Button3);
  QApplication::processEvents();
  EXPECT_TRUE(progressShown);
  EXPECT_TRUE(inputKeptAway);
  EXPECT_FALSE(blocked) << "the window system would not pass the close on";
  EXPECT_FALSE(fifo.gaveUp()) << "the load ran on after the close";
  EXPECT_FALSE(w.form.isVisible());
  // The count is looked at first because series(0) needs a series to exist.
  EXPECT_GT(w.form.Chart2->seriesCount() > 0 ? w.form.Chart2->series(0).count() : 0, 0) << "what was read stays";
  EXPECT_TRUE(w.form.Button1->isEnabled());
  EXPECT_TRUE(boxes.seen.empty()) << boxes.seen[0].text.toStdString();
}

// Counts the paint events a widget gets while it lives.
class PaintCounter : public QObject {
 public:
  // Qt drops the filter when this object is destroyed, so the counter may go before the widget it
  // watches.
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    // False passes the event on; true would keep the widget from painting at all.
    return false;
  }
};

// Gives null if no progress dialog shows within ten seconds. The wait itself only says yes or no,
// so the dialog is looked up again afterwards.
QProgressDialog* progressOnceShown() {
  return QTest::qWaitFor([] { return test::shownProgress() != nullptr; }, 10000) ? test::shownProgress() : nullptr;
}

// The load runs off the window's thread: the window's event loop goes on, and
// the window repaints, before and after the progress shows.
TEST(MainWindow, TheWindowRepaintsWhileALoadRuns) {
  InTempDir dir;
  test::EndlessFifo fifo(dir / "z.txt");
  Window w;
  BoxWatcher boxes;
  PaintCounter paints(w.form.chartView1());
  // The button's own click(), not the helper's, which would return only after the load.
  w.form.Button3->click();
  ASSERT_TRUE(w.form.busy()) << "the load ran inside the click";
  // update() merely posts a paint, so the count can rise only if the event loop runs while the
  // load is under way. The count is read before the request so that this paint is not missed.
  int before = paints.count;
  w.form.chartView1()->update();
  EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > before; }, 10000));
  EXPECT_TRUE(w.form.busy());
  QProgressDialog* progress = progressOnceShown();
  ASSERT_NE(progress, nullptr);
  // The same check again with the dialog up; the busy() after it shows that the load had not ended
  // in between.
  before = paints.count;
  w.form.chartView1()->update();
  EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > before; }, 10000));
  EXPECT_TRUE(w.form.busy());
  progress->cancel();
  EXPECT_TRUE(test::waitUntilIdle(w.form));
  EXPECT_FALSE(fifo.gaveUp());
  EXPECT_GT(w.form.Chart2->seriesCount() > 0 ? w.form.Chart2->series(0).count() : 0, 0) << "Cancel keeps what was read";
  EXPECT_TRUE(boxes.seen.empty()) << boxes.seen[0].text.toStdString();
}

// The right chart is emptied as a load starts, and shows so while the load
// runs: none of the curves of the load before stay drawn.
TEST(MainWindow, TheRightChartShowsItselfEmptiedWhileALoadRuns) {
  InTempDir dir;
  Window w;
  w.click(w.form.Button1);
  w.click(w.form.Button2);
  w.click(w.form.Button3);
  ASSERT_GT(pixelsNear(drawn(w.form.chartView2()), QColor(255, 0, 0)), 0);
  // The saved file has to go first, as the FIFO takes its name.
  fs::remove(dir / "z.txt");
  test::EndlessFifo fifo(dir / "z.txt");
  w.form.Button3->click();
  ASSERT_TRUE(w.form.busy());
  EXPECT_EQ(pixelsNear(drawn(w.form.chartView2()), QColor(255, 0, 0)), 0);
  // Closing cancels the load, which otherwise would go on as long as the FIFO delivers.
  w.form.close();
  EXPECT_TRUE(test::waitUntilIdle(w.form));
}

// While a load runs, before its progress shows and the widgets are disabled,
// every other command is refused: the buttons, another load, a drop's load.
TEST(MainWindow, ACommandDuringALoadIsRefused) {
  InTempDir dir;
  test::EndlessFifo fifo(dir / "z.txt");
  writeBytes(dir / "other.txt", "1 2 \r\n");
  Window w;
  BoxWatcher boxes;
  w.form.Button3->click();
  ASSERT_TRUE(w.form.busy());
  // The buttons must still be enabled here. A disabled button ignores click(), and the test would
  // then say nothing about the commands refusing by themselves.
  ASSERT_TRUE(w.form.Button1->isEnabled());
  w.form.Button1->click();
  w.form.Button2->click();
  w.form.Button3->click();
  w.form.loadFile(QString::fromStdString((dir / "other.txt").string()));
  QApplication::processEvents();
  // One series without points is the state at the start, so Create did not run.
  EXPECT_EQ(w.form.Chart1->seriesCount(), 1);
  EXPECT_EQ(w.form.Chart1->series(0).count(), 0);
  EXPECT_TRUE(fs::is_fifo(dir / "z.txt")) << "save was refused";
  EXPECT_EQ(w.form.chart2File(), QString::fromStdString((dir / "z.txt").string()));
  QProgressDialog* progress = progressOnceShown();
  ASSERT_NE(progress, nullptr);
  progress->cancel();
  EXPECT_TRUE(test::waitUntilIdle(w.form));
  EXPECT_EQ(w.form.chart2File(), QString::fromStdString((dir / "z.txt").string()));
  EXPECT_EQ(w.form.Chart2->seriesCount(), 1) << "the FIFO's lines, not other.txt's";
  EXPECT_TRUE(boxes.seen.empty()) << boxes.seen[0].text.toStdString();
  w.click(w.form.Button1);
  EXPECT_EQ(w.form.Chart1->seriesCount(), 3) << "commands run again after the load";
}

// Closed before the progress shows, the window stops the load too, and
// closes once the load has ended, without a box.
TEST(MainWindow, ClosingTheWindowBeforeTheProgressShowsCancelsTheLoadAndCloses) {
  InTempDir dir;
  test::EndlessFifo fifo(dir / "z.txt");
  Window w;
  BoxWatcher boxes;
  w.form.Button3->click();
  ASSERT_TRUE(w.form.busy());
  // close() gives false when the window turns the request down for now; the window hides later,
  // when the load has ended.
  EXPECT_FALSE(w.form.close()) << "not while the load runs";
  EXPECT_TRUE(w.form.isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w.form.isVisible(); }, 10000));
  EXPECT_FALSE(w.form.busy());
  EXPECT_FALSE(fifo.gaveUp()) << "the load ran on after the close";
  EXPECT_EQ(test::shownProgress(), nullptr);
  EXPECT_TRUE(boxes.seen.empty()) << boxes.seen[0].text.toStdString();
}

// A window deleted while its load runs, before or after the progress shows,
// stops the load and waits for it; nothing of the load is left.
TEST(MainWindow, AWindowDestroyedDuringALoadStopsIt) {
  for (const bool progressShown : {false, true}) {
    SCOPED_TRACE(progressShown ? "progress shown" : "before the progress");
    InTempDir dir;
    test::EndlessFifo fifo(dir / "z.txt");
    // Held by a pointer so that the test can destroy the window at a chosen moment, in the middle
    // of the load.
    auto form = std::make_unique<TForm1>();
    form->show();
    form->Button3->click();
    ASSERT_TRUE(form->busy());
    if (progressShown) {
      ASSERT_NE(progressOnceShown(), nullptr);
    }
    form.reset();
    QTest::qWait(50);  // the end of the load, if it was posted, goes nowhere
    EXPECT_EQ(test::shownProgress(), nullptr);
    // An override cursor belongs to the application and not to the window, so one left behind
    // would stay after the window is gone.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(fifo.gaveUp()) << "the load ran on";
  }
}

TEST(MainWindow, AFailedCommandShowsOneBoxAndTheWindowGoesOn) {
  InTempDir dir;
  Window w;
  {
    BoxWatcher boxes;
    w.click(w.form.Button3);  // no z.txt here
    ASSERT_EQ(boxes.seen.size(), 1u);
    const SeenBox& box = boxes.seen[0];
    // The tests set no display name, so the title falls back to the name of the program file.
    EXPECT_EQ(box.title, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.text, QString::fromStdString("Cannot open file \"" + (dir / "z.txt").string() +
                                               "\". No such file or directory."));
    EXPECT_EQ(box.informativeText, "");
    EXPECT_EQ(box.detailedText, "");
    EXPECT_EQ(box.copied, box.text);
  }
  // The right chart is emptied before the file is opened, so even the series from the start is
  // gone after a failure.
  EXPECT_EQ(w.form.Chart2->seriesCount(), 0);
  // A new watcher with an empty list, so the box of the failed load does not count here.
  BoxWatcher boxes;
  w.click(w.form.Button1);
  EXPECT_EQ(w.form.Chart1->seriesCount(), 3);
  EXPECT_TRUE(boxes.seen.empty());
}

TEST(MainWindow, AFileThatVanishesBetweenCommandsIsReportedAndLeavesTheChartEmpty) {
  InTempDir dir;
  Window w;
  w.click(w.form.Button1);
  w.click(w.form.Button2);
  w.click(w.form.Button3);
  ASSERT_EQ(w.form.Chart2->seriesCount(), 3);
  fs::remove(dir / "z.txt");
  BoxWatcher boxes;
  w.click(w.form.Button3);
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_TRUE(boxes.seen[0].text.startsWith("Cannot open file "));
  EXPECT_EQ(w.form.Chart2->seriesCount(), 0);
  EXPECT_EQ(pixelsNear(drawn(w.form.chartView2()), QColor(255, 0, 0)), 0);

  // The current directory itself gone: the file has no full path to name.
  w.click(w.form.Button2);
  w.click(w.form.Button3);
  ASSERT_EQ(w.form.Chart2->seriesCount(), 3);
  fs::create_directory(dir / "gone");
  // A directory can be removed while it is the current one. The system then cannot say where the
  // process is, and the message has to make do with the bare name.
  fs::current_path(dir / "gone");
  fs::remove(dir / "gone");
  w.click(w.form.Button3);
  ASSERT_EQ(boxes.seen.size(), 2u);
  EXPECT_EQ(boxes.seen[1].text, "Cannot open file \"z.txt\". No such file or directory.");
  EXPECT_EQ(w.form.Chart2->seriesCount(), 0);
}

// A load that fails says where under the message, and the chart shows what was
// read before the fault.
TEST(MainWindow, ALoadErrorSaysWhereAndTheChartShowsWhatWasLoaded) {
  const struct {
    const char* bytes;
    const char* message;
    std::string where;  // before and after the file's path
    std::string whereAfter;
    int series;
    bool drawn;  // series 0 in its colour 255 (red)
  } cases[] = {
      {"1 2 3 \r\n4 5 \r\n", "'' is not a valid floating point value.", "Line 2, field 3 of ", "", 2, true},
      {"", "List index out of bounds (0)", "The file ", " is empty.", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    InTempDir dir;
    writeBytes(dir / "z.txt", c.bytes);
    Window w;
    BoxWatcher boxes;
    w.click(w.form.Button3);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, c.message);
    EXPECT_EQ(boxes.seen[0].informativeText, QString::fromStdString(c.where + (dir / "z.txt").string() + c.whereAfter));
    // Ctrl+C copies the message alone, without the line that says where.
    EXPECT_EQ(boxes.seen[0].copied, c.message);
    EXPECT_EQ(w.form.Chart2->seriesCount(), c.series);
    EXPECT_EQ(pixelsNear(drawn(w.form.chartView2()), QColor(255, 0, 0)) > 20, c.drawn);
  }
}

TEST(MainWindow, ALongMessageGivesABoxThatFitsAndKeepsTheWholeText) {
  // A short field shows whole; one too wide for a line, and a megabyte, are
  // shortened on screen and whole on the clipboard. Show Details shows the
  // whole message up to kShownDetailsLength, else it too is shortened: a text
  // edit takes seconds to lay out a line of a few hundred kilobytes.
  for (const std::size_t length : {std::size_t{60}, std::size_t{440}, std::size_t{1} << 20}) {
    InTempDir dir;
    const std::string field(length, '7');
    // The x after the digits makes the field no number at any length, so the whole field is quoted
    // in the message.
    writeBytes(dir / "z.txt", field + "x \r\n");
    Window w;
    BoxWatcher boxes;
    w.click(w.form.Button3);
    ASSERT_EQ(boxes.seen.size(), 1u);
    const SeenBox& box = boxes.seen[0];
    const QString message = QString::fromStdString("'" + field + "x' is not a valid floating point value.");
    if (length == 60) {
      EXPECT_EQ(box.text, message);
    }
    // The test goes by what the box shows: a whole message needs no details, while a shortened one
    // must keep its start and end and offer the details.
    if (box.text == message) {
      EXPECT_EQ(box.detailedText, "");
    } else {
      EXPECT_LT(box.text.size(), kShownTextLength + 10);
      EXPECT_TRUE(box.text.startsWith("'777")) << length;
      EXPECT_TRUE(box.text.contains(u'\u2026')) << length;
      EXPECT_TRUE(box.text.endsWith("7x' is not a valid floating point value.")) << length;
      if (message.size() <= kShownDetailsLength) {
        EXPECT_EQ(box.detailedText, message);
      } else {
        // The 3 is the length of the ellipsis with a space on each side, which comes on top of the
        // limit.
        EXPECT_LE(box.detailedText.size(), kShownDetailsLength + 3);
        EXPECT_GT(box.detailedText.size(), kShownDetailsLength - 10);
        EXPECT_TRUE(box.detailedText.startsWith("'777")) << length;
        EXPECT_TRUE(box.detailedText.contains(u'\u2026')) << length;
        EXPECT_TRUE(box.detailedText.endsWith("7x' is not a valid floating point value.")) << length;
      }
    }
    // Compared inside EXPECT_TRUE so that a failure prints the size and not a megabyte of digits.
    EXPECT_TRUE(box.copied == message) << box.copied.size();
    // The label wraps only where a line may break, so a run wider than the label would be cut off.
    EXPECT_LE(box.widestRun, box.labelWidth) << length << " cut off on screen";
    EXPECT_LE(box.size.width(), box.screen.width()) << length;
    EXPECT_LE(box.size.height(), box.screen.height()) << length;
  }
}

TEST(MainWindow, AFieldCannotTurnTheRestOfTheMessageRightToLeft) {
  // The bytes of the file are decoded by the C library's character set, so the three bytes below
  // become one character only in a UTF-8 locale.
  CharacterSet utf8("C.UTF-8");
  ASSERT_TRUE(utf8.isSet());
  InTempDir dir;
  // The literal is split because a hexadecimal escape takes every hex digit that follows: \xAE2
  // would be read as one number.
  writeBytes(dir / "z.txt", "1\xE2\x80\xAE" "2 3 \r\n");  // 1, RIGHT-TO-LEFT OVERRIDE, 2
  Window w;
  BoxWatcher boxes;
  w.click(w.form.Button3);
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, "'1<U+202E>2' is not a valid floating point value.");
  // The clipboard gets the character itself; the mark is for the screen only.
  EXPECT_EQ(boxes.seen[0].copied, "'1\u202E2' is not a valid floating point value.");
  // A text that is marked but not shortened counts as shown whole, so there are no details.
  EXPECT_EQ(boxes.seen[0].detailedText, "");
}

TEST(MainWindow, TheChartViewsAreGoneBeforeTheChartsTheyDraw) {
  auto form = std::make_unique<TForm1>();
  form->show();
  form->Button1->click();
  // Copied out because reset() empties the form pointer before it deletes the window, and the
  // callback below runs during that deletion.
  TChart* chart = form->Chart1;
  std::vector<int> pointsWhenViewWent;
  // destroyed comes while the view is being torn down. Reading the chart at that moment is valid
  // only if the chart outlives the view, which still refers to it.
  QObject::connect(form->chartView1(), &QObject::destroyed,
                   [&] { pointsWhenViewWent.push_back(chart->series(0).count()); });
  form.reset();
  // One entry, since the view goes once, and 21 points, since the curves were still whole.
  EXPECT_EQ(pointsWhenViewWent, std::vector<int>{21});
}

TEST(MainWindow, EnterRunsTheFocusedButton) {
  Window w;
  w.form.Button1->setFocus();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // Sent straight to the button, so the test does not depend on the window being the active one.
  QApplication::sendEvent(w.form.Button1, &enter);
  QApplication::processEvents();
  EXPECT_EQ(w.form.Chart1->seriesCount(), 3);
}

TEST(ErrorBox, AppendsAFullStopUnlessTheMessageEndsInOneOrBelowIt) {
  // The last character is compared with the full stop by its code. A closing bracket, an
  // exclamation mark and a dash have lower codes, so nothing is added; a slash is the next code
  // after the full stop and gets one, as letters do.
  const std::pair<const char*, const char*> rows[] = {
      {"List index out of bounds (0)", "List index out of bounds (0)"},
      {"'' is not a valid floating point value", "'' is not a valid floating point value."},
      {"Stream write error", "Stream write error."},
      {"Done.", "Done."},
      {"Really!", "Really!"},
      {"ends in a dash-", "ends in a dash-"},
      {"ends in a slash/", "ends in a slash/."},
  };
  for (const auto& [message, shown] : rows) EXPECT_EQ(errorMessageText(std::runtime_error(message)), shown) << message;
}

// An error and what its box must say. An exception_ptr can hold any thrown type, even the plain
// int in the last case.
struct BoxCase {
  std::exception_ptr error;
  QString text;
  QString informativeText;
};

// The cases with a place to name are those of a data file. The others leave the second text empty,
// and a thrown value that is not a std::exception gives a fixed message.
std::vector<BoxCase> boxCases() {
  return {
      {std::make_exception_ptr(DataFileError("'' is not a valid floating point value", 2, 3, "/data/z.txt")),
       "'' is not a valid floating point value.", "Line 2, field 3 of /data/z.txt"},
      {std::make_exception_ptr(DataFileError("Floating point overflow", 7, 1, "/data/z.txt")),
       "Floating point overflow.", "Line 7, field 1 of /data/z.txt"},
      {std::make_exception_ptr(EmptyDataFileError("/data/z.txt")), "List index out of bounds (0)",
       "The file /data/z.txt is empty."},
      {std::make_exception_ptr(EmptyDataFileError("/data/z.txt", EmptyDataFileError::Why::startsWithNul)),
       "List index out of bounds (0)", "The file /data/z.txt starts with a NUL character."},
      {std::make_exception_ptr(EmptyDataFileError("/data/z.fifo", EmptyDataFileError::Why::noWriter)),
       "List index out of bounds (0)", "No program wrote to the FIFO /data/z.fifo."},
      {std::make_exception_ptr(ListIndexError(4)), "List index out of bounds (4)", ""},
      {std::make_exception_ptr(std::bad_alloc()), "Out of memory.", ""},
      {std::make_exception_ptr(std::runtime_error("Stream read error")), "Stream read error.", ""},
      {std::make_exception_ptr(std::runtime_error("<b>not bold</b> &amp;")), "<b>not bold</b> &amp;.", ""},
      {std::make_exception_ptr(42), "Unknown error.", ""},
  };
}

TEST(ErrorBox, ShowsTheExactMessageAndSaysWhereUnderIt) {
  for (const BoxCase& c : boxCases()) {
    const std::unique_ptr<QMessageBox> box = makeErrorBox(nullptr, c.error);
    EXPECT_EQ(box->text(), c.text);
    EXPECT_EQ(box->informativeText(), c.informativeText) << c.text.toStdString();
    EXPECT_EQ(box->detailedText(), "") << c.text.toStdString();
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->windowTitle(), QApplication::applicationDisplayName());
    // With plain text the tags in the <b> case are shown as typed; if Qt guessed the format, they
    // would turn into bold text.
    for (QLabel* label : box->findChildren<QLabel*>()) {
      if (label->text().isEmpty()) continue;  // the icon
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
      EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse) << label->text().toStdString();
    }
  }
}

TEST(ErrorBox, CtrlCCopiesTheWholeMessageWhereverTheFocusIs) {
  // Holds a character that is shown as a mark, so what is on screen differs from the message and a
  // copy taken from a label's text would be noticed.
  const QString message = "'1\u202E2' is not a valid floating point value.";
  CharacterSet utf8("C.UTF-8");
  ASSERT_TRUE(utf8.isSet());
  // The box adds the full stop itself, so chopped(1) takes it off the message first.
  const std::unique_ptr<QMessageBox> box = makeErrorBox(
      nullptr, std::make_exception_ptr(DataFileError(message.chopped(1).toStdString(), 1, 1, "/data/z.txt")));
  box->show();
  QApplication::processEvents();
  ASSERT_NE(box->text(), message);  // shown with a mark
  for (const char* name : {"", "qt_msgbox_label", "qt_msgbox_informativelabel"}) {
    // The empty name stands for the box itself, the other two for Qt's labels of the main text and
    // of the text under it.
    QWidget* target = *name ? box->findChild<QWidget*>(name) : box.get();
    ASSERT_NE(target, nullptr) << name;
    EXPECT_EQ(copiedWithCtrlC(target), message) << name;
  }
  // The button is tried too, as it can hold the focus when the user presses the keys.
  EXPECT_EQ(copiedWithCtrlC(box->button(QMessageBox::Ok)), message);
}

TEST(ErrorBox, AMessageOfManyWordsFitsOnTheScreen) {
  std::string words;
  // 20000 times 5 characters is 100000. Unlike a long run of digits this text can wrap everywhere,
  // so the risk is the height of the box, not its width.
  for (int k = 0; k < 20000; ++k) words += "word ";
  const std::unique_ptr<QMessageBox> box = makeErrorBox(nullptr, std::make_exception_ptr(std::runtime_error(words)));
  box->show();
  QApplication::processEvents();
  EXPECT_LE(box->height(), box->screen()->availableSize().height());
  const QString details = box->detailedText();
  EXPECT_LE(details.size(), kShownDetailsLength + 3);
  EXPECT_TRUE(details.startsWith("word word ") && details.contains(u'\u2026') && details.endsWith("word "))
      << details.size();
  // The message ends in a space, whose code is below that of the full stop, so none is added and
  // the copy equals the input.
  EXPECT_TRUE(copiedWithCtrlC(box.get()) == QString::fromStdString(words)) << "the clipboard has it whole";
}

TEST(ErrorBox, MarksCharactersThatChangeHowTheRestReads) {
  // A mark is <U+ with at least four hex digits. A character stored as a surrogate pair gets one
  // mark with its full number, U+E0041, while half a pair on its own is marked by its own code.
  const std::pair<QString, QString> rows[] = {
      {u"a\u202Eb"_qs, "a<U+202E>b"},
      {u"\u061C\u200E\u200F\u202A\u202B\u202C\u202D"_qs,
       "<U+061C><U+200E><U+200F><U+202A><U+202B><U+202C><U+202D>"},
      {u"\u2066\u2067\u2068\u2069"_qs, "<U+2066><U+2067><U+2068><U+2069>"},
      {QString::fromLatin1("\x01\t\n\r\x1B\x7F"), "<U+0001><U+0009><U+000A><U+000D><U+001B><U+007F>"},
      {u"\u0085\u009B"_qs, "<U+0085><U+009B>"},
      {u"zero\u200Bwidth\uFEFF\u2060\u00AD"_qs, "zero<U+200B>width<U+FEFF><U+2060><U+00AD>"},
      {u"line\u2028paragraph\u2029"_qs, "line<U+2028>paragraph<U+2029>"},
      {u"tag\U000E0041"_qs, "tag<U+E0041>"},
      {QString(QChar(0xD800)) + "lone", "<U+D800>lone"},
      // Letters of any script, joiners and emoji show as they are.
      {u"caf\u00E9 \u20AC \u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 \U0001F600\u200D\u200C"_qs,
       u"caf\u00E9 \u20AC \u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 \U0001F600\u200D\u200C"_qs},
  };
  for (const auto& [text, shown] : rows) {
    EXPECT_EQ(markedText(text), shown) << shown.toStdString();
    // These texts are short, so shownErrorText() has nothing to cut and must give the same marks.
    EXPECT_EQ(shownErrorText(text), shown) << shown.toStdString();
  }
}

TEST(ErrorBox, ALongTextIsShortenedBetweenWholeCharactersAndMarks) {
  // Exactly at the limit, which still counts as fitting.
  const QString fits(kShownTextLength, 'a');
  EXPECT_EQ(shownErrorText(fits), fits);
  // The limit applies to the text after marking: one U+202E turns into the 8 characters <U+202E>,
  // so an eighth of the limit fills it.
  const QString marks = QString(kShownTextLength / 8, QChar(0x202E));  // 8 characters each on screen
  EXPECT_EQ(shownErrorText(marks), markedText(marks));

  const QString ellipsis = " \u2026 ";
  const QString ascii = QString(kShownTextLength, 'a') + "z";
  // Each emoji takes two UTF-16 units, so this is twice the limit and gives a cut the chance to
  // fall inside a pair.
  const QString emoji = QString(u"\U0001F600"_qs).repeated(kShownTextLength);
  const QString marked = QString(QChar(0x202E)).repeated(kShownTextLength);
  // Four ways to be too long: by one plain character, in surrogate pairs, in marks alone, and by a
  // few letters after marks that fit.
  for (const QString& text : {ascii, emoji, marked, marks + "xxxxx"}) {
    const QString shown = shownErrorText(text);
    ASSERT_TRUE(shown.contains(ellipsis)) << text.size();
    EXPECT_LE(shown.size(), kShownTextLength + ellipsis.size());
    // Cutting at whole characters may lose a little room, but no more than a few characters.
    EXPECT_GT(shown.size(), kShownTextLength - 10);
    const QString whole = markedText(text);
    // None of the inputs has an ellipsis of its own, so the first one found is where the text was
    // cut.
    const QString head = shown.section(ellipsis, 0, 0);
    const QString tail = shown.section(ellipsis, 1);
    EXPECT_TRUE(whole.startsWith(head) && whole.endsWith(tail)) << text.size();
    // Marking a piece again must change nothing: half a surrogate pair left at a cut would be
    // marked as a lone one.
    EXPECT_EQ(markedText(head), head) << "a cut inside a surrogate pair or a mark: " << head.right(10).toStdString();
    EXPECT_EQ(markedText(tail), tail) << "a cut inside a surrogate pair or a mark: " << tail.left(10).toStdString();
    // A mark cut in two is plain ASCII, which a second marking leaves alone, so its halves are
    // looked for by their text.
    EXPECT_FALSE(tail.startsWith("U+") || tail.startsWith("+") || head.endsWith("<U+202"));
  }
  // The z is the last character of the input, so the cut is in the middle and the end survives.
  EXPECT_TRUE(shownErrorText(ascii).endsWith("az"));
}

TEST(ErrorBox, SystemTextIsReadInTheCharacterSetOfTheCLibrary) {
  {
    CharacterSet utf8("C.UTF-8");
    ASSERT_TRUE(utf8.isSet());
    EXPECT_EQ(decodeSystemText("caf\xC3\xA9"), u"caf\u00E9"_qs);
    // In UTF-8 the byte E9 starts a sequence of three. A space follows instead, so the byte is
    // replaced by U+FFFD and the space is kept.
    EXPECT_EQ(decodeSystemText("caf\xE9 au lait"), u"caf\uFFFD au lait"_qs);
    // The cut-off sequence E2 82 gives one U+FFFD for each of its bytes, the complete emoji after
    // it is read as usual, and FF, which UTF-8 does not use, gives one more.
    EXPECT_EQ(decodeSystemText("\xE2\x82 \xF0\x9F\x98\x80\xFF"), u"\uFFFD\uFFFD \U0001F600\uFFFD"_qs);
  }
  {
    CharacterSet plain("C");
    ASSERT_TRUE(plain.isSet());
    EXPECT_EQ(decodeSystemText("caf\xC3\xA9"), u"caf\u00E9"_qs) << "the C locale reads UTF-8";
  }
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  {
    CharacterSet latin1("fr_FR.ISO-8859-1");
    // The skip returns from the test here; latin1 is still destroyed.
    if (!latin1.isSet()) GTEST_SKIP() << "fr_FR.ISO-8859-1 is not installed";
    EXPECT_EQ(decodeSystemText("caf\xE9"), u"caf\u00E9"_qs);
    // The path is decoded like the message: the byte E9 is a whole character in ISO-8859-1, and
    // both texts must show it as one.
    const std::unique_ptr<QMessageBox> box = makeErrorBox(
        nullptr, std::make_exception_ptr(DataFileError("'caf\xE9' is not a valid floating point value", 1, 2,
                                                       "/tmp/r\xE9sum\xE9/z.txt")));
    EXPECT_EQ(box->text(), u"'caf\u00E9' is not a valid floating point value."_qs);
    EXPECT_EQ(box->informativeText(), u"Line 1, field 2 of /tmp/r\u00E9sum\u00E9/z.txt"_qs);
    const QString message = errorMessageText(std::runtime_error("Fichier \xAB\xA0z.txt\xA0\xBB introuvable"));
    EXPECT_EQ(message, u"Fichier \u00AB\u00A0z.txt\u00A0\u00BB introuvable."_qs);
  }
  // Checks CharacterSet itself: after the block the C library must be back at the setting it had
  // before, or later tests would decode differently.
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
}

}  // namespace
}  // namespace chartfile

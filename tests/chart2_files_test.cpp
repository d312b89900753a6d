#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <atomic>
#include <cmath>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/error_box.h"
#include "app/decimal_separator.h"
#include "app/file_follower.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "chart_data/data_loading.h"
#include "chart_data/import_loading.h"
#include "chart_view_support.h"
#include "gui_support.h"
#include "temp_dir.h"

namespace chartfile {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeBytes;

constexpr int kPatienceMs = 20000;  // the watcher is slow on a busy machine
// Long enough for a change to have been read, however the writes went.
constexpr int kSettleMs = FileFollower::kEveryMs * 5;

struct SeenBox {
  QString text;
  QString informativeText;
};

// Records and closes every message box that comes up while it lives.
struct BoxCloser {
  std::vector<SeenBox> seen;
  test::EachMessageBox boxes{[this](QMessageBox& box) { seen.push_back({box.text(), box.informativeText()}); }};
};

// The window, run in a fresh current directory where "load" finds z.txt.
struct Window {
  TempDir dir;
  fs::path before = fs::current_path();
  TForm1 form;
  Window() {
    fs::current_path(dir.path());
    form.show();
    QApplication::processEvents();
  }
  ~Window() { fs::current_path(before); }
  fs::path operator/(std::string_view name) const { return fs::canonical(dir.path()) / name; }

  TChart& chart() { return *form.Chart2; }
  ChartView& view() { return *form.chartView2(); }
  int points() { return chart().seriesCount() > 0 ? chart().series(0).count() : -1; }

  void load() {
    form.Button3->click();
    EXPECT_TRUE(test::waitUntilIdle(form));
  }
  // Triggers the entry of the chart's context menu that reads `text`; it runs
  // once the menu is gone, as it does after a menu closes.
  void runMenu(ChartView& view, const QString& text) {
    {
      std::unique_ptr<QMenu> menu(view.makeContextMenu(nullptr));
      QAction* found = test::menuAction(*menu, text);
      if (found == nullptr) return;
      found->trigger();
    }
    EXPECT_TRUE(test::waitUntilIdle(form));
  }
  void chooseInOpenDataFile(const fs::path& file) {
    test::onNextModal<QFileDialog>([file](QFileDialog* dialog) {
      test::typeFileNameAndAccept(dialog, QString::fromStdString(file.string()));
    });
    runMenu(view(), "Open data file\u2026");
    EXPECT_TRUE(test::waitUntilIdle(form));
  }
  void drop(ChartView& on, const fs::path& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    const QPointF at(on.width() / 2.0, on.height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&on, &enter);
    if (!enter.isAccepted()) return;  // as the window system does
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&on, &drop);
    EXPECT_TRUE(test::waitUntilIdle(form));
  }
  bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, kPatienceMs); }
};

QStringList menuTexts(ChartView& view) {
  std::unique_ptr<QMenu> menu(view.makeContextMenu(nullptr));
  QStringList texts;
  for (QAction* action : menu->actions()) texts << action->text();
  return texts;
}

QString pathText(const fs::path& file) { return QString::fromStdString(file.string()); }

TEST(Chart2Files, OnlyTheRightChartOffersOpenDataFileAndFollowFile) {
  Window w;
  EXPECT_EQ(menuTexts(*w.form.chartView1()),
            QStringList({"Fit to data", "Save image\u2026", "Copy image", "Export data\u2026", "Logarithmic X axis",
                         "Logarithmic Y axis", "X as date and time", "Last", "Show legend"}));
  EXPECT_EQ(menuTexts(w.view()),
            QStringList({"Fit to data", "Save image\u2026", "Copy image", "Export data\u2026", "Logarithmic X axis",
                         "Logarithmic Y axis", "X as date and time", "Last", "Show legend", "", "Open data file\u2026",
                         "Recent files", "Follow file"}));
  EXPECT_FALSE(w.form.chartView1()->acceptDrops());
  EXPECT_TRUE(w.view().acceptDrops());

  writeBytes(w / "other.txt", "1 2 \r\n");
  w.drop(*w.form.chartView1(), w / "other.txt");
  EXPECT_EQ(w.form.Chart1->seriesCount(), 1);
  EXPECT_EQ(w.points(), 0) << "only the design-time series";
}

TEST(Chart2Files, LoadFileLoadsTheNamedFileAsLoadDoes) {
  Window w;
  const TempDir elsewhere;  // not the current directory
  const auto in = [&](std::string_view name) { return fs::canonical(elsewhere.path()) / name; };
  BoxCloser boxes;
  const auto open = [&](const fs::path& file) {
    w.form.loadFile(pathText(file));
    EXPECT_TRUE(test::waitUntilIdle(w.form));
  };
  writeBytes(in("good.txt"), "3 1 10 \r\n1 2 20 \r\n");
  open(in("good.txt"));
  EXPECT_TRUE(boxes.seen.empty());
  ASSERT_EQ(w.chart().seriesCount(), 2);
  EXPECT_EQ(w.chart().series(0).xValues()[0], 1);
  EXPECT_EQ(w.chart().series(1).yValue(1), 11);  // raised by its position
  EXPECT_EQ(w.chart().series(1).valueColor(0), 256u);
  EXPECT_EQ(w.form.chart2File(), pathText(in("good.txt")));
  EXPECT_EQ(w.form.chart2Reading(), TForm1::Chart2Reading::dataFile);

  writeBytes(in("bad.txt"), "1 2 \r\n2 2x \r\n");
  open(in("bad.txt"));
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, "'2x' is not a valid floating point value.");
  EXPECT_EQ(boxes.seen[0].informativeText, "Line 2, field 2 of " + pathText(in("bad.txt")));
  EXPECT_EQ(w.points(), 1) << "what was read stays";
}

// "Open data file…", Ctrl+O on the right chart and a drop on it open a user's
// file: a series per Y column, named by the header, in file order, gaps where
// a field is no number, which the notice counts; a file that cannot be opened
// has the load's box.
TEST(Chart2Files, OpenDataFileCtrlOAndADropOpenAUsersFile) {
  enum class Way { Menu, Key, Drop };
  for (const Way way : {Way::Menu, Way::Key, Way::Drop}) {
    SCOPED_TRACE(way == Way::Menu ? "Open data file" : way == Way::Key ? "Ctrl+O" : "drop");
    Window w;
    const TempDir elsewhere;
    const auto in = [&](std::string_view name) { return fs::canonical(elsewhere.path()) / name; };
    BoxCloser boxes;
    const auto open = [&](const fs::path& file) {
      if (way == Way::Menu) {
        w.chooseInOpenDataFile(file);
      } else if (way == Way::Key) {
        bool asked = false;
        test::onNextModal<QFileDialog>([file, &asked](QFileDialog* dialog) {
          asked = true;
          EXPECT_EQ(dialog->windowTitle(), "Open data file");
          test::typeFileNameAndAccept(dialog, pathText(file));
        });
        // As the window is for the user's keys, after the last dialog too.
        w.form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w.form));
        w.view().setFocus();
        QTest::keyClick(&w.view(), Qt::Key_O, Qt::ControlModifier);
        EXPECT_TRUE(w.waitFor([&] { return asked && QApplication::activeModalWidget() == nullptr; }));
        EXPECT_TRUE(test::waitUntilIdle(w.form));
      } else {
        w.drop(w.view(), file);
      }
    };
    writeBytes(in("levels.csv"), "time,level,flow\n3,1.5,10\n1,,20\n2,n/a,30\n");
    open(in("levels.csv"));
    EXPECT_TRUE(boxes.seen.empty());
    ASSERT_EQ(w.chart().seriesCount(), 2);
    const TLineSeries& level = w.chart().series(0);
    EXPECT_EQ(level.title(), "level");
    EXPECT_EQ(w.chart().series(1).title(), "flow");
    EXPECT_EQ(level.xOrder(), XOrder::none);
    ASSERT_EQ(level.count(), 3);
    EXPECT_EQ(level.xValue(0), 3);  // in file order
    EXPECT_EQ(level.xValue(1), 1);
    EXPECT_EQ(level.yValue(0), 1.5);
    EXPECT_TRUE(std::isnan(level.yValue(1))) << "a gap";
    EXPECT_TRUE(std::isnan(level.yValue(2))) << "a gap";
    EXPECT_EQ(w.chart().series(1).yValue(2), 30);
    EXPECT_EQ(w.view().notice(), "1 field is not a number: line 4, field 2, 'n/a'");
    // The cursor names the curves as the header does, and finds the point of
    // the largest X at or before its own in a curve drawn in file order.
    // Just right of X 3, the file's first point and its largest X.
    const QPointF at(w.view().xAxis->coordToPixel(3) + 1, w.view().yAxis->coordToPixel(15));
    test::sendMouse(w.view(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(w.view().readout().cursorText(), "level: 1.5\nflow: 10");
    const QPoint first = test::pixelOf(w.view(), 3, 10);
    EXPECT_TRUE(w.view().toolTipAt(first).startsWith("flow\nX: 3\n")) << w.view().toolTipAt(first).toStdString();
    EXPECT_EQ(w.form.chart2File(), pathText(in("levels.csv")));
    EXPECT_EQ(w.form.chart2Reading(), TForm1::Chart2Reading::import);
    EXPECT_FALSE(w.form.chart2XIsTime());

    writeBytes(in("log.csv"), "when;v\n2026-12-24T09:30:00Z;1\n2026-12-24T09:30:01Z;2\n");
    open(in("log.csv"));
    ASSERT_EQ(w.chart().seriesCount(), 1);
    EXPECT_EQ(w.chart().series(0).xValue(1), 1798104601);
    EXPECT_TRUE(w.form.chart2XIsTime());
    EXPECT_EQ(w.view().notice(), "");

    if (way == Way::Drop) {
      w.drop(w.view(), in("missing.csv"));
      ASSERT_EQ(boxes.seen.size(), 1u);
      EXPECT_EQ(boxes.seen[0].text,
                "Cannot open file \"" + pathText(in("missing.csv")) + "\". No such file or directory.");
      EXPECT_EQ(w.chart().seriesCount(), 0);
      EXPECT_FALSE(w.form.chart2XIsTime());
    }
    EXPECT_EQ(boxes.seen.size(), way == Way::Drop ? 1u : 0u);
  }
}

// Cancels every load's progress once it shows, while it lives.
class CancelEachProgress {
 public:
  CancelEachProgress() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (QProgressDialog* dialog = test::shownProgress()) {
        ++shown;
        dialog->cancel();
      }
    });
    timer_.start();
  }
  int shown = 0;

 private:
  QTimer timer_;
};

// "Open data file…" chosen in the menu the chart opens itself, which deletes
// itself once closed, by key and by mouse: the load's progress lets events in
// while it runs, which must not find the menu's handler still on the stack.
TEST(Chart2Files, ALongLoadFromTheChartsOwnMenuRunsAfterTheMenuHasGone) {
  enum class Way { Key, Mouse };
  for (const Way way : {Way::Key, Way::Mouse}) {
    SCOPED_TRACE(way == Way::Key ? "key" : "mouse");
    Window w;
    BoxCloser boxes;
    test::EndlessFifo fifo(w / "big.txt");
    CancelEachProgress cancel;
    test::onNextModal<QFileDialog>(
        [&](QFileDialog* dialog) { test::typeFileNameAndAccept(dialog, pathText(w / "big.txt")); });
    w.view().setFocus();
    test::sendKey(w.view(), Qt::Key_Menu);
    QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* load = test::menuAction(*menu, "Open data file\u2026");
    ASSERT_NE(load, nullptr);
    if (way == Way::Key) {
      menu->setActiveAction(load);
      test::sendKey(*menu, Qt::Key_Return);
    } else {
      const QPoint at = menu->actionGeometry(load).center();
      test::sendMouse(*menu, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
      test::sendMouse(*menu, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
      test::sendMouse(*menu, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    }
    EXPECT_EQ(cancel.shown, 0) << "the load ran inside the menu's handler";
    ASSERT_TRUE(w.waitFor([&] { return cancel.shown > 0 && w.form.chart2File() == pathText(w / "big.txt"); }));
    ASSERT_TRUE(w.waitFor([&] { return menu.isNull() && QApplication::activeModalWidget() == nullptr; }));
    ASSERT_TRUE(test::waitUntilIdle(w.form));
    EXPECT_FALSE(fifo.gaveUp());
    EXPECT_GT(w.points(), 0) << "Cancel keeps what was read";
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen[0].text.toStdString();
  }
}

// Every entry of the menu, the chart's own and the window's, starts only once
// the menu's handler has returned: each is chosen with Enter in the menu the
// chart opens, and has done nothing yet when the key's handler returns.
TEST(Chart2Files, EveryMenuEntryRunsAfterTheMenusHandler) {
  Window w;
  writeBytes(w / "z.txt", "1 10 \r\n2 20 \r\n");
  w.load();
  bool dialogOpened = false;
  const auto dialogOpens = [&] {
    dialogOpened = false;
    test::onNextModal<QFileDialog>([&](QFileDialog* dialog) {
      dialogOpened = true;
      dialog->reject();
    });
  };
  QCPRange zoomed;
  bool legendWas = false;
  struct Entry {
    const char* text;
    std::function<void()> before;
    std::function<bool()> done;
  };
  const Entry entries[] = {
      {"Fit to data",
       [&] {
         test::sendKey(w.view(), Qt::Key_Plus);
         zoomed = w.view().xAxis->range();
       },
       [&] { return w.view().xAxis->range() != zoomed; }},
      {"Save image\u2026", dialogOpens, [&] { return dialogOpened; }},
      {"Copy image", [] { QGuiApplication::clipboard()->clear(); },
       [] { return !QGuiApplication::clipboard()->image().isNull(); }},
      {"Show legend", [&] { legendWas = w.view().legend->visible(); },
       [&] { return w.view().legend->visible() != legendWas; }},
      {"Open data file\u2026", dialogOpens, [&] { return dialogOpened; }},
      {"Follow file", [] {}, [&] { return w.form.followingFile(); }},
  };
  for (const Entry& entry : entries) {
    SCOPED_TRACE(entry.text);
    entry.before();
    w.view().setFocus();
    test::sendKey(w.view(), Qt::Key_Menu);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    menu->setActiveAction(test::menuAction(*menu, entry.text));
    ASSERT_NE(menu->activeAction(), nullptr);
    test::sendKey(*menu, Qt::Key_Return);
    EXPECT_FALSE(entry.done()) << "ran inside the menu's handler";
    EXPECT_TRUE(w.waitFor(entry.done));
    ASSERT_TRUE(w.waitFor([] { return QApplication::activeModalWidget() == nullptr; }));
  }
}

// What the chart shows along X, in data coordinates.
QCPRange shownX(ChartView& view) { return view.xAxis->range(); }

TEST(Chart2Files, FollowFileReloadsAsTheFileIsRewrittenReplacedOrMadeAgain) {
  Window w;
  BoxCloser boxes;
  writeBytes(w / "z.txt", "1 10 \r\n2 20 \r\n");
  w.load();
  ASSERT_EQ(w.points(), 2);
  w.runMenu(w.view(), "Follow file");
  ASSERT_TRUE(w.form.followingFile());
  EXPECT_EQ(w.form.chart2File(), pathText(w / "z.txt"));

  // Written in place, the first line too: a reload.
  writeBytes(w / "z.txt", "1 11 \r\n2 20 \r\n3 30 \r\n");
  ASSERT_TRUE(w.waitFor([&] { return w.points() == 3; }));
  EXPECT_EQ(w.form.appendsApplied(), 0);
  EXPECT_GT(shownX(w.view()).upper, 3) << "a chart fitted to its data is fitted again";

  // Replaced by a rename, as "save" does.
  writeBytes(w / "z.txt.new", "1 10 \r\n2 20 \r\n3 30 \r\n4 40 \r\n");
  fs::rename(w / "z.txt.new", w / "z.txt");
  ASSERT_TRUE(w.waitFor([&] { return w.points() == 4; }));
  // And written in place again: the watch is on the new file.
  writeBytes(w / "z.txt", "1 10 \r\n2 20 \r\n3 30 \r\n4 40 \r\n5 50 \r\n");
  ASSERT_TRUE(w.waitFor([&] { return w.points() == 5; }));

  // Gone, which keeps the chart, and back.
  fs::remove(w / "z.txt");
  ASSERT_TRUE(w.waitFor([&] { return w.view().notice() == "z.txt was removed; waiting for it"; }));
  EXPECT_EQ(w.points(), 5);
  writeBytes(w / "z.txt", "1 10 \r\n");
  ASSERT_TRUE(w.waitFor([&] { return w.points() == 1; }));
  EXPECT_EQ(w.view().notice(), "");

  // A file dropped on the chart is followed from then on, read again as it was opened.
  writeBytes(w / "other.txt", "x,y\n1,10\n2,20\n");
  w.drop(w.view(), w / "other.txt");
  ASSERT_EQ(w.points(), 2);
  writeBytes(w / "other.txt", "x,y\n1,10\n2,20\n3,30\n");
  ASSERT_TRUE(w.waitFor([&] { return w.points() == 3; }));
  EXPECT_EQ(w.chart().series(0).title(), "y");
  EXPECT_TRUE(boxes.seen.empty()) << boxes.seen[0].text.toStdString();
}

TEST(Chart2Files, AFailedReloadShowsANoticeAndWhatWasReadUntilTheNextGoodOne) {
  Window w;
  BoxCloser boxes;
  writeBytes(w / "z.txt", "1 10 \r\n2 20 \r\n");
  w.load();
  w.runMenu(w.view(), "Follow file");

  writeBytes(w / "z.txt", "1 10 \r\n2 20 \r\n3 2x \r\n");
  ASSERT_TRUE(w.waitFor([&] { return !w.view().notice().isEmpty(); }));
  EXPECT_EQ(w.view().notice(), "Line 3, field 2: '2x' is not a valid floating point value");
  EXPECT_EQ(w.points(), 2);
  EXPECT_TRUE(boxes.seen.empty()) << "a reload opens no box";

  writeBytes(w / "z.txt", "1 10 \r\n2 20 \r\n3 30 \r\n");
  ASSERT_TRUE(w.waitFor([&] { return w.points() == 3; }));
  EXPECT_EQ(w.view().notice(), "");
}

TEST(Chart2Files, AReloadKeepsTheUsersZoom) {
  Window w;
  writeBytes(w / "z.txt", "0 0 \r\n100 100 \r\n");
  w.load();
  w.runMenu(w.view(), "Follow file");
  test::sendWheel(w.view(), test::pixelOf(w.view(), 50, 50));
  const QCPRange x = w.view().xAxis->range();
  const QCPRange y = w.view().yAxis->range();
  ASSERT_LT(x.size(), 100);

  // Rewritten, not appended to: the first point changed.
  const int appends = w.form.appendsApplied();
  writeBytes(w / "z.txt", "0 1 \r\n100 100 \r\n200 300 \r\n");
  ASSERT_TRUE(w.waitFor([&] { return w.points() == 3; }));
  EXPECT_EQ(w.form.appendsApplied(), appends) << "a reload";
  EXPECT_EQ(w.view().xAxis->range(), x);
  EXPECT_EQ(w.view().yAxis->range(), y);

  // "load" itself fits again, following or not.
  w.load();
  EXPECT_GT(w.view().xAxis->range().upper, 200);
}

// A zoom or pan that changed one axis only is the user's view too.
TEST(Chart2Files, AReloadKeepsAZoomOrPanOfOneAxis) {
  struct Case {
    const char* name;
    std::function<void(ChartView&)> act;
  };
  const auto wheel = [](Qt::KeyboardModifiers modifiers) {
    return [modifiers](ChartView& view) { test::sendWheel(view, view.axisRect()->rect().center(), modifiers); };
  };
  const auto key = [](Qt::Key k) {
    return [k](ChartView& view) { test::sendKey(view, k); };
  };
  const Case cases[] = {
      {"Ctrl+wheel zooms X", wheel(Qt::ControlModifier)},
      {"Shift+wheel zooms Y", wheel(Qt::ShiftModifier)},
      {"Left pans X", key(Qt::Key_Left)},
      {"Up pans Y", key(Qt::Key_Up)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    writeBytes(w / "z.txt", "0 0 \r\n100 100 \r\n");
    w.load();
    w.runMenu(w.view(), "Follow file");
    const QCPRange fittedX = w.view().xAxis->range();
    const QCPRange fittedY = w.view().yAxis->range();
    c.act(w.view());
    const QCPRange x = w.view().xAxis->range();
    const QCPRange y = w.view().yAxis->range();
    ASSERT_TRUE((x == fittedX) != (y == fittedY)) << "one axis changed";

    const int appends = w.form.appendsApplied();
    writeBytes(w / "z.txt", "0 1 \r\n100 100 \r\n200 300 \r\n");  // rewritten: a reload
    ASSERT_TRUE(w.waitFor([&] { return w.points() == 3; }));
    EXPECT_EQ(w.form.appendsApplied(), appends);
    EXPECT_EQ(w.view().xAxis->range(), x);
    EXPECT_EQ(w.view().yAxis->range(), y);
  }
}

// Counts the right chart's loads while it lives, as changes of the chart seen
// once no command runs: a load empties the chart when it starts and fills it
// when it ends, and the loads of a followed file are a quiet time apart at least.
class LoadCounter {
 public:
  explicit LoadCounter(const TForm1& form) : form_(form), seen_(form.Chart2->revision()) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (form_.busy() || form_.Chart2->revision() == seen_) return;
      seen_ = form_.Chart2->revision();
      ++loads;
      if (during) ++*during;
    });
    timer_.start();
  }
  int loads = 0;
  int* during = nullptr;  // also counts here while set

 private:
  const TForm1& form_;
  std::uint64_t seen_;
  QTimer timer_;
};

TEST(Chart2Files, AChangedFileIsReloadedOnce) {
  Window w;
  writeBytes(w / "z.txt", "1 10 \r\n");
  w.load();
  w.runMenu(w.view(), "Follow file");
  LoadCounter counter(w.form);
  writeBytes(w / "z.txt", "1 11 \r\n2 20 \r\n");  // rewritten, not appended to
  QTest::qWait(kSettleMs);
  EXPECT_EQ(counter.loads, 1);
  EXPECT_EQ(w.points(), 2);
  EXPECT_EQ(w.form.appendsApplied(), 0);
}

// Through a link into another directory, a target replaced by a rename while
// something still holds the old one open tells only of a change of its links:
// the watch must go over to the new file, so that a later write shows too.
TEST(Chart2Files, ALinkedFileReplacedWhileHeldOpenIsFollowedOnwards) {
  Window w;
  fs::create_directory(w / "real");
  writeBytes(w / "real" / "t.txt", "1 10 \r\n");
  fs::create_symlink(w / "real" / "t.txt", w / "z.txt");
  w.load();
  w.runMenu(w.view(), "Follow file");
  const int held = ::open((w / "real" / "t.txt").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  LoadCounter counter(w.form);
  writeBytes(w / "real" / "t.new", "1 10 \r\n2 20 \r\n");
  fs::rename(w / "real" / "t.new", w / "real" / "t.txt");
  QTest::qWait(kSettleMs);
  EXPECT_EQ(counter.loads, 1);
  EXPECT_EQ(w.points(), 2);
  {
    std::ofstream append(w / "real" / "t.txt", std::ios::binary | std::ios::app);
    append << "3 30 \r\n";
  }
  QTest::qWait(kSettleMs);
  EXPECT_EQ(counter.loads, 2);
  EXPECT_EQ(w.points(), 3);
  ::close(held);
}

// A line every 10 ms for 950 ms, faster than the quiet time: no read waits
// for the writes to stop. The first comes a quiet time after the first change,
// each later one kEveryMs after the one before: five while the writes go on
// (at about 50, 250, 450, 650 and 850 ms), and one a quiet time after they stop.
TEST(Chart2Files, AFileWrittenOnAndOnIsReadEveryFewTenthsOfASecondAndOnceAfter) {
  static_assert(FileFollower::kQuietMs == 50 && FileFollower::kEveryMs == 200);
  Window w;
  writeBytes(w / "z.txt", "0 0 \r\n");
  w.load();
  w.runMenu(w.view(), "Follow file");
  std::atomic<bool> writing{true};
  int during = 0;
  LoadCounter counter(w.form);
  counter.during = &during;
  std::thread writer([&, file = w / "z.txt"] {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(950);
    for (int i = 1; std::chrono::steady_clock::now() < until; ++i) {
      const std::string line = std::to_string(i) + " " + std::to_string(i) + " \r\n";
      [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(fd);
    writing = false;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return !writing; }, kPatienceMs));
  const int readsDuring = w.form.follower()->reads();
  counter.during = nullptr;
  writer.join();
  QTest::qWait(kSettleMs);
  EXPECT_EQ(readsDuring, 5);
  EXPECT_EQ(during, 5) << "each read showed what it read";
  EXPECT_EQ(w.form.follower()->reads(), 6);
  EXPECT_EQ(counter.loads, 6);
  EXPECT_GE(w.points(), 60) << "the last read read every line";
}

void appendBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::app).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every series of `chart`, bit for bit, as "load" makes them of `file`.
void expectSameAsALoad(const TChart& chart, const fs::path& file) {
  TChart whole;
  loadChart(whole, file, currentDecimalSeparator());
  ASSERT_EQ(chart.seriesCount(), whole.seriesCount());
  for (int k = 0; k < whole.seriesCount(); ++k) {
    ASSERT_EQ(chart.series(k).count(), whole.series(k).count()) << "series " << k;
    for (int i = 0; i < whole.series(k).count(); ++i) {
      ASSERT_EQ(chart.series(k).xValue(i), whole.series(k).xValue(i)) << k << " " << i;
      ASSERT_EQ(chart.series(k).yValue(i), whole.series(k).yValue(i)) << k << " " << i;
      ASSERT_EQ(chart.series(k).valueColor(i), whole.series(k).valueColor(i)) << k << " " << i;
    }
  }
}

// The load tells where the file's lines end; from then on, while the file is
// followed, the lines appended after them are read alone, and the chart is
// what a load makes of the whole file. Anything else is a load again.
TEST(Chart2Files, AppendedLinesAreReadAloneAndGiveWhatALoadGives) {
  Window w;
  BoxCloser boxes;
  writeBytes(w / "z.txt", "1 10 20 \r\n2 20 30 \r\n");
  w.load();
  w.runMenu(w.view(), "Follow file");
  const FileFollower& follower = *w.form.follower();
  appendBytes(w / "z.txt", "3 30 40 \r\n");
  ASSERT_TRUE(w.waitFor([&] { return w.points() == 3 && !w.form.busy(); }));
  EXPECT_EQ(w.form.appendsApplied(), 1) << "the load before following told where its lines end";
  const QCPRange fitted = shownX(w.view());

  struct Step {
    const char* name;
    std::string appended;
    int points;
    int appends;
  };
  const Step steps[] = {
      {"in order", "4 40 50 \r\n5 50 60 \r\n", 5, 2},
      {"X falling, equal X", "0 1 2 \r\n5 51 61 \r\n", 7, 3},
      {"a line's end in the next write", "6 60 70 \r", 8, 4},
      {"its LF, and a line without its end", "\n7 70 80 \r\n8 8", 9, 5},
      {"that line's end", "0 90 \r\n", 10, 6},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const int reads = follower.reads();
    QElapsedTimer shown;
    shown.start();
    appendBytes(w / "z.txt", step.appended);
    ASSERT_TRUE(w.waitFor([&] { return w.form.appendsApplied() == step.appends && !w.form.busy(); }));
    // Recorded, not asserted: from the write until the chart has the lines.
    ::testing::Test::RecordProperty(std::string("shown_after_ms_") + std::to_string(step.appends),
                                    static_cast<int>(shown.elapsed()));
    EXPECT_EQ(w.points(), step.points);
    EXPECT_EQ(follower.reads(), reads + 1);
    if (step.appended.back() == '\n') expectSameAsALoad(w.chart(), w / "z.txt");
  }
  EXPECT_GT(shownX(w.view()).upper, fitted.upper) << "a chart fitted to its data is fitted again";

  // Not an append: read whole.
  writeBytes(w / "z.txt", "1 10 20 \r\n");
  ASSERT_TRUE(w.waitFor([&] { return w.points() == 1 && !w.form.busy(); }));
  EXPECT_EQ(w.form.appendsApplied(), 6);
  appendBytes(w / "z.txt", "2 20 30 \r\n");
  ASSERT_TRUE(w.waitFor([&] { return w.form.appendsApplied() == 7; }));
  expectSameAsALoad(w.chart(), w / "z.txt");
  EXPECT_TRUE(boxes.seen.empty());
}

// A file opened as one of the user's own, followed, has its appended lines
// read alone too, with its grammar and its column choice: the chart, its
// time axis and the notice of fields that are not numbers are what a whole
// open gives. A header alone, whose layout the first lines added may change,
// and any other change, are an open again.
TEST(Chart2Files, AnOpenedFileHasItsAppendedLinesReadAloneAndGivesWhatAnOpenGives) {
  Window w;
  BoxCloser boxes;
  const fs::path log = w / "log.csv";
  const std::vector<std::string> columns = {"time", "rh"};
  const auto expectSameAsAnOpen = [&] {
    TChart whole;
    ImportedSeries added;
    importDataFile(whole, log, ImportOptions{columns}, added);
    ASSERT_EQ(w.chart().seriesCount(), whole.seriesCount());
    EXPECT_EQ(w.view().notice().toStdString(), added.notice);
    EXPECT_EQ(w.form.chart2XIsTime(), added.xIsTime);
    for (int k = 0; k < whole.seriesCount(); ++k) {
      EXPECT_EQ(w.chart().series(k).title(), whole.series(k).title());
      ASSERT_EQ(w.chart().series(k).count(), whole.series(k).count());
      for (int i = 0; i < whole.series(k).count(); ++i) {
        EXPECT_EQ(w.chart().series(k).xValue(i), whole.series(k).xValue(i)) << i;
        const double y = w.chart().series(k).yValue(i);
        EXPECT_TRUE(y == whole.series(k).yValue(i) || (std::isnan(y) && std::isnan(whole.series(k).yValue(i)))) << i;
      }
    }
  };
  writeBytes(log, "time,temp,rh\n2026-01-01T00:00:00,1.5,40\n");
  w.form.openDataFile(pathText(log), columns);
  ASSERT_TRUE(test::waitUntilIdle(w.form));
  w.runMenu(w.view(), "Follow file");

  appendBytes(log, "2026-01-01T00:00:01,1.6,n/a\r\n2026-01-01T00:00:02,1.7,");
  ASSERT_TRUE(w.waitFor([&] { return w.form.appendsApplied() == 1 && !w.form.busy(); }));
  EXPECT_EQ(w.points(), 2) << "the last line waits for its end";
  EXPECT_EQ(w.view().notice(), "1 field is not a number: line 3, field 3, 'n/a'");
  appendBytes(log, "42\n2026-01-01T00:00:03,1.8,x\n");
  ASSERT_TRUE(w.waitFor([&] { return w.form.appendsApplied() == 2 && !w.form.busy(); }));
  EXPECT_EQ(w.points(), 4);
  EXPECT_EQ(w.view().notice(), "2 fields are not numbers; the first: line 3, field 3, 'n/a'");
  expectSameAsAnOpen();

  // Rewritten: opened whole, with the same columns.
  writeBytes(log, "time,temp,rh\n2026-01-02T00:00:00,1,50\n");
  ASSERT_TRUE(w.waitFor([&] { return w.points() == 1 && !w.form.busy(); }));
  EXPECT_EQ(w.form.appendsApplied(), 2);
  expectSameAsAnOpen();

  // A header alone: the first data line decides what X is.
  writeBytes(log, "time,temp,rh\n");
  ASSERT_TRUE(w.waitFor([&] { return w.points() == 0 && !w.form.busy(); }));
  appendBytes(log, "2026-01-03T00:00:00,2,60\n");
  ASSERT_TRUE(w.waitFor([&] { return w.points() == 1 && !w.form.busy(); }));
  EXPECT_EQ(w.form.appendsApplied(), 2);
  EXPECT_TRUE(w.form.chart2XIsTime());
  expectSameAsAnOpen();
  appendBytes(log, "2026-01-03T00:00:01,2,61\n");
  ASSERT_TRUE(w.waitFor([&] { return w.form.appendsApplied() == 3 && !w.form.busy(); }));
  expectSameAsAnOpen();
  EXPECT_TRUE(boxes.seen.empty());
}

TEST(Chart2Files, AnAppendKeepsTheUsersZoom) {
  Window w;
  writeBytes(w / "z.txt", "0 0 \r\n100 100 \r\n");
  w.load();
  w.runMenu(w.view(), "Follow file");
  appendBytes(w / "z.txt", "150 150 \r\n");
  ASSERT_TRUE(w.waitFor([&] { return w.points() == 3 && !w.form.busy(); }));
  test::sendKey(w.view(), Qt::Key_Plus, Qt::NoModifier, "+");
  const QCPRange x = w.view().xAxis->range();
  const QCPRange y = w.view().yAxis->range();
  appendBytes(w / "z.txt", "200 300 \r\n");
  ASSERT_TRUE(w.waitFor([&] { return w.points() == 4; }));
  EXPECT_EQ(w.form.appendsApplied(), 2);
  EXPECT_EQ(w.view().xAxis->range(), x);
  EXPECT_EQ(w.view().yAxis->range(), y);
}

// A file removed keeps the chart as it was, and says so, until it is back.
TEST(Chart2Files, ARemovedFileKeepsTheChartUntilItIsBack) {
  Window w;
  BoxCloser boxes;
  writeBytes(w / "z.txt", "1 10 \r\n2 20 \r\n");
  w.load();
  w.runMenu(w.view(), "Follow file");
  const std::uint64_t revision = w.chart().revision();
  fs::remove(w / "z.txt");
  ASSERT_TRUE(w.waitFor([&] { return !w.view().notice().isEmpty(); }));
  EXPECT_EQ(w.view().notice(), "z.txt was removed; waiting for it");
  EXPECT_EQ(w.chart().revision(), revision) << "the chart is as it was";
  EXPECT_EQ(w.view().status(), "following");
  QTest::qWait(kSettleMs);
  EXPECT_EQ(w.form.follower()->reads(), 1);
  writeBytes(w / "z.txt", "1 10 \r\n2 20 \r\n3 30 \r\n");
  ASSERT_TRUE(w.waitFor([&] { return w.points() == 3; }));
  EXPECT_EQ(w.view().notice(), "");
  EXPECT_TRUE(boxes.seen.empty());
}

// "following" stays in the plot's bottom right corner while Follow file is on,
// and a notice beside it is shortened so as not to cover it.
TEST(Chart2Files, TheCornerSaysFollowingBesideANotice) {
  Window w;
  writeBytes(w / "z.txt", "1 10 \r\n");
  w.load();
  EXPECT_EQ(w.view().status(), "");
  w.runMenu(w.view(), "Follow file");
  EXPECT_EQ(w.view().status(), "following");
  w.view().setNotice("Line 1, field 2: '" + QString(400, '7') + "x' is not a valid floating point value");
  w.view().replot(QCustomPlot::rpImmediateRefresh);
  std::vector<QCPItemText*> shown;
  for (int i = 0; i < w.view().itemCount(); ++i)
    if (auto* item = qobject_cast<QCPItemText*>(w.view().item(i)); item && item->visible()) shown.push_back(item);
  ASSERT_EQ(shown.size(), 2u);
  const auto box = [](QCPItemText* item) {
    return QRectF(item->topLeft->pixelPosition(), item->bottomRight->pixelPosition());
  };
  EXPECT_FALSE(box(shown[0]).intersects(box(shown[1])));
  for (QCPItemText* item : shown) EXPECT_TRUE(QRectF(w.view().axisRect()->rect()).contains(box(item)));
  w.runMenu(w.view(), "Follow file");
  EXPECT_EQ(w.view().status(), "");
}

// A logger that writes a line every millisecond wakes the window a few times
// a read, not at every write: the events wait until the quiet time ends or the
// read is over. The reads still come every kEveryMs, and once after.
TEST(Chart2Files, WritesEveryMillisecondWakeTheFollowerOnlyAFewTimesARead) {
  TempDir dir;
  writeBytes(dir / "z.txt", "1 10 \r\n");
  FileFollower* follower = nullptr;
  FileFollower watch((dir / "z.txt").native(), [&] { QTimer::singleShot(5, [&] { follower->readEnded(); }); });
  follower = &watch;
  std::atomic<bool> writing{true};
  std::thread writer([&, file = dir / "z.txt"] {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
      [[maybe_unused]] const ssize_t written = ::write(fd, "2 20 \r\n", 7);
    }
    ::close(fd);
    writing = false;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return !writing; }, kPatienceMs));
  writer.join();
  QTest::qWait(kSettleMs);
  EXPECT_GE(watch.reads(), 4);
  EXPECT_LT(watch.wakeups(), 2 * watch.reads() + 4) << watch.reads() << " reads";
}

// A read that runs when the file changes again is never joined by a second:
// one more comes after it, a quiet time after it ends.
TEST(Chart2Files, AChangeDuringAReadGetsOneReadAfterItNeverTwoAtOnce) {
  TempDir dir;
  writeBytes(dir / "z.txt", "1 10 \r\n");
  int reads = 0;
  bool reading = false;
  int atOnce = 0;
  FileFollower* follower = nullptr;
  FileFollower watch(
      (dir / "z.txt").native(),
      [&] {
        ++reads;
        if (reading) ++atOnce;
        reading = true;
        // A slow read, during which the file changes on and on.
        QTimer::singleShot(FileFollower::kEveryMs * 3, [&] {
          reading = false;
          follower->readEnded();
        });
      });
  follower = &watch;
  appendBytes(dir / "z.txt", "2 20 \r\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return reads == 1; }, kPatienceMs));
  for (int i = 0; i < 20; ++i) {
    appendBytes(dir / "z.txt", "3 30 \r\n");
    QTest::qWait(20);
  }
  QTest::qWait(kSettleMs + FileFollower::kEveryMs * 3);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(atOnce, 0);
}

// Where the file system tells of no change, a look every second finds it.
TEST(Chart2Files, AFileSystemWithoutEventsIsLookedAtEverySecond) {
  TempDir dir;
  writeBytes(dir / "z.txt", "1 10 \r\n");
  int reads = 0;
  FileFollower* follower = nullptr;
  FileFollower watch(
      (dir / "z.txt").native(),
      [&] {
        ++reads;
        follower->readEnded();
      },
      nullptr, FileFollower::Watch::polling);
  follower = &watch;
  EXPECT_TRUE(watch.polling());
  QTest::qWait(FileFollower::kPollMs * 2);
  EXPECT_EQ(reads, 0) << "nothing changed";
  appendBytes(dir / "z.txt", "2 20 \r\n");
  QTest::qWait(FileFollower::kPollMs * 2 + kSettleMs);
  EXPECT_EQ(reads, 1);
}

// The path is bytes, and the watch is set on them, whatever the name reads as.
TEST(Chart2Files, FollowFileWorksInADirectoryWhoseNameIsNotText) {
  Window w;
  const fs::path odd = w / "\xff\xfe data";
  fs::create_directory(odd);
  fs::current_path(odd);
  writeBytes(odd / "z.txt", "1 10 \r\n");
  w.load();
  ASSERT_EQ(w.points(), 1);
  EXPECT_EQ(w.form.chart2File(), QFile::decodeName(QByteArray::fromStdString((odd / "z.txt").native())));
  w.runMenu(w.view(), "Follow file");
  EXPECT_TRUE(w.form.followingFile());
  EXPECT_EQ(w.view().notice(), "");
  writeBytes(odd / "z.txt", "1 10 \r\n2 20 \r\n");
  EXPECT_TRUE(w.waitFor([&] { return w.points() == 2; }));
  EXPECT_EQ(w.view().notice(), "");
}

// Following a file whose directory is gone cannot start, and the chart says so.
TEST(Chart2Files, AWatchThatCannotBeSetShowsANotice) {
  Window w;
  BoxCloser boxes;
  auto gone = std::make_unique<TempDir>();
  const fs::path file = fs::canonical(gone->path()) / "z.txt";
  writeBytes(file, "1 10 \r\n");
  w.form.loadFile(pathText(file));
  ASSERT_TRUE(test::waitUntilIdle(w.form));
  ASSERT_EQ(w.points(), 1);
  gone.reset();
  w.runMenu(w.view(), "Follow file");
  EXPECT_FALSE(w.form.followingFile());
  EXPECT_EQ(w.view().notice(), "Cannot follow file \"" + pathText(file) + "\". No such file or directory");
  EXPECT_TRUE(boxes.seen.empty());
}

TEST(Chart2Files, AReloadWaitsForTheBoxThatIsOpen) {
  Window w;
  writeBytes(w / "z.txt", "1 10 \r\n");
  w.load();
  w.runMenu(w.view(), "Follow file");
  int pointsWhileOpen = -1;
  test::onNextModal<QMessageBox>([&](QMessageBox* box) {
    writeBytes(w / "z.txt", "1 10 \r\n2 20 \r\n");
    QTest::qWait(FileFollower::kQuietMs * 10);
    pointsWhileOpen = w.points();
    box->done(QMessageBox::Ok);
  });
  showErrorBox(&w.form, std::make_exception_ptr(std::runtime_error("Something else")));
  EXPECT_EQ(pointsWhileOpen, 1);
  EXPECT_TRUE(w.waitFor([&] { return w.points() == 2; }));
}

TEST(Chart2Files, AChangeDuringAReloadGetsOneMoreReloadAfterIt) {
  Window w;
  writeBytes(w / "z.txt", "1 10 \r\n");
  w.load();
  w.runMenu(w.view(), "Follow file");
  // z.txt becomes a FIFO: without a writer it reads as empty.
  fs::remove(w / "z.txt");
  ASSERT_EQ(::mkfifo((w / "z.txt").c_str(), 0600), 0);
  const QString empty = "List index out of bounds (0)";
  ASSERT_TRUE(w.waitFor([&] { return w.view().notice() == empty; }));

  // A writer in two bursts with quiet after each: the first starts a reload,
  // the second comes during it, and the reload ends when the writer does.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    const int fd = ::open((w / "z.txt").c_str(), O_RDWR | O_NONBLOCK);
    const std::string line = "1 2 \r\n";
    for (int burst = 0; burst < 2; ++burst) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
      while (std::chrono::steady_clock::now() < until) {
        [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(FileFollower::kQuietMs * 3));
    }
    done = true;
    ::close(fd);
  });
  const bool loaded = w.waitFor([&] { return done && w.points() > 0; });
  const bool reloadedAfter = w.waitFor([&] { return w.points() == -1 && w.view().notice() == empty; });
  writer.join();
  EXPECT_TRUE(loaded) << "the writer's lines were read";
  EXPECT_TRUE(reloadedAfter) << "the FIFO was read again after the writer went";
}

TEST(Chart2Files, TurningFollowFileOffStopsTheReloads) {
  Window w;
  writeBytes(w / "z.txt", "1 10 \r\n");
  w.load();
  w.runMenu(w.view(), "Follow file");
  ASSERT_TRUE(w.form.followingFile());
  w.runMenu(w.view(), "Follow file");
  EXPECT_FALSE(w.form.followingFile());
  writeBytes(w / "z.txt", "1 10 \r\n2 20 \r\n");
  QTest::qWait(FileFollower::kQuietMs * 10);
  EXPECT_EQ(w.points(), 1);
}

TEST(Chart2Files, FollowFileNeedsAFileLoadedFirst) {
  Window w;
  std::unique_ptr<QMenu> menu(w.view().makeContextMenu(nullptr));
  EXPECT_FALSE(menu->actions().back()->isEnabled());
  w.form.setFollowingFile(true);
  EXPECT_FALSE(w.form.followingFile());
}

// While a load runs, "Open data file…" is offered disabled: a file chosen
// then could not be opened.
TEST(Chart2Files, OpenDataFileIsDisabledWhileALoadRuns) {
  Window w;
  test::EndlessFifo fifo(w / "z.txt");
  w.form.Button3->click();
  ASSERT_TRUE(w.form.busy());
  const auto loadFileEnabled = [&] {
    std::unique_ptr<QMenu> menu(w.view().makeContextMenu(nullptr));
    const QAction* open = test::menuAction(*menu, "Open data file\u2026");
    return open != nullptr && open->isEnabled();
  };
  EXPECT_FALSE(loadFileEnabled());
  w.form.close();
  EXPECT_TRUE(test::waitUntilIdle(w.form));
  EXPECT_TRUE(loadFileEnabled());
}

// The right chart's Last choice comes back with the next run's Follow file,
// never at start-up: what the buttons show stays all of their points. A window
// never shown, as an export's, keeps none of its own.
TEST(Chart2Files, TheLastChoiceComesBackWithTheNextRunsFollowFile) {
  const LiveRange points{LiveRange::Kind::Points, 10000};
  {
    Window w;
    EXPECT_EQ(w.view().liveRange(), LiveRange{});
    w.form.chartView1()->setLiveRange({LiveRange::Kind::Span, 600});
    w.view().setLiveRange(points);
    w.form.close();
  }
  {
    TForm1 hidden;  // as the command line's export makes it
    EXPECT_EQ(hidden.chartView2()->liveRange(), LiveRange{});
    hidden.chartView2()->setLiveRange({LiveRange::Kind::Points, 5});
    hidden.close();
  }
  {
    Window w;
    EXPECT_EQ(w.form.chartView1()->liveRange(), LiveRange{});
    EXPECT_EQ(w.view().liveRange(), LiveRange{});
    writeBytes(w / "z.txt", "1 10 \r\n2 20 \r\n");
    w.load();
    EXPECT_EQ(w.view().liveRange(), LiveRange{}) << "a load is no follow";
    w.runMenu(w.view(), "Follow file");
    ASSERT_TRUE(w.form.followingFile());
    EXPECT_EQ(w.view().liveRange(), points);
    EXPECT_EQ(w.view().liveText(), "last 10,000 points");
    w.view().setLiveRange({});
    w.form.close();
  }
  {
    Window w;
    writeBytes(w / "z.txt", "1 10 \r\n");
    w.load();
    w.runMenu(w.view(), "Follow file");
    EXPECT_EQ(w.view().liveRange(), LiveRange{});
  }
  // What makes no choice is none.
  for (const char* kind : {"points", "span"})
    for (const char* amount : {"0", "-5", "x", "inf", "nan"}) {
      programSettings()->setValue("charts/right/last", kind);
      programSettings()->setValue("charts/right/lastAmount", amount);
      EXPECT_EQ(storedLiveRange("right"), LiveRange{}) << kind << " " << amount;
    }
  programSettings()->setValue("charts/right/last", "sideways");
  programSettings()->setValue("charts/right/lastAmount", 10);
  EXPECT_EQ(storedLiveRange("right"), LiveRange{});
  programSettings()->remove("charts");
}

TEST(Chart2Files, ANoticeIsOneLineInsideThePlotAndGoesWithAnEmptyText) {
  TChart chart;
  ChartView view(chart);
  test::showSynced(view);
  const QString text = "Line 1, field 2: '" + QString(400, '7') + "x' is not a valid floating point value";
  view.setNotice(text);
  view.replot(QCustomPlot::rpImmediateRefresh);
  EXPECT_EQ(view.notice(), text);
  QCPItemText* item = nullptr;
  for (int i = 0; i < view.itemCount(); ++i)
    if (auto* found = qobject_cast<QCPItemText*>(view.item(i))) item = found;
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->visible());
  EXPECT_TRUE(item->text().startsWith("Line 1, field 2: '777")) << item->text().toStdString();
  EXPECT_TRUE(item->text().endsWith("floating point value") && item->text().contains(u'\u2026'))
      << item->text().toStdString();
  const QRectF box(item->topLeft->pixelPosition(), item->bottomRight->pixelPosition());
  EXPECT_TRUE(QRectF(view.axisRect()->rect()).contains(box)) << "inside the plot";
  EXPECT_LT(box.height(), 2 * view.fontMetrics().height()) << "one line";

  view.setNotice("");
  EXPECT_FALSE(item->visible());
}

TEST(Chart2Files, TheNoticeSaysWhereAndWhatInOneLine) {
  const std::pair<std::exception_ptr, QString> rows[] = {
      {std::make_exception_ptr(DataFileError("'2x' is not a valid floating point value", 3, 2, "/data/z.txt")),
       "Line 3, field 2: '2x' is not a valid floating point value"},
      {std::make_exception_ptr(DataFileError("Floating point overflow", 7, 1, "/data/z.txt")),
       "Line 7, field 1: Floating point overflow"},
      {std::make_exception_ptr(DataFileError("'1\n2' is not a valid floating point value", 1, 1, "/data/z.txt")),
       "Line 1, field 1: '1<U+000A>2' is not a valid floating point value"},
      {std::make_exception_ptr(EmptyDataFileError("/data/z.txt")), "List index out of bounds (0)"},
      {std::make_exception_ptr(std::runtime_error("Cannot open file \"/data/z.txt\". No such file or directory")),
       "Cannot open file \"/data/z.txt\". No such file or directory"},
      {std::make_exception_ptr(std::bad_alloc()), "Out of memory"},
      {std::make_exception_ptr(42), "Unknown error"},
  };
  for (const auto& [error, notice] : rows) EXPECT_EQ(errorNoticeText(error), notice);
}

}  // namespace
}  // namespace chartfile

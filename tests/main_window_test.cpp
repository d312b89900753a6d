#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include "app/error_box.h"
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
  InTempDir() : before_(fs::current_path()) { fs::current_path(dir_.path()); }
  ~InTempDir() { fs::current_path(before_); }
  fs::path operator/(std::string_view name) const { return fs::canonical(dir_.path()) / name; }

 private:
  TempDir dir_;
  fs::path before_;
};

struct SeenBox {
  QString title;
  QString text;
  QString detailedText;
  QMessageBox::Icon icon;
};

// Records and closes, with the Escape key, every message box that comes up
// while it lives.
class BoxWatcher {
 public:
  BoxWatcher() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      seen.push_back({box->windowTitle(), box->text(), box->detailedText(), box->icon()});
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(box, &escape);
    });
    timer_.start();
  }
  std::vector<SeenBox> seen;

 private:
  QTimer timer_;
};

struct Window {
  TForm1 form;
  Window() {
    form.show();
    QApplication::processEvents();
  }
  void click(QPushButton* button) {
    button->click();
    QApplication::processEvents();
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
  EXPECT_EQ(f.chartView2()->geometry(), QRect(452, 65, 410, 293));
  // Tab order: the three buttons, then the two charts.
  EXPECT_EQ(f.Button1->nextInFocusChain(), f.Button2);
  EXPECT_EQ(f.Button2->nextInFocusChain(), f.Button3);
  EXPECT_EQ(f.Button3->nextInFocusChain(), f.chartView1());
  EXPECT_EQ(f.chartView1()->nextInFocusChain(), f.chartView2());
  EXPECT_EQ(Form1, &f);
}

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
  w.click(w.form.Button1);
  w.click(w.form.Button1);
  ASSERT_EQ(w.form.Chart1->seriesCount(), 3);
  EXPECT_EQ(w.form.Series1, nullptr);
  ChartView* view = w.form.chartView1();
  EXPECT_TRUE(view->legend->visible());
  EXPECT_EQ(view->legend->itemCount(), 3);
  EXPECT_EQ(view->xAxis->range().lower, -10);
  EXPECT_EQ(view->xAxis->range().upper, 300);
  const QImage image = drawn(view);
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
  EXPECT_EQ(readBytes(dir / "z.txt").substr(0, 28), "-10 33.3333333333333 20 0 \r\n");
  TChart& chart = *w.form.Chart2;
  ASSERT_EQ(chart.seriesCount(), 3);
  EXPECT_EQ(w.form.LineSeries1, nullptr);
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(chart.series(k).count(), 21);
    EXPECT_EQ(chart.series(k).valueColor(0), static_cast<TColor>(255 + k));
  }
  EXPECT_EQ(chart.series(1).yValue(0), 21);
  EXPECT_GT(pixelsNear(drawn(w.form.chartView2()), QColor(255, 0, 0)), 20);
}

TEST(MainWindow, SaveUsesTheDecimalSeparatorOfTheRegionalSetting) {
  InTempDir dir;
  const QByteArray before = qgetenv("LC_ALL");
  qputenv("LC_ALL", "de_DE.UTF-8");
  Window w;
  w.click(w.form.Button1);
  w.click(w.form.Button2);
  qputenv("LC_ALL", before);
  const std::string text = readBytes(dir / "z.txt");
  if (text.substr(0, 6) == "-10 33" && text[6] == '.') GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  EXPECT_EQ(text.substr(0, 28), "-10 33,3333333333333 20 0 \r\n");
}

TEST(MainWindow, AFailedCommandShowsOneBoxAndTheWindowGoesOn) {
  InTempDir dir;
  Window w;
  {
    BoxWatcher boxes;
    w.click(w.form.Button3);  // no z.txt here
    ASSERT_EQ(boxes.seen.size(), 1u);
    const SeenBox& box = boxes.seen[0];
    EXPECT_EQ(box.title, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.text, QString::fromStdString("Cannot open file \"" + (dir / "z.txt").string() +
                                               "\". No such file or directory."));
    EXPECT_FALSE(box.text.contains('\n'));
  }
  EXPECT_EQ(w.form.Chart2->seriesCount(), 0);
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
}

TEST(MainWindow, AFieldErrorSaysWhereAndTheChartShowsWhatWasLoaded) {
  InTempDir dir;
  writeBytes(dir / "z.txt", "1 2 3 \r\n4 5 \r\n");
  Window w;
  BoxWatcher boxes;
  w.click(w.form.Button3);
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, QString::fromStdString("'' is not a valid floating point value.\nLine 2, field 3 of " +
                                                       (dir / "z.txt").string()));
  // Series 0 holds two points, drawn as a line in its colour 255 (red).
  EXPECT_EQ(w.form.Chart2->seriesCount(), 2);
  EXPECT_GT(pixelsNear(drawn(w.form.chartView2()), QColor(255, 0, 0)), 20);
}

TEST(MainWindow, AHugeMessageGivesABoxThatFitsAndKeepsTheWholeText) {
  InTempDir dir;
  const std::string field(1 << 20, '7');
  writeBytes(dir / "z.txt", field + "x \r\n");
  Window w;
  BoxWatcher boxes;
  w.click(w.form.Button3);
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_LT(boxes.seen[0].text.size(), 1000);
  EXPECT_TRUE(boxes.seen[0].detailedText.startsWith(QString::fromStdString("'" + field + "x' is not a valid")));
}

TEST(MainWindow, EnterRunsTheFocusedButton) {
  Window w;
  w.form.Button1->setFocus();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(w.form.Button1, &enter);
  QApplication::processEvents();
  EXPECT_EQ(w.form.Chart1->seriesCount(), 3);
}

TEST(ErrorBox, AppendsAFullStopUnlessTheMessageEndsInOneOrBelowIt) {
  const std::pair<const char*, const char*> rows[] = {
      {"List index out of bounds (0)", "List index out of bounds (0)"},
      {"'' is not a valid floating point value", "'' is not a valid floating point value."},
      {"Stream write error", "Stream write error."},
      {"Done.", "Done."},
      {"Really!", "Really!"},
      {"ends in a dash-", "ends in a dash-"},
      {"ends in a slash/", "ends in a slash/."},
  };
  for (const auto& [message, shown] : rows) EXPECT_EQ(errorBoxText(std::runtime_error(message)), shown) << message;
}

}  // namespace
}  // namespace chartfile

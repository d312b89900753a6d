/*
 * Drives a ChartView with synthetic mouse, wheel and key events, menu entries and direct calls,
 * then checks axis ranges, texts, pixels and written files. Many tests start from a CreatedView, a
 * filled chart that was laid out and drawn once; they change it, replot with an immediate refresh
 * so that layout and ticks are current, and read the view back. Menu entries act after the menu's
 * handler, so a test arms a handler for the next dialog first, triggers the entry, and then lets
 * the event loop run. Plain check functions run through the ChartViewFault parameters, and
 * LiveView crosses its table of scrolling cases with both kinds of sync.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QWheelEvent>
#include <locale.h>

#include <sstream>

#include "app/chart_view.h"
#include "chart_data/curve_generation.h"
#include "chart_data/data_file.h"
#include "chart_data/number_text.h"
#include "chart_view_support.h"
#include "gui_support.h"
#include "io_hooks.h"
#include "temp_dir.h"

namespace chartfile {
namespace {

using test::CreatedView;
using test::drawn;
using test::pixelsNear;
using test::TempDir;

// The axes show [low, high] with ChartView::kDataMargin pixels to spare at each end.
// New tick labels may move the frame by a pixel after the fit: `slack` allows for it.
void expectFitted(const QCPAxis* axis, double low, double high, int pixels, double slack = 1) {
  // Pixels grow to the right and downwards, so a horizontal axis starts at its low value but a
  // vertical one at its high value. Choosing the ends by orientation lets the same two distances
  // be measured for both.
  const double start = axis->coordToPixel(axis->orientation() == Qt::Horizontal ? low : high);
  const double end = axis->coordToPixel(axis->orientation() == Qt::Horizontal ? high : low);
  const QRect frame = axis->axisRect()->rect();
  const double from = axis->orientation() == Qt::Horizontal ? frame.left() : frame.top();
  EXPECT_NEAR(start - from, ChartView::kDataMargin, slack) << "axis " << axis->axisType();
  // `from + pixels` is the frame's far edge, so `pixels` has to be the axis rectangle's width for
  // a horizontal axis and its height for a vertical one.
  EXPECT_NEAR(from + pixels - end, ChartView::kDataMargin, slack) << "axis " << axis->axisType();
}

// The extent of the three curves of createCurves together: Series 1 gives the top, 100/3 at X -10,
// and Series 3 gives both the right end, 300, and the bottom, -4. With Series 3 hidden the extent
// is just -10 to 10 by 0 to 100/3, as the legend test below shows.
void expectShowsCreatedData(const ChartView& view) {
  expectFitted(view.xAxis, -10, 300, view.axisRect()->width());
  expectFitted(view.yAxis, -4, 100.0 / 3, view.axisRect()->height());
}

TEST(ChartView, WheelZoomsAroundThePointerAndDoubleClickFitsAgain) {
  CreatedView v;
  const QPoint at = v.pixelOf(100, 2);
  // pixelOf rounds to a whole pixel, so the X under the pointer is read back from that pixel
  // instead of being taken as exactly 100.
  const double keyBefore = v.view.xAxis->pixelToCoord(at.x());
  // An angle delta of 120 is one notch of an ordinary wheel, and positive means away from the
  // user, which zooms in.
  QWheelEvent wheel(at, v.view.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&v.view, &wheel);
  const QCPRange zoomed = v.view.xAxis->range();
  // The data span 310, from -10 to 300, and the fitted range is a little wider for its margins. A
  // size below 310 * 0.95 = 294.5 therefore shows a real zoom and not a rounding of the fit.
  EXPECT_LT(zoomed.size(), 310 * 0.95);
  EXPECT_NEAR(v.view.xAxis->pixelToCoord(at.x()), keyBefore, 0.5);  // the point under the pointer stays

  v.mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
  expectShowsCreatedData(v.view);
}

TEST(ChartView, DraggingPansAndANewCommandFitsAgain) {
  CreatedView v;
  // The press, move and release are sent one by one here, and the range is read without a replot:
  // panning has to change the axis during the events themselves.
  const QPoint from = v.pixelOf(150, 0);
  v.mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  v.mouse(QEvent::MouseMove, from + QPoint(60, 0), Qt::NoButton, Qt::LeftButton);
  v.mouse(QEvent::MouseButtonRelease, from + QPoint(60, 0), Qt::LeftButton, Qt::NoButton);
  // The view is 410 pixels wide and shows at least 310 units, so a pixel is worth more than 0.75
  // and 60 pixels more than 45. Dragging right moves the lower end from about -10 to below -55,
  // well past the bound.
  EXPECT_LT(v.view.xAxis->range().lower, -20);
  createCurves(v.chart);
  // sync() fits the refilled chart again and drops the pan. syncKeepingView, used further down,
  // would leave the panned range as it is.
  v.view.sync();
  v.view.replot(QCustomPlot::rpImmediateRefresh);
  expectShowsCreatedData(v.view);
}

TEST(ChartView, TooltipNamesTheSeriesAndThePointInNumberText) {
  CreatedView v;
  // 100/3 comes out with 15 significant digits, the form of numberToText, and not in the shorter
  // form of the tick labels.
  EXPECT_EQ(v.view.toolTipAt(v.pixelOf(-10, 100.0 / 3)), "Series 1\nX: -10\nY: 33.3333333333333");
  // Three pixels below the point still counts as on it, whereas the next place, (200, 30), is far
  // from each of the three curves and gives an empty text.
  EXPECT_EQ(v.view.toolTipAt(v.pixelOf(90, 4) + QPoint(0, 3)), "Series 3\nX: 90\nY: 4");
  EXPECT_EQ(v.view.toolTipAt(v.pixelOf(200, 30)), "");
}

TEST(ChartView, ContextMenuOffersFitSaveCopyAndLegend) {
  CreatedView v;
  std::unique_ptr<QMenu> menu(v.view.makeContextMenu(nullptr));
  QStringList texts;
  for (QAction* action : menu->actions()) texts << action->text();
  // The order matters as well as the texts: the step below takes "Show legend" as the last action.
  // "Last" is the entry that holds a submenu.
  EXPECT_EQ(texts, QStringList({"Fit to data", "Save image\u2026", "Copy image", "Export data\u2026",
                                "Logarithmic X axis", "Logarithmic Y axis", "X as date and time", "Last", "Show legend"}));
  EXPECT_TRUE(v.view.legend->visible());
  menu->actions().back()->trigger();  // hide the legend
  // Triggering an entry only queues its work, so the legend is still visible until the events have
  // been processed.
  QApplication::processEvents();
  EXPECT_FALSE(v.view.legend->visible());
  createCurves(v.chart);
  v.view.sync();
  EXPECT_FALSE(v.view.legend->visible()) << "the user's choice outlasts a command";
}

TEST(ChartView, SavedImageShowsTheCurvesAndAFailureSaysWhy) {
  CreatedView v;
  TempDir dir;
  const QString png = QString::fromStdString((dir / "chart.png").string());
  v.view.saveImage(png);
  const QImage image(png);
  ASSERT_FALSE(image.isNull());
  // Green is the colour of Series 1 and cyan that of Series 3. Counting pixels near a colour, with
  // a low bound, allows for smoothed edges and for different line rendering.
  EXPECT_GT(pixelsNear(image, QColor(0, 128, 0)), 20);
  EXPECT_GT(pixelsNear(image, QColor(0, 255, 255)), 20);
  v.view.saveImage(QString::fromStdString((dir / "chart.pdf").string()));
  EXPECT_GT(std::filesystem::file_size(dir / "chart.pdf"), 100u);

  // The folder "no" does not exist, so creating the file fails. The message has to carry both the
  // path and the system's reason.
  const std::string missing = (dir / "no" / "chart.png").string();
  EXPECT_EQ(test::thrownMessage([&] { v.view.saveImage(QString::fromStdString(missing)); }),
            "Cannot create file \"" + missing + "\". No such file or directory");
}

TEST(ChartView, ASeriesOfTwoPointsIsDrawnAsALineAcross) {
  TChart chart;
  TLineSeries& series = chart.attach(std::make_unique<TLineSeries>());
  // The colour value has blue in its high byte and red in its low byte, the reverse of the usual
  // RGB notation, so 0xFF0000 is the QColor(0, 0, 255) looked for below.
  series.setSeriesColor(0xFF0000);  // blue, in no other part of the picture
  series.showInLegend = false;
  series.addXY(0, 0);
  series.addXY(10, 5);
  ChartView view(chart);
  test::showSynced(view);
  // The chart's one series is kept out of the legend, which leaves it without rows, so it is
  // hidden. It also means that no blue legend icon can add to the pixel count.
  EXPECT_FALSE(view.legend->visible());
  // Smoothed, a thin slanted line is near its colour in about one pixel of four
  // along the ~380 columns it crosses; without it there is none.
  EXPECT_GT(pixelsNear(drawn(&view), QColor(0, 0, 255)), 50);
}

TEST(ChartView, ALongLegendEndsInASummaryRowAndCanBeDragged) {
  TChart chart;
  // The 30 series are more than the legend lists, so it holds kLegendRows rows and one more that
  // sums up the rest.
  for (int k = 0; k < 30; ++k) chart.attach(std::make_unique<TLineSeries>()).addXY(k, k);
  ChartView view(chart);
  test::showSynced(view);
  EXPECT_EQ(view.legend->itemCount(), ChartView::kLegendRows + 1);

  const QRect before = view.legend->outerRect();
  const QPoint grab = before.center();
  // The elements of a braced list in a range-for must have one type, so the held buttons are
  // spelled out as Qt::MouseButtons in each tuple; a bare Qt::LeftButton in one of them would not
  // compile.
  for (auto [type, at, button, held] :
       {std::tuple{QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::MouseButtons(Qt::LeftButton)},
        std::tuple{QEvent::MouseMove, grab - QPoint(150, 0), Qt::NoButton, Qt::MouseButtons(Qt::LeftButton)},
        std::tuple{QEvent::MouseButtonRelease, grab - QPoint(150, 0), Qt::LeftButton, Qt::MouseButtons()}}) {
    QMouseEvent event(type, at, view.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
  }
  const QCPRange keys = view.xAxis->range();
  view.replot(QCustomPlot::rpImmediateRefresh);
  // The legend moves when the plot is laid out, so its rectangle is compared after the replot. Two
  // pixels are allowed for rounding its place.
  EXPECT_NEAR(view.legend->outerRect().left(), before.left() - 150, 2);
  EXPECT_EQ(view.xAxis->range(), keys) << "dragging the legend does not pan";
}

// The faults of the extras, each as the user met it.

void legendStaysInsideWhenDraggedPastAnEdge() {
  CreatedView v;
  // The drags build on one another: each begins at the legend's present centre, where the previous
  // one left it. Together they push it against the left, the top, the lower right and the lower
  // left.
  for (const QPoint by : {QPoint(-2000, 0), QPoint(0, -2000), QPoint(2000, 2000), QPoint(-2000, 2000)}) {
    v.drag(v.view.legend->outerRect().center(), v.view.legend->outerRect().center() + by);
    EXPECT_TRUE(v.view.axisRect()->rect().contains(v.view.legend->outerRect()))
        << "dragged by " << by.x() << ", " << by.y();
  }
  // The last drag left the legend at the lower left. In a smaller frame that place may lie
  // outside, so the layout has to bring the legend back in without another drag.
  v.view.resize(300, 200);  // the window made smaller
  v.view.replot(QCustomPlot::rpImmediateRefresh);
  EXPECT_TRUE(v.view.axisRect()->rect().contains(v.view.legend->outerRect()));
}

void legendGoesBackToItsCorner() {
  // Three ways to put the legend back, each run on a view of its own so that one cannot profit
  // from another. "Show legend" is run twice because the first run hides the legend and the second
  // shows it.
  const struct {
    const char* way;
    std::function<void(CreatedView&)> run;
  } ways[] = {
      {"Fit to data", [](CreatedView& v) { v.runMenu("Fit to data"); }},
      {"double click",
       [](CreatedView& v) {
         v.mouse(QEvent::MouseButtonDblClick, v.pixelOf(150, 10), Qt::LeftButton, Qt::LeftButton);
         v.view.replot(QCustomPlot::rpImmediateRefresh);
       }},
      {"Show legend off and on",
       [](CreatedView& v) {
         v.runMenu("Show legend");
         v.runMenu("Show legend");
       }},
  };
  for (const auto& way : ways) {
    CreatedView v;
    // The legend's place after the first layout is the reference. It is compared exactly
    // afterwards, so the return must be to the same pixels and the same size.
    const QRect corner = v.view.legend->outerRect();
    v.drag(corner.center(), corner.center() + QPoint(-150, 2000));
    // Without this check the test would pass on a drag that moved nothing. The 2000 pixels down go
    // far beyond the frame and end at its lower edge.
    ASSERT_NE(v.view.legend->outerRect(), corner);
    way.run(v);
    EXPECT_TRUE(v.view.legend->visible()) << way.way;
    EXPECT_EQ(v.view.legend->outerRect(), corner) << way.way;
  }
}

// The type comes from the name when the name already ends in a known one, in upper or lower case;
// otherwise the chosen filter's ending is added. "my.plot" becomes "my.plot.pdf", because ".plot"
// is no picture type, while "shown.PNG" stays a PNG under the PDF filter.
void savedImageTakesTheChosenType() {
  const struct {
    const char* typed;
    const char* filter;
    const char* written;
    // At most four bytes, since four are read back. In "\x89PNG" the P is no hex digit and ends
    // the escape, so that string is four bytes long.
    const char* start;               // of the file
    const char* existing = nullptr;  // before, holding "old"; replacing it is asked, and refused
  } cases[] = {
      {"myplot", ChartView::kPdfFilter, "myplot.pdf", "%PDF"},
      {"myplot", ChartView::kPngFilter, "myplot.png", "\x89PNG"},
      {"my.plot", ChartView::kPdfFilter, "my.plot.pdf", "%PDF"},
      {"shown.PNG", ChartView::kPdfFilter, "shown.PNG", "\x89PNG"},  // a name with its type is kept
      {"myplot", ChartView::kPdfFilter, "myplot.pdf", "old", "myplot.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " as " + c.filter);
    CreatedView v;
    TempDir dir;
    if (c.existing) test::writeBytes(dir / c.existing, "old");
    bool asked = false;
    const QString typed = QString::fromStdString((dir / c.typed).string());
    // The dialog runs its own event loop inside runMenu, so the handler that fills it in has to be
    // armed beforehand; nothing after runMenu is reached until the dialog has closed.
    test::onNextModal<QFileDialog>([&](QFileDialog* dialog) {
      if (c.existing) {
        // The question about replacing comes while the file dialog is being accepted. Its handler
        // must therefore be armed before typeFileNameAndAccept, or nobody would answer the box.
        test::onNextModal<QMessageBox>([&](QMessageBox* box) {
          asked = true;
          box->button(QMessageBox::No)->click();
        });
      }
      dialog->selectNameFilter(QString::fromLatin1(c.filter));
      test::typeFileNameAndAccept(dialog, typed);
    });
    v.runMenu("Save image\u2026");
    std::vector<std::string> files;
    // The whole folder is listed, so that a stray temporary file, or a second file under the name
    // as typed, fails the test too.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{c.written});
    EXPECT_EQ(test::readBytes(dir / c.written).substr(0, 4), c.start);
    // The question must come exactly when the final name exists: "myplot" was typed, but it is
    // "myplot.pdf" that would be replaced.
    EXPECT_EQ(asked, c.existing != nullptr);
  }
  // Desktop dialogs may leave a bare name as it was typed.
  EXPECT_EQ(ChartView::imageFileName("/d/myplot", ChartView::kPdfFilter), "/d/myplot.pdf");
  EXPECT_EQ(ChartView::imageFileName("/d/my.plot", ChartView::kPngFilter), "/d/my.plot.png");
  // An ending that is already there wins over the filter, whatever its case, and the name is
  // handed back as it was typed.
  EXPECT_EQ(ChartView::imageFileName("/d/myplot.Pdf", ChartView::kPngFilter), "/d/myplot.Pdf");
}

// A picture that cannot be written, for a full disk here, leaves the file
// that was there whole, as "save" leaves z.txt.
TEST(ChartView, ASavedImageThatCannotBeWrittenLeavesTheOldFileWhole) {
  for (const char* name : {"chart.png", "chart.pdf"}) {
    SCOPED_TRACE(name);
    CreatedView v;
    TempDir dir;
    test::writeBytes(dir / name, "the old picture");
    // The links under /proc/self/fd give resolved paths, so the folder is made canonical first; a
    // temporary folder behind a symbolic link would not match otherwise. The final slash keeps a
    // sibling such as "ab1" from matching "ab".
    const std::string folder = std::filesystem::canonical(dir.path()).string() + "/";
    std::string message;
    {
      // Writes to any file in the folder fail, not just those to the target's name, so a temporary
      // file beside the target is covered as well. An empty result leaves other writes alone, and
      // the hook ends with this block, before the file is read back.
      test::ScopedIoHooks full({.onWrite = [&folder](int fd, off_t, std::size_t&) -> std::optional<ssize_t> {
        std::error_code error;
        const auto file = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
        if (error || !file.string().starts_with(folder)) return std::nullopt;
        // A failing write reports -1 with the reason in errno, and ENOSPC is the error of a full
        // disk.
        errno = ENOSPC;
        return -1;
      }});
      message = test::thrownMessage([&] { v.view.saveImage(QString::fromStdString((dir / name).string())); });
    }
    // Both formats have to report the failure in the same words, although they are produced by
    // different writers.
    EXPECT_EQ(message, "Stream write error");
    EXPECT_EQ(test::readBytes(dir / name), "the old picture");
  }
}

void exportedPicturesHaveAWhiteGround() {
  CreatedView v;
  const QPoint corner(8, 8);  // clear of the chart and of a focus frame
  TempDir dir;
  const QString png = QString::fromStdString((dir / "chart.png").string());
  v.view.saveImage(png);
  EXPECT_EQ(QImage(png).pixelColor(corner), QColor(Qt::white)) << "saved";
  // The entry renders into the clipboard after the menu is gone; runMenu processes the events for
  // that, so the image is there on the next line.
  v.runMenu("Copy image");
  EXPECT_EQ(QGuiApplication::clipboard()->image().pixelColor(corner), QColor(Qt::white)) << "copied";
  // The PDF as a viewer shows it, page corner included.
  const QString pdf = QString::fromStdString((dir / "chart.pdf").string());
  v.view.saveImage(pdf);
  const QString shown = QString::fromStdString((dir / "shown").string());
  // QProcess::execute returns a negative number when the program cannot be started, so a machine
  // without pdftoppm fails here with the message below, not later on a missing picture. With
  // -singlefile the output is named without a page number.
  ASSERT_EQ(QProcess::execute(QStringLiteral("pdftoppm"), {"-png", "-r", "96", "-singlefile", pdf, shown}), 0)
      << "pdftoppm (poppler-utils) renders the PDF";
  // At 96 dots per inch, pixel (8, 8) is 6 points in from the page's corner, so the page itself
  // must be painted white there and not just the plot.
  EXPECT_EQ(QImage(shown + ".png").pixelColor(corner), QColor(Qt::white)) << "PDF";
  // Drawn after the three exports, this also shows that the white ground was used for them alone
  // and the widget still has its palette's colour.
  EXPECT_EQ(drawn(&v.view).pixelColor(corner), v.view.palette().color(QPalette::Window)) << "on screen";
}

void tooltipShowsAlongTheDrawnLine() {
  // Two points and a straight line between them, Y being half of X, give places whose nearest
  // point is easy to tell: (4, 2) is nearer to (0, 0), and (6, 3) nearer to (10, 5).
  TChart two;
  two.attach(std::make_unique<TLineSeries>());
  two.series(0).addXY(0, 0);
  two.series(0).addXY(10, 5);
  ChartView twoPoints(two);
  test::showSynced(twoPoints);
  using test::pixelOf;
  CreatedView created;
  // A place on the line between two points names the nearer point. X -9.6 is 0.4 of the way from
  // -10 to -9, so Y there is 33.33 - 0.4 * 6.33 = 30.8 and the tip names X -10; at -9.4 it names
  // -9. The last rows bound the reach: 3 pixels off still hits, 12 do not.
  const struct {
    const ChartView& view;
    QPoint at;
    const char* tip;
  } cases[] = {
      // Between two points of a parabola, nearer the first, then the second.
      {created.view, pixelOf(created.view, -9.6, 100.0 / 3 - 0.4 * (100.0 / 3 - 27)),
       "Series 1\nX: -10\nY: 33.3333333333333"},
      {created.view, pixelOf(created.view, -9.4, 100.0 / 3 - 0.6 * (100.0 / 3 - 27)), "Series 1\nX: -9\nY: 27"},
      {twoPoints, pixelOf(twoPoints, 4, 2), "Series 1\nX: 0\nY: 0"},
      {twoPoints, pixelOf(twoPoints, 6, 3) + QPoint(0, 3), "Series 1\nX: 10\nY: 5"},
      {twoPoints, pixelOf(twoPoints, 6, 3) + QPoint(0, 12), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.view.toolTipAt(c.at), c.tip) << c.at.x() << ", " << c.at.y();
}

void zoomedTickLabelsReadDifferently() {
  // Narrow spans far from 0 are the hard ones, since the labels need many digits to differ. Near
  // 1e20 neighbouring doubles are 16384 apart, so a span of 4e6 has about 244 of them and the
  // ticks can still be told apart.
  const struct {
    double low, high;
  } ranges[] = {{119.03, 119.04}, {1000.0001, 1000.0002}, {-1e-3, 1e-3}, {-10, 300},
                {1e-9, 1.0000001e-9}, {1e20, 1e20 + 4e6}, {-3e15, 3e15}};
  for (const char* region : {"C.UTF-8", "de_DE.UTF-8"}) {
    const locale_t installed = ::newlocale(LC_NUMERIC_MASK, region, static_cast<locale_t>(nullptr));
    // newlocale gives null for a region that is not installed. That region is passed over, so on
    // such a machine the comma is not covered.
    if (installed == static_cast<locale_t>(nullptr)) continue;
    ::freelocale(installed);
    // Set before the view is made, and in force until the end of the loop's pass, so that the view
    // is built and drawn under this region.
    const test::ScopedEnvironment setting("LC_ALL", region);
    const std::string separator = region[0] == 'd' ? "," : ".";
    CreatedView v;
    for (const auto& range : ranges) {
      v.view.xAxis->setRange(range.low, range.high);
      v.view.replot(QCustomPlot::rpImmediateRefresh);
      const QVector<double> ticks = v.view.xAxis->tickVector();
      const QVector<QString> labels = v.view.xAxis->tickVectorLabels();
      ASSERT_GE(ticks.size(), 2) << range.low;
      // The distance between ticks is the measure of accuracy, because an absolute bound could not
      // suit spans from 1e-16 to 6e15.
      const double step = ticks[1] - ticks[0];
      for (qsizetype i = 0; i < ticks.size(); ++i) {
        const std::string label = labels[i].toStdString();
        SCOPED_TRACE(region + (" " + label));
        if (i > 0) {
          // Neighbouring labels must differ, or a zoomed axis would show the same number twice.
          EXPECT_NE(labels[i], labels[i - 1]);
        }
        // The label is read back with the region's separator and may miss its tick by a thousandth
        // of a step: with ticks 0.002 apart, by 0.000002. A label cut too short fails here even
        // when it differs from its neighbours.
        EXPECT_NEAR(textToNumber(label, separator), ticks[i], step * 1e-3);
        // The other side of the bargain: the labels may not simply print endless digits to be
        // different.
        EXPECT_LE(label.size(), 20u);
      }
    }
  }
}

void anEmptiedChartShowsTheStartAxes() {
  TChart none;
  // This view is neither shown nor synced, so its axes are those the constructor sets, and they
  // serve as the reference for an empty chart.
  ChartView start(none);
  CreatedView v;
  while (v.chart.seriesCount() > 0) v.chart.freeSeries(0);  // as a load that failed at once
  // The chart holds a series again but no point, so there is nothing to fit. Ranges left over from
  // the curves before it must go.
  v.chart.attach(std::make_unique<TLineSeries>());
  v.view.sync();
  v.view.replot(QCustomPlot::rpImmediateRefresh);
  EXPECT_EQ(v.view.xAxis->range(), start.xAxis->range());
  EXPECT_EQ(v.view.yAxis->range(), start.yAxis->range());
}

void curvesKeepClearOfTheFrame() {
  {
    CreatedView v;
    expectShowsCreatedData(v.view);
    // The margin is counted in pixels, so a range fitted at one size has another margin at the
    // next: a still fitted view has to be fitted again when it is resized.
    v.view.resize(700, 450);
    v.view.replot(QCustomPlot::rpImmediateRefresh);
    SCOPED_TRACE("resized");
    expectShowsCreatedData(v.view);
  }
  // As the main window does: filled before the view is first laid out.
  TChart chart;
  createCurves(chart);
  ChartView view(chart);
  // At this moment the view has not got its size, and the pixel margin cannot be right yet. The
  // fit must be made good once the geometry is known.
  view.sync();
  view.setGeometry(20, 65, 410, 293);
  view.show();
  SCOPED_TRACE("synced first");
  // Drawing the widget is the only thing done after show(); no replot is asked for, so the view
  // has to settle its layout and fit by itself.
  drawn(&view);
  expectShowsCreatedData(view);
}

// A named check. The checks are plain functions without captures, so a function pointer holds
// them; they return void, which the ASSERT macros inside them need.
struct Fault {
  const char* name;
  void (*check)();
};

// GoogleTest finds this by argument-dependent lookup. Without it, a failing test would show its
// parameter as raw bytes.
void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class ChartViewFault : public testing::TestWithParam<Fault> {};

TEST_P(ChartViewFault, IsGone) { GetParam().check(); }

// The name becomes part of the test's name, so each must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Extras, ChartViewFault,
    testing::Values(Fault{"LegendStaysInsideWhenDraggedPastAnEdge", legendStaysInsideWhenDraggedPastAnEdge},
                    Fault{"LegendGoesBackToItsCorner", legendGoesBackToItsCorner},
                    Fault{"SavedImageTakesTheChosenType", savedImageTakesTheChosenType},
                    Fault{"ExportedPicturesHaveAWhiteGround", exportedPicturesHaveAWhiteGround},
                    Fault{"TooltipShowsAlongTheDrawnLine", tooltipShowsAlongTheDrawnLine},
                    Fault{"ZoomedTickLabelsReadDifferently", zoomedTickLabelsReadDifferently},
                    Fault{"AnEmptiedChartShowsTheStartAxes", anEmptiedChartShowsTheStartAxes},
                    Fault{"CurvesKeepClearOfTheFrame", curvesKeepClearOfTheFrame}),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

// Plus multiplies the half-width by 0.85 about the middle: X 100 to 200 becomes 150 ± 42.5, that
// is 107.5 to 192.5. Minus divides by it, giving about 91.2 to 208.8. An arrow moves the view by a
// tenth of its range, 10 in X or 1 in Y.
TEST(ChartView, KeyboardMap) {
  // From a view of X 100 … 200 and Y 0 … 10.
  const struct {
    int key;
    // The same key comes with different modifiers: plus with Shift on the main keys and with the
    // keypad flag on the number pad. Both must zoom, while Ctrl with plus must be left alone.
    Qt::KeyboardModifiers modifiers;
    const char* text;
    QCPRange x, y;  // afterwards; empty: fitted to the data
    bool menu;
  } keys[] = {
      {Qt::Key_Plus, Qt::ShiftModifier, "+", {150 - 50 * 0.85, 150 + 50 * 0.85}, {5 - 5 * 0.85, 5 + 5 * 0.85}, false},
      {Qt::Key_Plus, Qt::KeypadModifier, "+", {150 - 50 * 0.85, 150 + 50 * 0.85}, {5 - 5 * 0.85, 5 + 5 * 0.85}, false},
      {Qt::Key_Minus, Qt::NoModifier, "-", {150 - 50 / 0.85, 150 + 50 / 0.85}, {5 - 5 / 0.85, 5 + 5 / 0.85}, false},
      {Qt::Key_Left, Qt::NoModifier, "", {90, 190}, {0, 10}, false},
      {Qt::Key_Right, Qt::NoModifier, "", {110, 210}, {0, 10}, false},
      {Qt::Key_Up, Qt::NoModifier, "", {100, 200}, {1, 11}, false},
      {Qt::Key_Down, Qt::NoModifier, "", {100, 200}, {-1, 9}, false},
      {Qt::Key_0, Qt::NoModifier, "0", {}, {}, false},
      {Qt::Key_Home, Qt::NoModifier, "", {}, {}, false},
      {Qt::Key_Menu, Qt::NoModifier, "", {100, 200}, {0, 10}, true},
      {Qt::Key_F10, Qt::ShiftModifier, "", {100, 200}, {0, 10}, true},
      {Qt::Key_F10, Qt::NoModifier, "", {100, 200}, {0, 10}, false},
      {Qt::Key_Plus, Qt::ControlModifier, "+", {100, 200}, {0, 10}, false},  // others' shortcut
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(QKeySequence(k.key | k.modifiers.toInt()).toString().toStdString());
    CreatedView v;
    // The start ranges are set directly and a fresh view is made for each key, so no case depends
    // on the one before.
    v.view.xAxis->setRange(100, 200);
    v.view.yAxis->setRange(0, 10);
    v.key(k.key, k.modifiers, QString::fromLatin1(k.text));
    v.view.replot(QCustomPlot::rpImmediateRefresh);
    // A range left as {} is 0 to 0, of size 0, and stands for "fitted"; no other row has an empty
    // range.
    if (k.x.size() == 0) {
      expectShowsCreatedData(v.view);
    } else {
      EXPECT_NEAR(v.view.xAxis->range().lower, k.x.lower, 1e-9);
      EXPECT_NEAR(v.view.xAxis->range().upper, k.x.upper, 1e-9);
      EXPECT_NEAR(v.view.yAxis->range().lower, k.y.lower, 1e-9);
      EXPECT_NEAR(v.view.yAxis->range().upper, k.y.upper, 1e-9);
    }
    // The key event has already returned, so the menu is open without blocking and can be found as
    // the active popup.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    EXPECT_EQ(menu != nullptr, k.menu);
    if (menu) {
      EXPECT_EQ(menu->actions().value(0)->text(), "Fit to data");
      // A menu opened by key has no pointer to open at, so its corner must lie within the plot.
      // Its position is global and is mapped into the view first.
      EXPECT_TRUE(v.view.axisRect()->rect().contains(v.view.mapFromGlobal(menu->pos())));
      // Closed here, since an open popup would still be the active one in the next case and make
      // that case's check fail.
      menu->close();
    }
  }
}

// Ctrl keeps the wheel's zoom to X and Shift to Y. With a drag, Ctrl marks a rectangle that
// becomes the view on release, unless Escape comes first.
TEST(ChartView, ModifiersNarrowWheelZoomAndCtrlDragZoomsToARectangle) {
  const struct {
    const char* what;
    std::function<void(CreatedView&)> run;
    bool xChanges, yChanges;
  } cases[] = {
      {"wheel", [](CreatedView& v) { v.wheel(v.pixelOf(100, 10), Qt::NoModifier); }, true, true},
      {"Ctrl + wheel", [](CreatedView& v) { v.wheel(v.pixelOf(100, 10), Qt::ControlModifier); }, true, false},
      {"Shift + wheel", [](CreatedView& v) { v.wheel(v.pixelOf(100, 10), Qt::ShiftModifier); }, false, true},
      {"Ctrl + drag", [](CreatedView& v) { v.drag(v.pixelOf(50, 20), v.pixelOf(150, 0), Qt::ControlModifier); },
       true, true},
      {"Ctrl + drag, Escape before the release",
       [](CreatedView& v) {
         const QPoint from = v.pixelOf(50, 20), to = v.pixelOf(150, 0);
         // Spelled out because drag() would send the release at once, and Escape has to come
         // between the move and the release. The release that follows must then change nothing.
         v.mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
         v.mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
         v.key(Qt::Key_Escape);
         v.mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
       },
       false, false},
  };
  for (const auto& c : cases) {
    CreatedView v;
    const QCPRange x = v.view.xAxis->range();
    const QCPRange y = v.view.yAxis->range();
    c.run(v);
    // Whether the range changed is compared with whether it should, so an axis that ought to stay
    // put is held to its exact former range.
    EXPECT_EQ(v.view.xAxis->range() != x, c.xChanges) << c.what;
    EXPECT_EQ(v.view.yAxis->range() != y, c.yChanges) << c.what;
    if (c.xChanges) {
      EXPECT_LT(v.view.xAxis->range().size(), x.size()) << c.what << " zooms in";
    }
    if (c.yChanges) {
      EXPECT_LT(v.view.yAxis->range().size(), y.size()) << c.what << " zooms in";
    }
  }
  CreatedView v;
  v.drag(v.pixelOf(50, 20), v.pixelOf(150, 0), Qt::ControlModifier);
  EXPECT_NEAR(v.view.xAxis->range().lower, 50, 1.5);  // within a pixel
  EXPECT_NEAR(v.view.xAxis->range().upper, 150, 1.5);
  // The view is 293 pixels high and shows at least 37.3 units of Y, so a pixel is worth 0.13 or
  // more; 0.2 leaves room for little beyond the rounding of the drag's ends.
  EXPECT_NEAR(v.view.yAxis->range().lower, 0, 0.2);
  EXPECT_NEAR(v.view.yAxis->range().upper, 20, 0.2);
}

// The legend's rows are switches: a click hides or shows the curve, which the
// fit, the tooltip and the drawing then leave out.
TEST(ChartView, LegendClicksHideAndShowCurves) {
  CreatedView v;
  const QColor colours[] = {QColor(0, 128, 0), QColor(255, 0, 0), QColor(0, 255, 255)};
  // The clicks build on one another. Hiding row 2 takes away X up to 300 and Y below 0; hiding row
  // 0 then lowers the top from 100/3 to 20; the last two clicks bring both back, in the order they
  // were hidden.
  const struct {
    int row;  // clicked, from 0
    std::vector<bool> shown;
    double xLow, xHigh, yLow, yHigh;  // fitted
  } clicks[] = {
      {2, {true, true, false}, -10, 10, 0, 100.0 / 3},
      {0, {false, true, false}, -10, 10, 0, 20},
      {2, {false, true, true}, -10, 300, -4, 20},
      {0, {true, true, true}, -10, 300, -4, 100.0 / 3},
  };
  for (const auto& click : clicks) {
    SCOPED_TRACE("row " + std::to_string(click.row));
    // The row's place is asked for anew each time, because the legend may have been laid out again
    // after the previous click.
    const QPoint at = v.view.legend->item(click.row)->outerRect().center();
    v.mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    // A move of one pixel with the button held must still count as a click, and must neither drag
    // the legend nor pan the plot.
    v.mouse(QEvent::MouseMove, at + QPoint(1, 1), Qt::NoButton, Qt::LeftButton);  // a hand's jitter
    v.mouse(QEvent::MouseButtonRelease, at + QPoint(1, 1), Qt::LeftButton, Qt::NoButton);
    v.view.replot(QCustomPlot::rpImmediateRefresh);
    QImage image = drawn(&v.view);
    // A hidden curve keeps its row and icon, so without this patch its colour would still be
    // counted. The temporary painter is gone at the end of the statement, before the image is
    // read.
    QPainter(&image).fillRect(v.view.legend->outerRect(), Qt::white);  // its icons are the series' colours
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(v.view.seriesShown(k), click.shown[k]) << k;
      // A curve partly behind another still shows a few dozen pixels.
      EXPECT_EQ(pixelsNear(image, colours[k]) > 30, click.shown[k]) << k;
    }
    // Hiding a curve refits the view by itself. Two pixels of slack are given because the labels
    // can change width with the new range.
    expectFitted(v.view.xAxis, click.xLow, click.xHigh, v.view.axisRect()->width(), 2);
    expectFitted(v.view.yAxis, click.yLow, click.yHigh, v.view.axisRect()->height(), 2);
    // The place is the first point of Series 1, which neither of the other curves comes near, so
    // the tooltip is empty exactly when that curve is hidden.
    EXPECT_EQ(v.view.toolTipAt(v.pixelOf(-10, 100.0 / 3)).isEmpty(), !click.shown[0]);
    EXPECT_EQ(v.view.legend->itemCount(), 3) << "a hidden curve keeps its row";
  }
  // Hidden from view, not from the data: "save" writes every curve.
  v.view.setSeriesShown(1, false);
  // The 20 is the value of the hidden Series 2, still in its column. The first line is 28
  // characters long, its trailing blank, carriage return and line feed included.
  EXPECT_EQ(chartText(v.chart, ".").substr(0, 28), "-10 33.3333333333333 20 0 \r\n");
  v.view.setSeriesShown(1, true);
  // A drag of the legend switches nothing.
  v.drag(v.view.legend->item(1)->outerRect().center(), v.view.legend->item(1)->outerRect().center() - QPoint(80, 0));
  EXPECT_TRUE(v.view.seriesShown(1));
}

// "Export data…" writes the shown curves over the X range on view, and they
// read back to the same doubles.
TEST(ChartView, ExportedDataReadsBackToTheShownCurvesInView) {
  // The curves' X are whole numbers, so a view from -5.5 to 5 takes in -5 to 5, which is 11 rows.
  // The upper end lies exactly on a point and has to be included.
  CreatedView v;
  v.view.setSeriesShown(1, false);
  v.view.xAxis->setRange(-5.5, 5);
  TempDir dir;
  const auto file = dir / "out.csv";
  v.view.exportData(QString::fromStdString(file.string()));
  std::istringstream text(test::readBytes(file));
  std::string line;
  std::getline(text, line);
  EXPECT_EQ(line, "X,Series 1,Series 3");
  int rows = 0;
  // One line per X, counted up along with the reading. `rows` is checked after the loop, as an
  // empty file would otherwise pass without a single comparison.
  for (int x = -5; std::getline(text, line); ++x, ++rows) {
    SCOPED_TRACE(line);
    const auto comma = line.find(',');
    const auto second = line.find(',', comma + 1);
    ASSERT_NE(second, std::string::npos);
    const auto read = [](const std::string& cell) { return std::strtod(cell.c_str(), nullptr); };
    EXPECT_EQ(read(line.substr(0, comma)), x);
    // Series 1 starts at X -10, so the point at X has index X + 10: the first row, X -5, is point
    // 5. The comparison is exact, so the file must hold enough digits to restore the double.
    EXPECT_EQ(read(line.substr(comma + 1, second - comma - 1)), v.chart.series(0).yValue(x + 10));
    const std::string sine = line.substr(second + 1);
    // Series 3 starts at X 0. Rows before that keep the comma and have an empty cell, not a 0 that
    // would read as a value.
    EXPECT_EQ(sine.empty(), x < 0);
    if (x >= 0) {
      EXPECT_EQ(read(sine), v.chart.series(2).yValue(x));
    }
  }
  EXPECT_EQ(rows, 11);
}

// A logarithmic axis has its ticks at powers of ten, fits the values above 0
// and says in the notice that the others are left out.
TEST(ChartView, ALogarithmicAxisTicksAtPowersOfTenAndLeavesOutValuesAtOrBelowZero) {
  TChart chart;
  TLineSeries& series = chart.attach(std::make_unique<TLineSeries>());
  // Y runs through the powers of ten from -3 to 3, so each decade has a point and the fitted ends
  // fall exactly on powers of ten.
  for (int i = 0; i <= 6; ++i) series.addXY(i, std::pow(10.0, i - 3), {}, clRed);  // 0.001 … 1000
  TLineSeries& low = chart.attach(std::make_unique<TLineSeries>());
  for (int i = 0; i <= 6; ++i) low.addXY(i, i - 3.0, {}, clGreen);  // -3 … 3
  ChartView view(chart);
  test::showSynced(view);
  // On linear axes the values at or below 0 are shown like the others, so there is nothing to tell
  // yet.
  EXPECT_EQ(view.notice(), "");
  view.setLogScale(Qt::Vertical, true);
  view.replot(QCustomPlot::rpImmediateRefresh);
  EXPECT_TRUE(view.logScale(Qt::Vertical));
  EXPECT_FALSE(view.logScale(Qt::Horizontal));
  EXPECT_EQ(view.shownNotice(), ChartView::kLeftOutNotice);
  const QCPRange y = view.yAxis->range();
  // The second series' -3 to 0 are left out and its 1, 2 and 3 lie inside the range, so the first
  // series alone sets the ends.
  expectFitted(view.yAxis, 0.001, 1000, view.axisRect()->height());  // the margin a factor
  const QVector<double> ticks = view.yAxis->tickVector();
  const QVector<QString> labels = view.yAxis->tickVectorLabels();
  QStringList shown;
  for (qsizetype i = 0; i < ticks.size(); ++i)
    if (ticks[i] >= y.lower && ticks[i] <= y.upper) shown << labels[i];
  EXPECT_EQ(shown, QStringList({"0.001", "0.01", "0.1", "1", "10", "100", "1000"}));
  // Zoomed in to less than two decades, the ticks and labels of a linear axis.
  view.yAxis->setRange(0.2, 0.5);
  view.replot(QCustomPlot::rpImmediateRefresh);
  QStringList zoomedIn;
  // From 0.2 to 0.5 is a factor of 2.5, or 0.4 of a decade. Ticks at powers of ten would leave
  // this view with none at all.
  for (qsizetype i = 0; i < view.yAxis->tickVector().size(); ++i)
    if (view.yAxis->tickVector()[i] >= 0.2 && view.yAxis->tickVector()[i] <= 0.5)
      zoomedIn << view.yAxis->tickVectorLabels()[i];
  EXPECT_EQ(zoomedIn, QStringList({"0.20", "0.25", "0.30", "0.35", "0.40", "0.45", "0.50"}));
  view.yAxis->setRange(y);
  // Zoomed in and back, still by factors.
  QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier);
  QApplication::sendEvent(&view, &plus);
  // On a logarithmic axis the middle is the geometric mean, the root of 0.001 * 1000 = 1. A zoom
  // by equal factors keeps it there, while a linear one about 500 would not.
  EXPECT_NEAR(std::sqrt(view.yAxis->range().lower * view.yAxis->range().upper), 1, 0.01);
  EXPECT_TRUE(view.goBack());
  EXPECT_EQ(view.yAxis->range(), y);
  // Off again: linear ticks, every value, no notice.
  view.setLogScale(Qt::Vertical, false);
  view.replot(QCustomPlot::rpImmediateRefresh);
  EXPECT_EQ(view.shownNotice(), "");
  // The fit takes in the -3 again, and its margin puts the lower end below it.
  EXPECT_LT(view.yAxis->range().lower, -3);
  // A notice of the window's stays, with the view's beside it while it holds.
  const QString reload = QStringLiteral("Line 3, field 2: '2x' is not a valid floating point value");
  view.setNotice(reload);
  view.setLogScale(Qt::Vertical, true);
  EXPECT_EQ(view.shownNotice(), reload + QStringLiteral("  \u00b7  ") + ChartView::kLeftOutNotice);
  view.setLogScale(Qt::Vertical, false);
  // notice() gives the window's text alone, and shownNotice() joins the view's own to it.
  // Switching the scale must therefore leave the first untouched.
  EXPECT_EQ(view.notice(), reload);
  EXPECT_EQ(view.shownNotice(), reload);
}

// Axes cannot span 1e250, nor less than 1e-280: values beyond reach are left
// out of the fit with a notice, and a tiny extent is widened, so that the rest
// is shown instead of the empty chart's axes.
TEST(ChartView, ValuesNoAxisReachesAreLeftOutAndTinyOnesAreShown) {
  // A point with one coordinate out of reach is dropped whole: (1e300, 9) adds neither its X nor
  // its 9, so Y ends at 4. An extent too small for an axis is widened by 1 to each side, so the
  // tiny values around 0 are shown on -1 to 1.
  struct Case {
    const char* name;
    // Both orders are covered because points in ascending X have the unreachable one at an end,
    // while in file order it can stand in the middle.
    XOrder order;
    std::vector<std::pair<double, double>> points;
    bool fits;  // else the empty chart's axes stay
    double xLow, xHigh, yLow, yHigh;  // the fitted data, when it fits
    bool notice;
  };
  const double kBig = 1e300;
  const Case cases[] = {
      {"x_beyond", XOrder::ascending, {{0, 0}, {1, 1}, {2, 4}, {kBig, 9}}, true, 0, 2, 0, 4, true},
      {"x_beyond_in_file_order", XOrder::none, {{2, 4}, {-kBig, 9}, {0, 0}, {1, 1}}, true, 0, 2, 0, 4, true},
      {"y_beyond", XOrder::ascending, {{0, 0}, {1, -1e308}, {2, 3}}, true, 0, 2, 0, 3, true},
      {"all_beyond", XOrder::ascending, {{kBig, 1}, {2 * kBig, 2}}, false, 0, 0, 0, 0, true},
      {"tiny_y", XOrder::ascending, {{0, -1e-320}, {1, 1e-320}}, true, 0, 1, -1, 1, false},
      {"tiny_x", XOrder::ascending, {{5e-324, 1}, {1e-323, 2}}, true, -1, 1, 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TChart chart;
    TLineSeries& series = chart.attach(std::make_unique<TLineSeries>(c.order));
    for (const auto& [x, y] : c.points) series.addXY(x, y, {}, clRed);
    ChartView view(chart);
    // Read before the first sync, while the axes are still those of an empty chart, for the case
    // in which no point can be fitted.
    const QCPRange startX = view.xAxis->range(), startY = view.yAxis->range();
    test::showSynced(view);
    EXPECT_EQ(view.shownNotice(), c.notice ? ChartView::kOutOfReachNotice : "");
    if (!c.fits) {
      EXPECT_EQ(view.xAxis->range(), startX);
      EXPECT_EQ(view.yAxis->range(), startY);
      continue;
    }
    // New tick labels may take a pixel after the fit.
    expectFitted(view.xAxis, c.xLow, c.xHigh, view.axisRect()->width(), 1.5);
    expectFitted(view.yAxis, c.yLow, c.yHigh, view.axisRect()->height(), 1.5);
  }
}

// X that are date-times show as dates and times, on round ones, whether the
// chart says so or the menu does.
TEST(ChartView, ATimeAxisTicksOnRoundTimesForEverySpan) {
  TChart chart;
  TLineSeries& series = chart.attach(std::make_unique<TLineSeries>());
  series.addXY(1709648990, 1, {}, clRed);  // 2024-03-05 14:29:50 UTC
  series.addXY(1709649010, 2, {}, clRed);
  chart.setXIsTime(true);
  ChartView view(chart);
  test::showSynced(view);
  EXPECT_TRUE(view.timeAxis());
  // Shows the given span, replots so that the ticks are worked out for it, and returns just the
  // labels within it.
  const auto labelsOver = [&](double low, double high) {
    view.xAxis->setRange(low, high);
    view.replot(QCustomPlot::rpImmediateRefresh);
    QStringList shown;
    const QVector<double> ticks = view.xAxis->tickVector();
    for (qsizetype i = 0; i < ticks.size(); ++i)
      if (ticks[i] >= low && ticks[i] <= high) shown << view.xAxis->tickVectorLabels()[i];
    return shown;
  };
  // Twenty seconds get a tick every five. The date stands below the first label and is repeated
  // only where the day changes, as at midnight in the next case.
  EXPECT_EQ(labelsOver(1709648990, 1709649010),
            QStringList({"14:29:50\n2024-03-05", "14:29:55", "14:30:00", "14:30:05", "14:30:10"}));
  EXPECT_EQ(labelsOver(1709676000, 1709690400),  // four hours, across midnight
            QStringList({"22:00\n2024-03-05", "23:00", "00:00\n2024-03-06", "01:00", "02:00"}));
  // A whole year, from 2023-01-01 to 2024-01-01, gets a tick each quarter. These are calendar
  // steps of unequal length, which a fixed number of seconds would not hit.
  EXPECT_EQ(labelsOver(1672531200, 1704067200), QStringList({"2023-01", "2023-04", "2023-07", "2023-10", "2024-01"}));
  // From June 1999 to January 2011 the ticks fall on years divisible by five, not on the start of
  // the range.
  EXPECT_EQ(labelsOver(928195200, 1293840000), QStringList({"2000", "2005", "2010"}));
  // The tooltip says when, too.
  view.xAxis->setRange(1709648980, 1709649020);
  view.replot(QCustomPlot::rpImmediateRefresh);
  EXPECT_EQ(view.toolTipAt(test::pixelOf(view, 1709648990, 1)), "Series 1\nX: 2024-03-05 14:29:50\nY: 1");
  // Chosen off in the menu, plain numbers again; and on for a chart that does not say so.
  view.setTimeAxis(false);
  // The menu's choice goes before what the chart says: the chart still has its X marked as times
  // here.
  EXPECT_EQ(labelsOver(1709648990, 1709649010).value(0), "1.709648990E9");
  chart.setXIsTime(false);
  view.sync();
  EXPECT_FALSE(view.timeAxis());
  view.setTimeAxis(true);
  // Now the other way round: the chart no longer says that X is time and the choice alone makes it
  // so. Entry 2 is the middle one of the five ticks seen above.
  EXPECT_EQ(labelsOver(1709648990, 1709649010).value(2), "14:30:00");
}

// The readout names the pointer's X and Y with the axis' digits; Shift shows a
// cursor with each shown curve's value there, and a click with Shift a second
// one that the texts then count from.
TEST(ChartView, ReadoutAndCursorsTellThePointersPlaceAndTheCurvesThere) {
  CreatedView v;
  const double width = v.view.axisRect()->width();
  const double height = v.view.axisRect()->height();
  v.view.xAxis->setRange(0, width / 10);  // ten pixels a unit: one decimal
  v.view.yAxis->setRange(-height, 0);     // a pixel a unit: none
  v.view.setSeriesShown(1, false);
  v.view.replot(QCustomPlot::rpImmediateRefresh);
  // Moves the pointer with no button held. The position stays fractional, as rounding to a whole
  // pixel could change the coordinates that the readout names.
  const auto move = [&](double x, double y, Qt::KeyboardModifiers modifiers) {
    const QPointF at(v.view.xAxis->coordToPixel(x), v.view.yAxis->coordToPixel(y));
    QMouseEvent event(QEvent::MouseMove, at, v.view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(&v.view, &event);
    return at;
  };
  const std::string separator = ".";
  const auto number = [&](double value) { return QString::fromStdString(numberToText(value, separator)); };
  const TChart& chart = v.chart;
  // The Y of a point at a whole X. Series 3 starts at X 0, so its index is X itself; the others
  // are offset by 10, so Series 1 at X 4 is point 14.
  const auto y = [&](int series, int x) { return chart.series(series).yValue(series == 2 ? x : x + 10); };

  move(4.5, -40, Qt::NoModifier);
  EXPECT_EQ(v.view.readout().text(), "X: 4.5   Y: -40");
  EXPECT_FALSE(v.view.readout().cursorShown());
  move(4.5, -40, Qt::ShiftModifier);
  ASSERT_TRUE(v.view.readout().cursorShown());
  // The last point at or before 4.5, of the curves shown.
  EXPECT_EQ(v.view.readout().cursorText(), "Series 1: " + number(y(0, 4)) + "\nSeries 3: " + number(y(2, 4)));

  // The pointer is moved to (2, -10) before the button goes down there, as a hand would do it. The
  // differences checked below count from this place.
  const QPointF anchor = move(2, -10, Qt::ShiftModifier);
  QMouseEvent click(QEvent::MouseButtonPress, anchor, v.view.mapToGlobal(anchor), Qt::LeftButton, Qt::LeftButton,
                    Qt::ShiftModifier);
  QApplication::sendEvent(&v.view, &click);
  QMouseEvent release(QEvent::MouseButtonRelease, anchor, v.view.mapToGlobal(anchor), Qt::LeftButton, Qt::NoButton,
                      Qt::ShiftModifier);
  QApplication::sendEvent(&v.view, &release);
  EXPECT_TRUE(v.view.readout().anchored());
  EXPECT_EQ(v.view.xAxis->range().lower, 0) << "the click does not pan";
  move(4.5, -40, Qt::ShiftModifier);
  // Counted from the second cursor at (2, -10): 4.5 - 2 = 2.5 and -40 - (-10) = -30.
  EXPECT_EQ(v.view.readout().text(), "X: 4.5   Y: -40\ndX: 2.5   dY: -30");
  // Each curve has its own difference, its value at the pointer less its value at the second
  // cursor. Both use the last point at or before the place, so X 4.5 reads the point at 4.
  EXPECT_EQ(v.view.readout().cursorText(), "Series 1: " + number(y(0, 4)) + "  dY: " + number(y(0, 4) - y(0, 2)) +
                                               "\nSeries 3: " + number(y(2, 4)) + "  dY: " + number(y(2, 4) - y(2, 2)));
  move(4.5, -40, Qt::NoModifier);
  EXPECT_FALSE(v.view.readout().cursorShown());
  EXPECT_EQ(v.view.readout().text(), "X: 4.5   Y: -40\ndX: 2.5   dY: -30") << "the second cursor stays";
  v.key(Qt::Key_Escape);
  EXPECT_FALSE(v.view.readout().anchored());
  EXPECT_EQ(v.view.readout().text(), "X: 4.5   Y: -40");
  // A reload that keeps the view: the texts are of the new curves at once.
  move(4.5, -40, Qt::ShiftModifier);
  // Kept before the chart changes, although only Series 3 is replaced, so that the expected text
  // is of values known beforehand.
  const double first = y(0, 4);
  v.chart.series(2).clear();
  v.chart.series(2).addXY(0, 7, {}, clRed);
  v.view.syncKeepingView();
  // No mouse event comes in between, so the sync itself has to refresh the cursor's texts. The one
  // point left in Series 3 is at X 0, the last at or before 4.5, and reads 7.
  EXPECT_EQ(v.view.readout().cursorText(), "Series 1: " + number(first) + "\nSeries 3: 7");
  EXPECT_EQ(v.view.readout().text(), "X: 4.5   Y: -40");
  // Outside the plot, none.
  QMouseEvent away(QEvent::MouseMove, QPointF(2, 2), v.view.mapToGlobal(QPointF(2, 2)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&v.view, &away);
  EXPECT_EQ(v.view.readout().text(), "");
}

// The menu's new entries, too, run only once the menu's handler has returned.
TEST(ChartView, TheToolsEntriesRunAfterTheMenusHandler) {
  CreatedView v;
  bool dialogOpened = false;
  const struct {
    const char* text;
    std::function<bool()> done;
  } entries[] = {
      {"Logarithmic X axis", [&] { return v.view.logScale(Qt::Horizontal); }},
      {"Logarithmic Y axis", [&] { return v.view.logScale(Qt::Vertical); }},
      {"X as date and time", [&] { return v.view.timeAxis(); }},
      {"Export data\u2026", [&] { return dialogOpened; }},
  };
  // Armed before the loop, because the dialog opens during the wait for the last entry. It is
  // rejected, so no file is written.
  test::onNextModal<QFileDialog>([&](QFileDialog* dialog) {
    dialogOpened = true;
    dialog->reject();
  });
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.text);
    // The first entry made X logarithmic; that is undone so that the date and time entry starts
    // from a linear X axis.
    if (std::string(entry.text) == "X as date and time") v.view.setLogScale(Qt::Horizontal, false);
    {
      std::unique_ptr<QMenu> menu(v.view.makeContextMenu(nullptr));
      v.menuAction(*menu, entry.text)->trigger();
      EXPECT_FALSE(entry.done()) << "ran inside the menu's handler";
    }
    // The entry's work waits in the event queue. qWaitFor runs the events until the predicate
    // holds, for ten seconds at the most.
    EXPECT_TRUE(QTest::qWaitFor(entry.done, 10000));
  }
}

// On logarithmic axes a long curve is drawn from its summary, a column's
// lowest and highest in one look-up: the same picture as walking every point.
TEST(ChartView, ALongCurveOnLogarithmicAxesLooksTheSameFromItsSummary) {
  TChart chart;
  // Well above the count from which a series has a summary, so that many points share a pixel
  // column and the shortcut is really taken.
  const std::size_t points = SeriesPlottable::kSummaryFrom * 4;
  std::vector<double> xs(points), ys(points);
  for (std::size_t i = 0; i < points; ++i) {
    // X starts at 1 because a logarithmic axis has no place for 0. Y is positive as well: an
    // exponential times a factor between 0.5 and 2.5.
    xs[i] = static_cast<double>(i + 1);
    ys[i] = std::exp(3 * std::sin(static_cast<double>(i) / 700)) * (1.5 + std::sin(static_cast<double>(i)));
  }
  chart.attach(std::make_unique<TLineSeries>()).addXYs(xs, ys, clRed);
  ChartView view(chart);
  test::showSynced(view);
  view.setLogScale(Qt::Horizontal, true);
  view.setLogScale(Qt::Vertical, true);
  const QImage summed = drawn(&view);
  // A point far outside the view, level with the last, leaves the series
  // without a summary of what it is now.
  chart.series(0).addXY(1e12, ys.back(), {}, clRed);
  const QImage walked = drawn(&view);
  int ink = 0, differ = 0;
  for (int y = 0; y < summed.height(); ++y)
    for (int x = 0; x < summed.width(); ++x) {
      const QColor a = summed.pixelColor(x, y), b = walked.pixelColor(x, y);
      ink += a.red() > 200 && a.green() < 100 ? 1 : 0;
      // The sum of the three channel differences must pass 120, so that slight changes in
      // smoothing do not count as another picture.
      differ += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 120;
    }
  EXPECT_GT(ink, 2000);
  // The bound is relative to the red pixels found. As there are more than 2000 of them, the
  // whole-number division gives at least 4 and the bound cannot become 0.
  EXPECT_LT(differ, ink / 500) << "of " << ink;  // the few of the line out to the added point
}

// Every zoom, pan and fit is a step; Backspace or Alt+Left goes back, Alt+Right forward.
TEST(ChartView, ZoomHistoryGoesBackAndForwardOverEveryKindOfStep) {
  CreatedView v;
  const auto shown = [&] { return std::pair(v.view.xAxis->range(), v.view.yAxis->range()); };
  // The first fit is step 0, so six actions make seven steps.
  std::vector<std::pair<QCPRange, QCPRange>> steps = {shown()};
  const std::function<void()> zooms[] = {
      [&] { v.key(Qt::Key_Plus); },
      [&] { v.wheel(v.pixelOf(100, 10), Qt::ControlModifier); },
      [&] { v.drag(v.pixelOf(50, 5), v.pixelOf(150, 5)); },  // a pan
      [&] { v.drag(v.pixelOf(40, 0), v.pixelOf(90, 20), Qt::ControlModifier); },
      [&] { v.key(Qt::Key_Right); },
      [&] { v.runMenu("Fit to data"); },
  };
  for (const auto& zoom : zooms) {
    zoom();
    // An action that left the view unchanged would put this list and the view's history out of
    // step, so the test stops there.
    ASSERT_NE(shown(), steps.back());
    steps.push_back(shown());
  }
  // Each action is one step, the pan and the rectangle too, though their drags consist of several
  // mouse events.
  EXPECT_EQ(v.view.history().size(), steps.size());
  // The index is lowered in the condition, so the body sees 5 down to 0 for seven steps: the
  // newest is on view already and is passed over. Even steps are reached with Backspace and odd
  // ones with Alt and Left.
  for (std::size_t i = steps.size() - 1; i-- > 0;) {
    v.key(i % 2 == 0 ? Qt::Key_Backspace : Qt::Key_Left, i % 2 == 0 ? Qt::NoModifier : Qt::AltModifier);
    EXPECT_EQ(shown(), steps[i]) << "back to step " << i;
  }
  v.key(Qt::Key_Backspace);
  EXPECT_EQ(shown(), steps[0]) << "nothing before the first";
  for (std::size_t i = 1; i < steps.size(); ++i) {
    v.key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(shown(), steps[i]) << "forward to step " << i;
  }
  // Back twice, then a new step: nothing is ahead any more.
  v.key(Qt::Key_Backspace);
  v.key(Qt::Key_Backspace);
  // A new step after going back cuts off the two steps ahead, so Alt with Right has nowhere to go
  // and leaves the view as it is.
  v.key(Qt::Key_Minus);
  const auto last = shown();
  v.key(Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(shown(), last);
  // A command that fits starts a new history.
  createCurves(v.chart);
  v.view.sync();
  // The fitted view is the history's single entry, so there is nothing to go back to.
  EXPECT_EQ(v.view.history().size(), 1u);
  EXPECT_FALSE(v.view.goBack());
}

TEST(ChartView, AFocusedChartShowsAFocusFrame) {
  CreatedView v;
  const QColor frame = v.view.palette().color(QPalette::Highlight);
  // Counts the highlight colour along pixel row 1, just within the top edge, which a frame around
  // the widget crosses over its whole width.
  const auto framePixels = [&] {
    const QImage image = drawn(&v.view);
    int count = 0;
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, 1) == frame;
    return count;
  };
  v.view.clearFocus();
  EXPECT_LT(framePixels(), 10);
  // A widget has the keyboard focus only in the active window, and activation may arrive as an
  // event, so the events are run before hasFocus is checked.
  v.view.activateWindow();
  v.view.setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(v.view.hasFocus());
  EXPECT_GT(framePixels(), v.view.width() * 9 / 10);
}


// "Last": points added in steps, each followed by a sync, keep X on the last
// points or the last span of X of the shown curves, Y fitted to what is in it.
// A: X 0, 1, 2 … ascending, Y twice X. B: X 1000 on, Y minus the index. C, in
// the order written: X a saw of 0 … 29, Y the index.
struct LiveStep {
  // A running total, not an increment: after a step of 20, a step of 100 adds the points 20 to 99.
  int points;  // in each series after the step
  // The extent of the data in the window, before the pixel margin is added to the axes.
  QCPRange x, y;
};

struct LiveCase {
  const char* name;
  LiveRange live;
  const char* series;  // which of A, B, C the chart holds
  // Hides the series at index 1, so it has a meaning only where B is the second letter.
  bool hideB;
  std::vector<LiveStep> steps;
};

void PrintTo(const LiveCase& c, std::ostream* out) { *out << c.name; }

// The flag picks the sync used after each step: true for syncKeepingView and false for sync.
// Scrolling has to work the same with both.
class LiveView : public testing::TestWithParam<std::tuple<LiveCase, bool>> {};

// Adds the points with index `from` up to but not including `to`, so that calls in a row join
// without a gap or a repeat. The chart must already hold one series for each letter, in the same
// order.
void addLivePoints(TChart& chart, const char* which, int from, int to) {
  for (int k = 0; which[k] != 0; ++k) {
    TLineSeries& series = chart.series(k);
    for (int i = from; i < to; ++i) {
      const double at = i;
      if (which[k] == 'A') series.addXY(at, 2 * at);
      if (which[k] == 'B') series.addXY(1000 + at, -at);
      // The X starts over after each 30 points: index 99 has X 9. Such a series has to be made
      // with XOrder::none, as its X do not ascend.
      if (which[k] == 'C') series.addXY(i % 30, at);
    }
  }
}

TEST_P(LiveView, KeepsTheLastPointsOrSpanOfTheShownCurves) {
  const auto& [c, keepingView] = GetParam();
  TChart chart;
  for (const char* which = c.series; *which != 0; ++which)
    chart.attach(std::make_unique<TLineSeries>(*which == 'C' ? XOrder::none : XOrder::ascending));
  ChartView view(chart);
  test::showSynced(view);
  // The range is set while the chart is still empty, so the very first points already arrive under
  // it.
  view.setLiveRange(c.live);
  if (c.hideB) view.setSeriesShown(1, false);
  const std::size_t steps = view.history().size();
  int points = 0;
  for (const LiveStep& step : c.steps) {
    addLivePoints(chart, c.series, points, step.points);
    points = step.points;
    if (keepingView)
      view.syncKeepingView();
    else
      view.sync();
    view.replot(QCustomPlot::rpImmediateRefresh);
    SCOPED_TRACE(testing::Message() << step.points << " points");
    EXPECT_TRUE(view.scrolling());
    // The extents are optional and are empty when nothing was fitted; this has to stop the test
    // before they are read below.
    ASSERT_TRUE(view.axisFit().fittedX() && view.axisFit().fittedY());
    // The data's extent is compared exactly, and the axes only to the pixel afterwards, so a wrong
    // choice of points cannot hide in the slack.
    EXPECT_EQ(*view.axisFit().fittedX(), step.x);
    EXPECT_EQ(*view.axisFit().fittedY(), step.y);
    expectFitted(view.xAxis, step.x.lower, step.x.upper, view.axisRect()->width(), 1.5);
    expectFitted(view.yAxis, step.y.lower, step.y.upper, view.axisRect()->height(), 1.5);
    // Checked for syncKeepingView alone, since a plain sync that fits starts a new history.
    if (keepingView) {
      EXPECT_EQ(view.history().size(), steps) << "the scrolling takes no steps";
    }
  }
}

// Eight cases with two kinds of sync make 16 tests. A span counts back from the last X even where
// no data lie: 19 - 25 = -6. With A and B, ten points of each reach from A's 10 to B's 1019, and a
// span of 1000 from 1019 starts at 19.
INSTANTIATE_TEST_SUITE_P(
    ChartView, LiveView,
    testing::Combine(
        testing::Values(
            LiveCase{"last_points", {LiveRange::Kind::Points, 10}, "A", false,
                     {{20, {10, 19}, {20, 38}}, {100, {90, 99}, {180, 198}}}},
            LiveCase{"fewer_points_than_asked", {LiveRange::Kind::Points, 10}, "A", false,
                     {{5, {0, 4}, {0, 8}}, {12, {2, 11}, {4, 22}}}},
            LiveCase{"last_span", {LiveRange::Kind::Span, 25}, "A", false,
                     {{20, {-6, 19}, {0, 38}}, {100, {74, 99}, {148, 198}}}},
            // By position in the file: the last ten are X 0 … 9, and earlier
            // rounds of the saw are in that range too.
            LiveCase{"last_points_in_file_order", {LiveRange::Kind::Points, 10}, "C", false,
                     {{20, {10, 19}, {10, 19}}, {100, {0, 9}, {0, 99}}}},
            LiveCase{"span_from_the_last_points_x", {LiveRange::Kind::Span, 5}, "C", false,
                     {{20, {14, 19}, {14, 19}}, {100, {4, 9}, {4, 99}}}},
            LiveCase{"last_points_of_each_curve", {LiveRange::Kind::Points, 10}, "AB", false,
                     {{20, {10, 1019}, {-19, 38}}}},
            LiveCase{"a_hidden_curve_is_left_out", {LiveRange::Kind::Points, 10}, "AB", true,
                     {{20, {10, 19}, {20, 38}}, {100, {90, 99}, {180, 198}}}},
            LiveCase{"span_from_the_last_x_of_all", {LiveRange::Kind::Span, 1000}, "AB", false,
                     {{20, {19, 1019}, {-19, 38}}}}),
        testing::Bool()),
    [](const auto& info) {
      // Both values of the flag run the same case, so without the suffix two tests would have the
      // same name, which GoogleTest refuses.
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_keeping_view" : "");
    });

// Looks one level down, in the submenu of "Last", since the menu's own actions do not hold these
// entries. A missing text is reported as a failure before null is returned.
QAction* liveEntry(QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions())
    if (action->text() == "Last")
      for (QAction* entry : action->menu()->actions())
        if (entry->text() == text) return entry;
  ADD_FAILURE() << "no " << text.toStdString() << " under Last";
  return nullptr;
}

// Reads what the corner displays from the plot's text item on the legend layer, so that the drawn
// text is tested and not just what shownNotice() returns. A hidden item counts as empty.
QString noticeText(const ChartView& view) {
  for (int i = 0; i < view.itemCount(); ++i)
    if (auto* item = qobject_cast<QCPItemText*>(view.item(i)); item != nullptr && item->layer()->name() == "legend")
      return item->visible() ? item->text() : QString();
  return {};
}

// A zoom or pan pauses the scrolling, the syncs after it keep the user's view,
// and a fit goes on with it; the corner says so meanwhile, beside the window's notice.
TEST(ChartView, AZoomPausesTheLastPointsAndAFitGoesOn) {
  CreatedView v;
  ChartView& view = v.view;
  TChart& data = v.chart;
  while (data.seriesCount() > 0) data.freeSeries(0);
  data.attach(std::make_unique<TLineSeries>());
  // The 20,000 points are twice the count chosen from the menu, so the window must leave out the
  // first half: X 10,000 to 19,999 remain.
  addLivePoints(data, "A", 0, 20'000);
  view.sync();
  {
    std::unique_ptr<QMenu> menu(view.makeContextMenu(nullptr));
    EXPECT_TRUE(liveEntry(*menu, "All")->isChecked());
    liveEntry(*menu, "10,000 points")->trigger();
  }
  QApplication::processEvents();
  view.replot(QCustomPlot::rpImmediateRefresh);
  EXPECT_EQ(view.liveRange(), (LiveRange{LiveRange::Kind::Points, 10'000}));
  EXPECT_EQ(*view.axisFit().fittedX(), QCPRange(10'000, 19'999));
  EXPECT_EQ(view.liveText(), "last 10,000 points");
  EXPECT_EQ(noticeText(view), "last 10,000 points");
  view.setNotice("Cannot open file");
  // The text item is brought up to date by the replot, so the corner is read only after it.
  view.replot(QCustomPlot::rpImmediateRefresh);
  EXPECT_EQ(noticeText(view), "Cannot open file  \u00b7  last 10,000 points");
  view.setNotice({});

  const std::size_t steps = view.history().size();
  // The zoom takes the view out of the user's chosen range without giving the choice up: scrolling
  // stops and the corner falls silent, but the menu keeps its check mark.
  v.key(Qt::Key_Plus, Qt::NoModifier, "+");
  view.replot(QCustomPlot::rpImmediateRefresh);
  const QCPRange zoomedX = view.xAxis->range(), zoomedY = view.yAxis->range();
  EXPECT_FALSE(view.scrolling());
  EXPECT_EQ(view.liveText(), "");
  EXPECT_EQ(noticeText(view), "");
  EXPECT_EQ(view.history().size(), steps + 1);
  for (const bool keepingView : {false, true}) {
    // Adds 1000 points in each pass, first up to 21,000 and then to 22,000, while the zoomed
    // ranges have to stay exactly as they were.
    addLivePoints(data, "A", data.series(0).count(), data.series(0).count() + 1000);
    keepingView ? view.syncKeepingView() : view.sync();
    EXPECT_EQ(view.xAxis->range(), zoomedX) << "paused";
    EXPECT_EQ(view.yAxis->range(), zoomedY) << "paused";
    EXPECT_EQ(view.history().size(), steps + 1);
  }
  {
    std::unique_ptr<QMenu> menu(view.makeContextMenu(nullptr));
    EXPECT_TRUE(liveEntry(*menu, "10,000 points")->isChecked()) << "the choice stays while paused";
  }
  v.key(Qt::Key_0, Qt::NoModifier, "0");
  view.replot(QCustomPlot::rpImmediateRefresh);
  EXPECT_TRUE(view.scrolling());
  // The fit catches up with what came in during the pause: of 22,000 points the last 10,000 are X
  // 12,000 to 21,999.
  EXPECT_EQ(*view.axisFit().fittedX(), QCPRange(12'000, 21'999));
  const std::size_t scrolled = view.history().size();
  addLivePoints(data, "A", 22'000, 23'000);
  view.syncKeepingView();
  EXPECT_EQ(*view.axisFit().fittedX(), QCPRange(13'000, 22'999));
  EXPECT_EQ(view.history().size(), scrolled) << "the steps before the scrolling stay, and it takes none";
  // Panned, then fitted from the menu.
  v.key(Qt::Key_Left);
  EXPECT_FALSE(view.scrolling());
  v.runMenu("Fit to data");
  EXPECT_TRUE(view.scrolling());
  // Going back undoes the fit and returns to the panned view, which was a paused one, so the
  // scrolling must stop again.
  EXPECT_TRUE(view.goBack());
  EXPECT_FALSE(view.scrolling()) << "back to the pan";

  // All: every point again.
  {
    std::unique_ptr<QMenu> menu(view.makeContextMenu(nullptr));
    liveEntry(*menu, "All")->trigger();
  }
  QApplication::processEvents();
  EXPECT_FALSE(view.liveRange().on());
  // The points from before the scrolling are still in the chart, so the range goes from 0 to the
  // last of the 23,000.
  EXPECT_EQ(*view.axisFit().fittedX(), QCPRange(0, 22'999));
  EXPECT_EQ(view.liveText(), "");
}

// A count or span typed in the dialog, after the menu has gone; its entry is
// checked then, and a cancelled dialog changes nothing.
TEST(ChartView, LastTakesATypedCountOrSpan) {
  CreatedView v;
  const struct {
    const char* entry;
    std::function<void(QInputDialog*)> type;
    LiveRange live;
  } rows[] = {
      {"Points\u2026", [](QInputDialog* dialog) { dialog->setIntValue(25); }, {LiveRange::Kind::Points, 25}},
      {"X span\u2026", [](QInputDialog* dialog) { dialog->setDoubleValue(40.5); }, {LiveRange::Kind::Span, 40.5}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entry);
    // Cancelled first and accepted second. In the second row the range before is the 25 points of
    // the first, so a cancelled dialog has to keep that and not fall back to showing everything.
    for (const bool accept : {false, true}) {
      const LiveRange before = v.view.liveRange();
      bool opened = false;
      test::onNextModal<QInputDialog>([&](QInputDialog* dialog) {
        opened = true;
        row.type(dialog);
        accept ? dialog->accept() : dialog->reject();
      });
      {
        std::unique_ptr<QMenu> menu(v.view.makeContextMenu(nullptr));
        liveEntry(*menu, row.entry)->trigger();
        EXPECT_FALSE(opened) << "inside the menu's handler";
      }
      EXPECT_TRUE(QTest::qWaitFor([&] { return opened; }, 10000));
      // `opened` turns true before the dialog has been answered, so the remaining events are run
      // before the range is read.
      QApplication::processEvents();
      EXPECT_EQ(v.view.liveRange(), accept ? row.live : before);
    }
    std::unique_ptr<QMenu> menu(v.view.makeContextMenu(nullptr));
    // A typed number matches none of the fixed entries, so the check mark belongs to the entry
    // that opened the dialog.
    EXPECT_TRUE(liveEntry(*menu, row.entry)->isChecked());
  }
  EXPECT_EQ(v.view.liveText(), "last 40.5 of X");
  // The last X of the three curves is 300, so the window runs from 259.5 to 300.
  EXPECT_EQ(*v.view.axisFit().fittedX(), QCPRange(300 - 40.5, 300));
}

// On a time axis the spans are in seconds, and the corner says them so.
TEST(ChartView, LastSpansOfATimeAxisAreTimes) {
  TChart chart;
  TLineSeries& series = chart.attach(std::make_unique<TLineSeries>());
  for (int i = 0; i <= 7200; ++i) series.addXY(1.7e9 + i, i % 100);
  ChartView view(chart);
  test::showSynced(view);
  // Set before the menu is made, because the wording of the span entries depends on it.
  view.setTimeAxis(true);
  std::unique_ptr<QMenu> menu(view.makeContextMenu(nullptr));
  QStringList texts;
  for (QAction* action : menu->actions())
    if (action->text() == "Last")
      for (QAction* entry : action->menu()->actions()) texts << entry->text();
  // The empty texts are the separators between the groups.
  EXPECT_EQ(texts, QStringList({"All", "", "1,000 points", "10,000 points", "100,000 points", "Points\u2026", "",
                                "10 s", "1 min", "10 min", "1 h", "Seconds\u2026"}));
  const struct {
    double seconds;
    // A whole hour or minute is named in that unit, whereas 90 stays "90 s" and is not turned into
    // one and a half minutes.
    const char* text;
  } rows[] = {{10, "last 10 s"}, {60, "last 1 min"}, {600, "last 10 min"}, {3600, "last 1 h"}, {90, "last 90 s"}};
  for (const auto& row : rows) {
    view.setLiveRange({LiveRange::Kind::Span, row.seconds});
    EXPECT_EQ(view.liveText(), row.text);
    // The last point is 7200 seconds after the start, and the window counts back from there: for
    // ten minutes, from 6600 to 7200.
    EXPECT_EQ(*view.axisFit().fittedX(), QCPRange(1.7e9 + 7200 - row.seconds, 1.7e9 + 7200)) << row.text;
  }
  view.setTimeAxis(false);
  // The span itself outlasts the change of axis; just its wording drops the seconds.
  EXPECT_EQ(view.liveText(), "last 90 of X");
}

}  // namespace
}  // namespace chartfile

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include "app/chart_view.h"
#include "chart_data/curve_generation.h"
#include "gui_support.h"
#include "temp_dir.h"

namespace chartfile {
namespace {

using test::drawn;
using test::pixelsNear;
using test::TempDir;

// A chart after "create", in a view laid out and drawn once.
struct CreatedView {
  TChart chart;
  ChartView view{chart};
  CreatedView() {
    createCurves(chart);
    view.resize(410, 293);
    view.show();
    view.sync();
    view.replot(QCustomPlot::rpImmediateRefresh);
  }
  QPoint pixelOf(double x, double y) const {
    return QPoint(qRound(view.xAxis->coordToPixel(x)), qRound(view.yAxis->coordToPixel(y)));
  }
  void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, view.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
  }
};

TEST(ChartView, WheelZoomsAroundThePointerAndDoubleClickFitsAgain) {
  CreatedView v;
  const QPoint at = v.pixelOf(100, 2);
  const double keyBefore = v.view.xAxis->pixelToCoord(at.x());
  QWheelEvent wheel(at, v.view.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&v.view, &wheel);
  const QCPRange zoomed = v.view.xAxis->range();
  EXPECT_LT(zoomed.size(), 310 * 0.95);
  EXPECT_NEAR(v.view.xAxis->pixelToCoord(at.x()), keyBefore, 0.5);  // the point under the pointer stays

  v.mouse(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(v.view.xAxis->range().lower, -10);
  EXPECT_EQ(v.view.xAxis->range().upper, 300);
}

TEST(ChartView, DraggingPansAndANewCommandFitsAgain) {
  CreatedView v;
  const QPoint from = v.pixelOf(150, 0);
  v.mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  v.mouse(QEvent::MouseMove, from + QPoint(60, 0), Qt::NoButton, Qt::LeftButton);
  v.mouse(QEvent::MouseButtonRelease, from + QPoint(60, 0), Qt::LeftButton, Qt::NoButton);
  EXPECT_LT(v.view.xAxis->range().lower, -20);
  createCurves(v.chart);
  v.view.sync();
  EXPECT_EQ(v.view.xAxis->range().lower, -10);
}

TEST(ChartView, TooltipNamesTheSeriesAndThePointInNumberText) {
  CreatedView v;
  EXPECT_EQ(v.view.toolTipAt(v.pixelOf(-10, 100.0 / 3)), "Series 1\nX: -10\nY: 33.3333333333333");
  EXPECT_EQ(v.view.toolTipAt(v.pixelOf(90, 4) + QPoint(0, 3)), "Series 3\nX: 90\nY: 4");
  EXPECT_EQ(v.view.toolTipAt(v.pixelOf(200, 30)), "");
}

TEST(ChartView, ContextMenuOffersFitSaveCopyAndLegend) {
  CreatedView v;
  std::unique_ptr<QMenu> menu(v.view.makeContextMenu(nullptr));
  QStringList texts;
  for (QAction* action : menu->actions()) texts << action->text();
  EXPECT_EQ(texts, QStringList({"Fit to data", "Save image\u2026", "Copy image", "Show legend"}));
  EXPECT_TRUE(v.view.legend->visible());
  menu->actions().back()->trigger();  // hide the legend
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
  EXPECT_GT(pixelsNear(image, QColor(0, 128, 0)), 20);
  EXPECT_GT(pixelsNear(image, QColor(0, 255, 255)), 20);
  v.view.saveImage(QString::fromStdString((dir / "chart.pdf").string()));
  EXPECT_GT(std::filesystem::file_size(dir / "chart.pdf"), 100u);

  const std::string missing = (dir / "no" / "chart.png").string();
  EXPECT_EQ(test::thrownMessage([&] { v.view.saveImage(QString::fromStdString(missing)); }),
            "Cannot create file \"" + missing + "\". No such file or directory");
}

TEST(ChartView, ASeriesOfTwoPointsIsDrawnAsALineAcross) {
  TChart chart;
  TLineSeries& series = chart.attach(std::make_unique<TLineSeries>());
  series.setSeriesColor(0xFF0000);  // blue, in no other part of the picture
  series.showInLegend = false;
  series.addXY(0, 0);
  series.addXY(10, 5);
  ChartView view(chart);
  view.resize(410, 293);
  view.show();
  view.sync();
  EXPECT_FALSE(view.legend->visible());
  // Smoothed, a thin slanted line is near its colour in about one pixel of four
  // along the ~380 columns it crosses; without it there is none.
  EXPECT_GT(pixelsNear(drawn(&view), QColor(0, 0, 255)), 50);
}

TEST(ChartView, ALongLegendEndsInASummaryRowAndCanBeDragged) {
  TChart chart;
  for (int k = 0; k < 30; ++k) chart.attach(std::make_unique<TLineSeries>()).addXY(k, k);
  ChartView view(chart);
  view.resize(410, 293);
  view.show();
  view.sync();
  view.replot(QCustomPlot::rpImmediateRefresh);
  EXPECT_EQ(view.legend->itemCount(), ChartView::kLegendRows + 1);

  const QRect before = view.legend->outerRect();
  const QPoint grab = before.center();
  for (auto [type, at, button, held] :
       {std::tuple{QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::MouseButtons(Qt::LeftButton)},
        std::tuple{QEvent::MouseMove, grab - QPoint(150, 0), Qt::NoButton, Qt::MouseButtons(Qt::LeftButton)},
        std::tuple{QEvent::MouseButtonRelease, grab - QPoint(150, 0), Qt::LeftButton, Qt::MouseButtons()}}) {
    QMouseEvent event(type, at, view.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
  }
  const QCPRange keys = view.xAxis->range();
  view.replot(QCustomPlot::rpImmediateRefresh);
  EXPECT_NEAR(view.legend->outerRect().left(), before.left() - 150, 2);
  EXPECT_EQ(view.xAxis->range(), keys) << "dragging the legend does not pan";
}

}  // namespace
}  // namespace chartfile

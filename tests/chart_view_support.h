#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPoint>
#include <QWheelEvent>
#include <memory>

#include "app/chart_view.h"
#include "chart/chart.h"
#include "chart_data/curve_generation.h"

namespace chartfile::test {

// Lays the view out at the size of the window's charts, shows it, brings it up
// to date with its chart and draws it once, as the window does.
inline void showSynced(ChartView& view) {
  view.resize(410, 293);
  view.show();
  view.sync();
  view.replot(QCustomPlot::rpImmediateRefresh);
}

// The pixel where the view shows the point (x, y).
inline QPoint pixelOf(const ChartView& view, double x, double y) {
  return QPoint(qRound(view.xAxis->coordToPixel(x)), qRound(view.yAxis->coordToPixel(y)));
}

// Input as the window system hands it to a widget: a chart, or its menu.
inline void sendMouse(QWidget& to, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent event(type, at, to.mapToGlobal(at), button, held, modifiers);
  QApplication::sendEvent(&to, &event);
}
// One notch of the wheel away from the user.
inline void sendWheel(QWidget& to, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWheelEvent event(at, to.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, modifiers, Qt::NoScrollPhase,
                    false);
  QApplication::sendEvent(&to, &event);
}
inline void sendKey(QWidget& to, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(&to, &event);
}

// The menu's entry that reads `text`; a failure where there is none.
inline QAction* menuAction(const QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions())
    if (action->text() == text) return action;
  ADD_FAILURE() << "no " << text.toStdString();
  return nullptr;
}


// A chart after "create", in a view laid out and drawn once.
struct CreatedView {
  TChart chart;
  ChartView view{chart};
  CreatedView() {
    createCurves(chart);
    showSynced(view);
  }
  QPoint pixelOf(double x, double y) const { return test::pixelOf(view, x, y); }
  void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    sendMouse(view, type, at, button, held, modifiers);
  }
  void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
    mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, modifiers);
    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
    view.replot(QCustomPlot::rpImmediateRefresh);
  }
  void wheel(QPoint at, Qt::KeyboardModifiers modifiers) { sendWheel(view, at, modifiers); }
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    sendKey(view, key, modifiers, text);
  }
  QAction* menuAction(QMenu& menu, const QString& text) { return test::menuAction(menu, text); }
  // The entry runs once the menu is gone, as it does after a menu closes.
  void runMenu(const QString& text) {
    {
      std::unique_ptr<QMenu> menu(view.makeContextMenu(nullptr));
      menuAction(*menu, text)->trigger();
    }
    QApplication::processEvents();
    view.replot(QCustomPlot::rpImmediateRefresh);
  }
};

}  // namespace chartfile::test

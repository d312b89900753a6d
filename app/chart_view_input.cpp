// The chart's mouse, keys and drops.
#include "app/chart_view.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <cmath>

namespace chartfile {

namespace {

// The first local file among the dropped things, as an absolute path; "" for none.
QString droppedFile(const QMimeData* data) {
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return QFileInfo(url.toLocalFile()).absoluteFilePath();
  return {};
}

}  // namespace

void ChartView::acceptFileDrops(std::function<void(const QString& path)> load) {
  loadDroppedFile_ = std::move(load);
  setAcceptDrops(static_cast<bool>(loadDroppedFile_));
}

void ChartView::dragEnterEvent(QDragEnterEvent* event) {
  if (loadDroppedFile_ && !droppedFile(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    QCustomPlot::dragEnterEvent(event);
}

void ChartView::dropEvent(QDropEvent* event) {
  const QString path = loadDroppedFile_ ? droppedFile(event->mimeData()) : QString();
  if (path.isEmpty()) return QCustomPlot::dropEvent(event);
  event->acceptProposedAction();
  // The load may show a box, and the drag's source waits until the drop returns.
  QTimer::singleShot(0, this, [this, path] {
    if (loadDroppedFile_) loadDroppedFile_(path);
  });
}

void ChartView::contextMenuEvent(QContextMenuEvent* event) {
  // From the keyboard the pointer may be anywhere: open in the plot's middle.
  openMenuAt(event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(axisRect()->rect().center())
                                                            : event->globalPos());
}

void ChartView::openMenuAt(QPoint globalPos) {
  readout_.hide();  // nor in a picture the menu makes
  QMenu* menu = makeContextMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(globalPos);
}

void ChartView::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if ((modifiers == Qt::NoModifier && event->key() == Qt::Key_Backspace) ||
      (modifiers == Qt::AltModifier && event->key() == Qt::Key_Left)) {
    goBack();
    return;
  }
  if (modifiers == Qt::AltModifier && event->key() == Qt::Key_Right) {
    goForward();
    return;
  }
  // Other shortcuts with Ctrl, Alt or Meta belong to others.
  const bool plain = (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
  // Around the middle of what shows, which on a logarithmic axis is a product's.
  const auto middle = [](const QCPAxis* axis) {
    const QCPRange range = axis->range();
    return axis->scaleType() == QCPAxis::stLogarithmic ? std::sqrt(range.lower * range.upper) : range.center();
  };
  const auto zoom = [this, &middle](double factor) {
    xAxis->scaleRange(factor, middle(xAxis));
    yAxis->scaleRange(factor, middle(yAxis));
  };
  const auto pan = [](QCPAxis* axis, double tenths) {
    if (axis->scaleType() == QCPAxis::stLogarithmic) {
      const double factor = std::pow(axis->range().upper / axis->range().lower, tenths / 10);
      axis->setRange(axis->range().lower * factor, axis->range().upper * factor);
    } else {
      axis->moveRange(axis->range().size() * tenths / 10);
    }
  };
  const double zoomFactor = axisRect()->rangeZoomFactor(Qt::Horizontal);  // as one wheel step
  switch (plain ? event->key() : Qt::Key_unknown) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // + without Shift on many layouts
      zoom(zoomFactor);
      break;
    case Qt::Key_Minus:
      zoom(1 / zoomFactor);
      break;
    case Qt::Key_Left:
      pan(xAxis, -1);
      break;
    case Qt::Key_Right:
      pan(xAxis, 1);
      break;
    case Qt::Key_Up:
      pan(yAxis, 1);
      break;
    case Qt::Key_Down:
      pan(yAxis, -1);
      break;
    case Qt::Key_0:
    case Qt::Key_Home:
      fitAll();
      recordView();
      return;
    case Qt::Key_F10:
      if (modifiers != Qt::ShiftModifier) return QCustomPlot::keyPressEvent(event);
      [[fallthrough]];
    case Qt::Key_Menu:
      // Some platforms open the menu for the Menu key themselves; it then has the key.
      if (QApplication::activePopupWidget() == nullptr) openMenuAt(mapToGlobal(axisRect()->rect().center()));
      return;
    case Qt::Key_Shift:
      followPointer(true);
      return;
    case Qt::Key_Escape:
      if (!selectionRect()->isActive() && readout_.clearAnchor()) return;
      if (!selectionRect()->isActive()) return QCustomPlot::keyPressEvent(event);
      selectionRect()->cancel();
      replot(rpQueuedReplot);
      return;
    default:
      QCustomPlot::keyPressEvent(event);
      return;
  }
  recordView();
  replot(rpQueuedReplot);
}

void ChartView::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Shift) followPointer(false);
  QCustomPlot::keyReleaseEvent(event);
}

void ChartView::followPointer(bool cursor) {
  const QPoint at = mapFromGlobal(QCursor::pos());
  if (rect().contains(at)) readout_.follow(at, cursor);
}

void ChartView::leaveEvent(QEvent* event) {
  readout_.hide();
  QCustomPlot::leaveEvent(event);
}

void ChartView::wheelEvent(QWheelEvent* event) {
  zoomByWheel(event);
  // A turn of many notches, each an event, is one step.
  constexpr qint64 kTurnMs = 500;
  if (lastWheel_.isValid() && lastWheel_.elapsed() < kTurnMs)
    history_.amend(viewState());
  else
    recordView();
  lastWheel_.start();
}

void ChartView::zoomByWheel(QWheelEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
  if (modifiers != Qt::ControlModifier && modifiers != Qt::ShiftModifier) return QCustomPlot::wheelEvent(event);
  event->accept();
  const QPointF at = event->position();
  if (!axisRect()->rect().contains(at.toPoint())) return;  // as the plain wheel
  // Some systems turn a wheel with Shift into a sideways one.
  const QPoint delta = event->angleDelta();
  const double steps = (delta.y() != 0 ? delta.y() : delta.x()) / 120.0;
  if (modifiers == Qt::ControlModifier)
    xAxis->scaleRange(std::pow(axisRect()->rangeZoomFactor(Qt::Horizontal), steps), xAxis->pixelToCoord(at.x()));
  else
    yAxis->scaleRange(std::pow(axisRect()->rangeZoomFactor(Qt::Vertical), steps), yAxis->pixelToCoord(at.y()));
  replot(rpQueuedReplot);
}

void ChartView::processRectZoom(QRect rect, QMouseEvent* event) {
  // Only the part inside the plot counts, and a thin band zooms only along its length.
  const QRect inside = rect.normalized() & axisRect()->rect();
  constexpr int kThin = 4;  // pixels
  if (inside.width() >= kThin) xAxis->setRange(xAxis->pixelToCoord(inside.left()), xAxis->pixelToCoord(inside.right()));
  if (inside.height() >= kThin)
    yAxis->setRange(yAxis->pixelToCoord(inside.bottom()), yAxis->pixelToCoord(inside.top()));
  QCustomPlot::processRectZoom(QRect(), event);  // only takes the rectangle off the screen
  recordView();
}

void ChartView::paintEvent(QPaintEvent* event) {
  QCustomPlot::paintEvent(event);
  if (!hasFocus()) return;
  // The focus frame is for the screen only; pictures are drawn without it.
  QPainter painter(this);
  painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
  painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

void ChartView::focusInEvent(QFocusEvent* event) {
  QCustomPlot::focusInEvent(event);
  update();
}

void ChartView::focusOutEvent(QFocusEvent* event) {
  QCustomPlot::focusOutEvent(event);
  update();
}

void ChartView::mouseDoubleClickEvent(QMouseEvent* event) {
  QCustomPlot::mouseDoubleClickEvent(event);
  fitAll();
  recordView();
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  // The legend can be dragged out of the way; Ctrl and a drag zooms to a
  // rectangle; a drag elsewhere pans.
  if (event->button() == Qt::LeftButton && legendPlacement_.press(event->position())) return;
  // With the cursor shown, a click leaves a second one there instead of panning.
  if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier) && readout_.cursorShown() &&
      readout_.setAnchor())
    return;
  const bool rectangle = event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier);
  setSelectionRectMode(rectangle ? QCP::srmZoom : QCP::srmNone);
  QCustomPlot::mousePressEvent(event);
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  if (legendPlacement_.move(event->position())) return;
  QCustomPlot::mouseMoveEvent(event);
  readout_.follow(event->position(), (event->modifiers() & Qt::ShiftModifier) != 0);
  if (event->buttons() == Qt::NoButton) {
    const QString text = toolTipAt(event->pos());
    if (text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(event->globalPosition().toPoint(), text, this);
  }
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
  if (legendPlacement_.release()) {
    if (legendPlacement_.clicked()) {
      const int series = legendSeriesAt(*legend, event->position());
      if (series >= 0) setSeriesShown(series, !seriesShown(series));
    }
    return;
  }
  QCustomPlot::mouseReleaseEvent(event);
  recordView();  // the end of a pan
}

void ChartView::showEvent(QShowEvent* event) {
  QCustomPlot::showEvent(event);
  followDevicePixelRatio();
}

void ChartView::resizeEvent(QResizeEvent* event) {
  followDevicePixelRatio();
  QCustomPlot::resizeEvent(event);
}

}  // namespace chartfile

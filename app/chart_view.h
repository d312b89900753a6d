#pragma once
#include <qcustomplot.h>

#include <QBuffer>
#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/chart_fit.h"
#include "app/chart_legend.h"
#include "app/chart_readout.h"
#include "app/series_plottable.h"
#include "app/view_history.h"
#include "chart/chart.h"

namespace chartfile {

// Draws one TChart: each series as a line in its points' colour, straight from
// the chart's columns; a legend of the series that show in it (in their series
// colour); axes fitted to the data. sync() brings the drawing up to date with
// the chart, touching only what changed, and asks for one repaint.
// Mouse and keys zoom and pan (see keyPressEvent and wheelEvent), each step
// kept in a zoom history; the legend's rows switch curves off and on; the
// pointer's place shows in the corner; either axis may be logarithmic, and X
// a date and time.
class ChartView : public QCustomPlot {
 public:
  explicit ChartView(TChart& chart, QWidget* parent = nullptr);

  TChart& chart() const { return chart_; }
  void sync();
  // Axes fitted to every point of the chart, kDataMargin pixels inside the
  // frame (kept so through resizes until the view is zoomed or panned); an
  // empty chart gets the axes a new view starts with.
  void fitToData();

  static constexpr int kDataMargin = 4;  // pixels

  // Legend rows before the rest are summed up in one "… and N more" row.
  static constexpr int kLegendRows = 12;

  // The tooltip for the drawn segment nearest to `pos` within a few pixels:
  // the series' legend name, then X and Y as number text of that segment's
  // end nearer to `pos`; "" when no line is that near.
  QString toolTipAt(const QPoint& pos) const;
  // The picture types a chart is saved as.
  enum class ImageType { Png, Jpeg, Pdf, Svg };
  // The type a file name's extension names (.png, .jpg, .jpeg, .pdf, .svg, in
  // any case); none for another name.
  static std::optional<ImageType> imageTypeOf(const QString& path);
  // The size a PNG or JPEG is drawn at when none is asked for: the view's, in
  // device pixels. Pictures are at most kMaxImagePixels wide and high.
  QSize defaultImageSize() const;
  static constexpr int kMaxImagePixels = 8192;
  // Draws the chart into `path` as `type` on a white ground: PNG and JPEG at
  // `size` pixels (empty: defaultImageSize()), laid out as the view would be
  // at that size; PDF and SVG at the view's size. Written as writeWholeFile()
  // writes: a failure leaves the file that was there whole. Throws its
  // messages ("Cannot create file "<path>". <system text>", "Stream write
  // error", and for a size out of range "The picture size WxH is not between
  // 1x1 and 8192x8192").
  void saveImage(const QString& path, ImageType type, QSize size = {});
  // As the name's extension says; PNG for any other name.
  void saveImage(const QString& path);
  // The file a picture typed as `typed` in the save dialog goes to, with
  // `nameFilter` chosen there: `typed` when imageTypeOf() knows its
  // extension, else `typed` with the chosen type's extension.
  static QString imageFileName(const QString& typed, const QString& nameFilter);
  static constexpr const char* kPngFilter = "PNG image (*.png)";
  static constexpr const char* kJpegFilter = "JPEG image (*.jpg *.jpeg)";
  static constexpr const char* kPdfFilter = "PDF document (*.pdf)";
  static constexpr const char* kSvgFilter = "SVG image (*.svg)";
  // The chart's context menu: fit, save and copy the picture, show the legend,
  // then what addMenuEntries adds.
  QMenu* makeContextMenu(QWidget* parent);
  // Adds entries of its owner's to every context menu, after a separator. They
  // connect queued, as the view's own do, so that nothing runs while the menu
  // that deletes itself on closing is still handling the click or key.
  void addMenuEntries(std::function<void(QMenu*)> add) { addMenuEntries_ = std::move(add); }
  // Lets a local file be dropped on the chart: `load` gets its absolute path,
  // from the event loop after the drop has ended.
  void acceptFileDrops(std::function<void(const QString& path)> load);

  // sync(), except that a view the user zoomed or panned keeps its axes (a view
  // still fitted to its data is fitted to the new data).
  void syncKeepingView();
  // One line of text in the plot's bottom left corner, shortened to fit; ""
  // takes it away.
  void setNotice(const QString& text);
  const QString& notice() const { return notice_; }
  // The whole line shown: the notice, then the view's own part (values left
  // out of the axes, what Last shows), unshortened.
  QString shownNotice() const;
  // A word in the plot's bottom right corner ("following", say), beside the
  // notice, which is shortened to leave it room; "" takes it away.
  void setStatus(const QString& text);
  const QString& status() const { return status_; }

  // Zoom history: every zoom, pan and fit is a step; a sync that fits starts
  // a new history. Tells whether there was a step to go to.
  bool goBack();
  bool goForward();
  const ViewHistory& history() const { return history_; }

  // Curves switched off by a click on their legend row: not drawn, fitted,
  // hit by the tooltip or exported; saved all the same. By position, until
  // the chart has another number of series.
  bool seriesShown(int position) const { return !plottable_->hidden(position); }
  void setSeriesShown(int position, bool shown);

  // A logarithmic axis ("Logarithmic X axis", "… Y axis" in the menu): ticks
  // at powers of ten; values at or below 0 are left out, and a notice says so.
  // Switching fits the view again and starts a new zoom history.
  bool logScale(Qt::Orientation axis) const;
  void setLogScale(Qt::Orientation axis, bool on);
  static constexpr const char* kLeftOutNotice = "Values at or below 0 are left out of a logarithmic axis";
  static constexpr const char* kOutOfReachNotice = "Values beyond \u00B11e249 are left out: no axis reaches them";

  // X as date and time (UTC), ticks on round times: where the chart says its
  // X are date-times, or as chosen in the menu ("X as date and time"), whose
  // choice then stays.
  bool timeAxis() const { return timeChoice_.value_or(chart_.xIsTime()); }
  void setTimeAxis(bool on);

  // The pointer's readout in the plot's corner, and the cursors that Shift
  // shows and a click with Shift leaves (Escape takes it away).
  const ChartReadout& readout() const { return readout_; }

  // "Last" in the menu: while on, a sync keeps X to liveXRange() (the last
  // points or the last span of X of the shown curves) and Y to what is in it,
  // so the view scrolls as data come; the scrolling takes no zoom history
  // steps. A zoom or pan pauses it, the choice staying, and every sync then
  // keeps the user's view; a fit ("Fit to data", 0, Home) goes on with it.
  const LiveRange& liveRange() const { return live_; }
  const AxisFit& axisFit() const { return fit_; }
  void setLiveRange(const LiveRange& live);
  bool scrolling() const { return live_.on() && !fit_.moved(); }
  // What the corner says while it scrolls ("last 10,000 points", "last 10 min",
  // "last 25 of X"), beside a notice; "" while off or paused.
  QString liveText() const;
  // Spans offered for a time axis, in seconds.
  static constexpr double kTimeSpans[] = {10, 60, 600, 3600};
  static constexpr double kPointCounts[] = {1000, 10000, 100000};

  // "Export data…": the points of the shown curves in the X range on view, as
  // CSV (see csvText), written as the data file is. Throws its messages.
  void exportData(const QString& path);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // + and - zoom around the centre, arrows pan by a tenth of the view, 0 or
  // Home fits, Menu or Shift+F10 opens the context menu; Backspace or Alt+Left
  // goes back in the zoom history, Alt+Right forward.
  void keyPressEvent(QKeyEvent* event) override;
  // Plain: both axes around the pointer; with Ctrl only X, with Shift only Y.
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void updateLayout() override;
  void processRectZoom(QRect rect, QMouseEvent* event) override;

 private:
  class WhiteGround;
  // The readout's texts for the pointer where it is, after the curves or the axes changed.
  void refreshReadout();
  void rebuildLegend();
  void followDevicePixelRatio();
  void askAndSaveImage();
  void askAndExportData();
  // The chart drawn as vectors on white at the view's size, through the
  // device `makeDevice` puts over the buffer.
  QByteArray vectorBytes(const std::function<std::unique_ptr<QPaintDevice>(QBuffer&)>& makeDevice);
  QByteArray pdfBytes();
  QByteArray svgBytes();
  QImage imageOfSize(QSize size);
  // Pictures leaving the program have a white ground.
  QPixmap picture();
  // Fits the axes and puts the legend back in its corner.
  void fitAll();
  void openMenuAt(QPoint globalPos);
  void makeNoticeItem();
  void placeNotice();
  ViewState viewState() const;
  void showViewState(const ViewState& state);
  // After a zoom, pan or fit: a step of the history.
  void recordView();
  // The ticks an axis has for its scale and what its values are.
  void setTicker(QCPAxis* axis);
  // Values left out of the axes and what Last shows, as the corner says them.
  QString ownNotice() const;
  void addLiveMenu(QMenu* menu);
  void askLivePoints();
  void askLiveSpan();
  // The readout where the pointer is now, with the cursor or without.
  void followPointer(bool cursor);
  void zoomByWheel(QWheelEvent* event);

  TChart& chart_;
  SeriesPlottable* plottable_;  // owned by the plot
  AxisFit fit_;
  LegendPlacement legendPlacement_;
  ChartReadout readout_;
  std::uint64_t syncedRevision_ = ~std::uint64_t{0};
  std::vector<bool> hidden_;  // by position, for the plottable
  std::optional<bool> timeChoice_;  // the user's, over the chart's
  bool timeTicks_ = false;           // the X axis has them
  bool legendHidden_ = false;  // by the user, from the context menu
  std::function<void(QMenu*)> addMenuEntries_;
  std::function<void(const QString&)> loadDroppedFile_;
  QString notice_;
  QCPItemText* noticeItem_ = nullptr;  // made with the first notice
  QString status_;
  QCPItemText* statusItem_ = nullptr;  // made with the first status
  ViewHistory history_;
  LiveRange live_;
  QElapsedTimer lastWheel_;  // a turn of many notches is one step
};

}  // namespace chartfile

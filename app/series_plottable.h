#pragma once
#include <qcustomplot.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "app/coverage_mask.h"
#include "app/pending_lines.h"
#include "chart/chart.h"
#include "chart/extent_summary.h"

namespace chartfile {

// Every series of a chart as one plottable, drawn from the chart's own columns:
// nothing is copied, and a chart of 100,000 series is one object to QCustomPlot.
// Where X ascends, the visible part is found by binary search and drawn with at
// most four points per pixel column (first, lowest, highest, last), which
// looks the same as every point. A long series keeps a summary of its Y, so
// that a column's lowest and highest come in O(log n) and a frame costs in
// proportion to the pixels, not the points. A series without a summary of its
// current values is walked point by point, as is one whose X does not ascend:
// that one in the order of its points, each run of them in one pixel column
// drawn as four. Where those lines would cost more to draw than the pixels
// of the plot they cover (millions of points with X at random), the lines
// are covered on every core into a mask of the plot's pixels instead, which
// is painted in the series' colour and kept for the frames that show the
// series the same again. A NaN or infinite X or Y is a gap: the line breaks there.
class SeriesPlottable : public QCPAbstractPlottable {
 public:
  SeriesPlottable(const TChart& chart, QCPAxis* keyAxis, QCPAxis* valueAxis);

  double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }
  QCPRange getKeyRange(bool& found, QCP::SignDomain) const override;
  QCPRange getValueRange(bool& found, QCP::SignDomain, const QCPRange&) const override;

  // Series shorter than this are walked point by point: it costs no more.
  static constexpr std::size_t kSummaryFrom = std::size_t{1} << 14;
  // A series without X order of this many points, or whose lines cost more
  // than kCoverBeyond to draw (PendingLines::cost, here about 4 ms of them),
  // is drawn as the pixels its lines cover, where the painter draws into
  // pixels: from there on, that is quicker.
  static constexpr std::size_t kCoverFrom = std::size_t{1} << 17;
  static constexpr double kCoverBeyond = 1e6;

  // Summaries for the long series that changed, built on every core; those of
  // series that left the chart go.
  void summarise();
  // The summary of the series' Y as it is now; none while it has none, or only
  // one of an earlier revision (a repaint before the view caught up).
  // Series left out of the drawing, by position: those the user switched off.
  void setHidden(std::vector<bool> hidden) { hidden_ = std::move(hidden); }
  bool hidden(int position) const {
    return static_cast<std::size_t>(position) < hidden_.size() && hidden_[static_cast<std::size_t>(position)];
  }

  const ExtentSummary* summaryOf(const TLineSeries& series) const {
    const auto known = summaries_.find(series.id());
    if (known == summaries_.end() || known->second.revision != series.revision()) return nullptr;
    return &known->second.extents;
  }
  // Where the Y that summaryOf summarises is NaN or infinite, ascending; none with it.
  const std::vector<std::size_t>* gapsOf(const TLineSeries& series) const;

 protected:
  void drawLegendIcon(QCPPainter*, const QRectF&) const override {}
  void draw(QCPPainter* painter) override;
  // The same where an axis is logarithmic (mapped_drawing.cpp): point by point
  // through the axes, each line broken where a value cannot be shown.
  void drawMapped(QCPPainter* painter);

 private:
  // covered_drawing.cpp: the drawing of a series as the pixels its lines cover.
  // Whether the painter draws into pixels at a scale alone, so that it can.
  bool coverable(const QCPPainter& painter) const;
  // Paints the pixels kept from an earlier frame that showed the series as
  // this one does; false when there are none.
  bool paintKeptCoverage(QCPPainter* painter, const TLineSeries& series);
  // Covers the pixels of the series' lines, in the order of its points, keeps
  // them and paints them.
  void paintCoverage(QCPPainter* painter, const TLineSeries& series);
  // What a series' covered pixels depend on besides its points.
  struct CoverageView {
    std::uint64_t revision = 0;
    QCPRange keys, values;
    bool logKeys = false, logValues = false, keysReversed = false, valuesReversed = false;
    QRect area;
    QTransform device;
    bool operator==(const CoverageView&) const = default;
  };
  CoverageView coverageView(const QCPPainter& painter, const TLineSeries& series) const;
  void paintMask(QCPPainter* painter, const CoverageMask& mask, const CoverageView& view, QColor colour);
  // Drops the pixels kept for series not covered since the last call.
  void dropUnusedCoverage();

  struct Summary {
    std::uint64_t revision = 0;
    ExtentSummary extents;
    std::vector<std::size_t> gaps;
  };

  const TChart& chart_;
  std::unordered_map<std::uint64_t, Summary> summaries_;  // by series id
  std::vector<std::size_t> ends_;                          // of a frame's pixel columns, kept for its capacity
  std::vector<bool> hidden_;
  struct Coverage {
    CoverageView view;
    CoverageMask mask;
    bool used = true;  // in the frame being drawn
  };
  std::unordered_map<std::uint64_t, Coverage> coverage_;  // by series id
  QImage coverageImage_;                                 // kept for its memory
  PendingLines pending_;                                 // the same
};

// 0x00BBGGRR to Qt's colour.
QColor toQColor(TColor colour);

// The colour a series' line is drawn in: that of its first point, or the series
// colour when it has none.
TColor lineColour(const TLineSeries& series);

}  // namespace chartfile

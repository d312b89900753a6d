#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chart/colour.h"
#include "chart/column.h"

namespace chartfile {

class TChart;

// A line series: points kept in ascending X, stored by column. A colour column
// exists only once some point's colour differs from the others, and series
// may share one X column until one of them changes it (copy on write), so a
// point of three series loaded from one file costs under 11 bytes, and a
// series of one point with a shared X about 120. Indexed reads outside
// 0..count-1 throw ListIndexError. Every change marks the parent chart as
// changed; nothing draws.
// Points added out of order wait in a small sorted side list that the next
// read merges in, so adding n points in any order costs O(n sqrt n) at worst.
// A series made with XOrder::none keeps its points in the order they were
// added instead (a loop or a sweep from a file draws as written): addXY
// appends, and there is no side list.
// A NaN X or Y is a gap: kept as a point, drawn as a break in the line.
enum class XOrder : std::uint8_t { ascending, none };

class TLineSeries {
 public:
  explicit TLineSeries(XOrder order = XOrder::ascending);
  TLineSeries(const TLineSeries&) = delete;
  TLineSeries& operator=(const TLineSeries&) = delete;

  int count() const { return static_cast<int>(xs().size() + pendingCount()); }
  double xValue(int index) const;
  double yValue(int index) const;
  TColor valueColor(int index) const;
  std::string_view valueLabel(int index) const;

  // Appends when x is not less than the last X, or always without X order;
  // otherwise inserts directly after the last point whose X is <= x (so equal X
  // keep the order they came in), or at the front. Returns the position of the
  // new point.
  int addXY(double x, double y, std::string_view label = {}, TColor colour = clAutomatic);

  // The same result as addXY(xs[i], ys[i], "", colour) for every i in order,
  // without the quadratic cost of inserting one by one. xs and ys have one size.
  void addXYs(std::span<const double> xs, std::span<const double> ys, TColor colour);

  // For an empty series: takes columns sorted by X (no NaN) as they are, every
  // point in one colour; the same result as adding them one by one, without a
  // copy. The X column may be shared with other series. A series that holds
  // points gets them through addXYs.
  void assignSorted(std::shared_ptr<Column> xs, Column ys, TColor colour);
  // The same for one point: `x` holds its X alone, and may be shared too.
  void assignSorted(std::shared_ptr<Column> x, double y, TColor colour);
  // For an empty series without X order: takes columns of one size as they are
  // (in any order, NaN for gaps), every point in one colour, without a copy;
  // the same result as addXYs. The X column may be shared with other series.
  // Otherwise the points go in through addXYs.
  void assignInOrder(std::shared_ptr<Column> xs, Column ys, TColor colour);

  // Appends the points (xs[i], ys[k][i]) to series k of `group`, in colour
  // colours[k], as addXYs() would, where the series share one X column that
  // nothing else holds (as a load makes them), their points have one colour
  // each and none waits, and the new X keep the series' order: the column
  // stays shared, so that growing a loaded file's series costs no copy of
  // its X. Otherwise changes nothing and returns false.
  static bool appendSharingX(std::span<TLineSeries* const> group, std::span<const double> xs,
                             std::span<const Column> ys, std::span<const TColor> colours);

  void clear();
  // Room for this many points in all, so that adding them does not move memory.
  void reserve(int points);

  XOrder xOrder() const { return order_; }
  // The name a legend shows; empty for none.
  const std::string& title() const { return title_; }
  void setTitle(std::string title);

  TColor seriesColor() const { return seriesColor_; }
  void setSeriesColor(TColor colour);
  // Read when the chart is drawn next.
  bool showInLegend = true;

  TChart* parentChart() const { return parent_; }

  // Whole columns, for drawing.
  std::span<const double> xValues() const { return mergeWaitingPoints().xs(); }
  std::span<const double> yValues() const { return mergeWaitingPoints().y_.values(); }
  // Whether some X is NaN: then X ascends only around it, and a binary search on it is unsound.
  bool hasNanX() const { return hasNanX_; }
  // Whether X never falls and is never NaN from the first point to the last:
  // only then may the points in view be found by binary search on X.
  bool xAscends() const { return !hasNanX_ && !xFalls_; }

  // Unique for the life of the program; with revision() it tells a view what changed.
  std::uint64_t id() const { return id_; }
  std::uint64_t revision() const { return revision_; }
  // Whether every change since `revision` (one the series had) only added
  // points at the end: its points then are still its first, unchanged.
  bool onlyAppendedSince(std::uint64_t revision) const {
    return revision <= revision_ && revision_ - revision <= appendedRevisions_;
  }

 private:
  friend class TChart;
  void changed();
  // A change that only added points at the end.
  void appended();
  void checkIndex(int index) const;
  int insertPosition(double x) const;
  // The columns with every waiting point merged in; reading does this.
  const TLineSeries& mergeWaitingPoints() const;
  template <typename ColourAt>
  void prepareColours(std::size_t m, ColourAt colourAt) const;
  // Notes a NaN or a fall in X among points about to be appended.
  void noteOrderOf(std::span<const double> xs) const;
  template <typename ColourAt>
  void appendAll(std::span<const double> xs, std::span<const double> ys, ColourAt colourAt) const;
  template <typename ColourAt>
  void mergeIn(std::span<const double> xs, std::span<const double> ys, ColourAt colourAt) const;

  // The X column; none is made until a point comes.
  const Column& xs() const;
  // The X column to change, copied first while another series shares it.
  Column& ownX() const;
  // Gives every point a colour entry of its own, before they may differ.
  void ownColours() const;

  // What few series need, made on first use: a colour column, points waiting
  // to be merged in, labels. A series of one plain point needs none of it.
  struct LazyParts {
    // Empty while every point has uniformColour_.
    std::vector<TColor> colour;
    // Points added out of order, sorted by X (equal X in the order they came),
    // all newer than every point in the columns.
    std::vector<double> pendingX;
    std::vector<double> pendingY;
    std::vector<TColor> pendingColour;
    std::size_t pendingLimit = 64;
    std::vector<std::string> labels;  // empty until some point has a label
  };
  LazyParts& lazyParts() const;
  std::size_t pendingCount() const { return lazy_ ? lazy_->pendingX.size() : 0; }
  bool hasColourColumn() const { return lazy_ && !lazy_->colour.empty(); }
  bool hasLabels() const { return lazy_ && !lazy_->labels.empty(); }

  // Mutable: a read merges the waiting points in, which changes no value.
  mutable std::shared_ptr<Column> x_;
  mutable SmallColumn y_;
  mutable std::unique_ptr<LazyParts> lazy_;
  mutable TColor uniformColour_ = clAutomatic;
  TColor seriesColor_ = clAutomatic;
  std::string title_;
  TChart* parent_ = nullptr;
  std::uint64_t id_;
  std::uint64_t revision_ = 0;
  XOrder order_;
  mutable bool hasNanX_ = false;  // binary search on X is unsound from then on
  mutable bool xFalls_ = false;   // so is it once some X is below the one before, without X order
  std::uint32_t appendedRevisions_ = 0;  // how many of the last revisions were appended(), at most
};

}  // namespace chartfile

/*
 * Holds a series' points in parallel columns: X, Y and, once needed, colours and labels. A point
 * added on its own out of X order waits in a sorted side list; reading a point by index, or adding
 * a batch, merges that list into the columns first, so even a const read can rewrite them and
 * needs the series to itself. Several series may share one X column, which ownX() copies before a
 * write, while appendSharingX() grows it once for the whole group. Adding points raises the
 * revision here and in the parent chart, through appended() when old points keep their places and
 * changed() otherwise.
 */
#include "chart/line_series.h"

#include <algorithm>
#include <cmath>

#include "chart/chart.h"
#include "chart/list_index_error.h"
#include "util/stable_order.h"

namespace chartfile {

namespace {
// Ids start at 1, so 0 is never the id of a new series.
std::uint64_t nextSeriesId() {
  static std::uint64_t last = 0;
  return ++last;
}
}  // namespace

TLineSeries::TLineSeries(XOrder order) : id_(nextSeriesId()), order_(order) {}

// Made at first use, also from const reads. A series without own colours, labels or waiting points
// may have none, so test for the part before reading through lazy_.
TLineSeries::LazyParts& TLineSeries::lazyParts() const {
  if (!lazy_) lazy_ = std::make_unique<LazyParts>();
  return *lazy_;
}

// The reference lasts only until x_ is replaced, by a merge or by ownX(); call again after either.
const Column& TLineSeries::xs() const {
  static const Column none;
  return x_ ? *x_ : none;
}

// Copy on write: with two series on one column, the first to write gets its own copy and the other
// keeps the old values.
Column& TLineSeries::ownX() const {
  if (!x_)
    x_ = std::make_shared<Column>();
  else if (x_.use_count() > 1)
    x_ = std::make_shared<Column>(*x_);
  return *x_;
}

// Gives the points already in the columns their common colour. It must run before a new X goes in,
// or the colours would be one longer than the old points.
void TLineSeries::ownColours() const {
  if (!hasColourColumn()) lazyParts().colour.assign(xs().size(), uniformColour_);
}

// Breaks the run of appends. After a change and two appends appendedRevisions_ is 2: just the last
// two revisions are known to have left the older points in place.
void TLineSeries::changed() {
  ++revision_;
  appendedRevisions_ = 0;
  if (parent_) parent_->changed();
}

void TLineSeries::appended() {
  ++revision_;
  appendedRevisions_ += appendedRevisions_ < UINT32_MAX ? 1 : 0;  // a count short of the truth is safe
  if (parent_) parent_->changed();
}

// A bad index throws before anything is merged; after a good one the columns hold all points, so
// the caller can index them directly.
void TLineSeries::checkIndex(int index) const {
  if (index < 0 || index >= count()) throw ListIndexError(index);
  mergeWaitingPoints();
}

const TLineSeries& TLineSeries::mergeWaitingPoints() const {
  if (pendingCount() > 0) {
    // The lists are moved out and then cleared, since a moved-from vector need not be empty, and
    // points left there would be merged twice.
    const std::vector<double> xs = std::move(lazy_->pendingX), ys = std::move(lazy_->pendingY);
    const std::vector<TColor> colours = std::move(lazy_->pendingColour);
    lazy_->pendingX.clear();
    lazy_->pendingY.clear();
    lazy_->pendingColour.clear();
    mergeIn(xs, ys, [&](std::size_t j) { return colours[j]; });
  }
  return *this;
}

double TLineSeries::xValue(int index) const {
  checkIndex(index);
  return xs()[static_cast<std::size_t>(index)];
}

double TLineSeries::yValue(int index) const {
  checkIndex(index);
  return y_[static_cast<std::size_t>(index)];
}

TColor TLineSeries::valueColor(int index) const {
  checkIndex(index);
  return hasColourColumn() ? lazy_->colour[static_cast<std::size_t>(index)] : uniformColour_;
}

// The view points into the series' own string, so it is good only until the labels change.
std::string_view TLineSeries::valueLabel(int index) const {
  checkIndex(index);
  return hasLabels() ? std::string_view{lazy_->labels[static_cast<std::size_t>(index)]} : std::string_view{};
}

// Directly after the last point whose X is <= x, or 0 when there is none.
int TLineSeries::insertPosition(double x) const {
  const Column& column = xs();
  // Binary search needs sorted X, which a NaN breaks. The scan from the back passes over NaN: in
  // 1, 3, NaN, 5 an x of 4 gets position 2, after the 3.
  if (!hasNanX_) return static_cast<int>(std::upper_bound(column.begin(), column.end(), x) - column.begin());
  for (std::size_t i = column.size(); i > 0; --i)
    if (column[i - 1] <= x) return static_cast<int>(i);
  return 0;
}

int TLineSeries::addXY(double x, double y, std::string_view label, TColor colour) {
  const bool plain =
      order_ == XOrder::ascending && label.empty() && !hasLabels() && !hasNanX_ && !std::isnan(x);
  const Column& column = xs();
  // Once points wait, a plain point past the end joins them too; on the path below it would force
  // a merge each time.
  if (plain && (pendingCount() > 0 || (!column.empty() && x < column.back()))) {
    // Out of order: into the side list, at the place it takes in the whole series.
    LazyParts& r = lazyParts();
    // The position is the sum of both counts. With 1, 5, 9 in the columns and 3, 7 waiting,
    // another 7 has two points before it in each, so it gets 4, and keeps it after a merge.
    const auto inColumns = std::upper_bound(column.begin(), column.end(), x) - column.begin();
    const auto inPending = std::upper_bound(r.pendingX.begin(), r.pendingX.end(), x) - r.pendingX.begin();
    r.pendingX.insert(r.pendingX.begin() + inPending, x);
    r.pendingY.insert(r.pendingY.begin() + inPending, y);
    r.pendingColour.insert(r.pendingColour.begin() + inPending, colour);
    // At a million points the new limit is 2000; below 1024 points the floor of 64 holds. The
    // merge empties the lists but keeps lazy_, so r stays valid.
    if (r.pendingX.size() >= r.pendingLimit) {
      mergeWaitingPoints();
      // sqrt(n) balances the side list's inserts against the merges.
      r.pendingLimit = std::max<std::size_t>(64, static_cast<std::size_t>(2 * std::sqrt(double(xs().size()))));
    }
    changed();
    return static_cast<int>(inColumns + inPending);
  }
  // The merge may have replaced the column that `column` refers to, so xs() is asked anew from
  // here on.
  mergeWaitingPoints();
  // Labels take room only once some point has one; an empty series has no
  // unlabelled points to fill in for.
  const bool labelled = !label.empty() || hasLabels();
  if (labelled) lazyParts().labels.resize(xs().size());
  // Written as a negation so that equal X goes after the old points, and a NaN, or any X after a
  // last NaN, goes to the end.
  const bool append = order_ == XOrder::none || xs().empty() || !(x < xs().back());
  if (order_ == XOrder::none && !xs().empty() && x < xs().back()) xFalls_ = true;
  const int position = append ? count() : insertPosition(x);
  const auto at = static_cast<std::ptrdiff_t>(position);
  if (xs().empty() && !hasColourColumn()) uniformColour_ = colour;
  if (colour != uniformColour_) ownColours();
  Column& xs = ownX();
  xs.insert(xs.begin() + at, x);
  y_.insert(static_cast<std::size_t>(position), y);
  if (hasColourColumn()) lazy_->colour.insert(lazy_->colour.begin() + at, colour);
  if (labelled) lazy_->labels.insert(lazy_->labels.begin() + at, std::string(label));
  if (std::isnan(x)) hasNanX_ = true;
  if (append)
    appended();
  else
    changed();
  return position;
}

// All or nothing: false means no point was added and the caller must add them another way. The
// group must name each series once, and xs must not view the shared column itself.
bool TLineSeries::appendSharingX(std::span<TLineSeries* const> group, std::span<const double> xs,
                                 std::span<const Column> ys, std::span<const TColor> colours) {
  if (group.empty() || xs.empty() || ys.size() != group.size() || colours.size() != group.size()) return false;
  // A reference, as a copied pointer would raise use_count() by one. With three series in the
  // group the count must be 3; a fourth holder outside it would see its X grow without its Y.
  const std::shared_ptr<Column>& shared = group.front()->x_;
  if (!shared || shared->empty() || shared.use_count() != static_cast<long>(group.size())) return false;
  const bool anyNan = std::any_of(xs.begin(), xs.end(), [](double v) { return std::isnan(v); });
  for (std::size_t k = 0; k < group.size(); ++k) {
    const TLineSeries& s = *group[k];
    if (s.x_ != shared || ys[k].size() != xs.size() || s.pendingCount() > 0 || s.hasLabels() ||
        s.hasColourColumn() || s.uniformColour_ != colours[k] || s.order_ != group.front()->order_)
      return false;
  }
  const bool falls = xs.front() < shared->back() || !std::is_sorted(xs.begin(), xs.end());
  if (group.front()->order_ == XOrder::ascending && (anyNan || group.front()->hasNanX_ || falls)) return false;
  // Room first: out of memory, no column has grown.
  for (TLineSeries* s : group) {
    Column& y = s->y_.column();
    // At least doubling keeps repeated small batches cheap: a full column of 1000 values given 10
    // more gets room for 2000, not 1010.
    if (y.capacity() < y.size() + xs.size()) y.reserve(std::max(y.size() + xs.size(), 2 * y.capacity()));
  }
  // The last step that may need memory; the Y values below fit in the room made above.
  shared->insert(shared->end(), xs.begin(), xs.end());
  for (std::size_t k = 0; k < group.size(); ++k) {
    TLineSeries& s = *group[k];
    s.hasNanX_ = s.hasNanX_ || anyNan;  // only without X order: an ordered series took none
    s.xFalls_ = s.xFalls_ || falls;
    Column& y = s.y_.column();
    y.insert(y.end(), ys[k].begin(), ys[k].end());
    s.appended();
  }
  return true;
}

// Pairs up as many values as the shorter span has and ignores the rest.
void TLineSeries::addXYs(std::span<const double> xs, std::span<const double> ys, TColor colour) {
  const std::size_t m = std::min(xs.size(), ys.size());
  if (m == 0) return;
  mergeWaitingPoints();
  xs = xs.first(m);
  ys = ys.first(m);
  if (order_ == XOrder::none) {
    // appendAll() does not touch labels, whereas addXY() gives each new point an empty one.
    if (hasLabels()) {
      for (std::size_t i = 0; i < m; ++i) addXY(xs[i], ys[i], {}, colour);
      return;
    }
    // Compares with the old last X, so it must come before the append.
    noteOrderOf(xs);
    appendAll(xs, ys, [colour](std::size_t) { return colour; });
    appended();
    return;
  }
  const bool anyNan = hasNanX_ || std::any_of(xs.begin(), xs.end(), [](double v) { return std::isnan(v); });
  if (anyNan || hasLabels()) {
    // Rare; one by one keeps the exact placement rules.
    for (std::size_t i = 0; i < m; ++i) addXY(xs[i], ys[i], {}, colour);
    return;
  }

  const auto same = [colour](std::size_t) { return colour; };
  // mergeIn appends a batch that starts at or after the last X.
  const auto atEnd = [&](double first) { return this->xs().empty() || !(first < this->xs().back()); };
  if (std::is_sorted(xs.begin(), xs.end())) {
    // Asked before the merge moves the last X: after adding 3, 4 to 1, 2 the answer would wrongly
    // be no.
    const bool appending = atEnd(xs.front());
    mergeIn(xs, ys, same);
    appending ? appended() : changed();
    return;
  }
  StableOrder sorting;
  // order[i] is the batch index of the i-th X in sorted order: 3, 1, 2 gives 1, 2, 0. Each Y moves
  // with its X.
  const std::span<const std::uint32_t> order = sorting.of(xs);
  std::vector<double> sortedX(m), sortedY(m);
  for (std::size_t i = 0; i < m; ++i) {
    sortedX[i] = xs[order[i]];
    sortedY[i] = ys[order[i]];
  }
  const bool appending = atEnd(sortedX.front());
  mergeIn(sortedX, sortedY, same);
  appending ? appended() : changed();
}

// Inserting one by one puts each point after every point with X <= its own,
// so a batch sorted by X (equal X in batch order) goes in by a merge in which
// old points win ties. Const, as reads merge waiting points in; it changes no
// revision: the callers that add points do.
template <typename ColourAt>
void TLineSeries::appendAll(std::span<const double> xs, std::span<const double> ys, ColourAt colourAt) const {
  prepareColours(xs.size(), colourAt);
  Column& to = ownX();
  to.insert(to.end(), xs.begin(), xs.end());
  Column& y = y_.column();
  y.insert(y.end(), ys.begin(), ys.end());
  if (hasColourColumn())
    for (std::size_t j = 0; j < xs.size(); ++j) lazy_->colour.push_back(colourAt(j));
}

// An empty series takes the batch's first colour as its common one. At the first different colour
// the old points get a colour column; the caller adds the batch's own colours. The batch must not
// be empty.
template <typename ColourAt>
void TLineSeries::prepareColours(std::size_t m, ColourAt colourAt) const {
  if (xs().empty() && !hasColourColumn()) uniformColour_ = colourAt(0);
  for (std::size_t j = 0; j < m && !hasColourColumn(); ++j)
    if (colourAt(j) != uniformColour_) ownColours();
}

void TLineSeries::noteOrderOf(std::span<const double> xs) const {
  if (xs.empty()) return;
  const Column& old = this->xs();
  if (std::any_of(xs.begin(), xs.end(), [](double v) { return std::isnan(v); })) hasNanX_ = true;
  if ((!old.empty() && xs.front() < old.back()) || !std::is_sorted(xs.begin(), xs.end())) xFalls_ = true;
}

// Needs a non-empty batch, sorted and without NaN where X is ordered. One pass over the points
// after `keep` places the whole batch.
template <typename ColourAt>
void TLineSeries::mergeIn(std::span<const double> xs, std::span<const double> ys, ColourAt colourAt) const {
  const std::size_t m = xs.size();
  const Column& old = this->xs();
  if (old.empty() || !(xs.front() < old.back())) {
    appendAll(xs, ys, colourAt);
    return;
  }
  prepareColours(m, colourAt);
  const bool colours = hasColourColumn();
  // Old points with X <= the batch's smallest X stay where they are.
  const auto keep = static_cast<std::size_t>(std::upper_bound(old.begin(), old.end(), xs.front()) - old.begin());
  const std::size_t total = old.size() + m;
  const std::span<const double> oldY = y_.values();
  Column x, y;
  std::vector<TColor> c;
  x.reserve(total);
  y.reserve(total);
  x.assign(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(keep));
  y.assign(oldY.begin(), oldY.begin() + static_cast<std::ptrdiff_t>(keep));
  if (colours) {
    c.reserve(total);
    c.assign(lazy_->colour.begin(), lazy_->colour.begin() + static_cast<std::ptrdiff_t>(keep));
  }
  std::size_t i = keep, j = 0;
  while (i < old.size() || j < m) {
    // Old 1, 3, 5 and batch 3, 4: keep is 2, then 3 and 4 go in before the 5, giving 1, 3, 3, 4, 5
    // with the old 3 first.
    if (j == m || (i < old.size() && !(xs[j] < old[i]))) {
      x.push_back(old[i]);
      y.push_back(oldY[i]);
      if (colours) c.push_back(lazy_->colour[i]);
      ++i;
    } else {
      x.push_back(xs[j]);
      y.push_back(ys[j]);
      if (colours) c.push_back(colourAt(j));
      ++j;
    }
  }
  x_ = std::make_shared<Column>(std::move(x));  // a series sharing the old column keeps it
  y_.assign(std::move(y));
  if (colours) lazy_->colour = std::move(c);
}

// Takes the columns over without copying. The caller vouches that X ascends without NaN, as
// nothing here checks it. A series with points, or unequal lengths, goes through addXYs(); a null
// xs changes nothing.
void TLineSeries::assignSorted(std::shared_ptr<Column> xs, Column ys, TColor colour) {
  if (count() > 0 || !xs || xs->size() != ys.size()) {
    if (xs) addXYs(*xs, ys, colour);
    return;
  }
  x_ = std::move(xs);
  y_.assign(std::move(ys));
  if (lazy_) lazy_->colour.clear();
  uniformColour_ = colour;
  changed();
}

// For a single point, whose Y then needs no block of its own. In the fallback the span of one Y
// limits addXYs() to the first X.
void TLineSeries::assignSorted(std::shared_ptr<Column> x, double y, TColor colour) {
  if (count() > 0 || !x || x->size() != 1) {
    if (x) addXYs(*x, std::span(&y, 1), colour);
    return;
  }
  x_ = std::move(x);
  y_.assignOne(y);
  if (lazy_) lazy_->colour.clear();
  uniformColour_ = colour;
  changed();
}

void TLineSeries::assignInOrder(std::shared_ptr<Column> xs, Column ys, TColor colour) {
  if (order_ != XOrder::none || count() > 0 || !xs || xs->size() != ys.size()) {
    if (xs) addXYs(*xs, ys, colour);
    return;
  }
  // Must come before the move, which leaves xs null.
  noteOrderOf(*xs);
  x_ = std::move(xs);
  y_.assign(std::move(ys));
  if (lazy_) lazy_->colour.clear();
  uniformColour_ = colour;
  changed();
}

// The common colour may stay, since the next first point sets it again; title, id and order stay
// too.
void TLineSeries::clear() {
  lazy_.reset();
  x_.reset();  // another series may share the old column
  y_.clear();
  hasNanX_ = false;
  xFalls_ = false;
  changed();
}

// Copies a shared X column first. No point changes, so no revision is raised; a negative count
// asks for no room.
void TLineSeries::reserve(int points) {
  const auto n = static_cast<std::size_t>(std::max(points, 0));
  ownX().reserve(n);
  y_.column().reserve(n);
}

void TLineSeries::setTitle(std::string title) {
  title_ = std::move(title);
  changed();
}

void TLineSeries::setSeriesColor(TColor colour) {
  seriesColor_ = colour;
  changed();
}

}  // namespace chartfile

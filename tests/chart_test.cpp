/*
 * Exercises a chart and its line series through their public calls: where points land, when
 * columns are shared, how colours are chosen and when revisions move. Tables of cases drive the
 * parameterised suites, while the random tests compare a series with a second series or with a
 * plain vector that follows the same rule. Reads are part of what is tested, because an added
 * point may wait until a read merges it in. Equal data pointers serve as proof that a column is
 * shared or taken over, and unequal ones that a series now has its own. Each test builds its own
 * charts and series, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <functional>

#include <cmath>
#include <limits>
#include <algorithm>
#include <random>
#include <span>

#include "chart/chart.h"
#include "chart/list_index_error.h"
#include "chart/palette.h"
#include "temp_dir.h"

namespace chartfile {
namespace {

using test::thrownMessage;

// The vectors run in step: xs and positions are indexed by the order of adding, orderOfY by the
// final place. All three must be equally long, or the test would index past an end.
struct InsertCase {
  const char* name;
  std::vector<double> xs;         // added in this order, Y = the order of adding
  std::vector<int> positions;     // what each addXY returns
  std::vector<double> orderOfY;   // Y values from first point to last afterwards
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the raw bytes of the struct. It must stay in the namespace of InsertCase.
void PrintTo(const InsertCase& c, std::ostream* out) { *out << c.name; }

class AddXYPositions : public testing::TestWithParam<InsertCase> {};

// Y carries the order of adding, so points with equal X can still be told apart and the order
// among ties is checked as well. The returned position is the place at the moment of adding; later
// points may push it on.
TEST_P(AddXYPositions, ReturnsPositionAndKeepsXAscending) {
  const InsertCase& c = GetParam();
  TLineSeries series;
  for (std::size_t i = 0; i < c.xs.size(); ++i)
    EXPECT_EQ(series.addXY(c.xs[i], static_cast<double>(i), "", clRed), c.positions[i]) << "point " << i;
  // An ASSERT, since a longer series would make the loop below read past the end of orderOfY.
  ASSERT_EQ(series.count(), static_cast<int>(c.orderOfY.size()));
  for (int p = 0; p < series.count(); ++p) EXPECT_EQ(series.yValue(p), c.orderOfY[static_cast<std::size_t>(p)]);
}

const double kNan = std::numeric_limits<double>::quiet_NaN();

// In "mixed", the X values 2, 1, 2, 1 give positions 0, 0, 2, 1 because a tie goes behind its
// equals; 3 is appended at 4 and 0 goes to the front, which leaves the Y order 5, 1, 3, 0, 2, 4.
// In "nan", 0.5 is appended because it is not less than the NaN before it, while 0.2 is less than
// 0.5, meets no X at or below it and goes to 0.
INSTANTIATE_TEST_SUITE_P(
    Chart, AddXYPositions,
    testing::Values(InsertCase{"ascending", {1, 2, 3}, {0, 1, 2}, {0, 1, 2}},
                    InsertCase{"descending", {3, 2, 1}, {0, 0, 0}, {2, 1, 0}},
                    InsertCase{"equal_newest_last", {1, 1, 1}, {0, 1, 2}, {0, 1, 2}},
                    InsertCase{"mixed", {2, 1, 2, 1, 3, 0}, {0, 0, 2, 1, 4, 0}, {5, 1, 3, 0, 2, 4}},
                    // NaN never compares less, so it is appended, and later
                    // points are placed by scanning back from the end.
                    InsertCase{"nan", {1, kNan, 0.5, 0.2}, {0, 1, 2, 0}, {3, 0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// One series gets each point by addXY(), the other gets the same points in batches, and the two
// must agree in X, Y and colour. The seed is fixed so that a failing round fails again on the next
// run.
TEST(Chart, BulkAddEqualsAddingOneByOne) {
  std::mt19937 random(42);
  for (int round = 0; round < 200; ++round) {
    TLineSeries one, bulk;
    // Only eleven different X values for up to 40 points a batch, so ties are frequent, both
    // inside a batch and against points already there. Sizes may be 0, which covers empty batches
    // and an empty start.
    std::uniform_int_distribution<int> size(0, 40), value(-5, 5), chunk(1, 12);
    // Some points already there, then batches in any order with many ties.
    const int before = size(random);
    for (int i = 0; i < before; ++i) {
      const double x = value(random);
      one.addXY(x, i, "", clRed);
      bulk.addXY(x, i, "", clRed);
    }
    const int batches = chunk(random);
    for (int b = 0; b < batches; ++b) {
      std::vector<double> xs, ys;
      const int n = size(random);
      // Batches 0, 3, 6 and so on ascend from 5, the largest random X, so the first batch lies
      // wholly at or after the earlier points. The batches after it fall back among them and need
      // a real merge.
      const bool ascending = b % 3 == 0;
      for (int i = 0; i < n; ++i) {
        xs.push_back(ascending ? 5.0 + i : value(random));
        // Keeps every Y unique: batch 0 starts at 1000, batch 1 at 2000, and the starting points
        // stay below 41. A tie placed in the wrong order therefore shows up as a wrong Y even
        // where the X values agree.
        ys.push_back(1000.0 * (b + 1) + i);
        one.addXY(xs.back(), ys.back(), "", static_cast<TColor>(b));
      }
      bulk.addXYs(xs, ys, static_cast<TColor>(b));
    }
    // The counts must match before the loop, which reads both series by the same index.
    ASSERT_EQ(bulk.count(), one.count());
    for (int p = 0; p < one.count(); ++p) {
      ASSERT_EQ(bulk.xValue(p), one.xValue(p)) << "round " << round << " point " << p;
      ASSERT_EQ(bulk.yValue(p), one.yValue(p)) << "round " << round << " point " << p;
      ASSERT_EQ(bulk.valueColor(p), one.valueColor(p));
    }
  }
}

// The vector of pairs is the model, and each addition is made to both. Reads come at random
// distances, so points that wait to be merged are met in groups of many sizes.
TEST(Chart, AddingOneByOneMatchesTheRuleWhateverIsReadInBetween) {
  // The rule written out plainly: after the last point whose X is <= x.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-50, 50), readEvery(1, 300);
  TLineSeries series;
  std::vector<std::pair<double, double>> expected;
  int nextRead = readEvery(random);
  for (int i = 0; i < 20000; ++i) {
    // The first 500 of each 1000 points are random within -50 to 50, the next 500 climb. The
    // climbing run at i = 500 starts at 560 and the one at i = 1500 at 1560, above everything
    // before, so long appends alternate with insertions far from the end.
    const double x = i % 1000 < 500 ? value(random) : 60 + i;  // runs out of order and in order
    // upper_bound gives the first point whose X is greater than x, which is just behind any equal
    // ones.
    const auto at = std::upper_bound(expected.begin(), expected.end(), x,
                                     [](double v, const auto& p) { return v < p.first; });
    // Taken before the insert, which may move the vector's storage and leaves the iterator
    // invalid.
    const int position = static_cast<int>(at - expected.begin());
    expected.insert(at, {x, double(i)});
    ASSERT_EQ(series.addXY(x, i), position) << "point " << i;
    // The count is checked after every addition, so it has to include points that have not been
    // merged yet.
    ASSERT_EQ(series.count(), static_cast<int>(expected.size()));
    // Reading on every step would merge each point at once and hide mistakes in handling several
    // waiting ones.
    if (--nextRead == 0) {
      nextRead = readEvery(random);
      const auto p = static_cast<int>(random() % expected.size());
      ASSERT_EQ(series.xValue(p), expected[static_cast<std::size_t>(p)].first);
      ASSERT_EQ(series.yValue(p), expected[static_cast<std::size_t>(p)].second);
    }
  }
  // The reads above only sample single points; this compares the complete column at the end.
  const auto ys = series.yValues();
  ASSERT_EQ(ys.size(), expected.size());
  for (std::size_t p = 0; p < ys.size(); ++p) ASSERT_EQ(ys[p], expected[p].second) << p;
}

// Without X order a series keeps its points as added, gaps too; whether X
// ascends is known, so that drawing may search it only then.
struct UnorderedCase {
  const char* name;
  std::vector<double> xs;  // added in this order, Y = the order of adding
  // True for an empty column and for equal neighbours; one fall or one NaN anywhere makes it
  // false.
  bool xAscends;
};

void PrintTo(const UnorderedCase& c, std::ostream* out) { *out << c.name; }

class UnorderedSeries : public testing::TestWithParam<UnorderedCase> {};

// Three ways in are compared: point by point, in two batches, and as whole columns handed over.
// All must give the same points and the same answer from xAscends().
TEST_P(UnorderedSeries, KeepsThePointsAsAddedOneByOneOrAtOnce) {
  const UnorderedCase& c = GetParam();
  TLineSeries one(XOrder::none), bulk(XOrder::none), given(XOrder::none);
  std::vector<double> ys;
  for (std::size_t i = 0; i < c.xs.size(); ++i) {
    // Without X order the position is simply the number of points added before, whatever the X.
    EXPECT_EQ(one.addXY(c.xs[i], static_cast<double>(i), "", clRed), static_cast<int>(i));
    ys.push_back(static_cast<double>(i));
  }
  // In two batches, so that the second meets the first's last X.
  const std::size_t half = c.xs.size() / 2;
  bulk.addXYs(std::span(c.xs).first(half), std::span(ys).first(half), clRed);
  bulk.addXYs(std::span(c.xs).subspan(half), std::span(ys).subspan(half), clRed);
  given.assignInOrder(std::make_shared<Column>(c.xs.begin(), c.xs.end()), Column(ys.begin(), ys.end()), clRed);
  for (const TLineSeries* s : {&one, &bulk, &given}) {
    ASSERT_EQ(s->count(), static_cast<int>(c.xs.size()));
    for (int p = 0; p < s->count(); ++p) {
      const double x = c.xs[static_cast<std::size_t>(p)];
      // NaN equals nothing, itself included, so a gap needs its own test; a plain equality check
      // would fail on a correctly kept NaN.
      EXPECT_TRUE(s->xValue(p) == x || (std::isnan(x) && std::isnan(s->xValue(p)))) << "point " << p;
      EXPECT_EQ(s->yValue(p), p);
      EXPECT_EQ(s->valueColor(p), clRed);
    }
    EXPECT_EQ(s->xAscends(), c.xAscends);
    EXPECT_EQ(s->xOrder(), XOrder::none);
  }
}

// "falls_between_batches" splits into 1, 5 and 2, 6: each half ascends, and only comparing 2 with
// the 5 before it finds the fall. "gap_in_x" and "nan_last" hold a NaN in the middle and at the
// end, and "empty" adds two empty batches.
INSTANTIATE_TEST_SUITE_P(Chart, UnorderedSeries,
                         testing::Values(UnorderedCase{"ascending", {1, 2, 2, 3}, true},
                                         UnorderedCase{"descending", {3, 2, 1, 0}, false},
                                         UnorderedCase{"falls_between_batches", {1, 5, 2, 6}, false},
                                         UnorderedCase{"loop", {0, 1, 0, -1, 0}, false},
                                         UnorderedCase{"gap_in_x", {1, 2, kNan, 3, 4}, false},
                                         UnorderedCase{"nan_last", {1, 2, 3, kNan}, false},
                                         UnorderedCase{"empty", {}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Chart, AnUnorderedSeriesTakesGivenColumnsWithoutACopy) {
  const auto x = std::make_shared<Column>(Column{3, 1, 2});
  Column y{30, 10, kNan};
  // Read before the move, since y no longer offers this pointer afterwards. Finding the same
  // address in the series shows that the buffer was taken over.
  const double* yData = y.data();
  TLineSeries a(XOrder::none), b(XOrder::none), sorted;
  a.assignInOrder(x, std::move(y), clGreen);
  b.assignInOrder(x, Column{31, 11, 21}, clRed);
  EXPECT_EQ(a.xValues().data(), x->data());
  EXPECT_EQ(b.xValues().data(), x->data());
  EXPECT_EQ(a.yValues().data(), yData);
  // A NaN in Y is a gap in the values and is kept as given; only X decides whether the series
  // ascends.
  EXPECT_TRUE(std::isnan(a.yValue(2)));
  EXPECT_FALSE(a.xAscends());
  // A series with points, or one with X order, takes them as added.
  a.assignInOrder(x, Column{0, 0, 0}, clRed);
  // The second call appends its three points to the three already held, with the new colour for
  // the new points only.
  EXPECT_EQ(a.count(), 6);
  EXPECT_EQ(a.xValue(3), 3);
  EXPECT_EQ(a.valueColor(3), clRed);
  EXPECT_EQ(a.valueColor(0), clGreen);
  // This series has the default X order, so 3, 1, 2 is sorted on the way in and Y moves along: the
  // smallest X, 1, comes first with its Y of 10.
  sorted.assignInOrder(x, Column{30, 10, 20}, clRed);
  EXPECT_EQ(sorted.xValue(0), 1);
  EXPECT_EQ(sorted.yValue(0), 10);
  // Copy on write: a change to b leaves a's X alone.
  b.addXY(0, 1);
  EXPECT_EQ(b.xValue(3), 0);
  EXPECT_EQ(a.xValue(2), 2);
  // The caller's column is unchanged too, although b has grown to four points.
  EXPECT_EQ(x->size(), 3u);
  // An empty series ascends again, so the fall in the old points must not be remembered.
  a.clear();
  EXPECT_TRUE(a.xAscends());
}

// Inserting 0 and 0.5 before the end keeps the order intact, so the answer stays true. A NaN has
// no place in the order and makes a binary search over X unreliable, until clear() removes it.
TEST(Chart, AGapInXMakesAnOrderedSeriesUnsearchable) {
  TLineSeries series;
  series.addXY(1, 1);
  series.addXY(0, 0);
  series.addXY(0.5, 0, "inserted with a label");
  EXPECT_TRUE(series.xAscends());
  series.addXY(kNan, 2);
  EXPECT_FALSE(series.xAscends());
  series.clear();
  EXPECT_TRUE(series.xAscends());
}

// Both revisions must move: the chart's for whoever watches the whole chart, the series' for
// whoever keeps something about this one series.
TEST(Chart, ATitleNamesTheSeriesAndIsAChange) {
  TChart chart;
  TLineSeries& series = chart.attach(std::make_unique<TLineSeries>());
  EXPECT_EQ(series.title(), "");
  const auto before = chart.revision();
  const auto seriesBefore = series.revision();
  series.setTitle("temperature");
  EXPECT_EQ(series.title(), "temperature");
  EXPECT_NE(chart.revision(), before);
  EXPECT_NE(series.revision(), seriesBefore);
}

// The message holds the index as the caller gave it, negative ones included. Both the const and
// the non-const series() are tried, and freeSeries() as well as the point reads of a series.
TEST(Chart, IndexOutsideTheListThrowsItsIndex) {
  TChart chart;
  EXPECT_EQ(thrownMessage([&] { chart.series(0); }), "List index out of bounds (0)");
  auto& series = chart.attach(std::make_unique<TLineSeries>());
  series.addXY(1, 2, "", clRed);
  const TChart& constChart = chart;
  EXPECT_EQ(thrownMessage([&] { constChart.series(1); }), "List index out of bounds (1)");
  EXPECT_EQ(thrownMessage([&] { chart.series(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(thrownMessage([&] { series.xValue(1); }), "List index out of bounds (1)");
  EXPECT_EQ(thrownMessage([&] { series.yValue(-3); }), "List index out of bounds (-3)");
  EXPECT_EQ(thrownMessage([&] { series.valueColor(7); }), "List index out of bounds (7)");
  EXPECT_EQ(thrownMessage([&] { chart.freeSeries(4); }), "List index out of bounds (4)");
  EXPECT_THROW(chart.series(1), ListIndexError);
}

// Positions shift on freeing, so the series are followed by id. Freeing position 1 of 0, 1, 2, 3
// leaves 0, 2, 3; freeing the first of these by reference leaves 2, 3, and a new series then takes
// position 2.
TEST(Chart, FreeingMovesLaterSeriesDownAndAttachingAppends) {
  TChart chart;
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(chart.attach(std::make_unique<TLineSeries>()).id());
  chart.freeSeries(1);
  ASSERT_EQ(chart.seriesCount(), 3);
  EXPECT_EQ(chart.series(0).id(), ids[0]);
  EXPECT_EQ(chart.series(1).id(), ids[2]);
  EXPECT_EQ(chart.series(2).id(), ids[3]);
  chart.freeSeries(chart.series(0));
  EXPECT_EQ(chart.series(0).id(), ids[2]);
  const auto& added = chart.attach(std::make_unique<TLineSeries>());
  EXPECT_EQ(&chart.series(2), &added);
  EXPECT_EQ(added.parentChart(), &chart);
}

// Series that share one X column, as a load makes them, grow together: the
// column stays shared, and each series ends as addXYs() would leave it.
TEST(Chart, SeriesSharingXAppendTogetherOrNotAtAll) {
  // Builds two series on one X column, with Y 10, 20, 30 in colour 255 and Y 11, 21, 31 in colour
  // 256. Called twice per case, it gives the group under test and a separate group to compare
  // with, each with an X column of its own.
  const auto shared = [](std::vector<std::unique_ptr<TLineSeries>>& series, XOrder order) {
    auto x = std::make_shared<Column>(Column{1, 2, 3});
    for (int k = 0; k < 2; ++k) {
      series.push_back(std::make_unique<TLineSeries>(order));
      if (order == XOrder::ascending)
        series.back()->assignSorted(x, Column{10.0 + k, 20.0 + k, 30.0 + k}, static_cast<TColor>(255 + k));
      else
        series.back()->assignInOrder(x, Column{10.0 + k, 20.0 + k, 30.0 + k}, static_cast<TColor>(255 + k));
    }
  };
  const std::vector<TColor> colours = {255, 256};
  // An X equal to the last one, 3, still counts as an append, since ties go behind. 2.5 would have
  // to be inserted, and colour 9 differs from the second series' 256, so both are refused. Without
  // X order even falling values can be appended.
  const struct {
    const char* what;
    XOrder order;
    std::vector<double> x;
    std::vector<TColor> colours;
    bool appended;
  } cases[] = {
      {"after the last X", XOrder::ascending, {3, 4, 5}, colours, true},
      {"before the last X: placed one by one", XOrder::ascending, {2.5, 4}, colours, false},
      {"another colour", XOrder::ascending, {4}, {255, 9}, false},
      {"without X order, falling", XOrder::none, {0, -1}, colours, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<TLineSeries>> series, expected;
    shared(series, c.order);
    shared(expected, c.order);
    const std::vector<Column> ys = {Column(c.x.size(), 7.0), Column(c.x.size(), 8.0)};
    TLineSeries* const group[] = {series[0].get(), series[1].get()};
    EXPECT_EQ(TLineSeries::appendSharingX(group, c.x, ys, c.colours), c.appended);
    for (int k = 0; k < 2; ++k) {
      // On a refusal the expected series stay as built, so the comparison below also proves that
      // neither series was changed halfway.
      if (c.appended) expected[k]->addXYs(c.x, ys[k], c.colours[k]);
      ASSERT_EQ(series[k]->count(), expected[k]->count());
      for (int i = 0; i < series[k]->count(); ++i) {
        EXPECT_EQ(series[k]->xValue(i), expected[k]->xValue(i));
        EXPECT_EQ(series[k]->yValue(i), expected[k]->yValue(i));
        EXPECT_EQ(series[k]->valueColor(i), expected[k]->valueColor(i));
      }
      EXPECT_EQ(series[k]->xAscends(), expected[k]->xAscends());
    }
    // Holds after a refusal as well as after an append.
    EXPECT_EQ(series[0]->xValues().data(), series[1]->xValues().data()) << "still one X column";
  }
}

// A view keeps what it worked out from a series' first points while the
// series only grows at its end; any other change tells it to start again.
TEST(Chart, OnlyAppendedSinceTellsAppendsFromOtherChanges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each change is applied to a series with X 1, 2, 3. A batch of 5, 4 counts as an append because
  // both lie behind 3 and are sorted only among themselves, while 2, 5 does not, as 2 belongs
  // before 3. One change of another kind spoils the answer for the whole span, even with an append
  // before it.
  const struct {
    const char* what;
    XOrder order;
    std::function<void(TLineSeries&)> change;
    bool appended;
  } cases[] = {
      {"a point after the last", XOrder::ascending, [](TLineSeries& s) { s.addXY(4, 0); }, true},
      {"a point at the last X", XOrder::ascending, [](TLineSeries& s) { s.addXY(3, 0); }, true},
      {"a labelled point after the last", XOrder::ascending, [](TLineSeries& s) { s.addXY(4, 0, "a"); }, true},
      {"a point before the last", XOrder::ascending, [](TLineSeries& s) { s.addXY(2.5, 0); }, false},
      {"a labelled point before the last", XOrder::ascending, [](TLineSeries& s) { s.addXY(2.5, 0, "a"); }, false},
      {"points after the last", XOrder::ascending,
       [](TLineSeries& s) { s.addXYs(std::vector<double>{4, 5}, std::vector<double>{0, 0}, clRed); }, true},
      {"points after the last, unsorted", XOrder::ascending,
       [](TLineSeries& s) { s.addXYs(std::vector<double>{5, 4}, std::vector<double>{0, 0}, clRed); }, true},
      {"points from before the last", XOrder::ascending,
       [](TLineSeries& s) { s.addXYs(std::vector<double>{2, 5}, std::vector<double>{0, 0}, clRed); }, false},
      {"a NaN X at the end", XOrder::ascending,
       [nan](TLineSeries& s) { s.addXYs(std::vector<double>{nan}, std::vector<double>{0}, clRed); }, true},
      {"two appends", XOrder::ascending, [](TLineSeries& s) { s.addXY(4, 0), s.addXY(5, 0); }, true},
      {"an append, then a point before", XOrder::ascending, [](TLineSeries& s) { s.addXY(4, 0), s.addXY(0, 0); },
       false},
      {"a title", XOrder::ascending, [](TLineSeries& s) { s.setTitle("t"); }, false},
      {"a colour", XOrder::ascending, [](TLineSeries& s) { s.setSeriesColor(clRed); }, false},
      {"emptied and filled again", XOrder::ascending,
       [](TLineSeries& s) { s.clear(), s.addXYs(std::vector<double>{1, 2, 3, 4}, std::vector<double>{1, 2, 3, 4}, 0); },
       false},
      {"without X order, a point below the last", XOrder::none, [](TLineSeries& s) { s.addXY(-1, 0); }, true},
      {"without X order, points", XOrder::none,
       [](TLineSeries& s) { s.addXYs(std::vector<double>{0, -1}, std::vector<double>{0, 0}, clRed); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TLineSeries series(c.order);
    series.addXYs(std::vector<double>{1, 2, 3}, std::vector<double>{10, 20, 30}, clRed);
    const std::uint64_t before = series.revision();
    // With no change in between, the answer is yes.
    EXPECT_TRUE(series.onlyAppendedSince(before));
    c.change(series);
    EXPECT_GT(series.revision(), before);
    EXPECT_EQ(series.onlyAppendedSince(before), c.appended);
    EXPECT_TRUE(series.onlyAppendedSince(series.revision()));
    // A revision the series has not reached cannot be one a view has seen, so the answer is no.
    EXPECT_FALSE(series.onlyAppendedSince(series.revision() + 1));
    // The promise behind a yes: points 0 to 2 keep their places and values, so work based on them
    // stays valid.
    if (c.appended) {
      for (int i = 0; i < 3; ++i) EXPECT_EQ(series.yValue(i), 10.0 * (i + 1)) << "the first points stay";
    }
  }

  // Series sharing X grow together by appends.
  auto x = std::make_shared<Column>(Column{1, 2});
  TLineSeries a, b;
  a.assignSorted(x, Column{1, 2}, clRed);
  // Moving x in leaves the two series as the only holders of the column.
  b.assignSorted(std::move(x), Column{3, 4}, clRed);
  const std::uint64_t aBefore = a.revision(), bBefore = b.revision();
  TLineSeries* const group[] = {&a, &b};
  const std::vector<Column> ys = {Column{5}, Column{6}};
  const TColor colours[] = {clRed, clRed};
  ASSERT_TRUE(TLineSeries::appendSharingX(group, std::vector<double>{3}, ys, colours));
  EXPECT_TRUE(a.onlyAppendedSince(aBefore));
  EXPECT_TRUE(b.onlyAppendedSince(bBefore));
}

// Taken out, the series belong to no chart: changing or destroying them later,
// on another thread say, touches the chart no more.
TEST(Chart, TakingEverySeriesLeavesTheChartEmptyAndTheSeriesWithoutIt) {
  TChart chart;
  for (int i = 0; i < 3; ++i) chart.attach(std::make_unique<TLineSeries>()).addXY(i, i);
  const std::uint64_t before = chart.revision();
  auto taken = chart.takeAllSeries();
  EXPECT_EQ(chart.seriesCount(), 0);
  EXPECT_NE(chart.revision(), before);
  ASSERT_EQ(taken.size(), 3u);
  // Noted after the taking, which is a change itself, so that any later difference could only come
  // from the series.
  const std::uint64_t emptied = chart.revision();
  for (const auto& series : taken) {
    EXPECT_EQ(series->parentChart(), nullptr);
    series->addXY(5, 5);
  }
  EXPECT_EQ(chart.revision(), emptied);
  // The third series had the point (2, 2) from before and now has (5, 5) as well: its points
  // survive the move.
  EXPECT_EQ(taken[2]->count(), 2);
}

// The red series takes position 0 but keeps its own colour. The 29 that follow arrive automatic
// and get the palette colour of the position they are attached at, so position 1 gets palette
// entry 1, not entry 0.
TEST(Chart, AttachingReplacesOnlyAnAutomaticColourByThePaletteColourOfThePosition) {
  TChart chart;
  auto red = std::make_unique<TLineSeries>();
  red->setSeriesColor(clRed);
  EXPECT_EQ(chart.attach(std::move(red)).seriesColor(), clRed);
  for (int position = 1; position < 30; ++position) {
    const TColor colour = chart.attach(std::make_unique<TLineSeries>()).seriesColor();
    EXPECT_EQ(colour, paletteColor(position));
    EXPECT_NE(colour, clAutomatic);
    EXPECT_NE(colour, clWhite);  // would vanish on the chart
  }
  EXPECT_NE(paletteColor(1), paletteColor(2));
}

// WCAG's relative luminance and contrast, computed apart from the palette.
double luminance(TColor c) {
  const auto linear = [](int channel) {
    const double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(redOf(c)) + 0.7152 * linear(greenOf(c)) + 0.0722 * linear(blueOf(c));
}

// The inner loop stops at i, so each pair of colours is compared once and no colour with itself.
TEST(Chart, PaletteColoursAreDistinctAndReadOnWhite) {
  ASSERT_GE(paletteSize(), 8);
  for (int i = 0; i < paletteSize(); ++i) {
    const TColor c = paletteColor(i);
    // White has luminance 1, hence 1.05 on top. A ratio of 3 allows a luminance of at most 1.05 /
    // 3 - 0.05 = 0.30.
    EXPECT_GE(1.05 / (luminance(c) + 0.05), 3.0) << "colour " << i << " is too light for a line on white";
    // The palette repeats, so a position beyond its end still has a colour.
    EXPECT_EQ(paletteColor(i + paletteSize()), c);
    for (int j = 0; j < i; ++j) {
      const TColor d = paletteColor(j);
      // The sum of the differences per channel, from 0 to 765. Two colours that differ by 30 in
      // each channel just pass with 90.
      const int apart = std::abs(redOf(c) - redOf(d)) + std::abs(greenOf(c) - greenOf(d)) + std::abs(blueOf(c) - blueOf(d));
      EXPECT_GE(apart, 90) << "colours " << j << " and " << i << " look alike";
    }
  }
}

TEST(Chart, ChangesMarkTheChartAsChanged) {
  TChart chart;
  auto last = chart.revision();
  // Compares with the revision seen at the previous call and then remembers the new one, so each
  // call answers only for the step just before it.
  const auto changed = [&] {
    const bool result = chart.revision() != last;
    last = chart.revision();
    return result;
  };
  TLineSeries& series = chart.attach(std::make_unique<TLineSeries>());
  EXPECT_TRUE(changed());
  series.addXY(1, 1);
  EXPECT_TRUE(changed());
  const double xs[] = {0, 2};
  // The same array serves as X and Y. With the point already there this makes three.
  series.addXYs(xs, xs, clRed);
  EXPECT_TRUE(changed());
  EXPECT_EQ(series.count(), 3);
  series.clear();
  EXPECT_TRUE(changed());
  EXPECT_EQ(series.count(), 0);
  chart.freeSeries(0);
  EXPECT_TRUE(changed());
  // Nothing happened since the last call, which shows that asking alone does not move the
  // revision.
  EXPECT_FALSE(changed());
}

// Each of the three series is changed in a different way, and none of the changes may show in the
// others.
TEST(Chart, SeriesSharingOneXColumnChangeApart) {
  const auto x = std::make_shared<Column>(Column{1, 2, 3});
  TLineSeries a, b, c;
  a.assignSorted(x, Column{10, 20, 30}, 255);
  b.assignSorted(x, Column{11, 21, 31}, 256);
  c.assignSorted(x, Column{12, 22, 32}, 257);
  EXPECT_EQ(a.xValues().data(), b.xValues().data());  // one column
  b.addXY(2.5, 25, {}, 256);  // waits, and is merged in by the read
  // The read has to come before the pointer checks, as it is what gives b a merged column of its
  // own. The other two go on sharing the first one.
  EXPECT_EQ(b.xValue(2), 2.5);
  EXPECT_NE(a.xValues().data(), b.xValues().data());
  EXPECT_EQ(a.xValues().data(), c.xValues().data());
  // Only this point becomes green; the others keep 255, as the comparison below expects.
  a.addXY(5, 50, {}, clGreen);  // appended, in another colour
  a.addXY(1.5, 15, {}, 255);    // inserted
  c.clear();

  const auto points = [](const TLineSeries& s) {
    std::vector<std::tuple<double, double, TColor>> all;
    for (int i = 0; i < s.count(); ++i) all.emplace_back(s.xValue(i), s.yValue(i), s.valueColor(i));
    return all;
  };
  using P = std::tuple<double, double, TColor>;
  EXPECT_EQ(points(a), (std::vector<P>{{1, 10, 255}, {1.5, 15, 255}, {2, 20, 255}, {3, 30, 255}, {5, 50, clGreen}}));
  EXPECT_EQ(points(b), (std::vector<P>{{1, 11, 256}, {2, 21, 256}, {2.5, 25, 256}, {3, 31, 256}}));
  EXPECT_EQ(c.count(), 0);
}

// A series of one point given with a shared X holds its Y in place and makes
// its rarer parts on demand; whatever comes next, it holds the points the
// chart operations promise, and the series sharing its X keeps its own.
struct Point {
  double x, y;
  TColor colour;
  std::string label;
  bool operator==(const Point&) const = default;
};

void PrintTo(const Point& p, std::ostream* out) {
  *out << "(" << p.x << ", " << p.y << ", " << p.colour << ", '" << p.label << "')";
}

struct AfterOnePoint {
  const char* name;
  // A plain function pointer, so the changes in the table must be lambdas without captures.
  void (*change)(TLineSeries&);
  std::vector<Point> points;  // afterwards, the first one being (2, 20) in colour 255
};

void PrintTo(const AfterOnePoint& c, std::ostream* out) { *out << c.name; }

class OnePointSeries : public testing::TestWithParam<AfterOnePoint> {};

// The neighbour shares the one-value X column throughout. After the change it must still hold (2,
// 30) in colour 256, whatever happened to the series beside it.
TEST_P(OnePointSeries, HoldsWhatTheChangesGive) {
  const AfterOnePoint& c = GetParam();
  const auto x = std::make_shared<Column>(Column{2});
  TLineSeries series, neighbour;
  series.assignSorted(x, 20.0, 255);
  neighbour.assignSorted(x, 30.0, 256);
  EXPECT_EQ(series.xValues().data(), neighbour.xValues().data());  // one column
  c.change(series);

  std::vector<Point> points;
  for (int p = 0; p < series.count(); ++p)
    points.push_back({series.xValue(p), series.yValue(p), series.valueColor(p), std::string(series.valueLabel(p))});
  EXPECT_EQ(points, c.points);
  std::vector<double> ys;
  for (const Point& p : c.points) ys.push_back(p.y);
  // The Y column is read as a whole too, because a Y held in place has to be presented as a column
  // on demand.
  EXPECT_EQ(std::vector<double>(series.yValues().begin(), series.yValues().end()), ys);

  ASSERT_EQ(neighbour.count(), 1);
  EXPECT_EQ((Point{neighbour.xValue(0), neighbour.yValue(0), neighbour.valueColor(0), ""}), (Point{2, 30, 256, ""}));
}

// The cases cover each way out of the one-point form: growing at either end, a tie, a second
// colour, a label, a batch, clearing and reserving. "nothing" reads the form untouched.
INSTANTIATE_TEST_SUITE_P(
    Chart, OnePointSeries,
    testing::Values(
        AfterOnePoint{"nothing", [](TLineSeries&) {}, {{2, 20, 255, ""}}},
        AfterOnePoint{"appended", [](TLineSeries& s) { s.addXY(3, 31, {}, 255); }, {{2, 20, 255, ""}, {3, 31, 255, ""}}},
        AfterOnePoint{"inserted_before", [](TLineSeries& s) { s.addXY(1, 11, {}, 255); },
                      {{1, 11, 255, ""}, {2, 20, 255, ""}}},
        AfterOnePoint{"equal_x_after_it", [](TLineSeries& s) { s.addXY(2, 21, {}, 255); },
                      {{2, 20, 255, ""}, {2, 21, 255, ""}}},
        AfterOnePoint{"other_colour", [](TLineSeries& s) { s.addXY(1, 11, {}, clGreen); },
                      {{1, 11, clGreen, ""}, {2, 20, 255, ""}}},
        AfterOnePoint{"labelled", [](TLineSeries& s) { s.addXY(1, 11, "one", 255); },
                      {{1, 11, 255, "one"}, {2, 20, 255, ""}}},
        AfterOnePoint{"several_waiting",
                      [](TLineSeries& s) {
                        // Adds X 1, 0, -1 with Y 1, 2, 3 and no read in between, so three points
                        // wait together and come out reversed in front of (2, 20).
                        for (int i = 1; i <= 3; ++i) s.addXY(2.0 - i, i, {}, 255);
                      },
                      {{-1, 3, 255, ""}, {0, 2, 255, ""}, {1, 1, 255, ""}, {2, 20, 255, ""}}},
        AfterOnePoint{"batch",
                      [](TLineSeries& s) {
                        // Unsorted on purpose: 0 goes in front, 5 to the end, and the new 2 behind
                        // the old one, which keeps its own colour 255.
                        const double xs[] = {5, 0, 2}, ys[] = {50, 0, 22};
                        s.addXYs(xs, ys, 257);
                      },
                      {{0, 0, 257, ""}, {2, 20, 255, ""}, {2, 22, 257, ""}, {5, 50, 257, ""}}},
        AfterOnePoint{"cleared", [](TLineSeries& s) { s.clear(); }, {}},
        AfterOnePoint{"cleared_and_refilled",
                      [](TLineSeries& s) {
                        // The series must start afresh: neither the old point nor the shared X may
                        // come back, and 3 is still sorted in front of 4.
                        s.clear();
                        s.addXY(4, 40, {}, clRed);
                        s.addXY(3, 30, {}, clRed);
                      },
                      {{3, 30, clRed, ""}, {4, 40, clRed, ""}}},
        AfterOnePoint{"room_made_then_added",
                      [](TLineSeries& s) {
                        // Making room adds no point and must keep the one already held.
                        s.reserve(10);
                        s.addXY(0, 1, {}, 255);
                      },
                      {{0, 1, 255, ""}, {2, 20, 255, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Labels have to move with their points on an insertion. Here the first point has none, so the
// label "one" arrives when an unlabelled point is already there, and that point must read as an
// empty label, not take over "one".
TEST(Chart, LabelsAreKeptWithTheirPoints) {
  TLineSeries series;
  series.addXY(2, 0);
  series.addXY(1, 0, "one");
  series.addXY(3, 0);
  EXPECT_EQ(series.valueLabel(0), "one");
  EXPECT_EQ(series.valueLabel(1), "");
  EXPECT_EQ(series.valueLabel(2), "");

  TLineSeries first;  // labelled from its first point on
  first.addXY(1, 0, "a");
  // Inserted in front of "a", so the existing label moves up to position 1.
  first.addXY(0, 0, "b");
  EXPECT_EQ(first.valueLabel(0), "b");
  EXPECT_EQ(first.valueLabel(1), "a");
}

}  // namespace
}  // namespace chartfile

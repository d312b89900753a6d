#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "chart/extent_summary.h"

namespace chartfile {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// As the chart view walks a pixel column: each value in turn through std::min
// and std::max, from "no number yet".
ExtentSummary::Extent everyValue(const std::vector<double>& ys, std::size_t from, std::size_t to) {
  ExtentSummary::Extent extent{kInf, -kInf};
  for (std::size_t i = from; i < to; ++i) {
    extent.low = std::min(extent.low, ys[i]);
    extent.high = std::max(extent.high, ys[i]);
  }
  return extent;
}

struct ColumnCase {
  const char* name;
  std::size_t size;
  // The value at a position, from a random number.
  double (*value)(std::mt19937_64& random);
};

void PrintTo(const ColumnCase& c, std::ostream* out) { *out << c.name; }

double anyNormal(std::mt19937_64& random) { return std::normal_distribution<double>(0, 1e3)(random); }

// Mostly zeros of either sign, so that ties of 0 and -0 decide most extents.
double fewWithZeros(std::mt19937_64& random) {
  constexpr double values[] = {1, -1};
  const std::uint64_t pick = random() % 40000;
  return pick < 2 ? values[pick] : pick % 2 == 0 ? 0.0 : -0.0;
}

double withNanAndInfinities(std::mt19937_64& random) {
  constexpr double values[] = {kNan, kInf, -kInf, -0.0};
  const std::uint64_t pick = random() % 16;
  return pick < 4 ? values[pick] : anyNormal(random);
}

double mostlyNan(std::mt19937_64& random) { return random() % 500 == 0 ? anyNormal(random) : kNan; }

class ExtentOfRanges : public testing::TestWithParam<ColumnCase> {};

// Every query agrees with the walk over every value, to the bit (0 and -0 included).
TEST_P(ExtentOfRanges, MatchesEveryValue) {
  const ColumnCase& c = GetParam();
  std::mt19937_64 random(42);
  std::vector<double> ys(c.size);
  for (double& y : ys) y = c.value(random);
  const ExtentSummary one(ys);
  const std::span<const double> column(ys);
  // Built in pieces by several threads, the same.
  const std::vector<ExtentSummary> shared = ExtentSummary::build({&column, 1}, 4);
  ASSERT_EQ(one.size(), ys.size());

  std::vector<std::pair<std::size_t, std::size_t>> ranges = {
      {0, ys.size()}, {0, 0}, {1, 1}, {0, 1}, {63, 64}, {63, 65}, {64, 128}, {63, 129}, {1, ys.size() - 1}};
  for (int k = 0; k < 3000; ++k) {
    const std::size_t from = random() % (ys.size() + 1);
    // Short stretches inside a block as often as long ones across many.
    const std::size_t most = k % 2 == 0 ? 200 : ys.size();
    ranges.emplace_back(from, std::min(ys.size(), from + random() % (most + 1)));
  }
  for (int k = 0; k < 1000; ++k) {  // whole blocks only: the summary's nodes alone decide
    const std::size_t from = random() % (ys.size() + 1) / ExtentSummary::kBlock * ExtentSummary::kBlock;
    ranges.emplace_back(from, from + random() % 40'000 / ExtentSummary::kBlock * ExtentSummary::kBlock);
  }
  for (auto [from, to] : ranges) {
    to = std::min(to, ys.size());
    from = std::min(from, to);
    const ExtentSummary::Extent want = everyValue(ys, from, to);
    for (const ExtentSummary* summary : {&one, &shared.front()}) {
      const ExtentSummary::Extent got = summary->extent(ys, from, to);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got.low), std::bit_cast<std::uint64_t>(want.low))
          << "low of [" << from << ", " << to << "): " << got.low << " for " << want.low;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got.high), std::bit_cast<std::uint64_t>(want.high))
          << "high of [" << from << ", " << to << "): " << got.high << " for " << want.high;
    }
  }
  const bool nan = std::any_of(ys.begin(), ys.end(), [](double y) { return std::isnan(y); });
  EXPECT_EQ(one.hasNan(), nan);
  EXPECT_EQ(shared.front().hasNan(), nan);
  EXPECT_LE(one.bytes(), ys.size() / 2 + 1024) << "half a byte a value";
}

INSTANTIATE_TEST_SUITE_P(
    Columns, ExtentOfRanges,
    testing::Values(ColumnCase{"Normal", 100'000, anyNormal},                // not whole blocks
                    ColumnCase{"FewValuesWithSignedZeros", 30'001, fewWithZeros},
                    ColumnCase{"NanAndInfinities", 20'000, withNanAndInfinities},
                    ColumnCase{"MostlyNan", 50'000, mostlyNan},
                    ColumnCase{"UnderOneBlock", 50, anyNormal},
                    ColumnCase{"ManyThreadParts", 600'000, anyNormal}),  // longer than a thread's part
    [](const testing::TestParamInfo<ColumnCase>& info) { return std::string(info.param.name); });

// A summary grown by appends is the summary of the whole column, query for
// query and to the bit, whatever the lengths: across blocks, across the
// levels' nodes, into new levels, from an empty column and by nothing.
struct GrowthCase {
  const char* name;
  std::vector<std::size_t> lengths;  // the column's, one after another
  double (*value)(std::mt19937_64& random);
};

void PrintTo(const GrowthCase& c, std::ostream* out) { *out << c.name; }

class ExtentGrowth : public testing::TestWithParam<GrowthCase> {};

TEST_P(ExtentGrowth, GivesTheSummaryOfTheWholeColumn) {
  const GrowthCase& c = GetParam();
  std::mt19937_64 random(7);
  std::vector<double> ys(c.lengths.back());
  for (double& y : ys) y = c.value(random);
  ExtentSummary grown(std::span<const double>(ys).first(c.lengths.front()));
  for (const std::size_t length : c.lengths) {
    const std::span<const double> column = std::span<const double>(ys).first(length);
    grown.extend(column);
    const ExtentSummary built(column);
    ASSERT_EQ(grown.size(), length);
    EXPECT_EQ(grown.hasNan(), built.hasNan()) << length;
    std::vector<std::pair<std::size_t, std::size_t>> ranges = {{0, length}};
    for (int k = 0; k < 100; ++k) {
      const std::size_t from = random() % (length + 1);
      ranges.emplace_back(from, from + random() % (length - from + 1));
      // Whole blocks: only the nodes of the levels decide.
      const std::size_t block = from / ExtentSummary::kBlock * ExtentSummary::kBlock;
      ranges.emplace_back(block, std::min(length, block + random() % 64 * ExtentSummary::kBlock));
      ranges.emplace_back(block, length);  // the newest values with the oldest
    }
    for (const auto& [from, to] : ranges) {
      const ExtentSummary::Extent got = grown.extent(column, from, to), want = built.extent(column, from, to);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got.low), std::bit_cast<std::uint64_t>(want.low))
          << "low of [" << from << ", " << to << ") at length " << length;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got.high), std::bit_cast<std::uint64_t>(want.high))
          << "high of [" << from << ", " << to << ") at length " << length;
    }
  }
  EXPECT_LE(grown.bytes(), ys.size() + 1024) << "a byte a value, room to grow included";
}

// Random lengths: appends of 1 … 3000 values from a random start.
std::vector<std::size_t> randomGrowth(unsigned seed, std::size_t start, std::size_t end) {
  std::mt19937_64 random(seed);
  std::vector<std::size_t> lengths = {start};
  while (lengths.back() < end) lengths.push_back(std::min(end, lengths.back() + 1 + random() % 3000));
  return lengths;
}

INSTANTIATE_TEST_SUITE_P(
    Columns, ExtentGrowth,
    testing::Values(GrowthCase{"ByOnes", {1000, 1001, 1002, 1023, 1024, 1025, 1087, 1088, 1089}, anyNormal},
                    GrowthCase{"FromEmpty", {0, 0, 5, 64, 65, 1024, 16384, 16385, 70'000}, anyNormal},
                    GrowthCase{"IntoNewLevels", {63, 1023, 1024, 16383, 16384, 262'143, 262'144, 262'145}, anyNormal},
                    GrowthCase{"RandomAppends", randomGrowth(1, 20'000, 100'000), anyNormal},
                    GrowthCase{"RandomAppendsWithNanAndInfinities", randomGrowth(2, 777, 80'000),
                               withNanAndInfinities},
                    GrowthCase{"RandomAppendsMostlyNan", randomGrowth(3, 100, 50'000), mostlyNan},
                    GrowthCase{"SignedZeros", randomGrowth(4, 5000, 50'000), fewWithZeros}),
    [](const testing::TestParamInfo<GrowthCase>& info) { return std::string(info.param.name); });

// NaN among the values appended, not in the summary's first ones.
TEST(ExtentSummary, NanAppendedIsNoticed) {
  std::vector<double> ys(1000, 1.0);
  ExtentSummary summary(std::span<const double>(ys).first(999));
  EXPECT_FALSE(summary.hasNan());
  ys.back() = kNan;
  summary.extend(ys);
  EXPECT_TRUE(summary.hasNan());
}

TEST(ExtentSummary, ManyColumnsAtOnceAndNone) {
  std::vector<std::vector<double>> columns = {{}, {3, -1, 2}, std::vector<double>(300'000, 7.0), {kNan}};
  columns[2][123'456] = -8;
  columns[2][299'999] = kNan;  // in another thread's part than the first
  std::vector<std::span<const double>> spans(columns.begin(), columns.end());
  const std::vector<ExtentSummary> summaries = ExtentSummary::build(spans, 8);
  ASSERT_EQ(summaries.size(), columns.size());
  const struct {
    double low, high;
    bool nan;
  } whole[] = {{kInf, -kInf, false}, {-1, 3, false}, {-8, 7, true}, {kInf, -kInf, true}};
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const ExtentSummary::Extent extent = summaries[c].extent(columns[c], 0, columns[c].size());
    EXPECT_EQ(extent.low, whole[c].low) << c;
    EXPECT_EQ(extent.high, whole[c].high) << c;
    EXPECT_EQ(summaries[c].hasNan(), whole[c].nan) << c;
  }
  EXPECT_TRUE(ExtentSummary::build({}, 4).empty());
}

}  // namespace
}  // namespace chartfile

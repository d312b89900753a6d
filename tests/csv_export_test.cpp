// The CSV export, read back.
#include "chart_data/csv_export.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chart_data/curve_generation.h"
#include "temp_dir.h"

namespace chartfile {
namespace {

// One row read back: X, then each cell, none where it was empty.
struct Row {
  // readBack needs a number here in each body row, so an empty X is a test failure and not a
  // missing value.
  double x;
  // In the order of the columns after X in the header.
  std::vector<std::optional<double>> cells;
};

double readDouble(const std::string& text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_TRUE(ec == std::errc() && end == text.data() + text.size()) << "'" << text << "'";
  return value;
}

// Starts with one empty part, so n separators give n + 1 parts: "1,,2" gives "1", "" and "2", and
// a separator at the end gives an empty last part.
std::vector<std::string> splitAt(const std::string& text, char at) {
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == at)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// The body's rows, after checking that the text ends in a line end and the
// header is `header`.
std::vector<Row> readBack(const std::string& text, const std::string& header) {
  EXPECT_EQ(text.substr(0, text.find('\n')), header);
  EXPECT_EQ(text.back(), '\n');
  std::vector<std::string> lines = splitAt(text, '\n');
  lines.pop_back();  // after the last line end
  std::vector<Row> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Splits at each comma without regard to quotes, which will do for body rows because they hold
    // only numbers. The header, whose names may hold commas, is compared whole instead.
    const std::vector<std::string> cells = splitAt(lines[i], ',');
    Row row{readDouble(cells[0]), {}};
    for (std::size_t c = 1; c < cells.size(); ++c)
      row.cells.push_back(cells[c].empty() ? std::nullopt : std::optional(readDouble(cells[c])));
    rows.push_back(row);
  }
  return rows;
}

// The same double, bit for bit (NaN equal to NaN).
bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(CsvExport, OfSeriesThatShareTheirXIsOneXAndAColumnEachThatReadBackExactly) {
  TChart chart;
  createCurves(chart);  // X -10…10 twice; the sine over 0…300
  const std::vector<CsvColumn> columns = {{0, "Series 1"}, {1, "Series 2"}};
  const std::vector<Row> rows = readBack(csvText(chart, columns, -10, 10), "X,Series 1,Series 2");
  // X from -10 to 10 in steps of 1, both ends included. Two series with the same X share a row, so
  // there are 21 rows and not 42.
  ASSERT_EQ(rows.size(), 21u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_TRUE(same(rows[i].x, chart.series(0).xValue(static_cast<int>(i))));
    for (int k = 0; k < 2; ++k) {
      ASSERT_TRUE(rows[i].cells[k].has_value());
      EXPECT_TRUE(same(*rows[i].cells[k], chart.series(k).yValue(static_cast<int>(i)))) << i << " " << k;
    }
  }
}

TEST(CsvExport, OfSeriesWhoseXDifferIsTheUnionOfTheirXWithEmptyCells) {
  TChart chart;
  TLineSeries& a = chart.attach(std::make_unique<TLineSeries>());
  TLineSeries& b = chart.attach(std::make_unique<TLineSeries>());
  // The smallest positive double, which comes back only if the text is exact down to the last bit.
  const double tiny = std::numeric_limits<double>::denorm_min();
  // X 1 comes twice, and its first Y is -0.0, which == could not tell from 0 but the bitwise
  // comparison can.
  for (const auto& [x, y] : {std::pair{0.0, 0.1 + 0.2}, {1.0, -0.0}, {1.0, 7.0}, {3.0, tiny}, {9.0, 1.0}})
    a.addXY(x, y);
  for (const auto& [x, y] : {std::pair{1.0, 1e300}, {2.0, std::nan("")}, {3.0, -2.5e-300}}) b.addXY(x, y);
  const std::vector<CsvColumn> columns = {{0, "a, \"the first\""}, {1, "b"}};
  const std::string text = csvText(chart, columns, 0.5, 3);
  // A name with a comma or quotes is put in quotes and its own quotes are doubled, so that a
  // reader sees one field.
  const std::vector<Row> rows = readBack(text, "X,\"a, \"\"the first\"\"\",b");
  const double nan = std::nan("");
  const struct {
    double x;
    std::optional<double> a, b;
  } expected[] = {
      {1, -0.0, 1e300},  // X 1 twice in a: two rows, b's one point in the first
      {1, 7, std::nullopt},
      {2, std::nullopt, nan},
      {3, tiny, -2.5e-300},
  };  // 0 and 9 are outside the range
  ASSERT_EQ(rows.size(), std::size(expected)) << text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(same(rows[i].x, expected[i].x));
    ASSERT_EQ(rows[i].cells.size(), 2u);
    for (const auto& [cell, want] : {std::pair{rows[i].cells[0], expected[i].a}, {rows[i].cells[1], expected[i].b}}) {
      ASSERT_EQ(cell.has_value(), want.has_value());
      if (want) {
        // A NaN read back from text may differ in its bits from the one written, so for NaN it is
        // enough that both are NaN.
        EXPECT_TRUE(same(*cell, *want) || (std::isnan(*cell) && std::isnan(*want))) << *cell;
      }
    }
  }
  EXPECT_NE(text.find("\n3,5e-324,-2.5e-300\n"), std::string::npos) << "shortest texts: " << text;
}

// A curve kept in file order (a sweep from a user's file) is searched point by
// point: its X do not ascend.
TEST(CsvExport, OfACurveInFileOrderIsItsPointsInTheRangeInAscendingX) {
  TChart chart;
  TLineSeries& sweep = chart.attach(std::make_unique<TLineSeries>(XOrder::none));
  for (const auto& [x, y] : {std::pair{0.0, 10.0}, {5.0, 11.0}, {1.0, 12.0}, {4.0, 13.0}, {2.0, 14.0}}) sweep.addXY(x, y);
  // The points at X 0 and 5 fall outside 0.5 to 4.5. The others were added in the order 1, 4, 2
  // and come out as 1, 2, 4.
  EXPECT_EQ(csvText(chart, std::vector<CsvColumn>{{0, "s"}}, 0.5, 4.5), "X,s\n1,12\n2,14\n4,13\n");
}

TEST(CsvExport, OfNoPointsInTheRangeIsTheHeaderAloneAndIsWrittenAsTheDataFileIs) {
  TChart chart;
  createCurves(chart);
  const std::vector<CsvColumn> columns = {{2, "sine"}};
  // The sine ends at X 300, so none of its points lies in 400 to 500.
  EXPECT_EQ(csvText(chart, columns, 400, 500), "X,sine\n");
  // Without columns no series gives rows, though the chart has points between -10 and 10.
  EXPECT_EQ(csvText(chart, {}, -10, 10), "X\n");
  test::TempDir dir;
  test::writeBytes(dir / "out.csv", "old");
  exportCsv(chart, columns, 299, 300, dir / "out.csv");
  const std::string written = test::readBytes(dir / "out.csv");
  EXPECT_EQ(written, csvText(chart, columns, 299, 300));
  const std::vector<Row> rows = readBack(written, "X,sine");
  // Both ends of the range count: X 299 and X 300. The sine has its point p at X = p, so the
  // second row is point 300.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(same(*rows[1].cells[0], chart.series(2).yValue(300)));
  // The directory "no" is not there, so the file cannot be created and the error must name the
  // path and the system's reason.
  const auto missing = dir / "no" / "out.csv";
  try {
    exportCsv(chart, columns, 0, 1, missing);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot create file \"" + missing.string() + "\". No such file or directory");
  }
}

}  // namespace
}  // namespace chartfile

// The grammar of users' own data files: the layout found from the first
// lines, the chunks of lines read into columns, date-times and the notice.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "chart_data/import_chunk.h"
#include "chart_data/import_layout.h"
#include "chart_data/import_notice.h"
#include "chart_data/import_series.h"
#include "chart/palette.h"
#include "chart_data/import_time.h"

namespace chartfile {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

// A whole text read as the load will read a file: the layout, then its lines
// from the first data line in one chunk.
struct Imported {
  ImportLayout layout;
  ImportChunk chunk;
};

Imported importText(std::string_view text) {
  Imported imported{sniffLayout(text), {}};
  parseImportChunk(imported.layout, text.substr(imported.layout.dataOffset), imported.layout.dataFirstLine,
                   imported.chunk);
  return imported;
}

// Equal, NaN to NaN included.
bool sameValues(const std::vector<double>& a, const Column& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  return true;
}

std::string shown(const Column& column) {
  std::string text;
  for (const double v : column) text += std::to_string(v) + " ";
  return text;
}

struct LayoutCase {
  const char* name;
  std::string text;
  ImportSeparator separator;
  bool decimalComma;
  ImportXKind x;
  std::vector<std::string> names;
  std::vector<std::vector<double>> columns;
  std::size_t notNumbers = 0;
  NotANumber first = {};
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class ImportLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(ImportLayouts, GiveNamesPointsAndGaps) {
  const LayoutCase& c = GetParam();
  const Imported imported = importText(c.text);
  EXPECT_EQ(imported.layout.separator, c.separator);
  EXPECT_EQ(imported.layout.decimalComma, c.decimalComma);
  EXPECT_EQ(imported.layout.x, c.x);
  EXPECT_EQ(imported.layout.names, c.names);
  EXPECT_EQ(imported.layout.columnCount, c.names.size());
  ASSERT_EQ(imported.chunk.columns.size(), c.columns.size());
  for (std::size_t k = 0; k < c.columns.size(); ++k)
    EXPECT_TRUE(sameValues(c.columns[k], imported.chunk.columns[k])) << "column " << k << ": " << shown(imported.chunk.columns[k]);
  EXPECT_EQ(imported.chunk.rows, c.columns.front().size());
  EXPECT_EQ(imported.chunk.notNumbers, c.notNumbers);
  if (c.notNumbers > 0) {
    ASSERT_TRUE(imported.chunk.firstNotANumber);
    EXPECT_EQ(*imported.chunk.firstNotANumber, c.first);
  } else {
    EXPECT_FALSE(imported.chunk.firstNotANumber);
  }
}

using S = ImportSeparator;
using X = ImportXKind;
const std::vector<std::string> kTwo = {"Column 1", "Column 2"};
const std::vector<std::string> kThree = {"Column 1", "Column 2", "Column 3"};

INSTANTIATE_TEST_SUITE_P(
    Import, ImportLayouts,
    testing::Values(
        // numpy.savetxt: exponents, spaces; a header as numpy writes it is a comment.
        LayoutCase{"numpy_savetxt", "# x y\n1.000000000000000000e+00 2.500000000000000000e-01\n2.0e+00 -3.0e+00\n",
                   S::whitespace, false, X::number, kTwo, {{1, 2}, {0.25, -3}}},
        // gnuplot: aligned columns, leading blanks, tabs, blank lines, comments anywhere.
        LayoutCase{"gnuplot_columns", "# t  a  b\n   0   1.5\t 2\n\n   1  -1   +3  \n% note\n   2   inf  nan\n",
                   S::whitespace, false, X::number, kThree, {{0, 1, 2}, {1.5, -1, kInf}, {2, 3, kGap}}},
        // pandas to_csv: a header, an index column, empty fields for NaN.
        LayoutCase{"pandas_csv", ",temp,pressure\n0,20.5,1013\n1,,1012\n2,21.0,\n", S::comma, false, X::number,
                   {"Column 1", "temp", "pressure"}, {{0, 1, 2}, {20.5, kGap, 21}, {1013, 1012, kGap}}},
        // A spreadsheet in a regional setting: ';' and the decimal comma, CR LF, a BOM.
        LayoutCase{"spreadsheet_semicolon", "\xEF\xBB\xBFx;y\r\n1,5;2,75\r\n2;-0,5\r\n", S::semicolon, true,
                   X::number, {"x", "y"}, {{1.5, 2}, {2.75, -0.5}}},
        LayoutCase{"spreadsheet_tabs", "\"time\"\t\"level\"\n0\t1,25\n1\t\n2\t3\n", S::tab, true, X::number,
                   {"time", "level"}, {{0, 1, 2}, {1.25, kGap, 3}}},
        // A logger: ISO date-times, with and without zones, NA for missing.
        LayoutCase{"logger_iso", "time,value\n2026-12-24T09:30:00Z,1\n2026-12-24T10:30:00.250+01:00,NA\n",
                   S::comma, false, X::dateTime, {"time", "value"},
                   {{1798104600, 1798104600.25}, {1, kGap}}},
        LayoutCase{"logger_spaces", "2026-12-24 09:30:00 1.5 2\n2026-12-24 09:30:01 1.25 3\n", S::whitespace, false,
                   X::dateTime, kThree, {{1798104600, 1798104601}, {1.5, 1.25}, {2, 3}}},
        // One column: X is the line's place.
        LayoutCase{"one_column", "3\n1\n4\n", S::whitespace, false, X::lineNumber, {"Column 1"}, {{3, 1, 4}}},
        LayoutCase{"one_column_named", "level\n3\n1\n", S::whitespace, false, X::lineNumber, {"level"}, {{3, 1}}},
        // Short lines have gaps for the rest; extra fields are ignored; words are gaps counted.
        LayoutCase{"ragged_and_words", "a b c\n1 2 3\n4 5\n6 n/a 8 9\n7 x y\n", S::whitespace, false, X::number,
                   {"a", "b", "c"}, {{1, 4, 6, 7}, {2, 5, kGap, kGap}, {3, kGap, 8, kGap}}, 3, {4, 2, "n/a"}},
        LayoutCase{"short_header", "x y\n1 2 3\n4 5 6 7\n", S::whitespace, false, X::number, {"x", "y", "Column 3"},
                   {{1, 4}, {2, 5}, {3, 6}}},
        LayoutCase{"csv_word_in_x", "1,2\nabc,3\n", S::comma, false, X::number, kTwo, {{1, kGap}, {2, 3}}, 1,
                   {2, 1, "abc"}},
        // Whitespace with a decimal comma, and a file no rule decides.
        LayoutCase{"whitespace_decimal_comma", "1,5 2,5\n3,0 4\n", S::whitespace, true, X::number, kTwo,
                   {{1.5, 3}, {2.5, 4}}},
        LayoutCase{"undecided", "a\nb\n", S::whitespace, false, X::lineNumber, {"a"}, {{kGap}}, 1, {2, 1, "b"}},
        // Line ends of old Macs, alone or mixed with LF and CR LF, as pandas reads them.
        LayoutCase{"lone_cr", "x y\r1 2\r3 4\r", S::whitespace, false, X::number, {"x", "y"}, {{1, 3}, {2, 4}}},
        LayoutCase{"mixed_line_ends", "1,2\r\n3,4\n5,6\r7,x\n", S::comma, false, X::number, kTwo,
                   {{1, 3, 5, 7}, {2, 4, 6, kGap}}, 1, {4, 2, "x"}},
        // Quoted fields may hold the separator; what follows keeps its column.
        LayoutCase{"quoted_separator", "\"name, unit\",b,c\n\"1,5\",2,3\n4,\"5\",6\n", S::comma, false, X::number,
                   {"name, unit", "b", "c"}, {{kGap, 4}, {2, 5}, {3, 6}}, 1, {2, 1, "1,5"}},
        // Lines that a separator splits alike are its columns, even when most fields are no numbers.
        LayoutCase{"semicolon_mostly_words", "a;b\n1;  +.5\n-0;.\n1_000;-\n1.5.5;infinity\nNaN(123);0x10\n",
                   S::semicolon, false, X::number, {"a", "b"},
                   {{1, -0.0, kGap, kGap, kGap}, {0.5, kGap, kGap, kInf, kGap}}, 6, {3, 2, "."}},
        LayoutCase{"only_separators", ",,,\n,,,\n", S::comma, false, X::number,
                   {"Column 1", "Column 2", "Column 3", "Column 4"}, {{kGap, kGap}, {kGap, kGap}, {kGap, kGap},
                   {kGap, kGap}}},
        LayoutCase{"words_split_alike", "x;y\nfoo;bar\nbaz;qux\n", S::semicolon, false, X::number, {"x", "y"},
                   {{kGap, kGap}, {kGap, kGap}}, 4, {2, 1, "foo"}},
        LayoutCase{"a_header_alone", "a,b,c\n", S::comma, false, X::number, {"a", "b", "c"}, {{}, {}, {}}},
        LayoutCase{"only_comments", "# a\n% b\n\n  \t\n", S::whitespace, false, X::number, {}, {{}}},
        // Names are text: a byte that is no UTF-8 is U+FFFD, "" in quotes is a quote.
        LayoutCase{"names_as_text", "a\xff,\"say \"\"hi\"\"\",\xc3\xa9t\xc3,\xed\xa0\x80\n1,2,3,4\n", S::comma, false,
                   X::number, {"a\xEF\xBF\xBD", "say \"hi\"", "\xc3\xa9t\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                   {{1}, {2}, {3}, {4}}},
        // A NUL in a field makes it no number, and nothing else.
        LayoutCase{"nul_byte", std::string("1 2\n3 \0 4\n", 10), S::whitespace, false, X::number, kTwo,
                   {{1, 3}, {2, kGap}}, 1, {2, 2, std::string("\0", 1)}},
        // Dates at the edges: a leap second, Feb 29 of a common year and "+01:" are no date-times.
        LayoutCase{"dates_at_edges",
                   "t,v\n0001-01-01,1\n9999-12-31T23:59:59,2\n2016-12-31T23:59:60Z,3\n2025-02-29,4\n"
                   "2026-01-01T00:00+14:00,5\n2026-01-01T00:00-12:00,6\n2026-01-01T00:00+01:,7\n",
                   S::comma, false, X::dateTime, {"t", "v"},
                   {{-62135596800, 253402300799, kGap, kGap, 1767175200, 1767268800, kGap}, {1, 2, 3, 4, 5, 6, 7}},
                   3, {4, 1, "2016-12-31T23:59:60Z"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A loader cuts after any LF and starts the next chunk importLineEnds lines on.
TEST(Import, ChunksCutAfterAnyLineReadAsOne) {
  for (const std::string text : {"x,y\r1,2\r\n3,a\n\n5,6\rb,8\n9,10", "a b\n# c\r1 2\r3 x\r\n4 5\n"}) {
    const Imported whole = importText(text);
    const std::string_view lines = std::string_view(text).substr(whole.layout.dataOffset);
    for (std::size_t cut = 0; cut <= lines.size(); ++cut) {
      if (cut > 0 && lines[cut - 1] != '\n') continue;
      SCOPED_TRACE(text + " cut at " + std::to_string(cut));
      ImportChunk first, second;
      parseImportChunk(whole.layout, lines.substr(0, cut), whole.layout.dataFirstLine, first);
      parseImportChunk(whole.layout, lines.substr(cut),
                       whole.layout.dataFirstLine + importLineEnds(lines.substr(0, cut)), second);
      appendImportChunk(first, std::move(second));
      EXPECT_EQ(first.rows, whole.chunk.rows);
      EXPECT_EQ(first.firstNotANumber, whole.chunk.firstNotANumber);
      for (std::size_t c = 0; c < whole.chunk.columns.size(); ++c)
        EXPECT_TRUE(sameValues({whole.chunk.columns[c].begin(), whole.chunk.columns[c].end()}, first.columns[c]));
    }
  }
  EXPECT_EQ(importLineEnds("1\r2\r\n3\n4"), 3u);
  EXPECT_EQ(importLineEnds("1\r"), 1u);
  EXPECT_EQ(importLineEnds(""), 0u);
}

// Many names over blank lines: room for the rows there are, not columns x lines.
TEST(Import, AWideHeaderOverBlankLinesReservesLittle) {
  std::string text;
  for (int i = 0; i < 20'000; ++i) text.append("n").append(std::to_string(i)).append(",");
  text.append("z\n1,2\n").append(20'000, '\n');
  const Imported imported = importText(text);
  ASSERT_EQ(imported.chunk.columns.size(), 20'001u);
  EXPECT_EQ(imported.chunk.rows, 1u);
  std::size_t reserved = 0;
  for (const Column& column : imported.chunk.columns) reserved += column.capacity();
  EXPECT_LE(reserved * sizeof(double), 8 * text.size()) << reserved;
}

TEST(Import, UTF16TextGetsAMessage) {
  for (const std::string& text : {std::string("\xFF\xFE" "1\0 \0" "2\0", 8), std::string("\xFE\xFF\0" "1", 4),
                                 std::string("1\0 \0" "2\0\n\0", 8)}) {
    try {
      sniffLayout(text);
      ADD_FAILURE() << "no message";
    } catch (const ImportError& error) {
      EXPECT_STREQ(error.what(), "The file is UTF-16 text; save it as UTF-8 to open it.");
    }
  }
}

// The numbers against Python's float() of the same texts (correctly rounded),
// made once into this table.
struct NumberRow {
  const char* text;
  double value;
};

TEST(Import, NumbersAreReadCorrectlyRounded) {
  const NumberRow rows[] = {
    {"0", 0x0.0p+0},
    {"1", 0x1.0000000000000p+0},
    {"-1", -0x1.0000000000000p+0},
    {"+1", 0x1.0000000000000p+0},
    {"+0", 0x0.0p+0},
    {"-0", -0x0.0p+0},
    {"007", 0x1.c000000000000p+2},
    {"1.5", 0x1.8000000000000p+0},
    {"-2.25", -0x1.2000000000000p+1},
    {"+3.125", 0x1.9000000000000p+1},
    {".5", 0x1.0000000000000p-1},
    {"5.", 0x1.4000000000000p+2},
    {"-.5", -0x1.0000000000000p-1},
    {"1e10", 0x1.2a05f20000000p+33},
    {"1E10", 0x1.2a05f20000000p+33},
    {"1e+10", 0x1.2a05f20000000p+33},
    {"1e-10", 0x1.b7cdfd9d7bdbbp-34},
    {"+1.5e-3", 0x1.89374bc6a7efap-10},
    {"2.5E+308", kInf},
    {"1.7976931348623157e308", 0x1.fffffffffffffp+1023},
    {"1.7976931348623159e308", kInf},
    {"1e309", kInf},
    {"-1e400", -kInf},
    {"4.9e-324", 0x0.0000000000001p-1022},
    {"2.4703282292062328e-324", 0x0.0000000000001p-1022},
    {"2.4703282292062327e-324", 0x0.0p+0},
    {"1e-400", 0x0.0p+0},
    {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
    {"2.2250738585072014e-308", 0x1.0000000000000p-1022},
    {"0.1", 0x1.999999999999ap-4},
    {"0.2", 0x1.999999999999ap-3},
    {"0.3", 0x1.3333333333333p-2},
    {"123456789012345678901234567890", 0x1.8ee90ff6c373ep+96},
    {"3.141592653589793238462643383279", 0x1.921fb54442d18p+1},
    {"9007199254740993", 0x1.0000000000000p+53},
    {"9007199254740992.5", 0x1.0000000000000p+53},
    {"0.000000000000000000000000000001234", 0x1.9074b58c7cacap-100},
    {"1.00000000000000011102230246251565404236316680908203125", 0x1.0000000000000p+0},
    {"1.00000000000000011102230246251565404236316680908203124", 0x1.0000000000000p+0},
    {"1.00000000000000011102230246251565404236316680908203126", 0x1.0000000000001p+0},
    {"7.2057594037927933e16", 0x1.0000000000000p+56},
    {"inf", kInf},
    {"-inf", -kInf},
    {"+inf", kInf},
    {"Infinity", kInf},
    {"-INF", -kInf},
    {"1e0", 0x1.0000000000000p+0},
    {"0e99999", 0x0.0p+0},
    {"00000.00000e-5", 0x0.0p+0},
  };
  for (const NumberRow& row : rows) {
    const std::optional<double> read = readImportNumber(row.text, false);
    ASSERT_TRUE(read) << row.text;
    EXPECT_EQ(*read, row.value) << row.text;
    EXPECT_EQ(std::signbit(*read), std::signbit(row.value)) << row.text;
    // The same with a decimal comma.
    std::string comma = row.text;
    if (const auto point = comma.find('.'); point != std::string::npos) comma[point] = ',';
    const std::optional<double> regional = readImportNumber(comma, true);
    ASSERT_TRUE(regional) << comma;
    EXPECT_EQ(*regional, row.value) << comma;
  }
}

TEST(Import, MissingValuesAndTextThatIsNoNumber) {
  for (const char* missing : {"", "NA", "nan", "NaN", "-nan"}) {
    const std::optional<double> read = readImportNumber(missing, false);
    ASSERT_TRUE(read) << missing;
    EXPECT_TRUE(std::isnan(*read)) << missing;
  }
  for (const char* word : {"n/a", "1,5", "1.2.3", "1e", "e5", "++1", "+-1", "-", "+", ".", "0x10", "1 2", "1e5x",
                           "infinit", "NA1", "1_000", "na", "NaN(123)", "1.5.5", "0x1p3", "inf inity", "--1"})
    EXPECT_FALSE(readImportNumber(word, false)) << word;
  for (const char* word : {"1,2,3", "1,2.3", ","}) EXPECT_FALSE(readImportNumber(word, true)) << word;
}

// Date-times against Python's datetime.fromisoformat(...).timestamp(), a
// date-time without a zone taken as UTC.
TEST(Import, IsoDateTimesAreSecondsSinceTheEpoch) {
  const NumberRow rows[] = {
    {"1970-01-01", 0x0.0p+0},
    {"1970-01-01T00:00:00Z", 0x0.0p+0},
    {"2026-12-24 09:30:00", 0x1.acb3986000000p+30},
    {"2026-12-24T09:30:00.250Z", 0x1.acb3986100000p+30},
    {"2026-12-24T10:30:00+01:00", 0x1.acb3986000000p+30},
    {"2026-12-24T04:00:00-05:30", 0x1.acb3986000000p+30},
    {"2026-12-24 09:30", 0x1.acb3986000000p+30},
    {"2000-02-29T23:59:59.999999", 0x1.c5e2ebffffff8p+29},
    {"1969-12-31T23:59:59", -0x1.0000000000000p+0},
    {"1900-03-01T12:00:00", -0x1.06b81a8000000p+31},
    {"2026-12-24T09:30:00.123456+0100", 0x1.acb360207e6b4p+30},
    {"2024-02-29", 0x1.977f240000000p+30},
    {"1969-12-31T23:59:59.5Z", -0x1.0000000000000p-1},
  };
  for (const NumberRow& row : rows) {
    const std::optional<double> read = readIsoDateTime(row.text);
    ASSERT_TRUE(read) << row.text;
    EXPECT_EQ(*read, row.value) << row.text;
  }
  for (const char* not_one : {"2026-13-01", "2026-02-29", "2026-12-24T24:00:00", "2026-12-24T09:60", "2026-12-24T09",
                              "2026-12-24 09:30:00 ", "2026-12-24T09:30:00+1", "26-12-24", "2026/12/24", "1.5",
                              "2026-12-24T09:30:00.Z", "2026-12-24T09:30:00+01:00x", "2026-12-24T09:30+01:",
                              "2016-12-31T23:59:60Z"})
    EXPECT_FALSE(readIsoDateTime(not_one)) << not_one;
}

TEST(Import, TheNoticeCountsAndNamesTheFirst) {
  EXPECT_EQ(notNumbersNotice(2, {12, 3, "n/a"}), "2 fields are not numbers; the first: line 12, field 3, 'n/a'");
  EXPECT_EQ(notNumbersNotice(1, {1, 1, "x"}), "1 field is not a number: line 1, field 1, 'x'");
  EXPECT_EQ(notNumbersNotice(0, {}), "");
  EXPECT_EQ(notNumbersNotice(5, {7, 2, std::string(39, 'a') + "\xC3\xA9" + "tail"}),
            "5 fields are not numbers; the first: line 7, field 2, '" + std::string(39, 'a') + "…'");
}

TEST(Import, EachYColumnBecomesASeriesInFileOrder) {
  Imported read = importText("t,a,b\n2,1,2\n0,,3\n1,x,4\n");
  TChart chart;
  chart.attach(std::make_unique<TLineSeries>());  // already there: the new ones come after it
  const ImportedSeries added = addImportedSeries(chart, read.layout, std::move(read.chunk));
  EXPECT_EQ(added.added, 2);
  EXPECT_FALSE(added.xIsTime);
  EXPECT_EQ(added.notice, "1 field is not a number: line 4, field 2, 'x'");
  ASSERT_EQ(chart.seriesCount(), 3);
  const TLineSeries& a = chart.series(1);
  const TLineSeries& b = chart.series(2);
  EXPECT_EQ(a.title(), "a");
  EXPECT_EQ(b.title(), "b");
  EXPECT_EQ(a.xOrder(), XOrder::none);
  EXPECT_FALSE(a.xAscends());
  EXPECT_EQ(a.xValues().data(), b.xValues().data());  // one X column
  EXPECT_TRUE(sameValues({2, 0, 1}, Column(a.xValues().begin(), a.xValues().end())));
  EXPECT_TRUE(sameValues({1, kGap, kGap}, Column(a.yValues().begin(), a.yValues().end())));
  EXPECT_TRUE(sameValues({2, 3, 4}, Column(b.yValues().begin(), b.yValues().end())));
  EXPECT_EQ(a.seriesColor(), paletteColor(1));
  EXPECT_EQ(b.seriesColor(), paletteColor(2));
  EXPECT_EQ(a.valueColor(0), clAutomatic);  // drawn in the series colour

  Imported one = importText("level\n3\n1\n4\n");
  TChart byLine;
  EXPECT_EQ(addImportedSeries(byLine, one.layout, std::move(one.chunk)).added, 1);
  EXPECT_EQ(byLine.series(0).title(), "level");
  EXPECT_TRUE(sameValues({0, 1, 2}, Column(byLine.series(0).xValues().begin(), byLine.series(0).xValues().end())));
  EXPECT_TRUE(byLine.series(0).xAscends());

  Imported times = importText("2026-12-24T09:30:00Z;1\n2026-12-24T09:30:01Z;2\n");
  TChart timed;
  EXPECT_TRUE(addImportedSeries(timed, times.layout, std::move(times.chunk)).xIsTime);
  EXPECT_EQ(timed.series(0).title(), "Column 2");
}

// Random tables written as users' files are: random separators, a header or
// none, comments, missing values and words; read whole or cut into chunks at
// any lines, they give back their values.
TEST(Import, RandomTablesReadBackToTheirValues) {
  std::mt19937_64 random(7);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 300; ++round) {
    const ImportSeparator separator = std::array{S::whitespace, S::comma, S::semicolon, S::tab}[pick(4)];
    const bool decimalComma = separator != S::comma && pick(3) == 0;
    const std::size_t columns = 2 + pick(5), rows = 2 + pick(30);
    const bool header = pick(2) == 0, gaps = separator != S::whitespace;
    // Two tabs would be a tab file's empty field: whitespace has one at most.
    const std::string sep = separator == S::whitespace ? (pick(2) ? std::string(1 + pick(3), ' ') : " \t")
                            : separator == S::comma    ? ","
                            : separator == S::semicolon ? ";"
                                                        : "\t";
    std::string text = pick(2) ? "# made by a test\n" : "";
    std::vector<std::string> names;
    if (header) {
      for (std::size_t c = 0; c < columns; ++c) {
        names.push_back("name" + std::to_string(c));
        text += (c ? sep : "") + names.back();
      }
      text += pick(2) ? "\r\n" : "\n";
    } else {
      for (std::size_t c = 0; c < columns; ++c) names.push_back("Column " + std::to_string(c + 1));
    }
    std::vector<std::vector<double>> expected(columns);
    std::size_t words = 0;
    std::vector<std::size_t> lineStarts;
    for (std::size_t r = 0; r < rows; ++r) {
      if (pick(10) == 0) text += "% a comment\n";
      lineStarts.push_back(text.size());
      for (std::size_t c = 0; c < columns; ++c) {
        // The first line holds numbers only, so that the layout is found.
        const std::size_t kind = r == 0 || c == 0 ? 0 : pick(12);
        std::string field;
        double value;
        if (kind == 1 && gaps) {
          value = kGap;  // empty
        } else if (kind == 2) {
          field = "NA";
          value = kGap;
        } else if (kind == 3 && r > 1) {
          field = "n/a";
          value = kGap;
          ++words;
        } else {
          value = std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(pick(60))) * (pick(2) ? 1 : -1);
          char digits[40];
          const int n = std::snprintf(digits, sizeof digits, pick(2) ? "%.17g" : "%.17e", value);
          field.assign(digits, static_cast<std::size_t>(n));
          value = std::strtod(digits, nullptr);
          if (decimalComma)
            if (const auto point = field.find('.'); point != std::string::npos) field[point] = ',';
        }
        if (kind == 1 && !gaps) {  // whitespace has no empty field: a number instead
          field = "0";
          value = 0;
        }
        expected[c].push_back(value);
        text += (c ? sep : "") + field;
      }
      text += r + 1 < rows || pick(2) ? "\n" : "";
    }
    SCOPED_TRACE(text);
    const Imported whole = importText(text);
    // Whitespace with tabs in it may read as tabs, to the same values.
    if (!(separator == S::whitespace && sep.find('\t') != std::string::npos && whole.layout.separator == S::tab)) {
      ASSERT_EQ(whole.layout.separator, separator);
    }
    ASSERT_EQ(whole.layout.names, names);
    ASSERT_EQ(whole.chunk.notNumbers, words);
    for (std::size_t c = 0; c < columns; ++c) ASSERT_TRUE(sameValues(expected[c], whole.chunk.columns[c])) << c;

    // In two chunks, cut at the start of a random data line.
    const std::size_t cut = lineStarts[1 + pick(rows - 1)];
    const std::string_view all(text);
    const std::string_view before = all.substr(whole.layout.dataOffset, cut - whole.layout.dataOffset);
    const auto linesBefore = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    ImportChunk first, second;
    parseImportChunk(whole.layout, before, whole.layout.dataFirstLine, first);
    parseImportChunk(whole.layout, all.substr(cut), whole.layout.dataFirstLine + linesBefore, second);
    appendImportChunk(first, std::move(second));
    ASSERT_EQ(first.notNumbers, words);
    EXPECT_EQ(first.firstNotANumber, whole.chunk.firstNotANumber);
    for (std::size_t c = 0; c < columns; ++c) ASSERT_TRUE(sameValues(expected[c], first.columns[c])) << c;
  }
}

}  // namespace
}  // namespace chartfile

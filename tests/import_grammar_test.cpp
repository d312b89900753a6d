// The grammar of users' own data files: the layout found from the first
// lines, the chunks of lines read into columns, date-times and the notice.
#include <gtest/gtest.h>

#include <charconv>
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
#include "import_cases.h"

namespace chartfile {
namespace {

using test::kGap;
using test::kInf;
using test::LayoutCase;

// A whole text read as the load will read a file: the layout, then its lines
// from the first data line in one chunk.
struct Imported {
  // The layout comes first because the chunk is read by it: the chunk has one column for each of
  // the layout's names.
  ImportLayout layout;
  ImportChunk chunk;
};

// The text is cut at the layout's dataOffset, so the header and what stands before the data never
// reach the chunk reader. The line number of the first data line goes along, because the reader
// sees only the cut text and must still report lines as the whole file counts them.
Imported importText(std::string_view text) {
  Imported imported{sniffLayout(text), {}};
  parseImportChunk(imported.layout, text.substr(imported.layout.dataOffset), imported.layout.dataFirstLine,
                   imported.chunk);
  return imported;
}

// Equal, NaN to NaN included.
bool sameValues(const std::vector<double>& a, const Column& b) {
  // The sizes are compared first because the loop indexes both columns by a's length.
  if (a.size() != b.size()) return false;
  // A missing value is held as NaN, which == finds unequal even to itself, so two gaps match only
  // through isnan. A gap against a number still fails, and 0 equals -0 here.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
  return true;
}

// Serves the failure message only; whether two columns match is decided by sameValues on the
// doubles themselves.
std::string shown(const Column& column) {
  std::string text;
  for (const double v : column) text += std::to_string(v) + " ";
  return text;
}

class ImportLayouts : public testing::TestWithParam<LayoutCase> {};

// Each case of the shared table is checked from its layout to its values. The import loading tests
// run the same table through real files, so a changed case has to hold in both.
TEST_P(ImportLayouts, GiveNamesPointsAndGaps) {
  const LayoutCase& c = GetParam();
  const Imported imported = importText(c.text);
  EXPECT_EQ(imported.layout.separator, c.separator);
  EXPECT_EQ(imported.layout.decimalComma, c.decimalComma);
  EXPECT_EQ(imported.layout.x, c.x);
  EXPECT_EQ(imported.layout.names, c.names);
  EXPECT_EQ(imported.layout.columnCount, c.names.size());
  // An assertion that stops the test, since the loop below indexes the read columns by the
  // expected count.
  ASSERT_EQ(imported.chunk.columns.size(), c.columns.size());
  for (std::size_t k = 0; k < c.columns.size(); ++k)
    EXPECT_TRUE(sameValues(c.columns[k], imported.chunk.columns[k])) << "column " << k << ": " << shown(imported.chunk.columns[k]);
  // Takes the row count from the first expected column, so every case of the table must expect at
  // least one column.
  EXPECT_EQ(imported.chunk.rows, c.columns.front().size());
  EXPECT_EQ(imported.chunk.notNumbers, c.notNumbers);
  // The place of the first word is set only when there is one; a case without words must leave it
  // empty, and its own `first` is then not looked at.
  if (c.notNumbers > 0) {
    ASSERT_TRUE(imported.chunk.firstNotANumber);
    EXPECT_EQ(*imported.chunk.firstNotANumber, c.first);
  } else {
    EXPECT_FALSE(imported.chunk.firstNotANumber);
  }
}

using S = ImportSeparator;

// The test framework takes only letters, digits and underscores in a generated name, and no name
// twice, so the cases of the table have to be named that way.
INSTANTIATE_TEST_SUITE_P(
    Import, ImportLayouts,
    testing::ValuesIn(test::importLayoutCases()),
    [](const auto& info) { return std::string(info.param.name); });

// A loader cuts after any LF and starts the next chunk importLineEnds lines on.
TEST(Import, ChunksCutAfterAnyLineReadAsOne) {
  for (const std::string text : {"x,y\r1,2\r\n3,a\n\n5,6\rb,8\n9,10", "a b\n# c\r1 2\r3 x\r\n4 5\n"}) {
    const Imported whole = importText(text);
    const std::string_view lines = std::string_view(text).substr(whole.layout.dataOffset);
    // The cut at 0 is always tried, which makes the first chunk empty. A cut at the very end is
    // tried only for the second text, which ends in LF, and leaves the second chunk empty.
    for (std::size_t cut = 0; cut <= lines.size(); ++cut) {
      // Cuts fall only behind an LF, so a CRLF is never split and a line ended by a lone CR stays
      // in one chunk with the line after it.
      if (cut > 0 && lines[cut - 1] != '\n') continue;
      SCOPED_TRACE(text + " cut at " + std::to_string(cut));
      ImportChunk first, second;
      parseImportChunk(whole.layout, lines.substr(0, cut), whole.layout.dataFirstLine, first);
      parseImportChunk(whole.layout, lines.substr(cut),
                       whole.layout.dataFirstLine + importLineEnds(lines.substr(0, cut)), second);
      // Order matters: the later chunk is appended to the earlier one, so that rows stay in file
      // order and the first word stays the first. The second chunk is given away and not used
      // again.
      appendImportChunk(first, std::move(second));
      EXPECT_EQ(first.rows, whole.chunk.rows);
      EXPECT_EQ(first.firstNotANumber, whole.chunk.firstNotANumber);
      for (std::size_t c = 0; c < whole.chunk.columns.size(); ++c)
        EXPECT_TRUE(sameValues({whole.chunk.columns[c].begin(), whole.chunk.columns[c].end()}, first.columns[c]));
    }
  }
  // CR, CRLF and LF count one each, and the unfinished last line "4" counts nothing: 3. Counting
  // only LF would give 2 and shift the line numbers of later chunks.
  EXPECT_EQ(importLineEnds("1\r2\r\n3\n4"), 3u);
  EXPECT_EQ(importLineEnds("1\r"), 1u);
  EXPECT_EQ(importLineEnds(""), 0u);
}

// Many names over blank lines: room for the rows there are, not columns x lines.
TEST(Import, AWideHeaderOverBlankLinesReservesLittle) {
  // The names take 128,890 bytes for 20,000 columns, and one more column is named z. The only row
  // gives two fields, and 20,000 empty lines follow.
  std::string text;
  for (int i = 0; i < 20'000; ++i) text.append("n").append(std::to_string(i)).append(",");
  text.append("z\n1,2\n").append(20'000, '\n');
  const Imported imported = importText(text);
  ASSERT_EQ(imported.chunk.columns.size(), 20'001u);
  // Blank lines are no rows, and a row with fewer fields than the header is still one row.
  EXPECT_EQ(imported.chunk.rows, 1u);
  // Capacity is summed instead of size, since what counts here is the memory held and not the
  // values in it.
  std::size_t reserved = 0;
  for (const Column& column : imported.chunk.columns) reserved += column.capacity();
  // The text has 148,896 bytes, so the bound allows as many doubles, about seven a column. Room
  // for every line in every column would be over 400 million doubles.
  EXPECT_LE(reserved * sizeof(double), 8 * text.size()) << reserved;
}

// The first two texts start with a byte order mark, one of each byte order; the last two have none
// and must be known by their NULs. In the last one the pair AC 20 holds no NUL, so not every
// second byte is one. The lengths are passed because a NUL would otherwise end the string, and the
// literals are split so that a digit does not join the escape before it.
TEST(Import, UTF16TextGetsAMessage) {
  for (const std::string& text : {std::string("\xFF\xFE" "1\0 \0" "2\0", 8), std::string("\xFE\xFF\0" "1", 4),
                                 std::string("1\0 \0" "2\0\n\0", 8),
                                 std::string("x\0,\0\xAC\x20\n\0" "1\0,\0" "2\0\n\0", 16)}) {
    try {
      sniffLayout(text);
      // Reached only when nothing was thrown; without it a layout found for such a text would pass
      // unnoticed.
      ADD_FAILURE() << "no message";
    } catch (const ImportError& error) {
      EXPECT_STREQ(error.what(), "The file is UTF-16 text; save it as UTF-8 to open it.");
    }
  }
}

// NUL bytes alone must not bring the UTF-16 message: the first text starts with three of them, the
// second has a single one after a complete line.
TEST(Import, BinaryThatStartsWithANulIsNoUtf16) {
  EXPECT_NO_THROW(sniffLayout(std::string("\0\0\0\x01" "1 2\n3 4\n", 12)));
  EXPECT_NO_THROW(sniffLayout(std::string("1 2\n\0" "3 4\n", 9)));
}

// The numbers against Python's float() of the same texts (correctly rounded),
// made once into this table.
struct NumberRow {
  const char* text;
  // Written as a hexadecimal floating literal, which states the exact bits, so that the expected
  // value does not depend on how a decimal literal is rounded.
  double value;
};

TEST(Import, NumbersAreReadCorrectlyRounded) {
  // The hard rows lie at or next to a halfway point. 9007199254740993 is 2^53 + 1, midway between
  // two doubles, and goes to the even one, 2^53. The three long rows from 1.000 are exactly 1 +
  // 2^-53 and one last digit below and above it: only the one above rounds up. Too large a number
  // reads as infinity and too small a one as zero; neither is refused.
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
    // 0 and -0 are equal to ==, so the sign is compared by itself; the row "-0" would pass without
    // its sign otherwise.
    EXPECT_EQ(std::signbit(*read), std::signbit(row.value)) << row.text;
    // The same with a decimal comma.
    std::string comma = row.text;
    // A row without a point, such as "1e10" or "inf", goes through unchanged: a decimal comma must
    // not alter how these are read.
    if (const auto point = comma.find('.'); point != std::string::npos) comma[point] = ',';
    const std::optional<double> regional = readImportNumber(comma, true);
    ASSERT_TRUE(regional) << comma;
    EXPECT_EQ(*regional, row.value) << comma;
  }
}

// Decimals of up to 20 digits and exponents around the exact powers of ten,
// against from_chars, which rounds correctly: the short ones have a path of their own.
TEST(Import, DecimalsOfAnyLengthReadAsFromCharsReadsThem) {
  // The seed is fixed, so a failing number comes up again in the next run.
  std::mt19937_64 random(11);
  for (int i = 0; i < 200'000; ++i) {
    // From 1 to 20 digits. The longest ones can exceed what 64 bits hold, which is just under
    // 1.85e19, so a digit count that overflows an integer is covered too.
    const int digits = 1 + static_cast<int>(random() % 20);
    std::string text = random() % 4 == 0 ? "-" : random() % 8 == 0 ? "+" : "";
    // The place runs from 0 to digits inclusive. At 0 the text starts with the point, as in ".7";
    // at digits the loop below never reaches it and the text has no point.
    const int point = static_cast<int>(random() % static_cast<std::uint64_t>(digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    // Exponents run from -30 to 30. With up to 20 digits the values stay between about 1e-50 and
    // 1e50 or are zero, so from_chars never reports a range error, which would leave `expected` at
    // 0.
    if (random() % 2) text += "e" + std::to_string(static_cast<int>(random() % 61) - 30);
    const bool decimalComma = random() % 2 == 0;
    std::string field = text;
    if (decimalComma)
      if (const auto at = field.find('.'); at != std::string::npos) field[at] = ',';
    // from_chars takes a leading minus but no plus, so the plus is removed for it alone;
    // readImportNumber gets the field with its sign.
    const std::string plain = text.front() == '+' ? text.substr(1) : text;
    double expected = 0;
    std::from_chars(plain.data(), plain.data() + plain.size(), expected);
    const std::optional<double> read = readImportNumber(field, decimalComma);
    ASSERT_TRUE(read) << field;
    ASSERT_EQ(*read, expected) << field;
    ASSERT_EQ(std::signbit(*read), std::signbit(expected)) << field;
  }
}

// The two outcomes differ for the caller: a missing value is a result that holds NaN, while a text
// that is no number gives no result at all, and is what a chunk counts in notNumbers.
TEST(Import, MissingValuesAndTextThatIsNoNumber) {
  for (const char* missing : {"", "NA", "nan", "NaN", "-nan"}) {
    const std::optional<double> read = readImportNumber(missing, false);
    ASSERT_TRUE(read) << missing;
    EXPECT_TRUE(std::isnan(*read)) << missing;
  }
  // The whole text must be a number: a valid start as in "1e5x" or "1 2" is not enough. Case
  // matters for the missing value, since "NA" is one and "na" is a word.
  for (const char* word : {"n/a", "1,5", "1.2.3", "1e", "e5", "++1", "+-1", "-", "+", ".", "0x10", "1 2", "1e5x",
                           "infinit", "NA1", "1_000", "na", "NaN(123)", "1.5.5", "0x1p3", "inf inity", "--1"})
    EXPECT_FALSE(readImportNumber(word, false)) << word;
  // One comma is the decimal mark, so a second comma or a point beside it makes a word; neither is
  // taken as grouping thousands.
  for (const char* word : {"1,2,3", "1,2.3", ","}) EXPECT_FALSE(readImportNumber(word, true)) << word;
}

// Date-times against Python's datetime.fromisoformat(...).timestamp(), a
// date-time without a zone taken as UTC.
TEST(Import, IsoDateTimesAreSecondsSinceTheEpoch) {
  // The offset is subtracted to reach UTC: 10:30 at +01:00 and 04:00 at -05:30 are both 09:30,
  // 1798104600 seconds. A fraction counts forward before 1970 too: 23:59:59.5 on the last day of
  // 1969 is -1 + 0.5 = -0.5. 1900 has no 29 February and 2000 has one.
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
  // The calendar and the clock are checked, not just the shape: 2026 has no 29 February, and hour
  // 24 and second 60 are refused. An hour needs its minutes, a point its digits, and nothing may
  // follow, not even a space.
  for (const char* not_one : {"2026-13-01", "2026-02-29", "2026-12-24T24:00:00", "2026-12-24T09:60", "2026-12-24T09",
                              "2026-12-24 09:30:00 ", "2026-12-24T09:30:00+1", "26-12-24", "2026/12/24", "1.5",
                              "2026-12-24T09:30:00.Z", "2026-12-24T09:30:00+01:00x", "2026-12-24T09:30+01:",
                              "2016-12-31T23:59:60Z"})
    EXPECT_FALSE(readIsoDateTime(not_one)) << not_one;
}

TEST(Import, TheNoticeCountsAndNamesTheFirst) {
  EXPECT_EQ(notNumbersNotice(2, {12, 3, "n/a"}), "2 fields are not numbers; the first: line 12, field 3, 'n/a'");
  EXPECT_EQ(notNumbersNotice(1, {1, 1, "x"}), "1 field is not a number: line 1, field 1, 'x'");
  // No words give an empty notice, so a caller can pass the count on without testing it for 0.
  EXPECT_EQ(notNumbersNotice(0, {}), "");
  // The 39 letters put the first byte of the two-byte é at position 40. A long field is shortened
  // between characters, so é is left out whole instead of leaving half of it before the ellipsis.
  EXPECT_EQ(notNumbersNotice(5, {7, 2, std::string(39, 'a') + "\xC3\xA9" + "tail"}),
            "5 fields are not numbers; the first: line 7, field 2, '" + std::string(39, 'a') + "…'");
}

TEST(Import, EachYColumnBecomesASeriesInFileOrder) {
  Imported read = importText("t,a,b\n2,1,2\n0,,3\n1,x,4\n");
  TChart chart;
  chart.attach(std::make_unique<TLineSeries>());  // already there: the new ones come after it
  // The chunk is handed over and must not be read afterwards; the layout is only looked at.
  const ImportedSeries added = addImportedSeries(chart, read.layout, std::move(read.chunk));
  // Counts the new series alone, so it is 2 while the chart then holds 3.
  EXPECT_EQ(added.added, 2);
  EXPECT_FALSE(added.xIsTime);
  EXPECT_EQ(added.notice, "1 field is not a number: line 4, field 2, 'x'");
  ASSERT_EQ(chart.seriesCount(), 3);
  const TLineSeries& a = chart.series(1);
  const TLineSeries& b = chart.series(2);
  EXPECT_EQ(a.title(), "a");
  EXPECT_EQ(b.title(), "b");
  // X runs 2, 0, 1 and stays in file order, so the series must claim neither an order nor
  // ascending values.
  EXPECT_EQ(a.xOrder(), XOrder::none);
  EXPECT_FALSE(a.xAscends());
  EXPECT_EQ(a.xValues().data(), b.xValues().data());  // one X column
  EXPECT_TRUE(sameValues({2, 0, 1}, Column(a.xValues().begin(), a.xValues().end())));
  EXPECT_TRUE(sameValues({1, kGap, kGap}, Column(a.yValues().begin(), a.yValues().end())));
  EXPECT_TRUE(sameValues({2, 3, 4}, Column(b.yValues().begin(), b.yValues().end())));
  // The colour follows the series' place in the whole chart: the first new one is at place 1,
  // because place 0 was taken.
  EXPECT_EQ(a.seriesColor(), paletteColor(1));
  EXPECT_EQ(b.seriesColor(), paletteColor(2));
  EXPECT_EQ(a.valueColor(0), clAutomatic);  // drawn in the series colour

  // A single column is all Y. X then becomes the row's place counted from 0, here 0, 1, 2, which
  // does ascend.
  Imported one = importText("level\n3\n1\n4\n");
  TChart byLine;
  EXPECT_EQ(addImportedSeries(byLine, one.layout, std::move(one.chunk)).added, 1);
  EXPECT_EQ(byLine.series(0).title(), "level");
  EXPECT_TRUE(sameValues({0, 1, 2}, Column(byLine.series(0).xValues().begin(), byLine.series(0).xValues().end())));
  EXPECT_TRUE(byLine.series(0).xAscends());

  // A text without a data line has no column to make a series of.
  Imported none = importText("# nothing yet\n\n");
  TChart empty;
  EXPECT_EQ(addImportedSeries(empty, none.layout, std::move(none.chunk)).added, 0);
  EXPECT_EQ(empty.seriesCount(), 0);

  Imported times = importText("2026-12-24T09:30:00Z;1\n2026-12-24T09:30:01Z;2\n");
  TChart timed;
  EXPECT_TRUE(addImportedSeries(timed, times.layout, std::move(times.chunk)).xIsTime);
  // Without a header a column is named by its place in the file, counted from 1. The first is X,
  // so the only series is the second column.
  EXPECT_EQ(timed.series(0).title(), "Column 2");
}

// Random tables written as users' files are: random separators, a header or
// none, comments, missing values and words; read whole or cut into chunks at
// any lines, they give back their values.
TEST(Import, RandomTablesReadBackToTheirValues) {
  // The fixed seed makes the same 300 tables in each run, and the trace below prints the text of a
  // failing one.
  std::mt19937_64 random(7);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 300; ++round) {
    const ImportSeparator separator = std::array{S::whitespace, S::comma, S::semicolon, S::tab}[pick(4)];
    // With commas between the fields a decimal comma would split a number in two, so the two are
    // never combined.
    const bool decimalComma = separator != S::comma && pick(3) == 0;
    // At least two columns, so the first is X, and at least two rows, because the cut below picks
    // among the rows after the first and pick(0) would divide by zero.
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
      // Taken behind a comment line, so a cut at this place leaves the comment to the first chunk.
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
          // The shift keeps 53 random bits, which a double holds exactly, and ldexp scales them by
          // a power of two between 2^0 and 2^-59.
          value = std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(pick(60))) * (pick(2) ? 1 : -1);
          char digits[40];
          const int n = std::snprintf(digits, sizeof digits, pick(2) ? "%.17g" : "%.17e", value);
          field.assign(digits, static_cast<std::size_t>(n));
          // The expected value is read back from the digits before the comma goes in, so it is
          // what the written text says.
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
      // The last line goes without a line end about half of the time, so a table that stops in the
      // middle of a line is read too.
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
    // Counting LF is enough here: CRLF appears only at the end of the header, which lies before
    // dataOffset.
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

#pragma once
// Files laid out as common programs write them, and what the import reads
// from each: the grammar's tests read them as text, the loading's as files.
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "chart_data/import_chunk.h"
#include "chart_data/import_layout.h"

namespace chartfile::test {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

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

inline void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

inline const std::vector<LayoutCase>& importLayoutCases() {
  using S = ImportSeparator;
  using X = ImportXKind;
  const std::vector<std::string> kTwo = {"Column 1", "Column 2"};
  const std::vector<std::string> kThree = {"Column 1", "Column 2", "Column 3"};
  static const std::vector<LayoutCase> cases = {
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
        // With blanks between fields too, as gnuplot reads its column heads.
        LayoutCase{"quoted_with_blanks", "\"time (s)\"  \"temp A\"\n0 \"1.5\"\n1 \"a b\" 2\n", S::whitespace, false,
                   X::number, {"time (s)", "temp A"}, {{0, 1}, {1.5, kGap}}, 1, {3, 2, "a b"}},
        // A line cut short or ragged among the first ones does not decide the layout:
        // most lines do. A logger's half-written last line gets gaps.
        LayoutCase{"half_written_last_line", "time,temp,hum\n0.5,20.1,40\n1.5,20.2,41\n2.5,20.3,42\n3.5,20.",
                   S::comma, false, X::number, {"time", "temp", "hum"},
                   {{0.5, 1.5, 2.5, 3.5}, {20.1, 20.2, 20.3, 20}, {40, 41, 42, kGap}}},
        LayoutCase{"ragged_csv", "x,y\n10,1\n11,2\n12,1\n13,2,7,8\n14,1,5\n", S::comma, false, X::number,
                   {"x", "y"}, {{10, 11, 12, 13, 14}, {1, 2, 1, 2, 1}}},
        LayoutCase{"short_first_line", "1 2\n2 3 4\n3 4 5\n4 5 6\n", S::whitespace, false, X::number, kThree,
                   {{1, 2, 3, 4}, {2, 3, 4, 5}, {kGap, 4, 5, 6}}},
        LayoutCase{"date_after_a_bad_first_row", "time,v\nn/a,0\n2026-12-24T10:00:10Z,1\n2026-12-24T10:00:11Z,2\n",
                   S::comma, false, X::dateTime, {"time", "v"}, {{kGap, 1798106410, 1798106411}, {0, 1, 2}}, 1,
                   {2, 1, "n/a"}},
        // A title over the header is passed over; over data it names one column of decimal commas.
        LayoutCase{"title_over_header", "Run 5 of experiment\nx,y\n1,2\n2,3\n", S::comma, false, X::number,
                   {"x", "y"}, {{1, 2}, {2, 3}}},
        LayoutCase{"name_over_decimal_commas", "value\n1,5\n2,5\n", S::whitespace, true, X::lineNumber, {"value"},
                   {{1.5, 2.5}}},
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
        // Names are text: UTF-8 as it is, "" in quotes is a quote; a header that is
        // no UTF-8 is Windows-1252, as spreadsheets save, its bytes without a
        // character U+FFFD.
        LayoutCase{"names_in_utf8", "\"say \"\"hi\"\"\",\xc3\xa9t\n1,2\n", S::comma, false, X::number,
                   {"say \"hi\"", "\xc3\xa9t"}, {{1}, {2}}},
        LayoutCase{"names_in_windows_1252", "a\xff,\"say \"\"hi\"\"\",\xc3\xa9t\xc3,(\xb0" "C) \x80\x81\n1,2,3,4\n", S::comma,
                   false, X::number,
                   {"a\xC3\xBF", "say \"hi\"", "\xC3\x83\xC2\xA9t\xC3\x83", "(\xC2\xB0" "C) \xE2\x82\xAC\xEF\xBF\xBD"},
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
                   3, {4, 1, "2016-12-31T23:59:60Z"}}};
  return cases;
}

}  // namespace chartfile::test

#include <fcntl.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <chrono>
#include <atomic>
#include <random>

#include "chart/palette.h"
#include "chart_data/curve_generation.h"
#include "chart_data/data_file.h"
#include "chart_data/data_loading.h"
#include "chart_data/line_chunks.h"
#include "chart_data/line_grammar.h"
#include "chart_data/load_tuning.h"
#include "chart_data/number_text.h"
#include "load_ways.h"
#include "pipe_writer.h"
#include "temp_dir.h"
#include "without_root.h"

namespace chartfile {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::thrownMessage;
using test::writeBytes;

using Points = std::vector<std::pair<double, double>>;

struct LoadCase {
  const char* name;
  std::string bytes;
  const char* separator;
  std::vector<Points> series;  // what the chart holds afterwards, loaded offsets included
  std::string error;           // "" when the load succeeds
  long long line = 0;          // where a field error was found
  long long field = 0;
};

const std::string kInvalidEmpty = "'' is not a valid floating point value";

std::vector<LoadCase> loadCases() {
  using namespace std::string_literals;
  return {
      {"crlf", "1 2 \r\n3 4 \r\n", ".", {{{1, 2}, {3, 4}}}, ""},
      {"lf", "1 2 \n3 4 \n", ".", {{{1, 2}, {3, 4}}}, ""},
      {"cr", "1 2 \r3 4 \r", ".", {{{1, 2}, {3, 4}}}, ""},
      {"no_final_line_end", "1 2 \r\n3 4 ", ".", {{{1, 2}, {3, 4}}}, ""},
      {"y_plus_position", "0 0 0 0 \r\n1 5 5 5 \r\n", ".", {{{0, 0}, {1, 5}}, {{0, 1}, {1, 6}}, {{0, 2}, {1, 7}}}, ""},
      // Y + k in extended precision: 1 + (2^-53 + 2^-105) rounds to 1, where a
      // double addition would give the next double above 1.
      {"extended_precision_sum", "0 0 1.1102230246251568e-16 \r\n", ".", {{{0, 0}}, {{0, 1}}}, ""},
      {"last_run_without_space_is_no_field", "1 2 3\r\n1 2 3", ".", {{{1, 2}, {1, 2}}}, ""},
      {"extra_fields_ignored", "1 2 \r\n3 4 5 6 \r\n", ".", {{{1, 2}, {3, 4}}}, ""},
      {"descending_x", "3 1 \r\n2 2 \r\n1 3 \r\n", ".", {{{1, 3}, {2, 2}, {3, 1}}}, ""},
      {"equal_x_in_file_order", "1 5 \r\n1 6 \r\n0 7 \r\n1 8 \r\n", ".", {{{0, 7}, {1, 5}, {1, 6}, {1, 8}}}, ""},
      {"zero_and_minus_zero_in_file_order", "5 1 \r\n0 2 \r\n-0 3 \r\n0 4 \r\n", ".",
       {{{0, 2}, {0, 3}, {0, 4}, {5, 1}}}, ""},
      // Lines of 32 bytes, two to a chunk of 64: the first chunk descends, the
      // second ascends and ends at the X where the first, reversed, begins.
      {"equal_x_where_a_later_chunk_ends_below_an_earlier_one",
       "3 1.0000000000000000000000000 \r\n2 2.0000000000000000000000000 \r\n"
       "1 3.0000000000000000000000000 \r\n2 4.0000000000000000000000000 \r\n",
       ".", {{{1, 3}, {2, 2}, {2, 4}, {3, 1}}}, ""},
      {"comma", "1,5 2,5 \r\n", ",", {{{1.5, 2.5}}}, ""},
      {"only_x_fields", "5 \r\n6 \r\n", ".", {}, ""},
      {"nul_ends_the_text", "1 2 \r\n3 4 \0\r\n5 6 \r\n"s, ".", {{{1, 2}, {3, 4}}}, ""},
      {"below_the_smallest_double", "1 1E-400 \r\n2 4.9E-324 \r\n", ".", {{{1, 0}, {2, 4.9E-324}}}, ""},
      {"spaces_around_fields_are_not_fields", "1 2 \r\n", ".", {{{1, 2}}}, ""},

      {"empty_file", "", ".", {}, "List index out of bounds (0)"},
      {"nul_first", "\0 1 2 \r\n"s, ".", {}, "List index out of bounds (0)"},
      {"shorter_line_keeps_earlier_points", "1 2 3 \r\n4 5 \r\n", ".", {{{1, 2}, {4, 5}}, {{1, 4}}}, kInvalidEmpty, 2, 3},
      {"descending_x_and_a_line_cut_short", "3 1 1 \r\n2 2 2 \r\n1 3 \r\n", ".",
       {{{1, 3}, {2, 2}, {3, 1}}, {{2, 3}, {3, 2}}}, kInvalidEmpty, 3, 3},
      {"blank_last_line", "1 2 \r\n3 4 \r\n\r\n", ".", {{{1, 2}, {3, 4}}}, kInvalidEmpty, 3, 1},
      {"lf_then_cr_is_two_line_ends", "1 2 \n\r3 4 \n", ".", {{{1, 2}}}, kInvalidEmpty, 2, 1},
      {"line_without_space", "12\r\n", ".", {}, kInvalidEmpty, 1, 1},
      {"empty_first_line", "\r\n1 2 \r\n", ".", {}, kInvalidEmpty, 1, 1},
      {"first_of_two_faults_in_the_first_line", "1 2 x 4 y 6 \r\n", ".", {{{1, 2}}, {}, {}, {}, {}},
       "'x' is not a valid floating point value", 1, 3},
      {"line_starting_with_space", " 1 2 \r\n", ".", {{}, {}}, kInvalidEmpty, 1, 1},
      {"two_spaces_in_a_row", "1  2 \r\n", ".", {{}, {}}, kInvalidEmpty, 1, 2},
      {"other_separator", "-10 33.3333333333333 \r\n", ",", {{}}, "'33.3333333333333' is not a valid floating point value", 1, 2},
      {"bad_x", "5 \r\nx \r\n", ".", {}, "'x' is not a valid floating point value", 2, 1},
      {"tab_is_no_space", "1\t2 3 \r\n", ".", {{}}, "'1\t2' is not a valid floating point value", 1, 1},
      {"overflow", "1 2 \r\n2 1E400 \r\n", ".", {{{1, 2}}}, "Floating point overflow", 2, 2},
  };
}

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class LoadChartCases : public testing::TestWithParam<LoadCase> {};

using test::LoadWay;
using test::loadWays;

TEST_P(LoadChartCases, GivesTheSeriesAndErrorOfTheFile) {
  const LoadCase& c = GetParam();
  TempDir dir;
  writeBytes(dir / "z.txt", c.bytes);
  for (const LoadWay& way : loadWays()) {
    SCOPED_TRACE(way.name);
    TChart chart;
    createCurves(chart);  // whatever was there goes first

    std::string message;
    try {
      const LoadTuningForTests tuned(way.tuning);
      loadChart(chart, dir / "z.txt", c.separator);
    } catch (const DataFileError& e) {
      message = e.what();
      EXPECT_EQ(e.line(), c.line);
      EXPECT_EQ(e.field(), c.field);
      EXPECT_EQ(e.file(), dir / "z.txt");
    } catch (const std::exception& e) {
      message = e.what();
      EXPECT_EQ(c.line, 0) << "expected a field error";
    }
    EXPECT_EQ(message, c.error);

    ASSERT_EQ(chart.seriesCount(), static_cast<int>(c.series.size()));
    for (int k = 0; k < chart.seriesCount(); ++k) {
      const TLineSeries& series = chart.series(k);
      const Points& expected = c.series[static_cast<std::size_t>(k)];
      ASSERT_EQ(series.count(), static_cast<int>(expected.size())) << "series " << k;
      for (int p = 0; p < series.count(); ++p) {
        EXPECT_EQ(series.xValue(p), expected[static_cast<std::size_t>(p)].first) << "series " << k << " point " << p;
        EXPECT_EQ(series.yValue(p), expected[static_cast<std::size_t>(p)].second) << "series " << k << " point " << p;
        EXPECT_EQ(series.valueColor(p), static_cast<TColor>(255 + k));
      }
    }
  }
}

// Read on another thread, the file gives columns for as many series and the error
// loadChart() throws; applied, the chart holds what loadChart() leaves.
TEST_P(LoadChartCases, ReadingMakesAResultThatApplyingPutsInTheChart) {
  const LoadCase& c = GetParam();
  TempDir dir;
  writeBytes(dir / "z.txt", c.bytes);
  for (const LoadWay& way : loadWays()) {
    SCOPED_TRACE(way.name);
    LoadResult result;
    {
      const LoadTuningForTests tuned(way.tuning);
      std::thread([&] { result = readDataFile(dir / "z.txt", c.separator); }).join();
    }
    ASSERT_EQ(result.seriesCount, c.series.size());
    EXPECT_EQ(result.error == nullptr && !result.fault, c.error.empty());
    EXPECT_LE(result.bytesRead, c.bytes.size());
    if (c.error.empty() && c.bytes.find('\0') == std::string::npos) {
      EXPECT_EQ(result.bytesRead, c.bytes.size());
    }

    TChart chart;
    std::string message;
    try {
      applyLoad(chart, std::move(result));
    } catch (const DataFileError& e) {
      message = e.what();
      EXPECT_EQ(e.line(), c.line);
      EXPECT_EQ(e.field(), c.field);
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.error);
    ASSERT_EQ(chart.seriesCount(), static_cast<int>(c.series.size()));
    for (int k = 0; k < chart.seriesCount(); ++k) {
      const Points& expected = c.series[static_cast<std::size_t>(k)];
      ASSERT_EQ(chart.series(k).count(), static_cast<int>(expected.size())) << "series " << k;
      for (int p = 0; p < chart.series(k).count(); ++p) {
        EXPECT_EQ(chart.series(k).xValue(p), expected[static_cast<std::size_t>(p)].first);
        EXPECT_EQ(chart.series(k).yValue(p), expected[static_cast<std::size_t>(p)].second);
        EXPECT_EQ(chart.series(k).valueColor(p), static_cast<TColor>(255 + k));
      }
      EXPECT_EQ(chart.series(k).seriesColor(), paletteColor(k)) << "coloured by its place in the chart";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LoadChartCases, testing::ValuesIn(loadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The result, before any chart takes it: columns already sorted by X, and the
// first fault as its kind, line, field and text, whichever way it was read.
TEST(LoadResult, HoldsSortedColumnsAndTheFirstFault) {
  using Kind = LoadFault::Kind;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<double> x;               // of the sorted points
    std::vector<std::vector<double>> y;  // raised, per series
    std::optional<LoadFault> fault;
    std::vector<double> cutShortY;
  };
  const std::vector<Case> cases = {
      {"sorted_on_reading", "3 1 \n1 2 \n2 3 \n", {1, 2, 3}, {{2, 3, 1}}, std::nullopt, {}},
      {"two_series", "2 1 1 \n1 2 2 \n", {1, 2}, {{2, 1}, {3, 2}}, std::nullopt, {}},
      {"a_field_that_is_no_number", "1 2 \n3 x \n4 5 \n", {1}, {{2}},
       LoadFault{Kind::notANumber, 2, 2, "x"}, {}},
      {"overflow_after_a_series", "5 1 1 \n4 5 1e999 \n", {5}, {{1}, {2}},
       LoadFault{Kind::overflow, 2, 3, "1e999"}, {5}},
      {"a_faulty_x_after_many_lines", std::string("9 9 \n") + "1 1 \n2 2 \n" + "- 3 \n", {1, 2, 9}, {{1, 2, 9}},
       LoadFault{Kind::notANumber, 4, 1, "-"}, {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    writeBytes(dir / "z.txt", c.bytes);
    for (const LoadWay& way : loadWays()) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << way.name);
      const LoadTuningForTests tuned(way.tuning);
      const LoadResult result = readDataFile(dir / "z.txt", ".");
      EXPECT_EQ(result.error, nullptr);
      ASSERT_EQ(result.seriesCount, c.y.size());
      ASSERT_NE(result.x, nullptr);
      EXPECT_EQ(std::vector<double>(result.x->begin(), result.x->end()), c.x);
      // The first line alone keeps its Y apart, for series of one point.
      const auto yOf = [&](std::size_t k) {
        if (result.y.empty()) return k < result.firstLineY.size() ? std::vector<double>{result.firstLineY[k]}
                                                                  : std::vector<double>{};
        return std::vector<double>(result.y[k].begin(), result.y[k].end());
      };
      EXPECT_TRUE(result.y.empty() || result.y.size() == c.y.size());
      for (std::size_t k = 0; k < c.y.size(); ++k) EXPECT_EQ(yOf(k), c.y[k]) << "series " << k;
      ASSERT_EQ(result.fault.has_value(), c.fault.has_value());
      if (c.fault) {
        EXPECT_EQ(result.fault->kind, c.fault->kind);
        EXPECT_EQ(result.fault->line, c.fault->line);
        EXPECT_EQ(result.fault->field, c.fault->field);
        EXPECT_EQ(result.fault->text, c.fault->text);
      }
      EXPECT_EQ(result.cutShortY, c.cutShortY);
      EXPECT_EQ(result.file, dir / "z.txt");
    }
  }
}

// Only what was appended: ranges of a file from where the bytes read before
// ended (a line starts there, whatever comes before it), cut into whole lines
// and read by the data file's grammar.
TEST(FileRanges, ReadFromWhereALineStartsGiveOnlyTheLinesFromThere) {
  TempDir dir;
  const std::string before = "1 1 \n2 2", appended = "3 3 \r\n4 4 \n5 5 \n";
  writeBytes(dir / "z.txt", before + appended);
  const int fd = ::open((dir / "z.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::size_t size = before.size() + appended.size();
  const FileRanges ranges(fd, size, before.size());
  struct Range {
    std::size_t begin, end;
    std::string text;
  };
  const std::size_t b = before.size();
  for (const Range& r : {Range{b, size, appended}, Range{b, b + 1, "3 3 \r\n"}, Range{b + 1, b + 7, "4 4 \n"},
                         Range{b + 1, size, "4 4 \n5 5 \n"}}) {
    SCOPED_TRACE(testing::Message() << r.begin << " to " << r.end);
    ByteBuffer buffer;
    std::string_view text;
    EXPECT_EQ(ranges.readLines(r.begin, r.end, buffer, text), nullptr);
    EXPECT_EQ(text, r.text);
  }
  ByteBuffer buffer;
  std::string_view text;
  ASSERT_EQ(ranges.readLines(b, size, buffer, text), nullptr);
  ParsedChunk parsed;
  DataFileGrammar(1, ".").parse(text, parsed);
  EXPECT_FALSE(parsed.faulted);
  EXPECT_EQ(parsed.lines, 3);
  EXPECT_EQ(std::vector<double>(parsed.points.x.begin(), parsed.points.x.end()), (std::vector<double>{3, 4, 5}));
  ::close(fd);
}

// Ranges that begin and end on either side of page edges, where the bytes
// are read from, give the lines that start in them: from the first line start
// at or after the range's begin to the first at or after its end.
TEST(FileRanges, RangesAroundPageEdgesGiveTheLinesThatStartInThem) {
  TempDir dir;
  std::string bytes;
  std::mt19937 random(4096);
  const std::string ends[] = {"\r\n", "\n", "\r"};
  const auto lines = [&](std::size_t until) {
    while (bytes.size() < until) bytes += std::string(random() % 40, '7') + " " + ends[random() % 3];
  };
  // A line starts right at the first edge, a CR LF straddles the second, a
  // CR ends a line just before the third.
  const std::size_t edges[] = {4096, 8192, 12288};
  const std::string endsAtEdges[] = {"\n", "\r\n", "\r"};
  for (int e = 0; e < 3; ++e) {
    lines(edges[e] - 60);
    const std::size_t lastLine = edges[e] - (e == 1 ? 1 : endsAtEdges[e].size()) - bytes.size();
    bytes += std::string(lastLine - 1, '7') + " " + endsAtEdges[e];
  }
  lines(10 * 4096);  // past every range and its room
  writeBytes(dir / "z.txt", bytes);
  const int fd = ::open((dir / "z.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const std::size_t textStart : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, std::size_t{4097}}) {
    const FileRanges ranges(fd, bytes.size(), textStart);
    // A line starts at the text's start and after every line end, a CR LF being one.
    std::vector<std::size_t> starts{textStart};
    for (std::size_t i = textStart; i < bytes.size(); ++i)
      if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')))
        starts.push_back(i + 1);
    const auto startAtOrAfter = [&](std::size_t at) {
      return std::min(bytes.size(), *std::lower_bound(starts.begin(), starts.end(), std::min(at, bytes.size())));
    };
    for (const std::size_t edge : edges) {
      for (std::size_t begin = std::max(textStart, edge - 3); begin <= edge + 3; ++begin) {
        for (const std::size_t length : {1, 2, 50, 4095, 4096, 4097}) {
          SCOPED_TRACE(testing::Message() << "text from " << textStart << ", range " << begin << " + " << length);
          const std::size_t first = startAtOrAfter(begin);
          const std::string expected =
              first < begin + length ? bytes.substr(first, startAtOrAfter(begin + length) - first) : "";
          // The room made for a range ahead of time is all the read takes.
          ByteBuffer buffer;
          buffer.reserve(rangeRoom(length));
          const char* const room = buffer.data();
          std::string_view text;
          ASSERT_EQ(ranges.readLines(begin, begin + length, buffer, text), nullptr);
          ASSERT_EQ(text, expected);
          ASSERT_EQ(buffer.data(), room);
          // As far into its page as in the file's: the system copies it fastest there.
          if (!text.empty()) {
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(text.data()) % 4096, first % 4096);
          }
        }
      }
    }
  }
  ::close(fd);
}

TEST(LoadChart, ReadsBackWhatSaveWrote) {
  TempDir dir;
  TChart source;
  createCurves(source);
  for (const char* separator : {".", ","}) {
    saveChart(source, dir / "z.txt", separator);
    TChart chart;
    for (int run = 0; run < 2; ++run) {  // loading twice gives the same chart
      loadChart(chart, dir / "z.txt", separator);
      ASSERT_EQ(chart.seriesCount(), 3);
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(chart.series(k).count(), 21);
        for (int p = 0; p < 21; ++p) {
          EXPECT_EQ(chart.series(k).xValue(p), p - 10);
          const double saved = source.series(k).yValue(p);
          EXPECT_NEAR(chart.series(k).yValue(p), saved + k, 1e-13);
          EXPECT_EQ(chart.series(k).valueColor(p), static_cast<TColor>(255 + k));
        }
      }
      EXPECT_EQ(chart.series(0).yValue(0), 33.3333333333333);
      EXPECT_EQ(chart.series(1).yValue(0), 21);
      EXPECT_EQ(chart.series(2).yValue(10), static_cast<double>(static_cast<long double>(0.694592710667721) + 2));
    }
  }
}

TEST(LoadChart, AFileThatCannotBeOpenedLeavesTheChartEmpty) {
  TempDir dir;
  TChart chart;
  createCurves(chart);
  EXPECT_EQ(thrownMessage([&] { loadChart(chart, dir / "z.txt", "."); }),
            "Cannot open file \"" + (dir / "z.txt").string() + "\". No such file or directory");
  EXPECT_EQ(chart.seriesCount(), 0);
  fs::create_directory(dir / "z.txt");
  EXPECT_EQ(thrownMessage([&] { loadChart(chart, dir / "z.txt", "."); }),
            "Cannot open file \"" + (dir / "z.txt").string() + "\". Is a directory");
}

TEST(LoadChart, AFileWithoutReadPermissionCannotBeOpened) {
  test::withoutRoot([] {
    TempDir dir;
    writeBytes(dir / "z.txt", "1 2 \r\n");
    fs::permissions(dir / "z.txt", fs::perms::none);
    TChart chart;
    EXPECT_EQ(thrownMessage([&] { loadChart(chart, dir / "z.txt", "."); }),
              "Cannot open file \"" + (dir / "z.txt").string() + "\". Permission denied");
  });
}

TEST(LoadChart, HugeFieldsAndLinesGiveTheirMessageOrChart) {
  TempDir dir;
  const std::string digits(10 << 20, '1');
  TChart chart;
  // Ten megabytes without a space: no field at all.
  writeBytes(dir / "z.txt", digits + "\r\n");
  EXPECT_EQ(thrownMessage([&] { loadChart(chart, dir / "z.txt", "."); }), "'' is not a valid floating point value");
  // Ten megabytes of digits as the X field: beyond any floating point range.
  writeBytes(dir / "z.txt", digits + " \r\n");
  EXPECT_EQ(thrownMessage([&] { loadChart(chart, dir / "z.txt", "."); }),
            std::string("'").append(digits).append("' is not a valid floating point value"));
  EXPECT_EQ(chart.seriesCount(), 0);
  // A first line of a million fields: 999,999 series of one point.
  std::string wide;
  for (int i = 0; i < 1'000'000; ++i) wide += "7 ";
  writeBytes(dir / "z.txt", wide + "\r\n");
  loadChart(chart, dir / "z.txt", ".");
  ASSERT_EQ(chart.seriesCount(), 999'999);
  EXPECT_EQ(chart.series(999'998).yValue(0), 7 + 999'998);
  EXPECT_EQ(chart.series(999'998).valueColor(0), static_cast<TColor>(255 + 999'998));
}

TEST(LoadChart, LineEndsAtTheEdgeOfAReadBlockCountOnce) {
  // The file is read a megabyte at a time: put a CR LF, a lone CR and a line
  // across the first edge, and count the points.
  constexpr std::size_t kEdge = std::size_t{1} << 20;
  for (const std::string lineEnd : {"\r\n", "\r", "\n"}) {
    for (std::size_t before : {kEdge - 1, kEdge - 2, kEdge + 1}) {  // where the line end starts
      std::string text;
      int lines = 0;
      while (text.size() + 5 + 8 < before) {
        text += "1 2 \n";
        ++lines;
      }
      text += "5 6 " + std::string(before - text.size() - 4, 'x') + lineEnd + "7 8 \n";
      ASSERT_EQ(text.find(lineEnd, before - 1), before);
      TempDir dir;
      writeBytes(dir / "z.txt", text);
      TChart chart;
      loadChart(chart, dir / "z.txt", ".");
      SCOPED_TRACE(testing::Message() << "line end of " << lineEnd.size() << " at " << before);
      ASSERT_EQ(chart.seriesCount(), 1);
      const TLineSeries& series = chart.series(0);
      ASSERT_EQ(series.count(), lines + 2);
      EXPECT_EQ(series.yValue(lines), 6);
      EXPECT_EQ(series.yValue(lines + 1), 8);
    }
  }
}

// Only the head of the first chunk (64 KB) is read before the first line is
// known; the rest of the chunk is read from the line after it. Put that
// line's start around the head's edge, and past the first chunk.
TEST(LoadChart, TheLinesAfterALongFirstLineAreEachReadOnce) {
  constexpr std::size_t kHead = std::size_t{1} << 16;
  constexpr int kLines = 400'000;
  for (const std::string lineEnd : {"\r\n", "\r", "\n"}) {
    for (std::size_t before : {kHead - 2, kHead - 1, kHead, kHead + 1, (std::size_t{1} << 20) + 3}) {
      std::string text = "5 6 " + std::string(before - 4, 'x') + lineEnd;
      for (int i = 0; i < kLines; ++i) text += "7 8 \n";
      TempDir dir;
      writeBytes(dir / "z.txt", text);
      for (const LoadTuning& tuning : {LoadTuning{}, LoadTuning{.threads = 3, .parallelFrom = 0}}) {
        const LoadTuningForTests tuned(tuning);
        TChart chart;
        loadChart(chart, dir / "z.txt", ".");
        SCOPED_TRACE(testing::Message() << "line end of " << lineEnd.size() << " at " << before << " on "
                                        << tuning.threads << " threads");
        ASSERT_EQ(chart.seriesCount(), 1);
        const TLineSeries& series = chart.series(0);
        ASSERT_EQ(series.count(), kLines + 1);
        EXPECT_EQ(series.yValue(0), 6);
        EXPECT_EQ(series.yValue(1), 8);
        EXPECT_EQ(series.yValue(kLines), 8);
      }
    }
  }
}

TEST(LoadChart, ANulEarlyInAFileOfManyBlocksEndsTheText) {
  TempDir dir;
  std::string text = "1 2 \r\n";
  text += '\0';
  while (text.size() < (std::size_t{3} << 20)) text += "3 4 \r\n";
  writeBytes(dir / "z.txt", text);
  TChart chart;
  loadChart(chart, dir / "z.txt", ".");
  ASSERT_EQ(chart.seriesCount(), 1);
  EXPECT_EQ(chart.series(0).count(), 1);
}

// Why a load found no line, which the message alone does not say.
EmptyDataFileError::Why whyEmpty(const fs::path& file) {
  TChart chart;
  try {
    loadChart(chart, file, ".");
  } catch (const EmptyDataFileError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (0)");
    EXPECT_EQ(e.file(), file);
    return e.why();
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  ADD_FAILURE() << "no EmptyDataFileError";
  return {};
}

TEST(LoadChart, AFileWithoutLinesSaysWhetherItIsEmptyOrStartsWithANul) {
  using namespace std::string_literals;
  using Why = EmptyDataFileError::Why;
  const std::pair<std::string, Why> rows[] = {
      {"", Why::empty},
      {"\0"s, Why::startsWithNul},
      {"\0abc"s, Why::startsWithNul},
      {"\0 1 2 \r\n"s, Why::startsWithNul},
  };
  TempDir dir;
  for (const auto& [bytes, why] : rows) {
    SCOPED_TRACE(testing::Message() << bytes.size() << " bytes");
    writeBytes(dir / "z.txt", bytes);
    EXPECT_EQ(whyEmpty(dir / "z.txt"), why);
    // The same bytes through a pipe, whose writer that writes nothing is none.
    const test::PipeWriter pipe({bytes});
    EXPECT_EQ(whyEmpty(pipe.path()), bytes.empty() ? Why::noWriter : why) << "through a pipe";
  }
}

TEST(LoadChartDeathTest, AFifoWithoutWriterReadsAsEmpty) {
  test::inChildProcess([] {
    ::alarm(10);  // a load that waits for a writer fails here instead of hanging
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "z.txt").c_str(), 0600), 0);
    EXPECT_EQ(whyEmpty(dir / "z.txt"), EmptyDataFileError::Why::noWriter);
  });
}

// What a load must give, built point by point the plain way: every line in
// file order, each point added through addXY, Y + k in extended precision.
struct Model {
  TChart chart;
  std::string error;
  long long line = 0, field = 0;
};

// Writes `file`: `lines` lines of X and `seriesCount` Y fields in some X
// order and with some line end, maybe with a fault; and builds in `model`
// what loading it must give.
void writeRandomFile(std::mt19937_64& random, int seriesCount, int lines, const fs::path& file, Model& model) {
  const int order = static_cast<int>(random() % 3);  // ascending, descending, random
  const bool faulty = random() % 2;
  const int faultLine = static_cast<int>(random() % lines);
  const int faultField = 1 + static_cast<int>(random() % (seriesCount + 1));
  // Not a number, missing, overflow; a field missing from the first line
  // would only make fewer series.
  const int faultKind = faultLine == 0 ? 2 * static_cast<int>(random() % 2) : static_cast<int>(random() % 3);
  const std::string lineEnd = std::vector<std::string>{"\r\n", "\n", "\r"}[random() % 3];

  for (int k = 0; k < seriesCount; ++k) model.chart.attach(std::make_unique<TLineSeries>());
  std::string text;
  for (int i = 0; i < lines && model.error.empty(); ++i) {
    const double x = order == 0 ? i / 4 : order == 1 ? (lines - i) / 4 : static_cast<double>(random() % 50) - 25;
    std::string line;
    std::vector<double> values;
    for (int f = 1; f <= seriesCount + 1; ++f) {
      const bool fault = faulty && i == faultLine && f == faultField;
      std::string field = f == 1 ? numberToText(x, ".") : numberToText(std::ldexp(double(random() % 1000), -7), ".");
      if (x == 0 && f == 1 && random() % 2) field = "-0";
      if (fault) {
        if (faultKind == 0) field = "1x";
        if (faultKind == 2) field = "1E400";
        model.error = faultKind == 0 ? "'1x' is not a valid floating point value"
                      : faultKind == 1 ? "'' is not a valid floating point value"
                                       : "Floating point overflow";
        model.line = i + 1;
        model.field = f;
        if (faultKind == 1) break;  // the line ends before this field
      }
      line += field + " ";  // fields after a faulty one are written, and never read
      if (!model.error.empty() && model.line == i + 1) continue;
      values.push_back(textToNumber(field, "."));
    }
    text += line + lineEnd;
    // The points of the fields before a fault are added, and no more.
    for (std::size_t k = 0; k + 1 < values.size(); ++k)
      model.chart.series(static_cast<int>(k))
          .addXY(values[0], static_cast<double>(static_cast<long double>(values[k + 1]) + k), {},
                 static_cast<TColor>(255 + k));
  }
  if (model.error.empty() && random() % 2) {  // a last line without a line end, with a field to spare
    for (int f = 0; f < std::max(5, seriesCount + 2); ++f) text += "7 ";
    for (int k = 0; k < seriesCount; ++k) model.chart.series(k).addXY(7, 7.0 + k, {}, static_cast<TColor>(255 + k));
  }
  writeBytes(file, text);
}

// Loads `file` in every way and expects the chart and error of `model`.
void expectLoadsAs(const fs::path& file, const Model& model, int round) {
  for (const LoadWay& way : loadWays()) {
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << way.name);
    TChart chart;
    std::string message;
    long long line = 0, field = 0;
    try {
      const LoadTuningForTests tuned(way.tuning);
      loadChart(chart, file, ".");
    } catch (const DataFileError& e) {
      message = e.what();
      line = e.line();
      field = e.field();
    }
    EXPECT_EQ(message, model.error);
    EXPECT_EQ(line, model.line);
    EXPECT_EQ(field, model.field);
    ASSERT_EQ(chart.seriesCount(), model.chart.seriesCount());
    for (int k = 0; k < chart.seriesCount(); ++k) {
      const TLineSeries& got = chart.series(k);
      const TLineSeries& want = model.chart.series(k);
      ASSERT_EQ(got.count(), want.count()) << "series " << k;
      for (int p = 0; p < got.count(); ++p) {
        ASSERT_EQ(got.xValue(p), want.xValue(p)) << "series " << k << " point " << p;
        ASSERT_EQ(std::signbit(got.xValue(p)), std::signbit(want.xValue(p))) << "series " << k << " point " << p;
        ASSERT_EQ(got.yValue(p), want.yValue(p)) << "series " << k << " point " << p;
        ASSERT_EQ(got.valueColor(p), want.valueColor(p));
      }
    }
  }
}

TEST(LoadChart, ChunksOnThreadsGiveExactlyTheResultOfReadingLineByLine) {
  std::mt19937_64 random(20261222);
  TempDir dir;
  for (int round = 0; round < 40; ++round) {
    const int seriesCount = static_cast<int>(random() % 4);
    const int lines = 1 + static_cast<int>(random() % 1200);
    Model model;
    writeRandomFile(random, seriesCount, lines, dir / "z.txt", model);
    expectLoadsAs(dir / "z.txt", model, round);
  }
}

// The first line is read in pieces (of a byte or seven with the ways above),
// on threads, which must find its fields and its first fault as reading
// field by field does.
TEST(LoadChart, AWideFirstLineInPiecesGivesExactlyTheResultOfReadingFieldByField) {
  std::mt19937_64 random(20261223);
  TempDir dir;
  for (int round = 0; round < 30; ++round) {
    const int seriesCount = 20 + static_cast<int>(random() % 300);
    const int lines = 1 + static_cast<int>(random() % 3);
    Model model;
    writeRandomFile(random, seriesCount, lines, dir / "z.txt", model);
    expectLoadsAs(dir / "z.txt", model, round);
  }
}

// Writes `start` into a FIFO and then one endless line, for ten seconds or
// 64 MB at most, until it is destroyed. Opened for reading and writing, so that it is a
// writer before the load opens the FIFO and never blocks when nobody reads.
class EndlessWriter {
 public:
  EndlessWriter(const fs::path& fifo, std::string start)
      : fd_(::open(fifo.c_str(), O_RDWR | O_NONBLOCK)), thread_([this, start] {
          const std::string filler(4096, 'y');
          std::string_view left = start;
          const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          std::size_t total = 0;
          while (!stop_ && !gaveUp_) {
            const std::string_view piece = left.empty() ? std::string_view(filler) : left;
            const ssize_t written = ::write(fd_, piece.data(), piece.size());
            if (written > 0 && !left.empty()) left.remove_prefix(static_cast<std::size_t>(written));
            if (written > 0) total += static_cast<std::size_t>(written);
            if (written < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // full
            gaveUp_ = total > (std::size_t{64} << 20) || std::chrono::steady_clock::now() > giveUp;
          }
          ::close(fd_);  // the reader sees the end
        }) {}
  ~EndlessWriter() {
    stop_ = true;
    thread_.join();
  }
  bool gaveUp() const { return gaveUp_; }

 private:
  int fd_;
  std::atomic<bool> stop_{false}, gaveUp_{false};
  std::thread thread_;
};

TEST(LoadChart, AFifoThatSendsALineWithoutEndIsCancelledOrEndedByANul) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "z.txt").c_str(), 0600), 0);
  {
    EndlessWriter writer(dir / "z.txt", "0 1 \n");
    int calls = 0;
    TChart chart;
    EXPECT_THROW(loadChart(chart, dir / "z.txt", ".", LoadOptions{.progress = [&](auto, auto) { return ++calls < 5; }}),
                 LoadCancelled);
    EXPECT_FALSE(writer.gaveUp()) << "the load ran until the writer stopped";
    ASSERT_EQ(chart.seriesCount(), 1);
    EXPECT_EQ(chart.series(0).count(), 1);
  }
  {
    EndlessWriter writer(dir / "z.txt", std::string("0 1 \n\0", 6));
    TChart chart;
    loadChart(chart, dir / "z.txt", ".");
    EXPECT_FALSE(writer.gaveUp()) << "the load read past the NUL";
    ASSERT_EQ(chart.seriesCount(), 1);
    EXPECT_EQ(chart.series(0).count(), 1);
  }
}

// A cancel while the points read are sorted: the progress goes on being
// reported meanwhile, and the load ends cancelled with every point read.
TEST(LoadChart, ACancelWhileThePointsAreSortedKeepsThemAll) {
  TempDir dir;
  constexpr int kLines = 20'000;
  std::string text;
  for (int i = 0; i < kLines; ++i) text.append(std::to_string(i * 7919 % kLines)).append(" 1 \n");
  writeBytes(dir / "z.txt", text);
  const LoadTuningForTests tuned({.chunkBytes = 4096, .threads = 3, .parallelFrom = 0});
  int callsAtTheEnd = 0;
  TChart chart;
  EXPECT_THROW(loadChart(chart, dir / "z.txt", ".",
                         LoadOptions{.progress = [&](std::uint64_t read, std::uint64_t size) {
                           // The first call with every byte read comes as the last chunk is taken.
                           return read < size || ++callsAtTheEnd < 2;
                         }}),
               LoadCancelled);
  EXPECT_GE(callsAtTheEnd, 2);
  ASSERT_EQ(chart.seriesCount(), 1);
  ASSERT_EQ(chart.series(0).count(), kLines);
  for (int p = 0; p < kLines; ++p) ASSERT_EQ(chart.series(0).xValue(p), p);
}

TEST(LoadChart, ACancelBeforeAnyChunkIsTakenKeepsTheFirstLine) {
  // The first report comes while room for the points is made, before a chunk is read.
  TempDir dir;
  std::string text;
  for (int i = 0; i < 20'000; ++i) text.append(std::to_string(i)).append(" 1 2 \n");
  writeBytes(dir / "z.txt", text);
  const LoadTuningForTests tuned({.chunkBytes = 4096, .threads = 3, .parallelFrom = 0});
  std::vector<std::uint64_t> reads;
  TChart chart;
  EXPECT_THROW(loadChart(chart, dir / "z.txt", ".",
                         LoadOptions{.progress = [&](std::uint64_t read, std::uint64_t) {
                           reads.push_back(read);
                           return false;
                         }}),
               LoadCancelled);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(*std::max_element(reads.begin(), reads.end()), 0u);
  ASSERT_EQ(chart.seriesCount(), 2);
  for (int k = 0; k < 2; ++k) {
    ASSERT_EQ(chart.series(k).count(), 1);
    EXPECT_EQ(chart.series(k).yValue(0), 1 + k + k);
  }
}

TEST(LoadChart, ACancelKeepsEveryChunkAlreadyRead) {
  // Lines of ten bytes, 50,000 bytes in all: within what a FIFO holds.
  constexpr std::size_t kLine = 10;
  std::string text;
  for (int i = 0; i < 5000; ++i) {
    char line[kLine + 1];
    std::snprintf(line, sizeof line, "%06d 1 \n", i);
    text += line;
  }
  TempDir dir;
  writeBytes(dir / "z.txt", text);
  ASSERT_EQ(::mkfifo((dir / "z.fifo").c_str(), 0600), 0);
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "FIFO" : "regular file");
    // The FIFO's writer stays, so that only the cancel ends the load.
    const int writer = fifo ? ::open((dir / "z.fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fifo) {
      ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    std::uint64_t readWhenCancelled = 0;
    TChart chart;
    const LoadTuningForTests tuned({.chunkBytes = 4096, .threads = 2});
    EXPECT_THROW(loadChart(chart, dir / (fifo ? "z.fifo" : "z.txt"), ".",
                           LoadOptions{.progress =
                                           [&](std::uint64_t read, std::uint64_t) {
                                             if (read < 20'000) return true;
                                             readWhenCancelled = read;
                                             return false;
                                           }}),
                 LoadCancelled);
    if (fifo) ::close(writer);
    ASSERT_GE(readWhenCancelled, 20'000u);
    ASSERT_EQ(chart.seriesCount(), 1);
    // Every line that starts in the bytes read.
    EXPECT_EQ(chart.series(0).count(), static_cast<int>((readWhenCancelled + kLine - 1) / kLine));
  }
}

// The threads of this process.
int threadsNow() {
  int count = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Lines enough for a load on threads: X counting from 0, one Y field.
std::string linesForThreads() {
  std::string text;
  for (int i = 0; text.size() < (std::size_t{5} << 20); ++i) text += std::to_string(i) + " 1 \n";  // not small
  return text;
}

// In a process of its own: threads that earlier loads parked would count too.
TEST(LoadChart, ParsesOnAThreadForEachCoreTheProcessMayRunOn) {
  test::inChildProcess([] {
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // One of the cores allowed: the threads started from here on may use it alone.
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &one);
        break;
      }
    TempDir dir;
    const std::string text = linesForThreads();
    writeBytes(dir / "z.txt", text);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    std::thread([] {}).join();  // a sanitizer starts its own thread with the first one
    const int before = threadsNow();
    int most = 0;
    TChart chart;
    loadChart(chart, dir / "z.txt", ".", LoadOptions{.progress = [&](auto, auto) {
                most = std::max(most, threadsNow());
                return true;
              }});
    ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(most - before, 1) << "parsing threads";
    EXPECT_EQ(chart.series(0).count(), static_cast<int>(std::count(text.begin(), text.end(), '\n')));
  });
}

// The threads of the first load are parked for the next ones, a cancelled
// one among them, which read their files whole with them: none is started
// again, none is lost.
TEST(LoadChart, LoadsAfterTheFirstReuseItsThreads) {
  test::inChildProcess([] {
    TempDir dir;
    const std::string text = linesForThreads();
    writeBytes(dir / "z.txt", text);
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    std::thread([] {}).join();  // a sanitizer starts its own thread with the first one
    const LoadTuningForTests tuned({.chunkBytes = 1 << 16, .threads = 3});
    {
      TChart chart;
      loadChart(chart, dir / "z.txt", ".");
      ASSERT_EQ(chart.series(0).count(), lines);
    }
    const int afterFirst = threadsNow();
    for (int load = 0; load < 6; ++load) {
      SCOPED_TRACE(testing::Message() << "load " << load + 2);
      TChart chart;
      if (load % 2 == 0) {
        int reports = 0;
        EXPECT_THROW(loadChart(chart, dir / "z.txt", ".",
                               LoadOptions{.progress = [&](auto, auto) { return ++reports < 5; }}),
                     LoadCancelled);
        EXPECT_GT(chart.series(0).count(), 0);
        EXPECT_LT(chart.series(0).count(), lines);
      } else {
        loadChart(chart, dir / "z.txt", ".");
        ASSERT_EQ(chart.series(0).count(), lines);
        for (int p = 0; p < lines; p += 997) ASSERT_EQ(chart.series(0).xValue(p), p);
      }
      EXPECT_EQ(threadsNow(), afterFirst);
    }
  });
}

// The room for the points is guessed from the first chunk: here ten times
// too little, so that most chunks find none where the ones before them
// ended and are read apart, then added as the columns grow.
TEST(LoadChart, LinesShorterThanTheFirstChunksAreReadWholeBeyondTheRoomGuessed) {
  TempDir dir;
  constexpr int kLines = 40'000;  // too few bytes for the windows that the guess also looks at
  std::string text;
  for (int i = 0; i < kLines; ++i) {
    text += std::to_string(i * 7919 % kLines) + " " + std::to_string(i) + " ";
    if (text.size() < 8192) text.append(100, 'x');  // after the last space: ignored
    text += '\n';
  }
  writeBytes(dir / "z.txt", text);
  for (const bool onThreads : {false, true}) {
    SCOPED_TRACE(onThreads ? "on 3 threads" : "on the calling thread");
    const LoadTuningForTests tuned({.chunkBytes = 4096, .threads = 3, .parallelFrom = onThreads ? 0 : SIZE_MAX});
    TChart chart;
    loadChart(chart, dir / "z.txt", ".");
    ASSERT_EQ(chart.seriesCount(), 1);
    const TLineSeries& series = chart.series(0);
    ASSERT_EQ(series.count(), kLines);
    for (int p = 0; p < kLines; ++p) {
      ASSERT_EQ(series.xValue(p), p);
      // The line whose X is p: i * 7919 = p (mod kLines).
      ASSERT_EQ(static_cast<long long>(series.yValue(p)) * 7919 % kLines, p);
    }
  }
}

// X strictly descending is reversed in place, in parts of each column (more
// than one of them here, in more than one wave); an odd count keeps its middle.
TEST(LoadChart, LinesInStrictlyDescendingXEndUpReversed) {
  TempDir dir;
  constexpr int kLines = 600'001;
  std::string text;
  for (int i = 0; i < kLines; ++i)
    text += std::to_string(kLines - i) + " " + std::to_string(i) + " " + std::to_string(2 * i) + " \n";
  writeBytes(dir / "z.txt", text);
  for (const unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const LoadTuningForTests tuned({.threads = threads, .parallelFrom = 0});
    TChart chart;
    loadChart(chart, dir / "z.txt", ".");
    ASSERT_EQ(chart.seriesCount(), 2);
    for (int k = 0; k < 2; ++k) {
      const TLineSeries& series = chart.series(k);
      ASSERT_EQ(series.count(), kLines);
      for (int p = 0; p < kLines; ++p) {
        ASSERT_EQ(series.xValue(p), p + 1) << "series " << k;
        ASSERT_EQ(series.yValue(p), (k + 1) * (kLines - 1 - p) + k) << "series " << k;
      }
    }
  }
}

// Whether X ascends is looked at in parts: here each half ascends, and only
// the step between them, at the edge of two parts, does not.
TEST(LoadChart, TwoAscendingHalvesEndUpSortedWithEqualXInFileOrder) {
  TempDir dir;
  constexpr int kHalf = 300'000;
  std::string text;
  for (int i = 0; i < 2 * kHalf; ++i) text += std::to_string(i % kHalf) + " " + std::to_string(i) + " \n";
  writeBytes(dir / "z.txt", text);
  TChart chart;
  loadChart(chart, dir / "z.txt", ".");
  const TLineSeries& series = chart.series(0);
  ASSERT_EQ(series.count(), 2 * kHalf);
  for (int p = 0; p < 2 * kHalf; ++p) {
    ASSERT_EQ(series.xValue(p), p / 2);
    ASSERT_EQ(series.yValue(p), p / 2 + (p % 2) * kHalf) << "file order";
  }
}

TEST(LoadChart, ManyLinesInAnyOrderEndUpAscending) {
  // More lines than one block, so that blocks are merged.
  TempDir dir;
  std::string text;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const int x = (i * 7919) % 1000 - 500;  // many equal X, in no order, both signs
    text += (x == 0 && i % 2 ? "-0" : std::to_string(x)) + " " + std::to_string(i) + " \n";  // -0 equals 0
  }
  writeBytes(dir / "z.txt", text);
  TChart chart;
  loadChart(chart, dir / "z.txt", ".");
  const TLineSeries& series = chart.series(0);
  ASSERT_EQ(series.count(), n);
  for (int p = 1; p < n; ++p) {
    ASSERT_LE(series.xValue(p - 1), series.xValue(p));
    if (series.xValue(p - 1) == series.xValue(p)) {
      ASSERT_LT(series.yValue(p - 1), series.yValue(p)) << "file order";
    }
  }
}

}  // namespace
}  // namespace chartfile

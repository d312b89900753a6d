// Users' own files opened on the load's pipeline: importDataFile() against
// what the grammar reads from the same text, on every way a load runs; the
// columns a command line picks; what stops an open and what it keeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "chart_data/import_loading.h"
#include "chart_data/import_notice.h"
#include "chart_data/load_tuning.h"
#include "import_cases.h"
#include "load_ways.h"
#include "memory_limit.h"
#include "pipe_writer.h"
#include "temp_dir.h"
#include "without_root.h"

namespace chartfile {
namespace {

namespace fs = std::filesystem;
using test::kGap;
using test::LayoutCase;
using test::TempDir;
using test::writeBytes;

// Equal, NaN to NaN included.
testing::AssertionResult sameValues(const std::vector<double>& expected, std::span<const double> read) {
  // Unequal lengths make the loop condition false at once, so neither side is indexed past its
  // end.
  bool same = expected.size() == read.size();
  for (std::size_t i = 0; same && i < expected.size(); ++i)
    same = expected[i] == read[i] || (std::isnan(expected[i]) && std::isnan(read[i]));
  if (same) return testing::AssertionSuccess();
  auto failure = testing::AssertionFailure() << "read";
  for (const double v : read) failure << " " << v;
  return failure;
}

// The X values expected of a file without an X column: three rows give 0, 1, 2.
std::vector<double> rowPlaces(std::size_t rows) {
  std::vector<double> places(rows);
  for (std::size_t i = 0; i < rows; ++i) places[i] = static_cast<double>(i);
  return places;
}

class ImportDataFiles : public testing::TestWithParam<LayoutCase> {};

TEST_P(ImportDataFiles, OpenAsTheGrammarReadsTheirText) {
  const LayoutCase& c = GetParam();
  // A NUL ends a file's text, as it ends the data file's: the files' own table has it.
  if (c.text.find('\0') != std::string::npos) GTEST_SKIP() << "a NUL in a chunk's text";
  TempDir dir;
  writeBytes(dir / "data.txt", c.text);
  // Without an X column the file has one column and makes one series from it. Otherwise column 0
  // is X and series k is column k + 1, so three columns give two series.
  const bool byRow = c.x == ImportXKind::lineNumber;
  // Each case is loaded anew in every way of running a load, and the outcome must not depend on
  // the way.
  for (const test::LoadWay& way : test::loadWays()) {
    SCOPED_TRACE(way.name);
    const LoadTuningForTests tuned(way.tuning);
    TChart chart;
    chart.attach(std::make_unique<TLineSeries>());  // emptied first
    ImportedSeries added;
    // The empty choice takes all columns in file order.
    importDataFile(chart, dir / "data.txt", {}, added);
    const std::size_t series = byRow ? 1 : c.columns.size() - 1;
    ASSERT_EQ(chart.seriesCount(), static_cast<int>(series));
    EXPECT_EQ(added.added, static_cast<int>(series));
    EXPECT_EQ(added.xIsTime, c.x == ImportXKind::dateTime);
    // The expected notice is made by the same function, whose wording the grammar tests check;
    // here it shows that the count and the first place are right however the file was divided.
    EXPECT_EQ(added.notice, notNumbersNotice(c.notNumbers, c.first));
    for (std::size_t k = 0; k < series; ++k) {
      SCOPED_TRACE(k);
      const TLineSeries& s = chart.series(static_cast<int>(k));
      EXPECT_EQ(s.title(), c.names[byRow ? 0 : k + 1]);
      EXPECT_EQ(s.xOrder(), XOrder::none);
      EXPECT_TRUE(sameValues(byRow ? rowPlaces(c.columns[0].size()) : c.columns[0], s.xValues()));
      EXPECT_TRUE(sameValues(c.columns[byRow ? 0 : k + 1], s.yValues()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Import, ImportDataFiles, testing::ValuesIn(test::importLayoutCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// What a file holds beyond the grammar's own cases: line ends, a NUL, no
// lines at all, and files that do not open.
struct FileCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> titles;
  std::vector<std::vector<double>> y;  // of each series, X being 1, 2, 3, ...
  std::string thrown = "";
  std::string notice = "";
  // The bytes as a pipe's writer gives them, if not all at once: each piece
  // once the one before is read.
  std::vector<std::string> pieces = {};
};

TEST(ImportDataFile, FilesOpenAsTheirLinesSayOrWithTheirMessage) {
  const FileCase cases[] = {
      {"lone_cr_line_ends", "x\ty\r1\t10\r2\t20\r3\t30", {"y"}, {{10, 20, 30}}},
      {"crlf_and_lf_mixed", "x,y\r\n1,10\n2,20\r\n3,30\n", {"y"}, {{10, 20, 30}}},
      {"a_nul_ends_the_text", std::string("x y\n1 10\n2 20\n\0" "3 30\n", 18), {"y"}, {{10, 20}}, "",
       kEndedAtNulNotice},
      {"a_nul_in_its_first_bytes", std::string(" \0\0\0\r\n1 2\n", 11), {}, {}, "", kEndedAtNulNotice},
      {"a_header_alone", "x,a,b\n", {"a", "b"}, {{}, {}}},
      {"comments_alone", "# nothing yet\n", {}, {}},
      {"empty", "", {}, {}},
      {"utf16", std::string("\xFF\xFE" "1\0 \0" "2\0", 8), {}, {},
       "The file is UTF-16 text; save it as UTF-8 to open it."},
      // The layout is found from more than the lines of the first read: the
      // last line waits for what follows its CR, which could be an LF.
      {"a_decimal_comma_in_the_last_line_only", "a;b\r1;1\r2;1\r3;4,25\r", {"b"}, {{1, 1, 4.25}}},
      // From a header and a data line, not comments alone: a logger may
      // write its header only later.
      {"comments_then_a_pause", "# a\n# b\nx y\n1 10\n2 20\n3 30\n", {"y"}, {{10, 20, 30}}, "", "",
       {"# a\n# b\n", "x y\n1 10\n2 20\n3 30\n"}},
  };
  TempDir dir;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(dir / c.name, c.bytes);
    for (const test::LoadWay& way : test::loadWays())
    for (const bool piped : {false, true}) {
      // Read a byte at a time, a pipe's first look ends at its first NUL,
      // where a file's reads 64 KiB, which may tell UTF-16 from a NUL.
      if (piped && way.tuning.chunkBytes == 1) continue;
      SCOPED_TRACE(testing::Message() << way.name << (piped ? " through a pipe" : ""));
      const LoadTuningForTests tuned(way.tuning);
      std::optional<test::PipeWriter> pipe;
      if (piped) pipe.emplace(c.pieces.empty() ? std::vector{c.bytes} : c.pieces, std::chrono::milliseconds(50));
      const fs::path file = piped ? fs::path(pipe->path()) : dir / c.name;
      TChart chart;
      ImportedSeries added;
      EXPECT_EQ(test::thrownMessage([&] { importDataFile(chart, file, {}, added); }), c.thrown);
      EXPECT_EQ(added.notice, c.notice);
      ASSERT_EQ(chart.seriesCount(), static_cast<int>(c.titles.size()));
      for (std::size_t k = 0; k < c.titles.size(); ++k) {
        const TLineSeries& s = chart.series(static_cast<int>(k));
        EXPECT_EQ(s.title(), c.titles[k]);
        std::vector<double> x;
        for (std::size_t i = 1; i <= c.y[k].size(); ++i) x.push_back(static_cast<double>(i));
        EXPECT_TRUE(sameValues(x, s.xValues()));
        EXPECT_TRUE(sameValues(c.y[k], s.yValues()));
      }
    }
  }
}

// What an import gives, as text: the error, the notice, and each series'
// title and points, every value's bits.
std::string importedAsText(const fs::path& file) {
  TChart chart;
  ImportedSeries added;
  std::string text = test::thrownMessage([&] { importDataFile(chart, file, {}, added); });
  text += "|" + added.notice;
  for (int k = 0; k < chart.seriesCount(); ++k) {
    const TLineSeries& s = chart.series(k);
    text += "|" + s.title() + ":";
    for (int i = 0; i < s.count(); ++i) {
      char point[64];
      std::snprintf(point, sizeof point, " %a,%a", s.xValue(i), s.yValue(i));
      text += point;
    }
  }
  return text;
}

// A pipe gives what the file of the same bytes gives, whichever pieces its
// writer cuts them into, as long as each comes before the first look has two
// data lines (the header counts) or at once after them.
TEST(ImportDataFile, APipeGivesWhatTheFileGives) {
  // A decimal comma only after the first 64 KiB, within the lines a first look weighs.
  std::string wide = "x;y\n";
  for (int i = 1; i <= 60; ++i) wide += std::string(1500, '0') + std::to_string(i) + (i > 46 ? ";2,5\n" : ";2\n");
  const std::vector<std::vector<std::string>> cases = {
      {wide},
      {wide.substr(0, 100), wide.substr(100)},
      // A NUL in a line whose CR ends the read: the line has an end, which
      // the next read tells CR LF or CR.
      {std::string("x\0y\r", 4), "\n1 2\n"},
  };
  TempDir dir;
  for (const std::vector<std::string>& pieces : cases) {
    std::string bytes;
    for (const std::string& piece : pieces) bytes += piece;
    writeBytes(dir / "data.txt", bytes);
    const std::string fromFile = importedAsText(dir / "data.txt");
    // In reads of a chunk, a megabyte, and of a few kilobytes, which take
    // the first 64 KiB in pieces.
    for (const std::size_t chunkBytes : {std::size_t{1} << 20, std::size_t{4096}}) {
      SCOPED_TRACE(testing::Message() << pieces.size() << " pieces, " << bytes.size() << " bytes, in chunks of "
                                      << chunkBytes);
      const LoadTuningForTests tuned({.chunkBytes = chunkBytes});
      const test::PipeWriter pipe(pieces, std::chrono::milliseconds(50));
      EXPECT_EQ(importedAsText(pipe.path()), fromFile);
    }
  }
}

TEST(ImportDataFile, AFileThatCannotBeOpenedSaysSoAsTheLoadDoes) {
  TempDir dir;
  // The messages hold the file's path. With the canonical one, the expected text is the same
  // whether the path is shown as given or resolved.
  const fs::path folder = fs::canonical(dir.path());
  fs::create_directory(folder / "folder");
  TChart chart;
  chart.attach(std::make_unique<TLineSeries>());
  EXPECT_EQ(test::thrownMessage([&] { importDataFile(chart, folder / "missing.csv"); }),
            "Cannot open file \"" + (folder / "missing.csv").string() + "\". No such file or directory");
  // The series that was there is gone: an open that fails at the file itself has already emptied
  // the chart.
  EXPECT_EQ(chart.seriesCount(), 0);
  EXPECT_EQ(test::thrownMessage([&] { importDataFile(chart, folder / "folder"); }),
            "Cannot open file \"" + (folder / "folder").string() + "\". Is a directory");
  writeBytes(folder / "secret.csv", "1,2\n");
  ::chmod((folder / "secret.csv").c_str(), 0);
  // A superuser may read a file whatever its mode, so the refusal shows only when these lines run
  // without those rights.
  test::withoutRoot([&] {
    TChart closed;
    EXPECT_EQ(test::thrownMessage([&] { importDataFile(closed, folder / "secret.csv"); }),
              "Cannot open file \"" + (folder / "secret.csv").string() + "\". Permission denied");
  });
}

TEST(ImportDataFile, ColumnsArePickedByNumberOrByName) {
  TempDir dir;
  writeBytes(dir / "named.csv", "time,a,b\n1,10,100\n2,20,200\n");
  writeBytes(dir / "plain.txt", "1 10 100\n2 20 200\n");
  writeBytes(dir / "dates.csv", "when,v\n2026-12-24T09:30:00Z,1\n2026-12-24T09:30:01Z,2\n");
  struct Pick {
    const char* file;
    // The first entry is X and the others are Y in the order given; each is a column's number,
    // counted from 1, or its name.
    std::vector<std::string> columns;
    std::vector<std::string> titles;
    std::vector<double> x;
    std::vector<std::vector<double>> y;
    bool xIsTime = false;
  };
  // In named.csv {"b", "a", "time"} takes 100, 200 as X and makes the series a and time in that
  // order. A column may be taken twice, as Y and even as both X and Y. Whether X is time depends
  // on the column picked: dates.csv read by v has a plain X.
  const Pick picks[] = {
      {"named.csv", {"1", "3"}, {"b"}, {1, 2}, {{100, 200}}},
      {"named.csv", {"b", "a", "time"}, {"a", "time"}, {100, 200}, {{10, 20}, {1, 2}}},
      {"named.csv", {"time", "b", "b"}, {"b", "b"}, {1, 2}, {{100, 200}, {100, 200}}},
      {"named.csv", {"2", "2"}, {"a"}, {10, 20}, {{10, 20}}},
      {"plain.txt", {"3", "1"}, {"Column 1"}, {100, 200}, {{1, 2}}},
      {"dates.csv", {"when", "v"}, {"v"}, {1798104600, 1798104601}, {{1, 2}}, true},
      {"dates.csv", {"v", "v"}, {"v"}, {1, 2}, {{1, 2}}, false},
  };
  for (const Pick& pick : picks) {
    SCOPED_TRACE(testing::Message() << pick.file << " " << testing::PrintToString(pick.columns));
    TChart chart;
    ImportedSeries added;
    importDataFile(chart, dir / pick.file, {pick.columns}, added);
    EXPECT_EQ(added.xIsTime, pick.xIsTime);
    ASSERT_EQ(chart.seriesCount(), static_cast<int>(pick.titles.size()));
    for (std::size_t k = 0; k < pick.titles.size(); ++k) {
      EXPECT_EQ(chart.series(static_cast<int>(k)).title(), pick.titles[k]);
      EXPECT_TRUE(sameValues(pick.x, chart.series(static_cast<int>(k)).xValues()));
      EXPECT_TRUE(sameValues(pick.y[k], chart.series(static_cast<int>(k)).yValues()));
    }
  }
  // A column the file lacks: past its last, 0, a name of a file without a header.
  const std::pair<const char*, std::vector<std::string>> unknown[] = {
      {"named.csv", {"1", "4"}}, {"named.csv", {"0", "2"}}, {"named.csv", {"time", "c"}},
      {"plain.txt", {"1", "Column 2"}}, {"named.csv", {"1", "-2"}}, {"named.csv", {"1", ""}}};
  // "Column 2" is the title a series would get in a file without a header, but it is not accepted
  // as a name to pick by. An empty entry is refused as well.
  for (const auto& [file, columns] : unknown) {
    SCOPED_TRACE(testing::PrintToString(columns));
    TChart chart;
    ImportedSeries added;
    try {
      importDataFile(chart, dir / file, {columns}, added);
      ADD_FAILURE() << "opened";
    } catch (const UnknownColumnError& error) {
      EXPECT_EQ(error.what(), "The file has no column '" + error.column() + "'.");
      EXPECT_NE(std::find(columns.begin(), columns.end(), error.column()), columns.end());
    }
    // One unknown column stops the whole open, even when the others exist: no series is added for
    // them.
    EXPECT_EQ(chart.seriesCount(), 0);
  }
  // The command line's check, before the file is opened.
  const std::optional<ImportLayout> layout = readImportLayout(dir / "named.csv");
  ASSERT_TRUE(layout);
  // The choice holds places counted from 0, so b, the third column, is 2, although a user would
  // type 3.
  EXPECT_EQ(chooseColumns(*layout, {"b", "1"}).x, 2u);
  EXPECT_THROW(chooseColumns(*layout, {"b", "z"}), UnknownColumnError);
}

// Lines of ten bytes after a header of four, 50,004 bytes in all: within what a FIFO holds.
constexpr std::size_t kLine = 10;
// The length of "n,v\n", which the row count in the cancel test takes off the bytes read.
constexpr std::size_t kHeader = 4;
// The comma at the end of each line makes a third, empty field where the header has two names. The
// file therefore gives two series: v, and one of gaps only.
std::string numberedRows(int rows) {
  std::string text = "n,v\n";
  for (int i = 0; i < rows; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%06d,1,\n", i);  // kLine bytes below a million
    text += line;
  }
  return text;
}

TEST(ImportDataFile, ACancelKeepsTheRowsOfEveryChunkAlreadyRead) {
  const std::string text = numberedRows(5000);
  TempDir dir;
  writeBytes(dir / "data.csv", text);
  // The same bytes are read from a FIFO too, which has no size to ask for and cannot be read by
  // position.
  ASSERT_EQ(::mkfifo((dir / "data.fifo").c_str(), 0600), 0);
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "FIFO" : "regular file");
    // The FIFO's writer stays, so that only the cancel ends the open.
    const int writer = fifo ? ::open((dir / "data.fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fifo) {
      // All the bytes must be in the FIFO before the load starts, since nothing writes later. The
      // writer does not block, so a FIFO too small shows as a short count here instead of a hang.
      ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    std::uint64_t readWhenCancelled = 0;
    // Chunks of 4,096 bytes make 20,000 bytes take several of them, so there are finished chunks
    // to keep when the cancel comes.
    const LoadTuningForTests tuned({.chunkBytes = 4096, .threads = 2});
    const LoadResult result =
        readImportedFile(dir / (fifo ? "data.fifo" : "data.csv"), {},
                         LoadOptions{.progress = [&](std::uint64_t read, std::uint64_t) {
                           // Returning false cancels. The count at that moment is kept, because
                           // the rows expected below follow from it.
                           if (read < 20'000) return true;
                           readWhenCancelled = read;
                           return false;
                         }});
    // Closed only after the load has returned; closed earlier, the FIFO would reach its end and
    // the load could finish by itself.
    if (fifo) ::close(writer);
    TChart chart;
    ImportedSeries added;
    // The cancel is thrown here and not by the reading, and the rows read are in the chart by
    // then.
    EXPECT_THROW(applyImport(chart, result, added), LoadCancelled);
    ASSERT_GE(readWhenCancelled, 20'000u);
    ASSERT_EQ(chart.seriesCount(), 2);
    EXPECT_EQ(chart.series(0).title(), "v");
    EXPECT_EQ(added.notice, "");  // the empty third field is a gap, no word
    // Every row whose line starts in the bytes read, the first ones of the file.
    const auto rows = static_cast<int>((readWhenCancelled - kHeader + kLine - 1) / kLine);
    ASSERT_EQ(chart.series(0).count(), rows);
    // X is the row's own number, so a lost, doubled or misplaced chunk shows at the first row it
    // touches.
    for (int i = 0; i < rows; ++i) ASSERT_EQ(chart.series(0).xValue(i), i);
  }
}

TEST(ImportDataFileDeathTest, RunningOutOfMemoryKeepsTheRowsRead) {
  if (!test::kAddressSpaceCanBeLimited) GTEST_SKIP() << "the address space cannot be limited under the sanitizer";
  // The limit holds for a whole process, so it is set in a child and the other tests keep their
  // memory.
  test::inChildProcess([] {
    TempDir dir;
    // 1,000 rows, then one line too long for the memory left.
    std::string text = numberedRows(1000);
    // 80 MiB without a line end, against a limit of 48 MiB: the line cannot be held whole, however
    // it is gathered.
    text.append(std::size_t{80} << 20, '7');
    writeBytes(dir / "data.csv", text);
    text.clear();
    // clear() alone keeps the buffer; its 80 MiB should be given back before the limit is set, so
    // that the load is what runs out.
    text.shrink_to_fit();
    test::limitAddressSpace(std::size_t{48} << 20);
    TChart chart;
    EXPECT_THROW(importDataFile(chart, dir / "data.csv"), std::bad_alloc);
    // The exception arrives with the chart already filled: both columns of the rows before the
    // long line are kept, and the long line adds no row.
    ASSERT_EQ(chart.seriesCount(), 2);
    EXPECT_EQ(chart.series(0).title(), "v");
    ASSERT_EQ(chart.series(0).count(), 1000);
    EXPECT_EQ(chart.series(0).xValue(999), 999);
  });
}

}  // namespace
}  // namespace chartfile

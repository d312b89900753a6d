#include "chart_data/appended_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "chart_data/import_loading.h"
#include "chart_data/import_notice.h"
#include "temp_dir.h"

namespace chartfile {
namespace {

namespace fs = std::filesystem;
using Outcome = AppendedLines::Outcome;
using test::TempDir;
using test::readBytes;
using test::writeBytes;

void appendBytes(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::app).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const char* name(Outcome outcome) {
  switch (outcome) {
    case Outcome::unchanged: return "unchanged";
    case Outcome::appended: return "appended";
    case Outcome::removed: return "removed";
    case Outcome::reload: return "reload";
  }
  return "?";
}

// A chart that shows a file as following it does: loaded whole once, then
// only the lines appended added.
struct Followed {
  fs::path file;
  TChart chart;
  std::optional<ReadEnd> end;

  explicit Followed(fs::path f) : file(std::move(f)) {
    FollowedLoad load = readFollowedDataFile(file, ".");
    applyLoad(chart, std::move(load.result));
    end = std::move(load.end);
  }
  Outcome readAppended(unsigned threads = 0) {
    AppendedLines lines = readAppendedLines(file, end, threads);
    if (lines.outcome == Outcome::appended) {
      EXPECT_TRUE(applyAppendedLines(chart, lines));
    }
    if (lines.outcome == Outcome::appended || lines.outcome == Outcome::unchanged) end = lines.end;
    return lines.outcome;
  }
};

// Every series, point by point, bit for bit, with its colour.
void expectSameAsAWholeLoad(const TChart& chart, const fs::path& file) {
  TChart whole;
  loadChart(whole, file, ".");
  ASSERT_EQ(chart.seriesCount(), whole.seriesCount());
  for (int k = 0; k < whole.seriesCount(); ++k) {
    const TLineSeries& a = chart.series(k);
    const TLineSeries& b = whole.series(k);
    ASSERT_EQ(a.count(), b.count()) << "series " << k;
    for (int i = 0; i < b.count(); ++i) {
      ASSERT_EQ(a.xValue(i), b.xValue(i)) << "series " << k << " point " << i;
      ASSERT_EQ(a.yValue(i), b.yValue(i)) << "series " << k << " point " << i;
      ASSERT_EQ(a.valueColor(i), b.valueColor(i)) << "series " << k << " point " << i;
    }
  }
}

std::string manyLinesOutOfOrder(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += std::to_string((i * 7919) % lines) + "." + std::to_string(i % 10) + " " + std::to_string(i) + " \r\n";
  return text;
}

struct Step {
  std::string bytes;  // appended
  Outcome outcome;
};

TEST(AppendedLines, WhatIsAppendedGivesWhatAWholeLoadGives) {
  struct Case {
    const char* name;
    std::string start;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"in order", "1 10 \r\n2 20 \r\n", {{"3 30 \r\n", Outcome::appended}, {"4 40 \r\n5 50 \r\n", Outcome::appended}}},
      {"X falls, and equal X keep file order",
       "1 10 \r\n5 50 \r\n",
       {{"3 30 \r\n5 51 \r\n0 1 \r\n", Outcome::appended}, {"5 52 \r\n-1 7 \r\n", Outcome::appended}}},
      {"several series", "1 10 20 30 \r\n", {{"2 11 21 31 \r\n0 1 2 3 \r\n", Outcome::appended}}},
      {"a line of fewer fields than series", "1 10 20 \r\n", {{"2 11 \r\n", Outcome::reload}}},
      {"CR LF split across two reads",
       "1 10 \r",
       {{"\n2 20 \r", Outcome::appended}, {"\n", Outcome::unchanged}, {"3 30 \r\n", Outcome::appended}}},
      {"LF and CR alone end lines", "1 10 \n", {{"2 20 \r3 30 \n", Outcome::appended}}},
      {"nothing new", "1 10 \r\n", {{"", Outcome::unchanged}}},
      {"the first line alone before", "1 10 \r\n", {{"2 20 \r\n", Outcome::appended}}},
      {"a decimal comma is not this separator's", "1 10 \r\n", {{"2,5 20 \r\n", Outcome::reload}}},
      {"a fault", "1 10 \r\n", {{"2 20 \r\n3 3x \r\n", Outcome::reload}}},
      {"LF CR is two line ends", "1 10 \n", {{"\r2 20 \n", Outcome::reload}}},
      {"a NUL ends the text", "1 10 \r\n", {{"2 20 \r\n", Outcome::appended}, {std::string("3 \0 \r\n", 6), Outcome::reload}}},
      {"many lines, out of order, on threads", "5 5 \r\n", {{manyLinesOutOfOrder(200000), Outcome::appended}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeBytes(dir / "z.txt", c.start);
    Followed followed(dir / "z.txt");
    ASSERT_TRUE(followed.end.has_value());
    for (const Step& step : c.steps) {
      appendBytes(dir / "z.txt", step.bytes);
      EXPECT_STREQ(name(followed.readAppended(4)), name(step.outcome));
      if (step.outcome == Outcome::reload) break;
      expectSameAsAWholeLoad(followed.chart, dir / "z.txt");
    }
  }
}

// A line without its end is not read until it has one; the whole load of the
// file with its last line cut off gives the same.
TEST(AppendedLines, ALastLineWithoutItsEndWaits) {
  TempDir dir;
  writeBytes(dir / "z.txt", "1 10 \r\n");
  Followed followed(dir / "z.txt");
  appendBytes(dir / "z.txt", "2 2");
  EXPECT_STREQ(name(followed.readAppended()), "unchanged");
  EXPECT_EQ(followed.chart.series(0).count(), 1);
  appendBytes(dir / "z.txt", "0 \r\n3 3");
  EXPECT_STREQ(name(followed.readAppended()), "appended");
  ASSERT_EQ(followed.chart.series(0).count(), 2);
  EXPECT_EQ(followed.chart.series(0).yValue(1), 20);
  appendBytes(dir / "z.txt", "0 \r\n");
  EXPECT_STREQ(name(followed.readAppended()), "appended");
  expectSameAsAWholeLoad(followed.chart, dir / "z.txt");
}

// Anything but lines added after the ones read is read whole again, or, for a
// file that is gone, waited for.
TEST(AppendedLines, AnyOtherChangeIsAReload) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    Outcome outcome;
  };
  const Case cases[] = {
      {"truncated", [](const fs::path& f) { fs::resize_file(f, 0); }, Outcome::reload},
      {"shortened", [](const fs::path& f) { fs::resize_file(f, 7); }, Outcome::reload},
      {"rewritten longer in place",
       [](const fs::path& f) { writeBytes(f, "1 11 \r\n2 20 \r\n3 30 \r\n"); }, Outcome::reload},
      {"replaced by a rename",
       [](const fs::path& f) {
         writeBytes(fs::path(f) += ".new", "1 10 \r\n2 20 \r\n3 30 \r\n");
         fs::rename(fs::path(f) += ".new", f);
       },
       Outcome::reload},
      // The system may give the new file the old one's inode: the bytes tell.
      {"deleted and made again",
       [](const fs::path& f) {
         fs::remove(f);
         writeBytes(f, "1 10 \r\n2 21 \r\n3 30 \r\n");
       },
       Outcome::reload},
      {"removed", [](const fs::path& f) { fs::remove(f); }, Outcome::removed},
      {"a directory in its place",
       [](const fs::path& f) {
         fs::remove(f);
         fs::create_directory(f);
       },
       Outcome::reload},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeBytes(dir / "z.txt", "1 10 \r\n2 20 \r\n");
    Followed followed(dir / "z.txt");
    ASSERT_TRUE(followed.end.has_value());
    c.change(dir / "z.txt");
    EXPECT_STREQ(name(followed.readAppended()), name(c.outcome));
    EXPECT_EQ(followed.chart.series(0).count(), 2) << "nothing was added";
  }
}

// Only a load that read every line, ended by its line end, can be carried on from.
TEST(AppendedLines, AWholeLoadTellsWhereItsLinesEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    bool carriedOn;
  };
  const Case cases[] = {
      {"lines ended by CR LF", "1 10 \r\n2 20 \r\n", true},
      {"ended by CR", "1 10 \r", true},
      {"a last line without its end", "1 10 \r\n2 2", false},
      {"a fault", "1 10 \r\n2 2x \r\n", false},
      {"a fault in the first line", "1 1x \r\n", false},
      {"a NUL before the end", std::string("1 10 \r\n\0 \r\n2 20 \r\n", 18), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeBytes(dir / "z.txt", c.bytes);
    const FollowedLoad load = readFollowedDataFile(dir / "z.txt", ".");
    ASSERT_EQ(load.end.has_value(), c.carriedOn);
    if (!c.carriedOn) continue;
    EXPECT_EQ(load.end->offset, c.bytes.size());
    EXPECT_EQ(load.end->afterCr, c.bytes.back() == '\r');
    EXPECT_EQ(load.end->lastBytes, c.bytes);
    EXPECT_EQ(load.end->seriesCount, 1u);
  }
}

TEST(AppendedLines, WithoutAnEndOnlyTellsWhetherTheFileIsThere) {
  TempDir dir;
  writeBytes(dir / "z.txt", "1 10 \r\n");
  EXPECT_STREQ(name(readAppendedLines(dir / "z.txt", std::nullopt).outcome), "reload");
  EXPECT_STREQ(name(readAppendedLines(dir / "gone.txt", std::nullopt).outcome), "removed");
}

// The check of the bytes before the end spans no more than kCheckBytes, and
// moves on with the lines read.
TEST(AppendedLines, TheBytesCheckedAreTheLastOnesRead) {
  TempDir dir;
  const std::string start = manyLinesOutOfOrder(1000);
  writeBytes(dir / "z.txt", start);
  Followed followed(dir / "z.txt");
  ASSERT_TRUE(followed.end.has_value());
  EXPECT_EQ(followed.end->lastBytes, start.substr(start.size() - ReadEnd::kCheckBytes));
  appendBytes(dir / "z.txt", "7 7 \r\n");
  EXPECT_STREQ(name(followed.readAppended()), "appended");
  EXPECT_EQ(followed.end->lastBytes, (start + "7 7 \r\n").substr(start.size() + 6 - ReadEnd::kCheckBytes));
  // A byte changed just before the end read is seen.
  std::string changed = start + "7 8 \r\n";
  writeBytes(dir / "z.txt", changed + "8 8 \r\n");
  EXPECT_STREQ(name(followed.readAppended()), "reload");
}

// A user's own file followed as the window follows it: opened whole, then
// the lines appended read alone, and opened whole again where that says so.
struct FollowedImport {
  fs::path file;
  TChart chart;
  std::optional<ReadEnd> end;
  std::string notice;
  bool xIsTime = false;
  int reloads = 0;
  int appends = 0;

  explicit FollowedImport(fs::path f) : file(std::move(f)) { open(); }
  void open() {
    while (chart.seriesCount() > 0) chart.freeSeries(0);
    FollowedLoad load = readFollowedImportedFile(file);
    ImportedSeries added;
    applyImport(chart, std::move(load.result), added);
    notice = added.notice;
    xIsTime = added.xIsTime;
    end = std::move(load.end);
  }
  Outcome readAppended(unsigned threads = 0) {
    AppendedLines lines = readAppendedLines(file, end, threads);
    if (lines.outcome == Outcome::appended) {
      EXPECT_TRUE(applyAppendedLines(chart, lines));
      ++appends;
      const ImportedEnd& imported = *lines.end.imported;
      if (imported.firstNotANumber) notice = notNumbersNotice(imported.notNumbers, *imported.firstNotANumber);
    }
    if (lines.outcome == Outcome::appended || lines.outcome == Outcome::unchanged) end = std::move(lines.end);
    if (lines.outcome == Outcome::reload) {
      ++reloads;
      open();
    }
    return lines.outcome;
  }
};

bool sameValue(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// What a whole open of `bytes` gives, series by series and point by point,
// bit for bit, with titles, colours, order, the time axis and the notice.
void expectSameAsAWholeOpen(const FollowedImport& followed, std::string_view bytes, const fs::path& scratch) {
  writeBytes(scratch, bytes);
  TChart whole;
  ImportedSeries added;
  importDataFile(whole, scratch, {}, added);
  const TChart& chart = followed.chart;
  ASSERT_EQ(chart.seriesCount(), whole.seriesCount());
  EXPECT_EQ(followed.notice, added.notice);
  EXPECT_EQ(followed.xIsTime, added.xIsTime);
  for (int k = 0; k < whole.seriesCount(); ++k) {
    const TLineSeries& a = chart.series(k);
    const TLineSeries& b = whole.series(k);
    ASSERT_EQ(a.title(), b.title());
    ASSERT_EQ(a.xOrder(), b.xOrder());
    ASSERT_EQ(a.count(), b.count()) << "series " << k;
    for (int i = 0; i < b.count(); ++i) {
      ASSERT_TRUE(sameValue(a.xValue(i), b.xValue(i))) << "series " << k << " point " << i;
      ASSERT_TRUE(sameValue(a.yValue(i), b.yValue(i))) << "series " << k << " point " << i;
      ASSERT_EQ(a.valueColor(i), b.valueColor(i)) << "series " << k << " point " << i;
    }
  }
}

// Lines of a logger's file in one of several layouts, with gaps, words,
// comments, blank lines and mixed line ends.
struct RandomImportText {
  std::mt19937 random;
  int layout;
  explicit RandomImportText(unsigned seed) : random(seed), layout(static_cast<int>(seed % 6)) {}

  int below(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
  const char* separator() const {
    return layout == 0 || layout == 5 ? "," : layout == 1 ? ";" : layout == 2 ? "\t" : " ";
  }
  std::string lineEnd() { return below(3) == 0 ? "\n" : below(2) == 0 ? "\r\n" : "\r"; }
  std::string header() {
    if (layout == 4) return std::string("temp").append(lineEnd());
    return std::string("x").append(separator()).append("a").append(separator()).append("b").append(lineEnd());
  }
  std::string field(int line, int c) {
    switch (below(12)) {
      case 0: return layout == 3 ? "NA" : "";
      case 1: return "n/a";
      case 2: return std::string("x").append(std::to_string(line));
      default: break;
    }
    std::string number = std::to_string(line * 3 + c);
    number += layout == 1 ? ',' : '.';
    number += std::to_string(below(100));
    return number;
  }
  std::string line(int n) {
    const int kind = below(20);
    if (kind == 0) return std::string("# note ").append(std::to_string(n)).append(lineEnd());
    if (kind == 1) return lineEnd();
    if (layout == 4) return field(n, 0) + lineEnd();
    std::string text = std::to_string(n);
    if (layout == 5) {  // date-times, a second apart
      char time[32];
      std::snprintf(time, sizeof time, "2026-01-%02dT%02d:%02d:%02dZ", 1 + n / 86400, n / 3600 % 24, n / 60 % 60, n % 60);
      text = time;
    }
    const int fields = n > 100 && below(10) == 0 ? 2 : 3;  // now and then a field short, past the first lines
    for (int c = 1; c < fields; ++c) text.append(separator()).append(field(n, c));
    return text + lineEnd();
  }
};

// However the lines come (a write cut anywhere, CR LF across two reads,
// gaps, words), following an opened file gives what a whole open of the
// bytes up to the last line end read gives; once the first lines that the
// layout comes from are all there, nothing is opened whole again.
TEST(AppendedImport, RandomAppendsGiveWhatAWholeOpenGives) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomImportText lines(seed);
    std::string start = lines.below(4) == 0 ? std::string() : lines.header();
    const int startLines = lines.below(3) == 0 ? lines.below(4) : 60 + lines.below(30);
    int n = 0;
    for (; n < startLines; ++n) start += lines.line(n);
    std::string rest;
    for (const int end = n + 300 + lines.below(300); n < end; ++n) rest += lines.line(n);
    if (start.empty()) start = lines.line(n++);
    TempDir dir;
    writeBytes(dir / "log.csv", start);
    FollowedImport followed(dir / "log.csv");
    std::string written = start;
    for (std::size_t at = 0; at < rest.size();) {
      const std::size_t size = std::min<std::size_t>(rest.size() - at, 1 + lines.below(lines.below(4) == 0 ? 3 : 400));
      const std::string piece = rest.substr(at, size);
      at += size;
      appendBytes(dir / "log.csv", piece);
      written += piece;
      followed.readAppended(lines.below(2) == 0 ? 1 : 4);
      const std::size_t read = followed.end ? static_cast<std::size_t>(followed.end->offset) : written.size();
      expectSameAsAWholeOpen(followed, std::string_view(written).substr(0, read), dir / "whole.csv");
      if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(followed.appends, 0);
    if (startLines >= 60) {
      EXPECT_EQ(followed.reloads, 0);
    }
  }
}

// The first field that is not a number, in a file of many lines read in
// pieces, is named by its line in the file: counted over the pieces, and over
// the lines before the end where the open found none, a CR LF cut between
// two of them counted once.
TEST(AppendedImport, TheFirstFieldThatIsNotANumberIsNamedByItsLineInTheFile) {
  // Lines of 17 bytes: the 61,681st line's CR is the last byte of the first MiB.
  std::string start;
  char line[32];
  for (int i = 0; i < 61681 + 100; ++i) {
    std::snprintf(line, sizeof line, "%07d,%07d\r\n", i, i % 1000);
    start += line;
  }
  ASSERT_EQ(start[(std::size_t{1} << 20) - 1], '\r');
  TempDir dir;
  writeBytes(dir / "log.csv", start);
  FollowedImport followed(dir / "log.csv");
  ASSERT_TRUE(followed.end.has_value());
  EXPECT_EQ(followed.notice, "");
  std::string added;
  for (int i = 0; i < 150000; ++i) added += std::to_string(i) + "," + (i == 145000 ? "n/a" : "5") + "\n";
  appendBytes(dir / "log.csv", added);
  EXPECT_STREQ(name(followed.readAppended(4)), "appended");
  EXPECT_EQ(followed.notice, "1 field is not a number: line 206782, field 2, 'n/a'");
  appendBytes(dir / "log.csv", "1,x\n");
  EXPECT_STREQ(name(followed.readAppended(4)), "appended");
  EXPECT_EQ(followed.notice, "2 fields are not numbers; the first: line 206782, field 2, 'n/a'");
  expectSameAsAWholeOpen(followed, start + added + "1,x\n", dir / "whole.csv");
}

// Where the layout found again from the first lines, the ones appended among
// them, differs from the open's, the file is opened whole again; where the
// file is no longer the one grown, too.
TEST(AppendedImport, AnotherLayoutOrAnotherFileIsAReload) {
  struct Case {
    const char* name;
    std::string start;
    std::function<void(const fs::path&)> change;
    Outcome outcome;
  };
  const auto append = [](std::string bytes) { return [bytes](const fs::path& f) { appendBytes(f, bytes); }; };
  const Case cases[] = {
      {"a header alone, then date-times", "time,temp\n", append("2026-01-01T00:00:00,1.5\n"), Outcome::reload},
      {"a header alone, then numbers", "x,y\n", append("1,2\n"), Outcome::appended},
      {"comments alone, then numbers", "# logger\n", append("1 2\n"), Outcome::reload},
      {"one line, then one that splits otherwise", "1;2,5\n", append("3,5\n"), Outcome::reload},
      {"a decimal comma first in a line added", "1 2\n", append("3 4,5\n"), Outcome::reload},
      {"a first line that names nothing, then words", "1 2\n", append("a b\n"), Outcome::appended},
      {"truncated", "x,y\n1,2\n", [](const fs::path& f) { fs::resize_file(f, 4); }, Outcome::reload},
      {"replaced by a rename",
       "x,y\n1,2\n",
       [](const fs::path& f) {
         writeBytes(fs::path(f) += ".new", "x,y\n1,2\n3,4\n");
         fs::rename(fs::path(f) += ".new", f);
       },
       Outcome::reload},
      {"rotated",
       "x,y\n1,2\n",
       [](const fs::path& f) {
         fs::rename(f, fs::path(f) += ".1");
         writeBytes(f, "x,y\n3,4\n");
       },
       Outcome::reload},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeBytes(dir / "log.csv", c.start);
    FollowedImport followed(dir / "log.csv");
    ASSERT_TRUE(followed.end.has_value());
    c.change(dir / "log.csv");
    EXPECT_STREQ(name(followed.readAppended()), name(c.outcome));
    expectSameAsAWholeOpen(followed, readBytes(dir / "log.csv"), dir / "whole.csv");
  }
}

// An append that leaves the layout as it was does not settle it while the
// first lines it comes from still reach the end: the next may change it.
TEST(AppendedImport, TheLayoutIsFoundAgainUntilItsFirstLinesAreAllThere) {
  TempDir dir;
  writeBytes(dir / "log.txt", "1 2\n");
  FollowedImport followed(dir / "log.txt");
  appendBytes(dir / "log.txt", "3 4\n");
  EXPECT_STREQ(name(followed.readAppended()), "appended");
  appendBytes(dir / "log.txt", "5 6,5\n");
  EXPECT_STREQ(name(followed.readAppended()), "reload");
  expectSameAsAWholeOpen(followed, readBytes(dir / "log.txt"), dir / "whole.txt");
  EXPECT_EQ(followed.chart.series(0).yValue(2), 6.5);
}

// An open that did not read every line, ended, of a regular file cannot be carried on from.
TEST(AppendedImport, AnOpenTellsWhereItsLinesEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    bool carriedOn;
  };
  const Case cases[] = {
      {"lines ended", "x,y\n1,2\r\n", true},
      {"a header alone", "x,y\n", true},
      {"a last line without its end", "x,y\n1,2", false},
      {"a NUL", std::string("x,y\n1,2\n\0\n", 11), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeBytes(dir / "log.csv", c.bytes);
    const FollowedLoad load = readFollowedImportedFile(dir / "log.csv");
    ASSERT_EQ(load.end.has_value(), c.carriedOn);
    if (!c.carriedOn) continue;
    EXPECT_EQ(load.end->offset, c.bytes.size());
    ASSERT_TRUE(load.end->imported.has_value());
    EXPECT_EQ(load.end->imported->columns.y.size(), 1u);
  }
}

// A file of one column is drawn over its rows' places, which go on from the
// rows before; a column choice stays the open's.
TEST(AppendedImport, RowsAndAColumnChoiceGoOn) {
  TempDir dir;
  writeBytes(dir / "one.txt", "5\n6\n");
  FollowedImport rows(dir / "one.txt");
  appendBytes(dir / "one.txt", "7\n# c\n8\n");
  EXPECT_STREQ(name(rows.readAppended()), "appended");
  ASSERT_EQ(rows.chart.series(0).count(), 4);
  EXPECT_EQ(rows.chart.series(0).xValue(3), 3);
  EXPECT_EQ(rows.chart.series(0).yValue(3), 8);

  writeBytes(dir / "three.csv", "t,a,b\n1,2,3\n");
  FollowedLoad load = readFollowedImportedFile(dir / "three.csv", ImportOptions{{"b", "a"}});
  TChart chart;
  ImportedSeries added;
  applyImport(chart, std::move(load.result), added);
  appendBytes(dir / "three.csv", "4,5,6\n");
  const AppendedLines lines = readAppendedLines(dir / "three.csv", load.end);
  ASSERT_STREQ(name(lines.outcome), "appended");
  ASSERT_TRUE(applyAppendedLines(chart, lines));
  ASSERT_EQ(chart.series(0).count(), 2);
  EXPECT_EQ(chart.series(0).title(), "a");
  EXPECT_EQ(chart.series(0).xValue(1), 6);
  EXPECT_EQ(chart.series(0).yValue(1), 5);
}

// The data file's lines go only to the data file's series, and an import's to an import's.
TEST(AppendedImport, LinesGoOnlyToTheSeriesTheyWereReadFor) {
  TempDir dir;
  writeBytes(dir / "z.txt", "1 10 \r\n");
  Followed loaded(dir / "z.txt");
  writeBytes(dir / "log.csv", "x,y\n1,10\n");
  FollowedImport opened(dir / "log.csv");
  appendBytes(dir / "z.txt", "2 20 \r\n");
  appendBytes(dir / "log.csv", "2,20\n");
  const AppendedLines data = readAppendedLines(dir / "z.txt", loaded.end);
  const AppendedLines imported = readAppendedLines(dir / "log.csv", opened.end);
  ASSERT_STREQ(name(data.outcome), "appended");
  ASSERT_STREQ(name(imported.outcome), "appended");
  EXPECT_FALSE(applyAppendedLines(opened.chart, data));
  EXPECT_FALSE(applyAppendedLines(loaded.chart, imported));
}

}  // namespace
}  // namespace chartfile

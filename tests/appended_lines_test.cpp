#include "chart_data/appended_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace chartfile {
namespace {

namespace fs = std::filesystem;
using Outcome = AppendedLines::Outcome;
using test::TempDir;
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

}  // namespace
}  // namespace chartfile

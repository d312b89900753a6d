#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "chart_data/curve_generation.h"
#include "chart_data/data_file.h"
#include "temp_dir.h"
#include "without_root.h"

namespace chartfile {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::TempDir;
using test::thrownMessage;
using test::writeBytes;

std::vector<std::string> splitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

std::vector<std::string> filesIn(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SaveChart, WritesOneLinePerPointOfTheFirstSeries) {
  TChart chart;
  createCurves(chart);
  TempDir dir;
  // The sine field of line p is the sine curve at X = p, beside X = p - 10.
  for (const auto& [separator, first, fourth, last] :
       {std::tuple{".", "-10 33.3333333333333 20 0 ", "-7 16.3333333333333 9.8 0.209343824971775 ",
                   "10 33.3333333333333 20 1.36808057330267 "},
        std::tuple{",", "-10 33,3333333333333 20 0 ", "-7 16,3333333333333 9,8 0,209343824971775 ",
                   "10 33,3333333333333 20 1,36808057330267 "}}) {
    saveChart(chart, dir / "z.txt", separator);
    const auto lines = splitCrLf(readBytes(dir / "z.txt"));
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[3], fourth);
    EXPECT_EQ(lines[10].substr(0, 6), "0 0 0 ");
    EXPECT_EQ(lines[20], last);
  }
}

TEST(SaveChart, AnEmptyFirstSeriesGivesAnEmptyFile) {
  TChart chart;
  chart.attach(std::make_unique<TLineSeries>());
  TempDir dir;
  writeBytes(dir / "z.txt", "old");
  saveChart(chart, dir / "z.txt", ".");
  EXPECT_EQ(readBytes(dir / "z.txt"), "");
}

TEST(SaveChart, SavingTwiceGivesIdenticalFilesAndLeavesNothingElse) {
  TChart chart;
  createCurves(chart);
  TempDir dir;
  saveChart(chart, dir / "z.txt", ".");
  const std::string once = readBytes(dir / "z.txt");
  saveChart(chart, dir / "z.txt", ".");
  EXPECT_EQ(readBytes(dir / "z.txt"), once);
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"z.txt"});
}

TEST(SaveChart, MissingValuesFailBeforeTheFileIsTouched) {
  TempDir dir;
  writeBytes(dir / "z.txt", "previous");
  TChart empty;
  EXPECT_EQ(thrownMessage([&] { saveChart(empty, dir / "z.txt", "."); }), "List index out of bounds (0)");
  TChart shortSeries;
  createCurves(shortSeries);
  shortSeries.attach(std::make_unique<TLineSeries>()).addXY(1, 1);
  EXPECT_EQ(thrownMessage([&] { saveChart(shortSeries, dir / "z.txt", "."); }), "List index out of bounds (1)");
  EXPECT_EQ(readBytes(dir / "z.txt"), "previous");
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"z.txt"});
}

TEST(SaveChart, ADirectoryInThePlaceOfTheFileCannotBeCreated) {
  TempDir dir;
  fs::create_directory(dir / "z.txt");
  TChart chart;
  createCurves(chart);
  EXPECT_EQ(thrownMessage([&] { saveChart(chart, dir / "z.txt", "."); }),
            "Cannot create file \"" + (dir / "z.txt").string() + "\". Is a directory");
  EXPECT_TRUE(fs::is_directory(dir / "z.txt"));
}

TEST(SaveChart, TheMessageNamesTheFullPathOfARelativeName) {
  TempDir dir;
  fs::create_directory(dir / "z.txt");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  TChart chart;
  createCurves(chart);
  const std::string message = thrownMessage([&] { saveChart(chart, "z.txt", "."); });
  fs::current_path(before);
  EXPECT_EQ(message, "Cannot create file \"" + (fs::canonical(dir.path()) / "z.txt").string() + "\". Is a directory");
}

TEST(SaveChart, AReadOnlyFileIsNotReplaced) {
  test::withoutRoot([] {
    TempDir dir;
    writeBytes(dir / "z.txt", "kept");
    fs::permissions(dir / "z.txt", fs::perms::owner_read);
    TChart chart;
    createCurves(chart);
    EXPECT_EQ(thrownMessage([&] { saveChart(chart, dir / "z.txt", "."); }),
              "Cannot create file \"" + (dir / "z.txt").string() + "\". Permission denied");
    EXPECT_EQ(readBytes(dir / "z.txt"), "kept");
  });
}

TEST(SaveChart, AFileInADirectoryWithoutWriteAccessIsWrittenInPlace) {
  test::withoutRoot([] {
    TempDir dir;
    writeBytes(dir / "z.txt", "old");
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    TChart chart;
    createCurves(chart);
    saveChart(chart, dir / "z.txt", ".");
    EXPECT_EQ(readBytes(dir / "z.txt").substr(0, 4), "-10 ");
  });
}

TEST(SaveChart, ALinkKeepsPointingAtTheFileItNamesAndTheFileKeepsItsMode) {
  TempDir dir;
  fs::create_directory(dir / "data");
  writeBytes(dir / "data" / "real.txt", "old");
  fs::permissions(dir / "data" / "real.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("data/real.txt", dir / "z.txt");
  TChart chart;
  createCurves(chart);
  saveChart(chart, dir / "z.txt", ".");
  EXPECT_TRUE(fs::is_symlink(dir / "z.txt"));
  EXPECT_EQ(readBytes(dir / "data" / "real.txt").substr(0, 4), "-10 ");
  EXPECT_EQ(fs::status(dir / "data" / "real.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(filesIn(dir / "data"), std::vector<std::string>{"real.txt"});
}

// In a child process: saves under a file size limit, which stands in for a full
// disk (write() then fails with EFBIG), and exits 0 when the save reported it.
[[noreturn]] void saveUnderSizeLimit(const TChart& chart, const fs::path& file) {
  const rlimit limit{8192, 8192};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, SIG_IGN);
  const std::string message = thrownMessage([&] { saveChart(chart, file, "."); });
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(message == "Stream write error" ? 0 : 1);
}

TEST(SaveChartDeathTest, AWriteThatFailsPartWayLeavesThePreviousFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  writeBytes(dir / "z.txt", "previous content");
  TChart chart;
  TLineSeries& series = chart.attach(std::make_unique<TLineSeries>());
  for (int i = 0; i < 2000; ++i) series.addXY(i, i / 7.0);  // about 50 KB of text
  EXPECT_EXIT(saveUnderSizeLimit(chart, dir / "z.txt"), testing::ExitedWithCode(0), "Stream write error");
  EXPECT_EQ(readBytes(dir / "z.txt"), "previous content");
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"z.txt"});
}

}  // namespace
}  // namespace chartfile

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <csignal>
#include <cstring>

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

TEST(SaveChart, ANewFileInADirectoryWithoutWriteAccessCannotBeCreated) {
  test::withoutRoot([] {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    TChart chart;
    createCurves(chart);
    EXPECT_EQ(thrownMessage([&] { saveChart(chart, dir / "z.txt", "."); }),
              "Cannot create file \"" + (dir / "z.txt").string() + "\". Permission denied");
    EXPECT_FALSE(fs::exists(dir / "z.txt"));
  });
}

TEST(SaveChart, ALinkLoopCannotBeCreatedAndADanglingLinkCreatesItsFile) {
  TempDir dir;
  TChart chart;
  createCurves(chart);
  fs::create_symlink("loop", dir / "z.txt");
  fs::create_symlink("z.txt", dir / "loop");
  EXPECT_EQ(thrownMessage([&] { saveChart(chart, dir / "z.txt", "."); }),
            "Cannot create file \"" + (dir / "z.txt").string() + "\". Too many levels of symbolic links");
  fs::remove(dir / "z.txt");
  fs::create_directory(dir / "data");
  fs::create_symlink("data/new.txt", dir / "z.txt");
  saveChart(chart, dir / "z.txt", ".");
  EXPECT_TRUE(fs::is_symlink(dir / "z.txt"));
  EXPECT_EQ(readBytes(dir / "data" / "new.txt"), chartText(chart, "."));
}

TEST(SaveChart, AnotherUsersLinkInAStickyDirectoryIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  writeBytes(dir / "private.txt", "root's own");
  fs::create_symlink(dir / "private.txt", dir / "z.txt");
  ASSERT_EQ(::lchown((dir / "z.txt").c_str(), 65534, 65534), 0);
  TChart chart;
  createCurves(chart);
  EXPECT_EQ(thrownMessage([&] { saveChart(chart, dir / "z.txt", "."); }),
            "Cannot create file \"" + (dir / "z.txt").string() + "\". Permission denied");
  EXPECT_EQ(readBytes(dir / "private.txt"), "root's own");
  // A link of the directory's owner is followed.
  ASSERT_EQ(::lchown((dir / "z.txt").c_str(), 0, 0), 0);
  saveChart(chart, dir / "z.txt", ".");
  EXPECT_EQ(readBytes(dir / "private.txt"), chartText(chart, "."));
}

TEST(SaveChart, AProgramFileKeepsItsSetuidBit) {
  test::withoutRoot([] {
    TempDir dir;
    writeBytes(dir / "z.txt", "old");
    ASSERT_EQ(::chmod((dir / "z.txt").c_str(), 04755), 0);
    TChart chart;
    createCurves(chart);
    saveChart(chart, dir / "z.txt", ".");
    EXPECT_EQ(fs::status(dir / "z.txt").permissions() & fs::perms::mask,
              fs::perms::set_uid | fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(readBytes(dir / "z.txt"), chartText(chart, "."));
  });
}

TEST(SaveChart, AFileWithASecondHardLinkStaysOneFile) {
  TempDir dir;
  writeBytes(dir / "z.txt", "old text, longer than nothing");
  fs::create_hard_link(dir / "z.txt", dir / "other.txt");
  TChart chart;
  createCurves(chart);
  saveChart(chart, dir / "z.txt", ".");
  EXPECT_EQ(readBytes(dir / "other.txt"), chartText(chart, "."));
  EXPECT_EQ(fs::hard_link_count(dir / "z.txt"), 2u);
}

// The raw form of a POSIX access ACL: owner rw, user 65534 r, group r, mask r, others none.
std::string accessAcl() {
  std::string acl;
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) acl += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(2, 4);  // version
  const std::uint32_t undefinedId = 0xffffffff;
  for (const auto& [tag, perm, id] : {std::tuple{0x01u, 6u, undefinedId}, std::tuple{0x02u, 4u, 65534u},
                                      std::tuple{0x04u, 4u, undefinedId}, std::tuple{0x10u, 4u, undefinedId},
                                      std::tuple{0x20u, 0u, undefinedId}}) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return acl;
}

std::string attribute(const fs::path& file, const char* name) {
  std::string value(256, '\0');
  const ssize_t size = ::getxattr(file.c_str(), name, value.data(), value.size());
  return size < 0 ? std::string("(none)") : value.substr(0, static_cast<std::size_t>(size));
}

TEST(SaveChart, TheNewTextKeepsOwnerGroupModeAclAndAttributes) {
  TempDir dir;
  writeBytes(dir / "z.txt", "old");
  const bool root = ::geteuid() == 0;
  // As root the file belongs to someone else, whose ownership the save keeps.
  if (root) {
    ASSERT_EQ(::chown((dir / "z.txt").c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod((dir / "z.txt").c_str(), root ? 02640 : 0640), 0);
  const std::string acl = accessAcl();
  if (::setxattr((dir / "z.txt").c_str(), "user.origin", "lab 3", 5, 0) != 0 ||
      ::setxattr((dir / "z.txt").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no extended attributes here: " << std::strerror(errno);
  struct stat before {};
  ::stat((dir / "z.txt").c_str(), &before);

  TChart chart;
  createCurves(chart);
  saveChart(chart, dir / "z.txt", ".");
  EXPECT_EQ(readBytes(dir / "z.txt"), chartText(chart, "."));
  struct stat after {};
  ::stat((dir / "z.txt").c_str(), &after);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(attribute(dir / "z.txt", "user.origin"), "lab 3");
  EXPECT_EQ(attribute(dir / "z.txt", "system.posix_acl_access"), acl);
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"z.txt"});
}

TEST(SaveChartDeathTest, AnotherUsersFileInAStickyDirectoryIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  test::inChildProcess([] {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    writeBytes(dir / "z.txt", "root's text");
    ASSERT_EQ(::chmod((dir / "z.txt").c_str(), 0666), 0);
    ASSERT_EQ(::setgid(65534), 0);
    ASSERT_EQ(::setuid(65534), 0);
    TChart chart;
    createCurves(chart);
    saveChart(chart, dir / "z.txt", ".");
    EXPECT_EQ(readBytes(dir / "z.txt"), chartText(chart, "."));
    struct stat after {};
    ::stat((dir / "z.txt").c_str(), &after);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"z.txt"});
  });
}

TEST(SaveChart, ADeviceOrFifoIsWrittenIntoAndStaysWhatItIs) {
  test::withoutRoot([] {
    TempDir dir;
    TChart chart;
    createCurves(chart);
    fs::create_symlink("/dev/full", dir / "z.txt");
    EXPECT_EQ(thrownMessage([&] { saveChart(chart, dir / "z.txt", "."); }), "Stream write error");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    fs::remove(dir / "z.txt");

    ASSERT_EQ(::mkfifo((dir / "z.txt").c_str(), 0600), 0);
    // Nobody reads: an error at once, not a window that waits.
    EXPECT_EQ(thrownMessage([&] { saveChart(chart, dir / "z.txt", "."); }),
              "Cannot create file \"" + (dir / "z.txt").string() + "\". No such device or address");
    const int reader = ::open((dir / "z.txt").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    saveChart(chart, dir / "z.txt", ".");
    std::string got(1 << 16, '\0');
    const ssize_t size = ::read(reader, got.data(), got.size());
    ::close(reader);
    EXPECT_EQ(got.substr(0, static_cast<std::size_t>(std::max<ssize_t>(size, 0))), chartText(chart, "."));
    EXPECT_TRUE(fs::is_fifo(dir / "z.txt"));
  });
}

TEST(SaveChart, TemporaryFilesOfProcessesThatNoLongerRunAreRemoved) {
  TempDir dir;
  writeBytes(dir / ".z.txt.999999.1.tmp", "left by a crash");
  writeBytes(dir / ".z.txt.notes.tmp", "the user's own");
  // One that a running save holds locked.
  writeBytes(dir / ".z.txt.1.2.tmp", "being written");
  const int held = ::open((dir / ".z.txt.1.2.tmp").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  TChart chart;
  createCurves(chart);
  saveChart(chart, dir / "z.txt", ".");
  ::close(held);
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{".z.txt.1.2.tmp", ".z.txt.notes.tmp", "z.txt"}));
}

// Saves under a file size limit, which stands in for a full disk (write() and
// posix_fallocate() then fail with EFBIG), and checks that the previous file
// and the directory are as they were.
void saveUnderSizeLimit(const fs::path& dir) {
  writeBytes(dir / "z.txt", "previous content");
  TChart chart;
  TLineSeries& series = chart.attach(std::make_unique<TLineSeries>());
  for (int i = 0; i < 2000; ++i) series.addXY(i, i / 7.0);  // about 50 KB of text
  const rlimit limit{8192, 8192};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, SIG_IGN);
  EXPECT_EQ(thrownMessage([&] { saveChart(chart, dir / "z.txt", "."); }), "Stream write error");
  EXPECT_EQ(readBytes(dir / "z.txt"), "previous content");
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"z.txt"});
}

TEST(SaveChartDeathTest, AWriteThatFailsPartWayLeavesThePreviousFile) {
  test::inChildProcess([] {
    TempDir dir;
    saveUnderSizeLimit(dir.path());
  });
}

TEST(SaveChartDeathTest, AWriteInPlaceThatFindsNoRoomLeavesThePreviousFile) {
  test::inChildProcess(
      [] {
        TempDir dir;
        writeBytes(dir / "z.txt", "");
        fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
        saveUnderSizeLimit(dir.path());
      },
      ::geteuid() == 0);
}

}  // namespace
}  // namespace chartfile

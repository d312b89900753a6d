/*
 * Checks what saveChart leaves on disk: the text, the file that receives it, its mode and
 * attributes, and the state after a failure. A typical test fills a chart, arranges z.txt in a
 * temporary directory, saves, and compares bytes and directory listing with what was expected. Two
 * ways of saving run through the tests: a temporary file renamed over the old one, and writing in
 * place where a rename is impossible or would lose something. IoHooks step in before system calls
 * to watch them, make them fail or change the directory at a chosen moment. Lasting changes to the
 * process, such as its user or limits, are made in a child process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "chart_data/curve_generation.h"
#include "chart_data/data_file.h"
#include "io_hooks.h"
#include "temp_dir.h"
#include "without_root.h"

namespace chartfile {
namespace {

namespace fs = std::filesystem;
using test::IoHooks;
using test::readBytes;
using test::ScopedIoHooks;
using test::TempDir;
using test::thrownMessage;
using test::writeBytes;

// Gives the lines without their CR LF. After the loop, start is just behind the last line end, so
// it equals the size only if the text is empty or ends in CR LF.
std::vector<std::string> splitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

// Sorted, because a directory is listed in no fixed order. Hidden names are included, so a
// temporary file left behind shows up in the comparisons.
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
    // The fourth field is not 0 here: at p = 10 it is 4·sin 10°. Only the first three fields meet
    // at zero.
    EXPECT_EQ(lines[10].substr(0, 6), "0 0 0 ");
    EXPECT_EQ(lines[20], last);
  }
}

// The first series sets the number of lines, so none of its points means no lines, and the old
// text must go as well.
TEST(SaveChart, AnEmptyFirstSeriesGivesAnEmptyFile) {
  TChart chart;
  chart.attach(std::make_unique<TLineSeries>());
  TempDir dir;
  writeBytes(dir / "z.txt", "old");
  saveChart(chart, dir / "z.txt", ".");
  EXPECT_EQ(readBytes(dir / "z.txt"), "");
}

// The first save creates the file and the second replaces it, so both ways are checked for
// leftovers.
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
  // A chart without series has no series 0 to take the lines from.
  EXPECT_EQ(thrownMessage([&] { saveChart(empty, dir / "z.txt", "."); }), "List index out of bounds (0)");
  TChart shortSeries;
  createCurves(shortSeries);
  shortSeries.attach(std::make_unique<TLineSeries>()).addXY(1, 1);
  EXPECT_EQ(thrownMessage([&] { saveChart(shortSeries, dir / "z.txt", "."); }), "List index out of bounds (1)");
  EXPECT_EQ(readBytes(dir / "z.txt"), "previous");
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"z.txt"});
}

TEST(SaveChart, TheMessageNamesTheFullPathOfARelativeName) {
  TempDir dir;
  // A directory of that name makes the save fail, which brings out the message.
  fs::create_directory(dir / "z.txt");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  TChart chart;
  createCurves(chart);
  const std::string message = thrownMessage([&] { saveChart(chart, "z.txt", "."); });
  // The working directory belongs to the whole process, so it is put back before the check and
  // before the temporary directory goes away.
  fs::current_path(before);
  // The canonical form is used because the temporary directory may itself be reached through a
  // link, while the current directory is reported with links resolved.
  EXPECT_EQ(message, "Cannot create file \"" + (fs::canonical(dir.path()) / "z.txt").string() + "\". Is a directory");
}

TEST(SaveChart, ALinkKeepsPointingAtTheFileItNamesAndTheFileKeepsItsMode) {
  TempDir dir;
  fs::create_directory(dir / "data");
  writeBytes(dir / "data" / "real.txt", "old");
  fs::permissions(dir / "data" / "real.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The target is relative to the directory of the link, not to the working directory, which is
  // elsewhere during the save.
  fs::create_symlink("data/real.txt", dir / "z.txt");
  TChart chart;
  createCurves(chart);
  saveChart(chart, dir / "z.txt", ".");
  EXPECT_TRUE(fs::is_symlink(dir / "z.txt"));
  EXPECT_EQ(readBytes(dir / "data" / "real.txt").substr(0, 4), "-10 ");
  EXPECT_EQ(fs::status(dir / "data" / "real.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A temporary file would be made beside the real file, so that directory is the one to check for
  // leftovers.
  EXPECT_EQ(filesIn(dir / "data"), std::vector<std::string>{"real.txt"});
}

// The link must survive and its missing target be created. Renaming a new file over z.txt would
// replace the link itself.
TEST(SaveChart, ADanglingLinkCreatesTheFileItNames) {
  TempDir dir;
  TChart chart;
  createCurves(chart);
  fs::create_directory(dir / "data");
  fs::create_symlink("data/new.txt", dir / "z.txt");
  saveChart(chart, dir / "z.txt", ".");
  EXPECT_TRUE(fs::is_symlink(dir / "z.txt"));
  EXPECT_EQ(readBytes(dir / "data" / "new.txt"), chartText(chart, "."));
}

// In a sticky directory that all may write to, Linux by its link protection follows a link only if
// it belongs to the user who follows it or to the directory's owner. The save must keep to this
// even for root, or another user could choose which of root's files gets overwritten.
TEST(SaveChart, AnotherUsersLinkInAStickyDirectoryIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a link of another user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  writeBytes(dir / "private.txt", "root's own");
  fs::create_symlink(dir / "private.txt", dir / "z.txt");
  // lchown changes the owner of the link itself. chown would follow it and give away private.txt.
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

// The raw form of a POSIX ACL: a version word, then tag, permissions and id
// for the owner, user 65534, the group, the mask and others.
std::string rawAcl(unsigned owner, unsigned user, unsigned group, unsigned mask, unsigned others) {
  // The result has 44 bytes: 4 for the version and 8 for each of the five entries. Bytes are put
  // lowest first, as the format wants, whatever the byte order of the machine.
  std::string acl;
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) acl += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(2, 4);  // version
  // Stands in the id field of entries that name no particular user or group.
  const std::uint32_t undefinedId = 0xffffffff;
  for (const auto& [tag, perm, id] : {std::tuple{0x01u, owner, undefinedId}, std::tuple{0x02u, user, 65534u},
                                      std::tuple{0x04u, group, undefinedId}, std::tuple{0x10u, mask, undefinedId},
                                      std::tuple{0x20u, others, undefinedId}}) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  }
  return acl;
}

// Owner rw, user 65534 r, group r, mask r, others none.
std::string accessAcl() { return rawAcl(6, 4, 4, 4, 0); }

// The raw bytes of an extended attribute. Any error gives "(none)", also a value longer than the
// 256 bytes of the buffer.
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
  // As root the setgid bit is set too, so that the comparison covers more than the nine permission
  // bits.
  ASSERT_EQ(::chmod((dir / "z.txt").c_str(), root ? 02640 : 0640), 0);
  // The ACL agrees with mode 0640: owner 6, others 0, and the group bits of a file with an ACL
  // show the mask, here 4. Setting it therefore leaves the mode as it is.
  const std::string acl = accessAcl();
  if (::setxattr((dir / "z.txt").c_str(), "user.origin", "lab 3", 5, 0) != 0 ||
      ::setxattr((dir / "z.txt").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no extended attributes here: " << std::strerror(errno);
  // Taken after the owner, mode and ACL are set, since these are what the save has to keep.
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

// In a sticky directory only the owner of a file or of the directory may replace the file by a
// rename. User 65534 is neither, but mode 0666 lets him write into it.
TEST(SaveChartDeathTest, AnotherUsersFileInAStickyDirectoryIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  test::inChildProcess([] {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    writeBytes(dir / "z.txt", "root's text");
    ASSERT_EQ(::chmod((dir / "z.txt").c_str(), 0666), 0);
    // The group goes first: once the process has given up user 0 it may no longer change its
    // group.
    ASSERT_EQ(::setgid(65534), 0);
    ASSERT_EQ(::setuid(65534), 0);
    TChart chart;
    createCurves(chart);
    saveChart(chart, dir / "z.txt", ".");
    EXPECT_EQ(readBytes(dir / "z.txt"), chartText(chart, "."));
    struct stat after {};
    ::stat((dir / "z.txt").c_str(), &after);
    // Still root's file. One made by the save and renamed into place would belong to user 65534.
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"z.txt"});
  });
}

TEST(SaveChart, ADeviceOrFifoIsWrittenIntoAndStaysWhatItIs) {
  test::withoutRoot([] {
    TempDir dir;
    TChart chart;
    createCurves(chart);
    // /dev/full takes the open but fails each write for lack of space, so the error is that of
    // writing and not of creating.
    fs::create_symlink("/dev/full", dir / "z.txt");
    EXPECT_EQ(thrownMessage([&] { saveChart(chart, dir / "z.txt", "."); }), "Stream write error");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    fs::remove(dir / "z.txt");

    ASSERT_EQ(::mkfifo((dir / "z.txt").c_str(), 0600), 0);
    // Nobody reads: an error at once, not a window that waits.
    EXPECT_EQ(thrownMessage([&] { saveChart(chart, dir / "z.txt", "."); }),
              "Cannot create file \"" + (dir / "z.txt").string() + "\". No such device or address");
    // With O_NONBLOCK the reading end opens at once. Without it the open would wait for a writer,
    // which comes only later in this same thread.
    const int reader = ::open((dir / "z.txt").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    saveChart(chart, dir / "z.txt", ".");
    // The text of 21 short lines fits into the buffer of a FIFO, so the save can finish before
    // anything is read, and one read gets it all.
    std::string got(1 << 16, '\0');
    const ssize_t size = ::read(reader, got.data(), got.size());
    ::close(reader);
    // A failed read gives -1, which is turned into length 0 so that it does not become a huge
    // unsigned number.
    EXPECT_EQ(got.substr(0, static_cast<std::size_t>(std::max<ssize_t>(size, 0))), chartText(chart, "."));
    EXPECT_TRUE(fs::is_fifo(dir / "z.txt"));
  });
}

// Only names with numbers before ".tmp" count as temporary files of a save, and of those only the
// ones nobody holds locked may go. The notes file has no such numbers and stays.
TEST(SaveChart, TemporaryFilesOfProcessesThatNoLongerRunAreRemoved) {
  TempDir dir;
  writeBytes(dir / ".z.txt.999999.1.tmp", "left by a crash");
  writeBytes(dir / ".z.txt.notes.tmp", "the user's own");
  // One that a running save holds locked.
  writeBytes(dir / ".z.txt.1.2.tmp", "being written");
  // A flock lock belongs to the open file, not to the process, so this one also keeps off a save
  // made by the same process.
  const int held = ::open((dir / ".z.txt.1.2.tmp").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  TChart chart;
  createCurves(chart);
  saveChart(chart, dir / "z.txt", ".");
  ::close(held);
  // In byte order "1" comes before "n", and a dot before "z".
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{".z.txt.1.2.tmp", ".z.txt.notes.tmp", "z.txt"}));
}

// Saves under a file size limit, which stands in for a full disk (write() and
// posix_fallocate() then fail with EFBIG), and checks that the previous file
// and the directory are as they were.
void saveUnderSizeLimit(const fs::path& dir) {
  // To be called in a child process only: the size limit and the ignored signal stay in force for
  // the rest of the process.
  writeBytes(dir / "z.txt", "previous content");
  TChart chart;
  TLineSeries& series = chart.attach(std::make_unique<TLineSeries>());
  for (int i = 0; i < 2000; ++i) series.addXY(i, i / 7.0);  // about 50 KB of text
  // 8192 bytes are enough for the previous content but not for the new text, so the failure comes
  // from the save alone.
  const rlimit limit{8192, 8192};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  // By default the signal ends the process when the limit is passed. Ignored, it leaves write() to
  // fail with an error that the save can report.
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
        // The file has to exist before the directory loses its write permission. After that
        // saveUnderSizeLimit can still change its content but could not create it.
        writeBytes(dir / "z.txt", "");
        // Without write permission no temporary file can be made here, which leaves writing in
        // place. Root is not held back by such permissions, so the case needs an ordinary user.
        fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
        saveUnderSizeLimit(dir.path());
      },
      ::geteuid() == 0);
}

// About 50 KB of text.
void addManyPoints(TChart& chart) {
  // Long enough that one block of 4 KB, or a write of 1000 bytes, cannot hold the text.
  TLineSeries& series = chart.attach(std::make_unique<TLineSeries>());
  for (int i = 0; i < 2000; ++i) series.addXY(i, i / 7.0);
}

// z.txt with a second hard link, other.txt, so that the save writes in place.
void makeLinkedFile(const TempDir& dir, std::string_view text) {
  // Both names stand for one file. A rename over z.txt would leave other.txt with the old text, so
  // reading other.txt shows which way the save went.
  writeBytes(dir / "z.txt", text);
  fs::create_hard_link(dir / "z.txt", dir / "other.txt");
}

// Lets the hooks act on the text's file alone and pass over directories, devices and FIFOs. A
// descriptor that cannot be examined counts as not regular.
bool isRegularFile(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Permission bits with setuid, setgid and sticky, without the file type. Follows links, and gives
// 0 if the file cannot be examined.
mode_t modeOf(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_mode & 07777;
}

// Who a case runs as: root may write any file, and only root may make some.
enum class Who { anyone, withoutRoot, rootOnly };

// GTEST_SKIP returns from this function, so the body does not run for a skipped case.
void runAs(Who who, const std::function<void()>& body) {
  if (who == Who::rootOnly && ::geteuid() != 0) GTEST_SKIP() << "about root";
  if (who == Who::withoutRoot)
    test::withoutRoot(body);
  else
    body();
}

// Each entry of a directory: a file with its text, a link with its target, a directory.
std::map<std::string, std::string> snapshotOf(const fs::path& directory) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const fs::path& path = entry.path();
    // The link test comes first because is_directory follows links: a link to a directory would be
    // listed as one, and a link loop would end in an error.
    entries[path.filename().string()] = entry.is_symlink()     ? "link to " + fs::read_symlink(path).string()
                                        : entry.is_directory() ? std::string("a directory")
                                                               : "file: " + readBytes(path);
  }
  return entries;
}

// A save that cannot be done names the file and the system's reason, and
// leaves the directory as it was.
struct Refusal {
  // Becomes part of the test's name, so it must be unique in its suite and made of letters, digits
  // and underscores.
  const char* name;
  Who who;
  // Prepares the directory before the snapshot is taken. It is a plain function pointer, so the
  // lambdas given for it cannot capture anything.
  void (*arrange)(const TempDir&);
  // The system's text for the error, as it stands at the end of the message.
  const char* reason;
};

// GoogleTest finds this by the type of the argument and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class SaveChartRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(SaveChartRefusal, NamesTheFileAndTheReasonAndChangesNothing) {
  const Refusal& c = GetParam();
  runAs(c.who, [&] {
    TempDir dir;
    c.arrange(dir);
    // Taken after arranging and before saving, so any difference later is the work of the save.
    const auto before = snapshotOf(dir.path());
    TChart chart;
    createCurves(chart);
    EXPECT_EQ(thrownMessage([&] { saveChart(chart, dir / "z.txt", "."); }),
              "Cannot create file \"" + (dir / "z.txt").string() + "\". " + c.reason);
    EXPECT_EQ(snapshotOf(dir.path()), before);
  });
}

// The cases about permissions run without root, to whom a read-only file or directory is no
// obstacle.
INSTANTIATE_TEST_SUITE_P(
    SaveChart, SaveChartRefusal,
    testing::Values(
        Refusal{"a_directory_in_the_place_of_the_file", Who::anyone,
                [](const TempDir& dir) { fs::create_directory(dir / "z.txt"); }, "Is a directory"},
        Refusal{"a_read_only_file", Who::withoutRoot,
                [](const TempDir& dir) {
                  writeBytes(dir / "z.txt", "kept");
                  // Still readable by its owner, since the snapshot reads the text.
                  fs::permissions(dir / "z.txt", fs::perms::owner_read);
                },
                "Permission denied"},
        Refusal{"a_new_file_in_a_directory_without_write_access", Who::withoutRoot,
                [](const TempDir& dir) { fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec); },
                "Permission denied"},
        Refusal{"a_link_loop", Who::anyone,
                [](const TempDir& dir) {
                  // z.txt points to loop and loop back to z.txt, so following either never reaches
                  // a file.
                  fs::create_symlink("loop", dir / "z.txt");
                  fs::create_symlink("z.txt", dir / "loop");
                },
                "Too many levels of symbolic links"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A save that goes through: the new text is in the file under every name it
// has, which keeps its mode and links, and nothing else is left beside it.
struct KeptFile {
  const char* name;
  Who who;
  // Gets the new text as well, so that a case can make the old one longer than it.
  void (*arrange)(const TempDir&, std::string_view text);
};

void PrintTo(const KeptFile& c, std::ostream* out) { *out << c.name; }

class SaveChartKeepsTheFile : public testing::TestWithParam<KeptFile> {};

TEST_P(SaveChartKeepsTheFile, WithTheNewTextItsModeAndItsLinks) {
  const KeptFile& c = GetParam();
  runAs(c.who, [&] {
    TempDir dir;
    TChart chart;
    createCurves(chart);
    // Made before arranging, because a case may need its length, and compared with the file after
    // the save.
    const std::string text = chartText(chart, ".");
    c.arrange(dir, text);
    const mode_t mode = modeOf(dir / "z.txt");
    // More than one link means that the case made other.txt, which must then show the new text
    // too.
    const auto links = fs::hard_link_count(dir / "z.txt");
    const auto files = filesIn(dir.path());
    saveChart(chart, dir / "z.txt", ".");
    EXPECT_EQ(readBytes(dir / "z.txt"), text);
    if (links > 1) {
      EXPECT_EQ(readBytes(dir / "other.txt"), text);
    }
    EXPECT_EQ(modeOf(dir / "z.txt"), mode) << std::oct << modeOf(dir / "z.txt");
    EXPECT_EQ(fs::hard_link_count(dir / "z.txt"), links);
    EXPECT_EQ(filesIn(dir.path()), files);
  });
}

// The cases differ in what stands in the way of a plain rename or write: a closed directory, a
// special mode bit, a second name. The one with old text three times as long as the new needs the
// file cut to length, or two thirds of the old text would remain at its end.
INSTANTIATE_TEST_SUITE_P(
    SaveChart, SaveChartKeepsTheFile,
    testing::Values(
        KeptFile{"in_a_directory_without_write_access", Who::withoutRoot,
                 [](const TempDir& dir, std::string_view) {
                   // First the file, then the permissions: once the directory is closed to
                   // writing, z.txt could not be made.
                   writeBytes(dir / "z.txt", "old");
                   fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
                 }},
        KeptFile{"a_program_file_with_its_setuid_bit", Who::withoutRoot,
                 [](const TempDir& dir, std::string_view) {
                   writeBytes(dir / "z.txt", "old");
                   // Linux takes the setuid bit away when an ordinary user writes to the file. It
                   // therefore has to be there again after the text is written.
                   ASSERT_EQ(::chmod((dir / "z.txt").c_str(), 04755), 0);
                 }},
        KeptFile{"with_a_second_hard_link",
                 Who::anyone, [](const TempDir& dir, std::string_view) { makeLinkedFile(dir, "old text, longer than nothing"); }},
        KeptFile{"written_in_place_over_a_longer_text_without_the_old_tail", Who::anyone,
                 [](const TempDir& dir, std::string_view text) { makeLinkedFile(dir, std::string(text.size() * 3, 'o')); }},
        KeptFile{"read_only_and_replaced_by_root", Who::rootOnly,
                 [](const TempDir& dir, std::string_view) {
                   writeBytes(dir / "z.txt", "old");
                   // Nobody may write by this mode, yet root can. The file has to come out
                   // read-only again.
                   ASSERT_EQ(::chmod((dir / "z.txt").c_str(), 0444), 0);
                 }}),
    [](const testing::TestParamInfo<KeptFile>& info) { return std::string(info.param.name); });

TEST(SaveChart, TheTextIsPrivateUntilItIsCompleteAndThenGetsItsMode) {
  struct Case {
    // The umask counts only for a new file: 0666 under umask 027 gives 0640. An old file keeps its
    // mode whatever the umask is, as 0640 under 077 shows.
    std::optional<mode_t> oldMode;  // none: a new file
    mode_t umask;
    mode_t finalMode;
  };
  for (const auto& [oldMode, mask, finalMode] : {Case{0600, 022, 0600}, Case{0644, 0, 0644}, Case{0640, 077, 0640},
                                                 Case{std::nullopt, 0, 0666}, Case{std::nullopt, 027, 0640}}) {
    SCOPED_TRACE(testing::Message() << "old mode " << std::oct << oldMode.value_or(0) << ", umask " << mask);
    TempDir dir;
    if (oldMode) {
      writeBytes(dir / "z.txt", "old");
      ASSERT_EQ(::chmod((dir / "z.txt").c_str(), *oldMode), 0);
    }
    // Set after the old file is made and given its mode, so that it bears on the save alone, and
    // put back before the checks.
    const mode_t before = ::umask(mask);
    std::vector<mode_t> whileWritten;  // at every write and fsync of a file
    const auto note = [&](int fd) {
      struct stat info {};
      // Other descriptors, such as a directory's at its fsync, have modes of their own and are
      // passed over.
      if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) whileWritten.push_back(info.st_mode & 07777);
    };
    {
      // Both hooks only look: returning nullopt lets the real call go ahead.
      const ScopedIoHooks hooks(IoHooks{.onWrite = [&](int fd, off_t, std::size_t&) -> std::optional<ssize_t> {
                                          note(fd);
                                          return std::nullopt;
                                        },
                                        .onFsync = [&](int fd) -> std::optional<int> {
                                          note(fd);
                                          return std::nullopt;
                                        }});
      TChart chart;
      createCurves(chart);
      saveChart(chart, dir / "z.txt", ".");
    }
    ::umask(before);
    // Without this the loop below would pass even if no write had been seen.
    EXPECT_FALSE(whileWritten.empty());
    // While text is still coming in, only the owner may read it, even where the final mode is open
    // to all. Otherwise others could open the file before its mode is narrowed.
    for (const mode_t mode : whileWritten) EXPECT_EQ(mode, 0600u) << std::oct << mode;
    EXPECT_EQ(modeOf(dir / "z.txt"), finalMode) << std::oct << modeOf(dir / "z.txt");
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"z.txt"});
  }
}

// A default ACL: owner rwx, user 65534 rw, group r-x, mask rwx, others r-x.
std::string defaultAcl() { return rawAcl(7, 6, 5, 7, 5); }

TEST(SaveChart, ANewFileTakesTheDirectorysDefaultAclAsAFileCreatedThere) {
  const std::string acl = defaultAcl();
  {
    TempDir dir;
    // Tries on a directory of its own whether ACLs work here, so that the cases below may treat a
    // failure to set one as an error.
    if (::setxattr(dir.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
      GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
  }
  // Also in a directory the user may write but not list.
  for (const bool listable : {true, false}) {
    SCOPED_TRACE(listable ? "a directory to list" : "a directory not to list");
    test::withoutRoot([&] {
      TempDir dir;
      ASSERT_EQ(::setxattr(dir.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
      // made.txt is created by the system itself under the same ACL and umask, and serves as the
      // model for what the save must produce.
      const mode_t before = ::umask(077);  // not used where a default ACL is
      ::close(::open((dir / "made.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (!listable) {
        // Write and search without read: files can be made and opened by name, but a save that
        // looks for old temporary files cannot list the directory.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0300), 0);
      }
      TChart chart;
      createCurves(chart);
      saveChart(chart, dir / "z.txt", ".");
      ::umask(before);
      ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
      // Asked for with 0666, the file loses the execute bits of the default ACL: owner 7 becomes
      // 6, mask 7 becomes 6 and others 5 becomes 4, so the mode is 0664.
      EXPECT_EQ(modeOf(dir / "z.txt"), modeOf(dir / "made.txt")) << std::oct << modeOf(dir / "made.txt");
      EXPECT_EQ(attribute(dir / "z.txt", "system.posix_acl_access"),
                attribute(dir / "made.txt", "system.posix_acl_access"));
      // Two files without an ACL would also compare equal, so there has to be one.
      EXPECT_NE(attribute(dir / "z.txt", "system.posix_acl_access"), "(none)");
    });
  }
}

// On a file system without fallocate() the room a save in place needs is
// looked up instead: what the file holds already, and the free blocks.
TEST(SaveChart, WithoutFallocateASaveInPlaceFailsBeforeAByteChangesWhenTheTextCannotFit) {
  struct Case {
    // Bytes the file holds already, which a save in place can use again without any free block.
    std::size_t oldSize;
    fsblkcnt_t freeBlocks;  // of 4 KB
    bool fits;
  };
  TChart chart;
  addManyPoints(chart);
  const std::string text = chartText(chart, ".");
  // Five blocks are 20480 bytes, too few for about 50 KB, while 1000 blocks are plenty. An old
  // text four times as long as the new needs no free block at all.
  for (const auto& [oldSize, freeBlocks, fits] :
       {Case{16, 0, false}, Case{16, 5, false}, Case{16, 1000, true}, Case{text.size() * 4, 0, true}}) {
    SCOPED_TRACE(testing::Message() << "old size " << oldSize << ", free blocks " << freeBlocks);
    TempDir dir;
    // Filled with one letter, so that the old text cannot be mistaken for the new or for a mixture
    // of both.
    const std::string old(oldSize, 'o');
    makeLinkedFile(dir, old);
    std::size_t written = 0;
    {
      const ScopedIoHooks hooks(IoHooks{
          .onWrite = [&](int fd, off_t, std::size_t& size) -> std::optional<ssize_t> {
            // Counts what the save asks to write to the file, so that even a write which changed
            // nothing visible would be noticed.
            if (isRegularFile(fd)) written += size;
            return std::nullopt;
          },
          .onFallocate = [](int, int, off_t, off_t) -> std::optional<int> {
            // The answer of a file system that has no such call. It must lead to the lookup and
            // not to an error.
            errno = EOPNOTSUPP;
            return -1;
          },
          .onStatvfs = [&](int, struct statvfs& answer) {
            answer.f_bsize = answer.f_frsize = 4096;
            answer.f_bavail = freeBlocks;
            // The 100 blocks are 409600 bytes, enough for the text, so a save that counted them
            // would go through in the first two cases and fail the test.
            answer.f_bfree = freeBlocks + 100;  // what only root may use does not count
          }});
      // An empty message means that nothing was thrown.
      EXPECT_EQ(thrownMessage([&] { saveChart(chart, dir / "z.txt", "."); }), fits ? "" : "Stream write error");
    }
    const std::string now = readBytes(dir / "other.txt");
    // Compared inside EXPECT_TRUE so that a failure prints a few words and not 50 KB of text.
    EXPECT_TRUE(now == (fits ? text : old)) << (now == old ? "the old text" : now == text ? "the new text" : "neither");
    EXPECT_EQ(written, fits ? text.size() : 0u);
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"other.txt", "z.txt"}));
  }
}

TEST(SaveChartDeathTest, AFifoWhoseReaderLeavesGivesAWriteErrorAndTheProgramGoesOn) {
  test::inChildProcess([] {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "z.txt").c_str(), 0600), 0);
    // Has to be open before the save, which otherwise fails at opening the FIFO for want of a
    // reader and never gets to a write.
    int reader = ::open((dir / "z.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    TChart chart;
    createCurves(chart);
    {
      const ScopedIoHooks hooks(IoHooks{.onWrite = [&](int fd, off_t, std::size_t&) -> std::optional<ssize_t> {
        struct stat info {};
        // Closes the only reader after the save has opened the FIFO but before its first write
        // goes through. That write then meets a pipe without a reader, which raises SIGPIPE and by
        // default ends the process.
        if (reader >= 0 && ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
          ::close(reader);
          // Marks the reader as closed, so that a later write does not close the number again, and
          // tells the check below that the hook ran.
          reader = -1;
        }
        return std::nullopt;
      }});
      EXPECT_EQ(thrownMessage([&] { saveChart(chart, dir / "z.txt", "."); }), "Stream write error");
    }
    EXPECT_EQ(reader, -1);
    // Nothing of it stays behind: not ignored, not blocked, not pending.
    struct sigaction action {};
    ::sigaction(SIGPIPE, nullptr, &action);
    // The save may change how the signal is dealt with only for the time of its own write. A
    // change left behind would alter how the rest of the program reacts to broken pipes.
    EXPECT_EQ(action.sa_handler, SIG_DFL);
    sigset_t blocked, pending;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    ::sigpending(&pending);
    EXPECT_FALSE(sigismember(&blocked, SIGPIPE));
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  });
}

// By rename, the sync fails while the text is still in the temporary file, so the old one stays
// whole. In place the bytes are already in the file by then, so only the error and the listing are
// checked.
TEST(SaveChart, AFailedFsyncIsAWriteErrorAndBeforeTheRenameKeepsTheOldFile) {
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "by rename");
    TempDir dir;
    if (inPlace)
      makeLinkedFile(dir, "old");
    else
      writeBytes(dir / "z.txt", "old");
    TChart chart;
    createCurves(chart);
    {
      const ScopedIoHooks hooks(IoHooks{.onFsync = [](int fd) -> std::optional<int> {
        // The sync of a directory is let through, so the failure hits the text's file alone.
        if (!isRegularFile(fd)) return std::nullopt;
        errno = EIO;
        return -1;
      }});
      EXPECT_EQ(thrownMessage([&] { saveChart(chart, dir / "z.txt", "."); }), "Stream write error");
    }
    if (!inPlace) {
      EXPECT_EQ(readBytes(dir / "z.txt"), "old");
    }
    EXPECT_EQ(filesIn(dir.path()),
              (inPlace ? std::vector<std::string>{"other.txt", "z.txt"} : std::vector<std::string>{"z.txt"}));
  }
}

// The system may write less than asked or be interrupted: the save goes on
// until all of the text is there, by rename and in place alike.
TEST(SaveChart, ShortAndInterruptedWritesStillGiveTheWholeText) {
  TChart chart;
  addManyPoints(chart);
  const std::string text = chartText(chart, ".");
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "by rename");
    TempDir dir;
    if (inPlace)
      makeLinkedFile(dir, "old");
    else
      writeBytes(dir / "z.txt", "old");
    // Counts writes to regular files only, across both the shortened and the interrupted ones.
    int calls = 0;
    {
      const ScopedIoHooks hooks(IoHooks{.onWrite = [&](int fd, off_t, std::size_t& size) -> std::optional<ssize_t> {
        if (!isRegularFile(fd)) return std::nullopt;
        // Calls 3, 6, 9 and so on fail as if a signal had come, with nothing written. The others
        // go through with at most 1000 bytes, so the save has to go on from the right place after
        // both kinds.
        if (++calls % 3 == 0) {
          errno = EINTR;
          return -1;
        }
        size = std::min<std::size_t>(size, 1000);
        return std::nullopt;
      }});
      saveChart(chart, dir / "z.txt", ".");
    }
    // At 1000 bytes a call, 50 KB need at least 50 writes, and the interrupted ones come on top.
    // Fewer would mean that the hook had no effect.
    EXPECT_GT(calls, static_cast<int>(text.size() / 1000));  // the writes were cut short
    EXPECT_EQ(readBytes(dir / "z.txt"), text);
  }
}

// Saves through the user's own link `directory`/<name> to a file of his beside it.
void saveThroughOwnLink(const fs::path& directory, const std::string& name) {
  // The link's target is given by name alone and so is looked up beside the link.
  writeBytes(directory / (name + ".txt"), "old");
  fs::create_symlink(name + ".txt", directory / name);
  TChart chart;
  createCurves(chart);
  EXPECT_EQ(thrownMessage([&] { saveChart(chart, directory / name, "."); }), "");
  EXPECT_TRUE(fs::is_symlink(directory / name));
  EXPECT_EQ(readBytes(directory / (name + ".txt")), chartText(chart, "."));
  // Removed by hand because the directory may be the system's shared one, which outlives the test.
  fs::remove(directory / name);
  fs::remove(directory / (name + ".txt"));
}

TEST(SaveChart, TheUsersOwnLinkInAStickyDirectoryOfAnotherUserIsFollowed) {
  // Root can set up the situation itself: the directory belongs to root, and the file, the link
  // and the save to the other user.
  if (::geteuid() == 0) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    test::withoutRoot([&] { saveThroughOwnLink(dir.path(), "z.txt"); });
    return;
  }
  // Not root: the system's own, where it is such a directory.
  const fs::path shared = fs::temp_directory_path();
  struct stat info {};
  // All three must hold for link protection to matter here: the sticky bit, write access for all,
  // and an owner other than this user.
  if (::stat(shared.c_str(), &info) != 0 || !(info.st_mode & S_ISVTX) || !(info.st_mode & S_IWOTH) ||
      info.st_uid == ::geteuid())
    GTEST_SKIP() << "needs root, or a sticky " << shared << " of another user";
  // The process number keeps test runs at the same time from using each other's names.
  saveThroughOwnLink(shared, "chartfile-test-link-" + std::to_string(::getpid()));
}

// The link is made under another name and renamed over z.txt, so at no moment is z.txt missing.
// The old file lives on as other.txt.
void swapInALink(const TempDir& dir) {
  fs::create_symlink("victim.txt", dir / "new");
  fs::rename(dir / "new", dir / "z.txt");
}

// Nobody reads this FIFO, so opening it for writing in the ordinary way would wait without end.
void swapInAFifo(const TempDir& dir) {
  ::mkfifo((dir / "new").c_str(), 0600);
  fs::rename(dir / "new", dir / "z.txt");
}

// Something else takes the file's place just before the save opens it to
// write in place: the save must neither write through a link nor wait for a
// FIFO's reader.
TEST(SaveChartDeathTest, ASaveInPlaceWritesOnlyTheFileItLookedAt) {
  for (const auto& [what, swap] : {std::pair{"a link", &swapInALink}, std::pair{"a FIFO", &swapInAFifo}}) {
    SCOPED_TRACE(what);
    test::inChildProcess([swap] {
      ::alarm(20);  // a save that waits for ever ends the child
      TempDir dir;
      makeLinkedFile(dir, "old");
      writeBytes(dir / "victim.txt", "victim");
      bool swapped = false;
      // Picks out the open for writing in place: write-only, without O_CREAT, and of z.txt itself.
      // The exchange happens before the real open, after the save has looked at the file.
      const ScopedIoHooks hooks(IoHooks{.onOpen = [&](int, const char* name, int flags) -> std::optional<int> {
        if (!swapped && (flags & O_ACCMODE) == O_WRONLY && !(flags & O_CREAT) &&
            std::string_view(name).ends_with("z.txt")) {
          swapped = true;
          swap(dir);
        }
        return std::nullopt;
      }});
      // Not even opened: opening a device may do something.
      const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      // The watch starts before the save, so any opening of victim.txt leaves an event to read,
      // even if nothing is written.
      ASSERT_GE(::inotify_add_watch(watch, (dir / "victim.txt").c_str(), IN_OPEN), 0);
      TChart chart;
      createCurves(chart);
      // The reason given is that of EAGAIN: the file changed under the save, and a new try may
      // succeed.
      EXPECT_EQ(thrownMessage([&] { saveChart(chart, dir / "z.txt", "."); }),
                "Cannot create file \"" + (dir / "z.txt").string() + "\". Resource temporarily unavailable");
      EXPECT_TRUE(swapped);
      char events[4096];
      // The watch does not block, so -1 means that no event is waiting. This has to come before
      // victim.txt is read below, which opens it.
      EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the link was followed";
      ::close(watch);
      EXPECT_EQ(readBytes(dir / "victim.txt"), "victim");
      // The file that z.txt stood for at first is also untouched, as its other name shows.
      EXPECT_EQ(readBytes(dir / "other.txt"), "old");
    });
  }
}

// Another program makes the file while the save writes a new one beside it:
// the save must not rename over it blindly, but save as over any file that is
// there, keeping its mode.
TEST(SaveChart, AFileMadeMeanwhileIsSavedOverAsAFileThatWasThere) {
  TempDir dir;
  bool made = false;
  const ScopedIoHooks hooks(IoHooks{.onOpen = [&](int, const char* name, int flags) -> std::optional<int> {
    // The creation of the temporary file is the moment: by then the save has found no z.txt, and
    // it has not yet renamed anything.
    if (!made && (flags & O_CREAT) && std::string_view(name).ends_with(".tmp")) {
      made = true;
      writeBytes(dir / "z.txt", "theirs");
      // Mode 0600 differs from what a new file gets under the usual umask, so the last check can
      // tell a kept mode from a fresh one.
      fs::permissions(dir / "z.txt", fs::perms::owner_read | fs::perms::owner_write);
    }
    return std::nullopt;
  }});
  TChart chart;
  createCurves(chart);
  saveChart(chart, dir / "z.txt", ".");
  EXPECT_TRUE(made);
  EXPECT_EQ(readBytes(dir / "z.txt"), chartText(chart, "."));
  EXPECT_EQ(fs::status(dir / "z.txt").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// The chattr flags of a file or directory; nullopt where there are none.
std::optional<int> fileFlags(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting should the path be a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int flags = 0;
  const bool got = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (fd >= 0) ::close(fd);
  return got ? std::optional(flags) : std::nullopt;
}

// Replaces the whole set of flags, so callers add theirs to what fileFlags returned. False if the
// file cannot be opened or the system refuses.
bool setFileFlags(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) ::close(fd);
  return set;
}

TEST(SaveChart, AFileKeepsItsFlags) {
  {
    TempDir dir;
    writeBytes(dir / "z.txt", "");
    const auto flags = fileFlags(dir / "z.txt");
    // Tries it out on a file of its own, so that a file system without these flags skips the test
    // and does not fail it.
    if (!flags || !setFileFlags(dir / "z.txt", *flags | FS_NODUMP_FL | FS_NOATIME_FL))
      GTEST_SKIP() << "no file flags here: " << std::strerror(errno);
  }
  // Where the new file cannot take them, the old one is written in place.
  for (const bool settable : {true, false}) {
    SCOPED_TRACE(settable ? "flags the user may set" : "flags the user may not set");
    const auto body = [settable] {
      TempDir dir;
      writeBytes(dir / "z.txt", "old");
      const auto flags = fileFlags(dir / "z.txt");
      ASSERT_TRUE(flags && setFileFlags(dir / "z.txt", *flags | FS_NODUMP_FL | FS_NOATIME_FL));
      // Installed after the test has set its own flags, so the refusal meets only the save.
      // Reading flags still works, and the save can see that the new file lacks them.
      const ScopedIoHooks hooks(IoHooks{.onIoctl = [&](int, unsigned long request, void*) -> std::optional<int> {
        if (settable || request != FS_IOC_SETFLAGS) return std::nullopt;
        errno = EPERM;
        return -1;
      }});
      TChart chart;
      createCurves(chart);
      saveChart(chart, dir / "z.txt", ".");
      EXPECT_EQ(readBytes(dir / "z.txt"), chartText(chart, "."));
      EXPECT_EQ(fileFlags(dir / "z.txt"), *flags | FS_NODUMP_FL | FS_NOATIME_FL);
      EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"z.txt"});
    };
    test::withoutRoot(body);
    // As root the same is checked once more, since root may do things that the ordinary user of
    // the first run may not.
    if (::geteuid() == 0) body();
  }
}

// In an append-only directory files can be created but not renamed or removed. A temporary file
// could neither take the place of z.txt nor be cleared away, so the listing would show it.
TEST(SaveChart, AnAppendOnlyDirectoryGetsItsFileWrittenInPlace) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "a file there" : "a new file");
    TempDir dir;
    if (exists) writeBytes(dir / "z.txt", "old text, longer than nothing");
    const auto flags = fileFlags(dir.path());
    if (!flags || !setFileFlags(dir.path(), *flags | FS_APPEND_FL))
      GTEST_SKIP() << "cannot make a directory append-only: " << std::strerror(errno);
    // Takes the flag off again however the round ends. It is declared after the TempDir and so is
    // destroyed before it, while the directory still exists and before its files have to be
    // removed.
    struct Restore {
      const TempDir& dir;
      int flags;
      ~Restore() { setFileFlags(dir.path(), flags); }
    } restore{dir, *flags};
    TChart chart;
    createCurves(chart);
    saveChart(chart, dir / "z.txt", ".");
    EXPECT_EQ(readBytes(dir / "z.txt"), chartText(chart, "."));
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"z.txt"});
  }
}

// Whether this process may make a mount namespace of its own and bind files in it.
bool canBindMount() {
  // Tried in a child, because a process that has left its mount namespace stays out of it. If fork
  // fails, the answer is false.
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SaveChartDeathTest, AFileMountedOnItsOwnIsWrittenInPlace) {
  if (!canBindMount()) GTEST_SKIP() << "cannot make a mount namespace here";
  test::inChildProcess([] {
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    // Makes the mounts private, so that the bind below does not spread to the namespace the
    // process came from.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    TempDir dir;
    writeBytes(dir / "outside.txt", "old");
    writeBytes(dir / "z.txt", "");
    // From here on z.txt shows the content of outside.txt. The system refuses a rename over a
    // mount point, so the text can only be written in place.
    ASSERT_EQ(::mount((dir / "outside.txt").c_str(), (dir / "z.txt").c_str(), nullptr, MS_BIND, nullptr), 0);
    TChart chart;
    createCurves(chart);
    EXPECT_EQ(thrownMessage([&] { saveChart(chart, dir / "z.txt", "."); }), "");
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"outside.txt", "z.txt"}));
    // A mount point cannot be removed, so it goes before the temporary directory does. The text
    // must be found in outside.txt, the file that was really written.
    ASSERT_EQ(::umount((dir / "z.txt").c_str()), 0);
    EXPECT_EQ(readBytes(dir / "outside.txt"), chartText(chart, "."));
  });
}

// Enters directories below the current one until its full name is `length` long.
void enterDirectoriesUpTo(std::size_t length) {
  // Each step adds a slash and a name of at most 200 characters. From 50 to 300, the first name
  // has 200 and leads to 251, and the second has 300 - 251 - 1 = 48. Making and entering them one
  // at a time keeps the names given to the system short.
  for (std::size_t have = fs::current_path().string().size(); have < length;) {
    const std::string name(std::min<std::size_t>(200, length - have - 1), 'd');
    ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(name.c_str()), 0);
    have += 1 + name.size();
  }
  ASSERT_EQ(fs::current_path().string().size(), length);
}

// Names that leave no room for a longer one beside them, as a temporary file's.
TEST(SaveChart, AFileOfAVeryLongNameTakesTheSaveAsAnyOther) {
  struct Case {
    const char* what;
    // A name relative to a deep directory is short in itself, but the full path is not.
    std::size_t directoryLength;  // of the working directory; 0: as it is
    std::string name;
  };
  // With PATH_MAX 4096 the directory gets 4089 characters, and "/z.txt" brings the full path to
  // 4095, the most that fits with the closing zero. In the other case the file name alone has the
  // full length allowed, so nothing can be added to it for a temporary name.
  for (const auto& [what, directoryLength, name] :
       {Case{"a working directory of PATH_MAX", PATH_MAX - 1 - std::string_view("/z.txt").size(), "z.txt"},
        Case{"a name of NAME_MAX", 0, std::string(NAME_MAX, 'z')}}) {
    for (const bool exists : {true, false}) {
      SCOPED_TRACE(testing::Message() << what << (exists ? ", a file there" : ", a new file"));
      TempDir dir;
      const fs::path before = fs::current_path();
      ASSERT_EQ(::chdir(dir.path().c_str()), 0);
      if (directoryLength > 0) enterDirectoriesUpTo(directoryLength);
      if (exists) writeBytes(name, "old");
      TChart chart;
      createCurves(chart);
      // The message, the text and the listing are all collected before the working directory
      // changes back, since name and "." mean something else afterwards.
      const std::string message = thrownMessage([&] { saveChart(chart, name, "."); });
      const std::string saved = readBytes(name);
      const std::vector<std::string> files = filesIn(".");
      fs::current_path(before);
      EXPECT_EQ(message, "");
      EXPECT_EQ(saved, chartText(chart, "."));
      EXPECT_EQ(files, std::vector<std::string>{name});
    }
  }
}

}  // namespace
}  // namespace chartfile

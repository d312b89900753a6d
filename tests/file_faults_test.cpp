// What save and load do when the system lets them down part way: read errors,
// a file that grows, another program's lock, memory that runs out.
#include <fcntl.h>
#include <malloc.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <fstream>
#include <new>
#include <thread>

#include "chart_data/curve_generation.h"
#include "chart_data/data_file.h"
#include "chart_data/data_loading.h"
#include "chart_data/load_tuning.h"
#include "io_hooks.h"
#include "memory_limit.h"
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

// "0 1 \n" to "<lines - 1> 1 \n".
std::string numberedLines(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) text.append(std::to_string(i)).append(" 1 \n");
  return text;
}

TEST(LoadFaults, AReadErrorKeepsThePointsReadAndNamesNoField) {
  TempDir dir;
  const std::string text = numberedLines(300'000);  // a few megabytes
  writeBytes(dir / "z.txt", text);
  // Bytes from here on cannot be read: within the first chunk, and further on.
  for (const off_t broken : {off_t{5000}, off_t{1} << 20}) {
    const ScopedIoHooks hooks(IoHooks{.onRead = [&](int, off_t offset, std::size_t& size) -> std::optional<ssize_t> {
      if (offset < broken) {
        size = std::min<std::size_t>(size, static_cast<std::size_t>(broken - offset));
        return std::nullopt;
      }
      errno = EIO;
      return -1;
    }});
    // The whole lines before the broken part.
    const std::string readable = text.substr(0, static_cast<std::size_t>(broken));
    const auto kept = std::count(readable.begin(), readable.end(), '\n');
    for (const LoadTuning& options : {LoadTuning{}, LoadTuning{.chunkBytes = 4096, .threads = 4, .parallelFrom = 0}}) {
      const LoadTuningForTests tuned(options);
      SCOPED_TRACE(testing::Message() << "broken from " << broken << ", chunks of " << options.chunkBytes);
      TChart chart;
      try {
        loadChart(chart, dir / "z.txt", ".");
        ADD_FAILURE() << "the load succeeded";
      } catch (const DataFileError& e) {
        ADD_FAILURE() << "a field error: line " << e.line() << ", field " << e.field();
      } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
      }
      ASSERT_EQ(chart.seriesCount(), 1);
      ASSERT_EQ(chart.series(0).count(), kept);
      EXPECT_EQ(chart.series(0).xValue(static_cast<int>(kept) - 1), static_cast<double>(kept - 1));
    }
  }
}

// A faulty field is the load's error even when reading fails later in the
// same chunk: in the first chunk, read before the others, and in a later one.
TEST(LoadFaults, AFaultyFieldBeforeAReadErrorInItsChunkIsTheError) {
  TempDir dir;
  const std::string lines = numberedLines(300'000);  // a few megabytes
  for (const LoadTuning& options : {LoadTuning{}, LoadTuning{.chunkBytes = 4096, .threads = 4, .parallelFrom = 0}}) {
    const LoadTuningForTests tuned(options);
    for (const std::size_t chunk : {std::size_t{0}, std::size_t{3}}) {
      const std::size_t chunkStart = chunk * options.chunkBytes;
      SCOPED_TRACE(testing::Message() << "chunk " << chunk << " of " << options.chunkBytes << " bytes");
      // The X of the first line that starts past the chunk's first 100 bytes
      // is not a number, and its chunk cannot be read from its middle on.
      std::string text = lines;
      const std::size_t faulty = text.find('\n', chunkStart + 100) + 1;
      text[faulty] = 'x';
      const auto off = static_cast<off_t>(chunkStart + options.chunkBytes / 2);
      ASSERT_LT(faulty, static_cast<std::size_t>(off));
      writeBytes(dir / "z.txt", text);
      const ScopedIoHooks hooks(IoHooks{.onRead = [&](int, off_t offset, std::size_t& size) -> std::optional<ssize_t> {
        if (offset < off) {
          size = std::min<std::size_t>(size, static_cast<std::size_t>(off - offset));
          return std::nullopt;
        }
        errno = EIO;
        return -1;
      }});
      const auto before = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(faulty), '\n');
      TChart chart;
      try {
        loadChart(chart, dir / "z.txt", ".");
        ADD_FAILURE() << "the load succeeded";
      } catch (const DataFileError& e) {
        EXPECT_EQ(e.line(), before + 1);
        EXPECT_EQ(e.field(), 1);
        EXPECT_EQ(std::string(e.what()).substr(0, 2), "'x");
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
      ASSERT_EQ(chart.seriesCount(), 1);
      EXPECT_EQ(chart.series(0).count(), before);
    }
  }
}

// A last line that has no line end yet when the load starts is read as it
// was, not finished from what another program writes meanwhile.
TEST(LoadFaults, ALastLineCutShortIsNotCompletedFromBytesWrittenLater) {
  TempDir dir;
  for (const LoadTuning& options : {LoadTuning{}, LoadTuning{.chunkBytes = 3, .threads = 2, .parallelFrom = 0}}) {
    const LoadTuningForTests tuned(options);
    SCOPED_TRACE(testing::Message() << "chunks of " << options.chunkBytes);
    writeBytes(dir / "z.txt", "1 2 \n3 4");  // "4" has no space after it yet: no field
    bool grown = false;
    const ScopedIoHooks hooks(IoHooks{.onRead = [&](int, off_t, std::size_t&) -> std::optional<ssize_t> {
      if (!grown) {
        grown = true;
        std::ofstream(dir / "z.txt", std::ios::app | std::ios::binary) << " \n5 6 \n";
      }
      return std::nullopt;
    }});
    TChart chart;
    try {
      loadChart(chart, dir / "z.txt", ".");
      ADD_FAILURE() << "the load succeeded";
    } catch (const DataFileError& e) {
      EXPECT_STREQ(e.what(), "'' is not a valid floating point value");
      EXPECT_EQ(e.line(), 2);
      EXPECT_EQ(e.field(), 2);
    }
    ASSERT_TRUE(grown);
    ASSERT_EQ(chart.seriesCount(), 1);
    EXPECT_EQ(chart.series(0).count(), 1);
  }
}

TEST(LoadFaults, AFileIsReadUpToTheSizeItHadWhenOpened) {
  TempDir dir;
  writeBytes(dir / "z.txt", numberedLines(1000));
  bool grown = false;
  const ScopedIoHooks hooks(IoHooks{.onRead = [&](int, off_t, std::size_t&) -> std::optional<ssize_t> {
    if (!grown) {
      grown = true;
      std::ofstream(dir / "z.txt", std::ios::app | std::ios::binary) << numberedLines(300'000);
    }
    return std::nullopt;
  }});
  TChart chart;
  loadChart(chart, dir / "z.txt", ".");
  ASSERT_TRUE(grown);
  EXPECT_EQ(chart.series(0).count(), 1000);
}

// Whether another open file description of `file` can take the lock now.
bool canLock(const fs::path& file, int operation) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const bool locked = ::flock(fd, operation | LOCK_NB) == 0;
  ::close(fd);
  return locked;
}

TEST(FileLocks, ALoadHoldsASharedLockWhileItReads) {
  TempDir dir;
  writeBytes(dir / "z.txt", numberedLines(10));
  std::optional<bool> exclusive, shared;
  const ScopedIoHooks hooks(IoHooks{.onRead = [&](int, off_t, std::size_t&) -> std::optional<ssize_t> {
    if (!exclusive) {
      exclusive = canLock(dir / "z.txt", LOCK_EX);
      shared = canLock(dir / "z.txt", LOCK_SH);
    }
    return std::nullopt;
  }});
  TChart chart;
  loadChart(chart, dir / "z.txt", ".");
  EXPECT_EQ(exclusive, false);
  EXPECT_EQ(shared, true);
}

TEST(FileLocks, ASaveInPlaceHoldsAnExclusiveLockWhileItWrites) {
  TempDir dir;
  writeBytes(dir / "z.txt", "old");
  fs::create_hard_link(dir / "z.txt", dir / "other.txt");  // so the file is written in place
  std::optional<bool> shared;
  const ScopedIoHooks hooks(IoHooks{.onWrite = [&](int, off_t, std::size_t&) -> std::optional<ssize_t> {
    if (!shared) shared = canLock(dir / "z.txt", LOCK_SH);
    return std::nullopt;
  }});
  TChart chart;
  createCurves(chart);
  saveChart(chart, dir / "z.txt", ".");
  EXPECT_EQ(shared, false);
  EXPECT_EQ(readBytes(dir / "other.txt"), chartText(chart, "."));
}

TEST(FileLocks, ALoadWaitsForAnotherProgramsSaveAndGivesUpInTime) {
  TempDir dir;
  writeBytes(dir / "z.txt", numberedLines(10));
  const int other = ::open((dir / "z.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  TChart chart;
  EXPECT_EQ(thrownMessage([&] { loadChart(chart, dir / "z.txt", "."); }),
            "Cannot open file \"" + (dir / "z.txt").string() + "\". Resource temporarily unavailable");
  ::close(other);
  loadChart(chart, dir / "z.txt", ".");
  EXPECT_EQ(chart.series(0).count(), 10);
}

// Whether `file` is open on a descriptor of this process other than `own`.
bool openElsewhere(const fs::path& file, int own) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (!ec && target == file && entry.path().filename() != std::to_string(own)) return true;
  }
  return false;
}

TEST(FileLocks, ALoadThatWaitsForAnotherProgramsSaveReadsWhatTheSaveWrote) {
  TempDir dir;
  const fs::path file = fs::canonical(dir.path()) / "z.txt";
  writeBytes(file, numberedLines(10));
  const int other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  const std::string saved = numberedLines(5000);
  // Once the load has opened the file and waits for the lock, the other
  // program writes the file anew, longer, and lets go.
  std::thread saver([&] {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!openElsewhere(file, other) && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into the wait
    const bool written = ::ftruncate(other, 0) == 0 &&
                         ::pwrite(other, saved.data(), saved.size(), 0) == static_cast<ssize_t>(saved.size());
    EXPECT_TRUE(written);
    ::flock(other, LOCK_UN);
  });
  TChart chart;
  try {
    loadChart(chart, file, ".");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  saver.join();
  ::close(other);
  ASSERT_EQ(chart.seriesCount(), 1);
  EXPECT_EQ(chart.series(0).count(), 5000);
}

using test::kAddressSpaceCanBeLimited;
using test::limitAddressSpace;

TEST(LoadFaultsDeathTest, RunningOutOfMemoryKeepsThePointsRead) {
  if (!kAddressSpaceCanBeLimited) GTEST_SKIP() << "the address space cannot be limited under the sanitizer";
  test::inChildProcess([] {
    TempDir dir;
    // 1,000 lines, then one line too long for the memory left.
    std::string text = numberedLines(1000);
    text.append(std::size_t{80} << 20, '7');
    writeBytes(dir / "z.txt", text);
    text.clear();
    text.shrink_to_fit();
    limitAddressSpace(std::size_t{48} << 20);
    TChart chart;
    EXPECT_THROW(loadChart(chart, dir / "z.txt", "."), std::bad_alloc);
    ASSERT_EQ(chart.seriesCount(), 1);
    EXPECT_EQ(chart.series(0).count(), 1000);
  });
}

// The X of line i of the file below: ascending, or in no order.
double xOfLine(long long i, bool ascending, long long lines) {
  return static_cast<double>(ascending ? i : i * 7919 % lines);
}

// The points a load of the file kept, in a child process left `headroom`
// bytes of address space beyond what it uses when it starts: -1 when the load
// did not run out of memory, -3 when the points kept are not those of the
// file's first lines.
long long pointsKeptWithHeadroom(const fs::path& file, bool ascending, long long lines, std::size_t headroom) {
  int result[2];
  if (::pipe(result) != 0) return -2;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(result[0]);
    // One heap for every thread: each thread's own reserves 64 MB of address
    // space when it first allocates, whatever it comes to hold.
    ::mallopt(M_ARENA_MAX, 1);
    long long kept = -1;
    // The check's room, before the limit: it may not be lifted after.
    std::vector<double> xs;
    xs.reserve(static_cast<std::size_t>(lines));
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    statm.close();
    const auto bytes = static_cast<rlim_t>(pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + headroom);
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_AS, &limit) == 0) {
      TChart chart;
      try {
        const LoadTuningForTests tuned({.threads = 2});
        loadChart(chart, file, ".");
      } catch (const std::bad_alloc&) {
        // Whole lines: the last series takes no point of a line that memory
        // ran out in, the ones before it may.
        kept = chart.seriesCount() == 2 ? chart.series(1).count() : -3;
      } catch (...) {
      }
      if (kept >= 0) {
        // Lifted, for the check.
        const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_AS, &none);
        for (int k = 0; k < 2 && kept >= 0; ++k) {
          const TLineSeries& series = chart.series(k);
          if (series.count() != kept && !(k == 0 && series.count() == kept + 1)) kept = -3;
          xs.clear();
          for (long long i = 0; i < series.count(); ++i) xs.push_back(xOfLine(i, ascending, lines));
          std::sort(xs.begin(), xs.end());
          for (int p = 0; p < series.count() && kept >= 0; ++p)
            if (series.xValue(p) != xs[static_cast<std::size_t>(p)] || series.yValue(p) != 1 + 2 * k) kept = -3;
        }
      }
    }
    const ssize_t written = ::write(result[1], &kept, sizeof kept);
    ::_exit(written == sizeof kept ? 0 : 1);
  }
  ::close(result[1]);
  long long kept = -2;
  if (::read(result[0], &kept, sizeof kept) != sizeof kept) kept = -2;
  ::close(result[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return kept;
}

// Out of memory, the file's first lines are kept, as many as memory allows:
// with more memory, never fewer, up to the whole file. Every load at a limit
// keeps at least what any load at a lower limit kept, whatever the threads did.
TEST(LoadFaultsDeathTest, RunningOutOfMemoryKeepsMorePointsWithMoreMemory) {
  if (!kAddressSpaceCanBeLimited) GTEST_SKIP() << "the address space cannot be limited under the sanitizer";
  TempDir dir;
  constexpr long long kLines = 2'000'000;
  constexpr int kLoadsAtEachLimit = 3;
  for (const bool ascending : {true, false}) {
    {
      std::string text;
      text.reserve(std::size_t{kLines} * 16);
      for (long long i = 0; i < kLines; ++i)
        text.append(std::to_string(static_cast<long long>(xOfLine(i, ascending, kLines)))).append(" 1 2 \n");
      writeBytes(dir / "z.txt", text);
    }
    long long mostBefore = 0;  // at any lower limit
    long long mostCut = 0;     // by a load that ran out of memory
    bool whole = false;
    // From where the threads' stacks fit (address space, not memory) to where
    // the whole file does.
    for (std::size_t mb = 48; mb <= 512 && !whole; mb += 4) {
      long long fewest = LLONG_MAX, most = 0;
      for (int load = 0; load < kLoadsAtEachLimit; ++load) {
        SCOPED_TRACE(testing::Message() << (ascending ? "ascending" : "in no order") << ", " << mb << " MB, load "
                                        << load + 1);
        long long kept = pointsKeptWithHeadroom(dir / "z.txt", ascending, kLines, mb << 20);
        ASSERT_NE(kept, -2) << "the child failed";
        ASSERT_NE(kept, -3) << "the points kept are not the file's first lines";
        if (kept == -1) {  // loaded whole
          whole = true;
          kept = kLines;
        } else {
          mostCut = std::max(mostCut, kept);
        }
        fewest = std::min(fewest, kept);
        most = std::max(most, kept);
      }
      EXPECT_GE(fewest, mostBefore) << (ascending ? "ascending" : "in no order") << ", " << mb << " MB";
      mostBefore = std::max(mostBefore, most);
    }
    EXPECT_TRUE(whole);
    EXPECT_GT(mostCut, kLines / 2) << "memory for the whole file came too soon";
  }
}

TEST(LoadFaultsDeathTest, ASparseFileReservesForWhatItHolds) {
  if (!kAddressSpaceCanBeLimited) GTEST_SKIP() << "the address space cannot be limited under the sanitizer";
  test::inChildProcess([] {
    TempDir dir;
    // 100,000 lines, then zeros to 4 GB that take no disk; a NUL ends the text.
    writeBytes(dir / "z.txt", numberedLines(100'000));
    fs::resize_file(dir / "z.txt", std::uintmax_t{4} << 30);
    limitAddressSpace(std::size_t{256} << 20);
    TChart chart;
    // Two threads: every thread's malloc arena takes address space of its own.
    const LoadTuningForTests tuned({.threads = 2});
    loadChart(chart, dir / "z.txt", ".");
    EXPECT_EQ(chart.series(0).count(), 100'000);
  });
}

}  // namespace
}  // namespace chartfile

// The watch of a followed file, without a window.
#include "app/file_follower.h"

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "temp_dir.h"

namespace chartfile {
namespace {

namespace fs = std::filesystem;
constexpr int kPatienceMs = 5000;

// A folder of logs removed and made again (a test run's output, a rotation of
// the folder): nothing tells of its return but a look, and from then on its
// events tell again.
TEST(FileFollower, AFileWhoseDirectoryWentAndCameBackIsFollowedAgain) {
  test::TempDir dir;
  const fs::path folder = dir / "logs";
  fs::create_directory(folder);
  test::writeBytes(folder / "a.csv", "1\n");
  int calls = 0;
  std::unique_ptr<FileFollower> follower;
  follower = std::make_unique<FileFollower>((folder / "a.csv").string(), [&] {
    ++calls;
    follower->readEnded();
  });
  ASSERT_EQ(follower->failure(), "");
  ASSERT_FALSE(follower->polling());

  fs::remove_all(folder);
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, kPatienceMs)) << "the removal is a change";
  EXPECT_TRUE(follower->polling());
  const int gone = calls;
  fs::create_directory(folder);
  test::writeBytes(folder / "a.csv", "1\n2\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls > gone; }, kPatienceMs)) << "the file made again";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !follower->polling(); }, kPatienceMs));

  const int back = calls;
  std::ofstream(folder / "a.csv", std::ios::app) << "3\n";
  ASSERT_TRUE(QTest::qWaitFor([&] { return calls > back; }, kPatienceMs)) << "an append, told by the new watch";
}

}  // namespace
}  // namespace chartfile

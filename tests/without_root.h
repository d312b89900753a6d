#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace chartfile::test {

template <typename Body>
[[noreturn]] void runAsNobody(Body& body) {
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::exit(2);
  body();
  std::exit(testing::Test::HasFailure() ? 1 : 0);
}

// Runs `body` without root's power over file permissions: directly when the
// test is not root, else in a child process as the user nobody.
template <typename Body>
void withoutRoot(Body body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runAsNobody(body), testing::ExitedWithCode(0), "");
}

}  // namespace chartfile::test

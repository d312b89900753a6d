#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace chartfile::test {

// The child's end: its own expectations decide its exit code.
template <typename Body>
[[noreturn]] void runAndExit(Body& body, bool dropRoot) {
  if (dropRoot && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::exit(2);
  body();
  std::exit(testing::Test::HasFailure() ? 1 : 0);
}

// Runs `body` in a child process and fails when any of its expectations
// failed. The child starts the test afresh (the "threadsafe" style), so
// everything the body checks must be made and checked inside the body.
template <typename Body>
void inChildProcess(Body body, bool dropRoot = false) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(runAndExit(body, dropRoot), testing::ExitedWithCode(0), "");
}

// Runs `body` without root's power over file permissions: directly when the
// test is not root, else in a child process as the user nobody.
template <typename Body>
void withoutRoot(Body body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  inChildProcess(body, true);
}

}  // namespace chartfile::test

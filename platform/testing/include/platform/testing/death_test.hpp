#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace platform::testing {

// A fixture for cases that change the whole process (signal handlers, hooks,
// once-only slots) and so run in a child of their own, re-executed rather
// than forked so that threads of the parent do not matter. Name the suite
// with an alias ending in DeathTest:
//   using AppFooDeathTest = platform::testing::IsolatedTest;
class IsolatedTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Ends the child with code 1 after saying which check failed.
[[noreturn]] inline void child_fail(const char* what) {
  std::fprintf(stderr, "child failed: %s\n", what);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace platform::testing

/*
 * Checks which ways of ending a program run the hooks given to at_program_end, and in what order
 * with the exit handlers. The single test plays two roles: as the parent it reruns itself once for
 * each case, and as a child it finds the case's environment variable set and ends in that case's
 * way. The parent then compares what the child printed after a marker line with the expected
 * ending.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <platform/base/program_end.hpp>
#include <platform/testing/rerun.hpp>

namespace platform::base::program_end_test {

constexpr const char* TEST_NAME = "ProgramEnd.HooksRunFirstWhenAWatchedThreadEndsTheProgram";

enum class Ending : std::uint8_t { Return, ExitInMain, ExitOnWatchedThread, ExitOnUnwatchedThread, QuickExit };

struct Case {
  const char* variable;
  Ending ending;
  // What the child prints after "thread ended\n": the hook, when it runs, comes before every exit
  // handler, also one registered after it.
  const char* ends_with;
};

constexpr Case CASES[] = {
    {"KESTRY_PROGRAM_END_RETURN", Ending::Return, "hook\nexit handler\n"},
    {"KESTRY_PROGRAM_END_EXIT_IN_MAIN", Ending::ExitInMain, "ending\nhook\nexit handler\n"},
    {"KESTRY_PROGRAM_END_EXIT_ON_WATCHED_THREAD", Ending::ExitOnWatchedThread, "ending\nhook\nexit handler\n"},
    {"KESTRY_PROGRAM_END_EXIT_ON_UNWATCHED_THREAD", Ending::ExitOnUnwatchedThread, "ending\nexit handler\n"},
    {"KESTRY_PROGRAM_END_QUICK_EXIT", Ending::QuickExit, "ending\n"},
};

// Writes straight to the descriptor with no buffer, so the lines keep their order and text printed
// before quick_exit isn't lost. The negated result only quiets the warning about an ignored return
// value.
void say(const char* text) { (void)!write(STDOUT_FILENO, text, std::char_traits<char>::length(text)); }

void run_child(const Case& c) {
  at_program_end([] { say("hook\n"); });
  // Registered after the hook, so it runs first of the exit handlers.
  std::atexit([] { say("exit handler\n"); });
  // A watched thread whose body ends runs no hook.
  std::thread([] { const ProgramEndWatch watch; }).join();
  say("thread ended\n");
  switch (c.ending) {
    case Ending::Return:
      return;
    case Ending::ExitInMain:
      say("ending\n");
      std::exit(0);
    case Ending::ExitOnWatchedThread:
    case Ending::ExitOnUnwatchedThread: {
      const bool watched = c.ending == Ending::ExitOnWatchedThread;
      std::thread([watched] {
        std::optional<ProgramEndWatch> watch;
        // The optional lets one body serve both cases: the watch, if made, is still alive when
        // this thread calls exit, which never returns to destroy it.
        if (watched) watch.emplace();
        say("ending\n");
        std::exit(0);
      }).join();
      return;
    }
    case Ending::QuickExit:
      say("ending\n");
      // quick_exit skips the handlers registered with atexit, so "ending" is the last line
      // expected.
      std::quick_exit(0);
  }
}

TEST(ProgramEnd, HooksRunFirstWhenAWatchedThreadEndsTheProgram) {
  for (const Case& c : CASES) {
    // Must come before the loop that starts children, or each child would start children of its
    // own.
    if (std::getenv(c.variable) != nullptr) {
      run_child(c);
      return;
    }
  }
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.variable);
    // The filter keeps the child to this test, so no other test's output or failure mixes with the
    // result.
    const auto [status, output] = platform::testing::rerun_with(c.variable, {std::string("--gtest_filter=") + TEST_NAME});
    EXPECT_EQ(status, 0) << output;
    const std::size_t start = output.find("thread ended\n");
    ASSERT_NE(start, std::string::npos) << output;
    std::string after = output.substr(start + std::string("thread ended\n").size());
    if (c.ending == Ending::Return) {
      // The test framework's own lines come between.
      const std::size_t hook = after.find("hook\n");
      // With no hook line the text stays whole, so the comparison below fails and shows it.
      after = hook == std::string::npos ? after : after.substr(hook);
    }
    EXPECT_EQ(after, c.ends_with) << output;
  }
}

}  // namespace platform::base::program_end_test

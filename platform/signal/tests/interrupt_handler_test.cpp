/*
 * Checks the error texts directly and the installation of the SIGINT handler in child processes,
 * whose exit code 0 means that all their checks held. Two of the child cases share one scenario,
 * which sets the callback, raises SIGINT and watches counters that the callback updates from
 * another thread. The counters are never reset, so each case relies on starting in a fresh
 * process.
 */
#include "platform/signal/interrupt_handler.hpp"

#include <gtest/gtest.h>
#include <platform/testing/death_test.hpp>
#include <platform/testing/wait.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>

namespace platform::signal {
namespace interrupt_handler_test {

using Kind = InterruptHandlerError::Kind;

TEST(Signal, ErrorTexts) {
  const std::tuple<Kind, const char*> cases[] = {
      {Kind::AlreadyInstalled, "Ctrl-C error: Ctrl-C signal handler already registered"},
      {Kind::NoSuchSignal, "Ctrl-C error: Signal could not be found from the system"},
      {Kind::System, "Ctrl-C error: Unexpected system error"},
  };
  for (const auto& [kind, text] : cases) {
    // The error number 22 goes with all three kinds, which shows that it does not alter the text.
    EXPECT_EQ(InterruptHandlerError(kind, 22).to_string(), text);
  }
}

// Installing changes the whole process, so every case runs in a child of its
// own, which reports through its exit code (and stderr when it fails).
using SignalDeathTest = platform::testing::IsolatedTest;

[[noreturn]] void fail(const char* what) { platform::testing::child_fail(what); }

std::atomic<int> CALLS{0};
std::atomic<bool> OFF_THREAD{true};
// Not atomic: it must be set before the install starts the thread that reads it.
std::thread::id MAIN_THREAD;

void count_call() {
  // Stored before the count goes up, so a waiter that sees the count also sees this result.
  if (std::this_thread::get_id() == MAIN_THREAD) OFF_THREAD.store(false);
  CALLS.fetch_add(1);
}

// The callback runs on the handler's own thread.
bool wait_for_calls(int n) {
  return platform::testing::wait_until([n] { return CALLS.load() >= n; });
}

void install_and_interrupt_twice() {
  MAIN_THREAD = std::this_thread::get_id();
  if (!set_interrupt_handler(&count_call).has_value()) fail("install");
  std::raise(SIGINT);
  // Each raise returns after the signal handler has run, so two bytes are in the pipe or already
  // read, and the count reaches 2.
  std::raise(SIGINT);
  if (!wait_for_calls(2)) fail("two calls");
  // No third call follows.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (CALLS.load() != 2) fail("exactly two calls");
  if (!OFF_THREAD.load()) fail("callback ran on the interrupted thread");

  auto again = set_interrupt_handler([] {});
  if (again.has_value() || again.error().kind() != Kind::AlreadyInstalled) fail("second install");
  // The refused install must leave the first callback in place: this interrupt takes the count
  // from 2 to 3.
  std::raise(SIGINT);
  if (!wait_for_calls(3)) fail("first callback stays installed");
  std::exit(0);
}

TEST_F(SignalDeathTest, RunsTheCallbackOncePerInterruptOnItsOwnThread) {
  EXPECT_EXIT(install_and_interrupt_twice(), ::testing::ExitedWithCode(0), "");
}

TEST_F(SignalDeathTest, InstallsOverAnIgnoredInterrupt) {
  EXPECT_EXIT(
      {
        std::signal(SIGINT, SIG_IGN);
        install_and_interrupt_twice();
      },
      ::testing::ExitedWithCode(0), "");
}

std::atomic<int> FOREIGN_CALLS{0};
extern "C" void foreign_handler(int) { FOREIGN_CALLS.fetch_add(1); }

// Nothing is installed yet in this child, so the refusal comes from the signal's current
// disposition, not from the `installed` flag.
TEST_F(SignalDeathTest, RefusesWhenAnotherHandlerIsInstalled) {
  EXPECT_EXIT(
      {
        std::signal(SIGINT, &foreign_handler);
        auto result = set_interrupt_handler(&count_call);
        if (result.has_value() || result.error().kind() != Kind::AlreadyInstalled) fail("refused");
        // The other handler stays in force.
        std::raise(SIGINT);
        if (FOREIGN_CALLS.load() != 1) fail("foreign handler kept");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (CALLS.load() != 0) fail("no callback");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace interrupt_handler_test
}  // namespace platform::signal

/*
 * Checks when the panic hook runs, who holds it and what a panic inside it does. The hook is
 * shared by the whole process, so the fixture takes out the installed one before each test and
 * puts it back afterwards. The tests install lambdas that record their calls, then raise a panic
 * through a helper that catches it and returns its message, so the report and the exception can be
 * compared.
 */
#include "platform/base/panic.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <thread>
#include <vector>

namespace platform::base {
namespace panic_hook_test {

// Leaves the process without a hook around each test, as it starts.
class BasePanicHook : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = take_panic_hook(); }
  // The tests' hooks capture locals of the test body by reference, so none may stay installed once
  // the body has returned.
  void TearDown() override { set_panic_hook(std::move(saved_)); }

 private:
  PanicHook saved_;
};

std::string panic_message(const std::string& message) {
  try {
    panic(message);
  } catch (const Panic& p) {
    return p.message();
  }
  return "no panic";
}

TEST_F(BasePanicHook, ReportsOnThePanickingThreadBeforeUnwinding) {
  struct Report {
    std::string message;
    std::thread::id thread;
    int uncaught;
  };
  std::vector<Report> reports;
  set_panic_hook([&](const std::string& message) {
    // The count of uncaught exceptions tells the order: 0 means the hook ran before the throw,
    // while a call made during unwinding would record 1.
    reports.push_back({message, std::this_thread::get_id(), std::uncaught_exceptions()});
  });

  EXPECT_EQ(panic_message("first"), "first");
  std::thread::id worker_id;
  std::thread worker([&] {
    worker_id = std::this_thread::get_id();
    EXPECT_EQ(panic_message("second"), "second");
  });
  worker.join();

  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].message, "first");
  EXPECT_EQ(reports[0].thread, std::this_thread::get_id());
  EXPECT_EQ(reports[0].uncaught, 0);
  EXPECT_EQ(reports[1].message, "second");
  EXPECT_EQ(reports[1].thread, worker_id);
}

TEST_F(BasePanicHook, TakeRemovesTheHook) {
  EXPECT_FALSE(take_panic_hook());
  int calls = 0;
  set_panic_hook([&](const std::string&) { ++calls; });
  PanicHook taken = take_panic_hook();
  ASSERT_TRUE(taken);
  EXPECT_FALSE(take_panic_hook());

  EXPECT_EQ(panic_message("unreported"), "unreported");
  EXPECT_EQ(calls, 0);
  taken("direct");
  EXPECT_EQ(calls, 1);
}

TEST_F(BasePanicHook, AFailingHookNeitherRecursesNorReplacesThePanic) {
  int calls = 0;
  set_panic_hook([&](const std::string& message) {
    ++calls;
    // This panic starts inside the hook. If it called the hook again, `calls` would pass 1; if it
    // escaped, the caller would catch "hook failed on: original" in place of "original".
    panic("hook failed on: " + message);
  });
  EXPECT_EQ(panic_message("original"), "original");
  EXPECT_EQ(calls, 1);
  // The guard is released: the next panic is reported again.
  EXPECT_EQ(panic_message("again"), "again");
  EXPECT_EQ(calls, 2);
}

}  // namespace panic_hook_test
}  // namespace platform::base

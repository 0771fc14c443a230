#include "kelvra_app/terminal_ctrl_c_handler.hpp"

#include "kelvra_app/app.hpp"
#include "platform/log/log.hpp"

#include <gtest/gtest.h>
#include <platform/testing/death_test.hpp>
#include <platform/testing/wait.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace kelvra_app {
namespace terminal_ctrl_c_handler_test {

using terminal_ctrl_c_handler::SHOULD_EXIT;

// The handler and the flag are process-wide, so each case runs in a child,
// which ends with the code `App::run` returned.
using AppTerminalCtrlCHandlerDeathTest = platform::testing::IsolatedTest;

[[noreturn]] void fail(const char* what) { platform::testing::child_fail(what); }

void wait_for_exit_flag() {
  if (!platform::testing::wait_until([] { return SHOULD_EXIT.load(); })) fail("interrupt seen");
}

// Runs frames until the app asks to exit, as the default runner does.
[[noreturn]] void run_and_exit(App& app) {
  const AppExit exit = app.run();
  if (!exit.is_error()) fail("error exit");
  std::exit(exit.code);
}

void interrupt_ends_the_app() {
  App app;
  app.add_plugins(TerminalCtrlCHandlerPlugin{});
  // Frames before the interrupt do not exit.
  app.update();
  app.update();
  if (app.should_exit().has_value()) fail("no exit before the interrupt");
  std::raise(SIGINT);
  wait_for_exit_flag();
  run_and_exit(app);
}

TEST_F(AppTerminalCtrlCHandlerDeathTest, InterruptEndsTheAppWithCode130) {
  EXPECT_EXIT(interrupt_ends_the_app(), ::testing::ExitedWithCode(130), "");
}

extern "C" void own_handler(int) { TerminalCtrlCHandlerPlugin::gracefully_exit(); }

void own_handler_exits_gracefully() {
  std::signal(SIGINT, &own_handler);
  App app;
  {
    platform::log::CaptureLogs logs;
    app.add_plugins(TerminalCtrlCHandlerPlugin{});
    bool skipped = false;
    for (const auto& record : logs.records()) {
      skipped = skipped || (record.level == platform::log::Level::Info &&
                            record.target == "kelvra_app::terminal_ctrl_c_handler" &&
                            record.message ==
                                "Skipping installing `Ctrl+C` handler as one was already installed. Please call "
                                "`TerminalCtrlCHandlerPlugin::gracefully_exit` in your own `Ctrl+C` handler if you "
                                "want Kelvra to gracefully exit on `Ctrl+C`.");
    }
    if (!skipped) fail("info line logged");
  }
  app.update();
  if (app.should_exit().has_value()) fail("no exit before the interrupt");
  // The own handler runs in signal context, on this thread.
  std::raise(SIGINT);
  if (!SHOULD_EXIT.load()) fail("own handler set the flag");
  run_and_exit(app);
}

TEST_F(AppTerminalCtrlCHandlerDeathTest, OwnHandlerExitsTheSameWay) {
  EXPECT_EXIT(own_handler_exits_gracefully(), ::testing::ExitedWithCode(130), "");
}

}  // namespace terminal_ctrl_c_handler_test
}  // namespace kelvra_app

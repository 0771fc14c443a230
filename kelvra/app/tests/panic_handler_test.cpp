#include "kelvra_app/panic_handler.hpp"

#include "kelvra_app/app.hpp"
#include "kelvra_ecs/error.hpp"
#include "platform/base/panic.hpp"

#include <gtest/gtest.h>
#include <platform/testing/death_test.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kelvra_app {
namespace panic_handler_test {

// The hook is installed once per process, so each case runs in a child.
using AppPanicHandlerDeathTest = platform::testing::IsolatedTest;

[[noreturn]] void fail(const char* what) { platform::testing::child_fail(what); }

std::vector<std::string> PREVIOUS;
std::vector<std::string> REPLACEMENT;

void raise_panic(const std::string& message) {
  try {
    platform::base::panic(message);
  } catch (const platform::base::Panic&) {
  }
}

void installs_the_engine_hook_once() {
  platform::base::set_panic_hook([](const std::string& message) { PREVIOUS.push_back(message); });
  {
    App app;
    app.add_plugins(PanicHandlerPlugin{});
  }
  // A plain report reaches the hook that was there before.
  raise_panic("plain");
  if (PREVIOUS != std::vector<std::string>{"plain"}) fail("plain report forwarded");
  // A message that already carries its backtrace is printed alone.
  kelvra_ecs::SKIP_NORMAL_BACKTRACE = true;
  raise_panic("with backtrace");
  if (PREVIOUS.size() != 1) fail("report with backtrace not forwarded");
  if (kelvra_ecs::SKIP_NORMAL_BACKTRACE) fail("skip flag consumed");

  // Building again, in another app, leaves whatever hook is in place alone.
  platform::base::set_panic_hook([](const std::string& message) { REPLACEMENT.push_back(message); });
  {
    App app;
    app.add_plugins(PanicHandlerPlugin{});
  }
  kelvra_ecs::SKIP_NORMAL_BACKTRACE = true;
  raise_panic("after second build");
  if (REPLACEMENT != std::vector<std::string>{"after second build"}) fail("second build installed nothing");
  std::exit(0);
}

TEST_F(AppPanicHandlerDeathTest, InstallsTheEngineHookOncePerProcess) {
  EXPECT_EXIT(installs_the_engine_hook_once(), ::testing::ExitedWithCode(0), "");
}

}  // namespace panic_handler_test
}  // namespace kelvra_app

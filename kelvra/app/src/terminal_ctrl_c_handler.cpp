/*
 * Turns Ctrl+C into an ordinary app exit. The interrupt handler only sets a process-wide flag, and
 * a system in Update looks at it and writes the exit message. Nothing here clears the flag, so
 * once it is set every later run of that system writes the message again.
 */
#include "kelvra_app/terminal_ctrl_c_handler.hpp"

#include "kelvra_app/main_schedule.hpp"
#include "kelvra_ecs/system/into_system.hpp"
#include "platform/log/log.hpp"
#include "platform/signal/interrupt_handler.hpp"

#include <string_view>

namespace kelvra_app::terminal_ctrl_c_handler {

namespace {
constexpr std::string_view CTRL_C_TARGET = "kelvra_app::terminal_ctrl_c_handler";
}  // namespace

std::atomic<bool> SHOULD_EXIT{false};
// Stored from a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free);

// Relaxed order is enough because the flag publishes no other data.
void TerminalCtrlCHandlerPlugin::gracefully_exit() noexcept { SHOULD_EXIT.store(true, std::memory_order_relaxed); }

void TerminalCtrlCHandlerPlugin::exit_on_flag(kelvra_ecs::MessageWriter<AppExit> app_exit_writer) {
  if (SHOULD_EXIT.load(std::memory_order_relaxed)) app_exit_writer.write(AppExit::from_code(130));
}

void TerminalCtrlCHandlerPlugin::build(App& app) {
  auto installed = platform::signal::set_interrupt_handler([] { gracefully_exit(); });
  if (!installed.has_value()) {
    const auto& error = installed.error();
    if (error.kind() == platform::signal::InterruptHandlerError::Kind::AlreadyInstalled) {
      platform::log::info(CTRL_C_TARGET,
                          "Skipping installing `Ctrl+C` handler as one was already installed. Please call "
                          "`TerminalCtrlCHandlerPlugin::gracefully_exit` in your own `Ctrl+C` handler if you want "
                          "Kelvra to gracefully exit on `Ctrl+C`.");
    } else {
      platform::log::warn(CTRL_C_TARGET, "Failed to set `Ctrl+C` handler: {}", error.to_string());
    }
  }
  // Added even when no handler was installed, so that a program's own handler can still end the
  // app through gracefully_exit.
  app.add_systems(Update{}, kelvra_ecs::into_system<&TerminalCtrlCHandlerPlugin::exit_on_flag>());
}

}  // namespace kelvra_app::terminal_ctrl_c_handler

#pragma once

#include "kelvra_app/app.hpp"
#include "kelvra_app/plugin.hpp"
#include "kelvra_ecs/message/message_param.hpp"

#include <atomic>

namespace kelvra_app::terminal_ctrl_c_handler {

// Set by the first terminal interrupt (or `gracefully_exit`), never reset.
// Polled once per frame, so relaxed loads and stores suffice.
extern std::atomic<bool> SHOULD_EXIT;

// Turns the terminal's interrupt (Ctrl+C) into an orderly exit: the interrupt
// sets SHOULD_EXIT, and `exit_on_flag` in `Update` then writes AppExit with
// code 130 every frame, which ends the app after that frame.
struct TerminalCtrlCHandlerPlugin : PluginBase<TerminalCtrlCHandlerPlugin> {
  // Requests the orderly exit. Safe in a signal handler: code that installs
  // its own interrupt handler calls it there.
  static void gracefully_exit() noexcept;
  // Writes AppExit with code 130 once SHOULD_EXIT is set.
  static void exit_on_flag(kelvra_ecs::MessageWriter<AppExit> app_exit_writer);

  void build(App& app) override;
};

}  // namespace kelvra_app::terminal_ctrl_c_handler

namespace kelvra_app {
using terminal_ctrl_c_handler::TerminalCtrlCHandlerPlugin;
}  // namespace kelvra_app

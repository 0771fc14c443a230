#pragma once

// The plugin of the window model.

#include "kelvra_window/window/window.hpp"

#include <kelvra_app/plugin.hpp>

#include <cstdint>
#include <optional>

namespace kelvra_window {

// Which exit system the plugin adds to PostUpdate.
enum class WindowExitPolicy : std::uint8_t {
  // `exit_on_primary_closed`: the app ends when the primary window is gone.
  WhenPrimaryClosed = 0,
  // `exit_on_all_closed`: the app ends when no window is left.
  WhenAllClosed = 1,
  // No exit system: closing windows never ends the app.
  Never = 2,
};

// Sets up the window model: registers the twenty window messages (each only when the world holds
// no queue of it yet), spawns the primary window from `primary_window_settings` with the cursor
// settings, a `PrimaryWindow` marker and an empty raw-handle slot, and adds the exit system of
// `exit_policy` to PostUpdate and, when `close_windows_on_request`, `close_when_requested` to
// Update. Build reads the settings and leaves them unchanged.
struct WindowPlugin : kelvra_app::PluginBase<WindowPlugin> {
  // Absent: no primary window is spawned (and the cursor settings are not used).
  std::optional<window::Window> primary_window_settings = window::Window{};
  // Absent: the primary window keeps the default `CursorOptions` that `Window` requires.
  std::optional<window::CursorOptions> primary_cursor_settings = window::CursorOptions{};
  WindowExitPolicy exit_policy = WindowExitPolicy::WhenAllClosed;
  bool close_windows_on_request = true;

  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_window

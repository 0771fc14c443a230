#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_os_window::cursor {

// Carries the windows' cursor shapes to their OS windows: adds `update_cursors` to `Last` and
// observes the removal of `CursorIcon` with `on_remove_cursor_icon` (see cursor_updates.hpp). The
// runner hands the pending shapes to the OS windows after each update.
struct OsCursorPlugin : kelvra_app::PluginBase<OsCursorPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_os_window::cursor

namespace kelvra_os_window {
using cursor::OsCursorPlugin;
}  // namespace kelvra_os_window

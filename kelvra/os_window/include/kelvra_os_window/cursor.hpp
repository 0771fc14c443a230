#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_os_window::cursor {

// Applies the cursor icons of windows to their OS windows.
//
// Stand-in: its build adds nothing yet. No cursor systems or observers exist,
// so cursor icons are never applied.
struct OsWindowCursorPlugin : kelvra_app::PluginBase<OsWindowCursorPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_os_window::cursor

namespace kelvra_os_window {
using cursor::OsWindowCursorPlugin;
}  // namespace kelvra_os_window

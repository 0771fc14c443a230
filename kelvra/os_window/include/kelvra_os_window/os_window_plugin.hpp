#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_os_window {

// The plugin of the window runner. Its build adds AccessibilityBridgePlugin,
// then OsWindowCursorPlugin, and installs os_window_runner as the app's
// runner.
//
// Stand-in: there is no OS event loop yet and no OS windows are created; the
// runner it installs is a plain loop (see os_window_runner). It adds no
// window settings resource and no window systems.
struct OsWindowPlugin : kelvra_app::PluginBase<OsWindowPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_os_window

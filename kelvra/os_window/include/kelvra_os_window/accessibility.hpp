#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_os_window::accessibility {

// Connects the OS windows to the platform's accessibility services. Its build keeps an existing
// `OsActionRequestHandlers` (else inserts an empty one), registers the `ActionRequest` message and
// adds to `PostUpdate`, in the set `AccessibilitySystems::Update`: `poll_receivers`,
// `update_accessibility_nodes` (while `should_update_accessibility_nodes` holds) and `window_closed`,
// which runs before both so that the requests of a window closing are dropped rather than
// delivered. Each OS window's adapter is made by the runner's window creation.
struct AccessibilityBridgePlugin : kelvra_app::PluginBase<AccessibilityBridgePlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_os_window::accessibility

namespace kelvra_os_window {
using accessibility::AccessibilityBridgePlugin;
}  // namespace kelvra_os_window

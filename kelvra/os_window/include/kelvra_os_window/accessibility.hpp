#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_os_window::accessibility {

// Connects the OS windows to the platform's accessibility services.
//
// Stand-in: its build adds nothing yet. No accessibility adapters are made
// for windows and no accessibility requests reach the app.
struct AccessibilityBridgePlugin : kelvra_app::PluginBase<AccessibilityBridgePlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_os_window::accessibility

namespace kelvra_os_window {
using accessibility::AccessibilityBridgePlugin;
}  // namespace kelvra_os_window

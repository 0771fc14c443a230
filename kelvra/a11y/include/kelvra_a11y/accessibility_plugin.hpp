#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_a11y {

// The plugin of the accessibility model: inserts the default `AccessibilityRequested` (a new false
// flag) and `ManageAccessibilityUpdates` (true), each only when the world holds none, and exempts
// `AccessibilityNode` from the schedules' ambiguity report. It adds no systems: the window runner's
// accessibility bridge does the work.
struct AccessibilityPlugin : kelvra_app::PluginBase<AccessibilityPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_a11y

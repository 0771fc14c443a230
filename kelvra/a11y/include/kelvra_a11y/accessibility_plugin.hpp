#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_a11y {

// The plugin of the accessibility model.
//
// Stand-in: its build adds nothing yet. No accessibility resources or
// messages exist and no accessibility tree is ever built.
struct AccessibilityPlugin : kelvra_app::PluginBase<AccessibilityPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_a11y

#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_light {

// The plugin of light sources and shadow settings.
//
// Stand-in: its build adds nothing yet. No light components, ambient light
// or shadow settings resources exist.
struct LightPlugin : kelvra_app::PluginBase<LightPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_light

#pragma once

// The GPU filtering of plain cube maps into the diffuse and specular maps of image-based light,
// module kelvra_pbr::light_probe::generate.
//
// Stand-in: the plugin that `LightProbePlugin` adds; its build step adds nothing yet.

#include <kelvra_app/plugin.hpp>

namespace kelvra_pbr::light_probe::generate {

struct EnvironmentMapGenerationPlugin : kelvra_app::PluginBase<EnvironmentMapGenerationPlugin> {
  void build(kelvra_app::App&) override {}
};

}  // namespace kelvra_pbr::light_probe::generate

#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_core_pipeline::skybox {

// Empty for now: the skybox pipeline, its extraction and its bind groups come with the skybox plugin.
struct SkyboxPlugin : kelvra_app::PluginBase<SkyboxPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_core_pipeline::skybox

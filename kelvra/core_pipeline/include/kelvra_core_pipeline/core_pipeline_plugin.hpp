#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_core_pipeline {

// The plugin of the core 3D and 2D render pipelines.
//
// Stand-in: its build adds nothing yet. No render graphs, render phases or
// pipeline passes exist.
struct CorePipelinePlugin : kelvra_app::PluginBase<CorePipelinePlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_core_pipeline

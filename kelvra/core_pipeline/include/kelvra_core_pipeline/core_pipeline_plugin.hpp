#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_core_pipeline {

// The plugin of the core 3D and 2D render pipelines: embeds "fullscreen.wgsl", adds the core pass
// plugins in two groups (the 2D and 3D pipelines and the deferred lighting-id copy; then the blit,
// tonemapping, upscaling, order-independent transparency and mip generation plugins) and, with a
// render sub-app, the render world's `FullscreenShader` unless one is there.
struct CorePipelinePlugin : kelvra_app::PluginBase<CorePipelinePlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_core_pipeline

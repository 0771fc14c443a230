#pragma once

// The upscaling step: the last pass of the core 3D and 2D graphs copies each view's current main
// texture onto the camera's output (a window's surface texture or an image) with a blit pipeline.
// The plugin adds `prepare_view_upscaling_pipelines` (kelvra_core_pipeline/upscaling/pipeline.hpp) to
// the render sub-app; the node (kelvra_core_pipeline/upscaling/node.hpp) is added by the core 3D and
// 2D plugins under their `Upscaling` labels.

#include <kelvra_app/plugin.hpp>

namespace kelvra_core_pipeline::upscaling {

// With a render sub-app: `prepare_view_upscaling_pipelines` in `Render`, `RenderSystems::Prepare`,
// left out of the ambiguity report. Without one: nothing. Needs `BlitPlugin` for the pipeline's
// resources.
struct UpscalingPlugin : kelvra_app::PluginBase<UpscalingPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_core_pipeline::upscaling

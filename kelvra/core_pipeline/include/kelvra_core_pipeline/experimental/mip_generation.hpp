#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_core_pipeline::experimental::mip_generation {

// The depth pyramids of occlusion-culled views. Embeds "downsample_depth.wgsl" at
// kelvra_core_pipeline/experimental/mip_generation/downsample_depth.wgsl and keeps it loaded. With a
// render sub-app: `DownsampleDepthShader` and an empty cache of specialised downsampling pipelines;
// a `DownsampleDepthNode` at `Node3d::EarlyDownsampleDepth` and one at `Node3d::LateDownsampleDepth`
// in `Core3d`, chained `EarlyPrepass`, `EarlyDeferredPrepass`, `EarlyDownsampleDepth`,
// `LatePrepass`, `LateDeferredPrepass` and `StartMainPassPostProcessing`, `LateDownsampleDepth`,
// `EndMainPassPostProcessing`; and the systems of mip_generation/systems.hpp.
struct MipGenerationPlugin : kelvra_app::PluginBase<MipGenerationPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_core_pipeline::experimental::mip_generation

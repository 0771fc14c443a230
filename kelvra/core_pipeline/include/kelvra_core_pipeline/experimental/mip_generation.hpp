#pragma once

#include <kelvra_app/plugin.hpp>

namespace kelvra_core_pipeline::experimental::mip_generation {

// With a render sub-app: `EmptyNode`s at `Node3d::EarlyDownsampleDepth` and
// `Node3d::LateDownsampleDepth` in `Core3d`, chained `EarlyPrepass`, `EarlyDeferredPrepass`,
// `EarlyDownsampleDepth`, `LatePrepass`, `LateDeferredPrepass` and `StartMainPassPostProcessing`,
// `LateDownsampleDepth`, `EndMainPassPostProcessing`. The depth downsampling node replaces both empty
// nodes under the same labels when the depth pyramid is built.
struct MipGenerationPlugin : kelvra_app::PluginBase<MipGenerationPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_core_pipeline::experimental::mip_generation

#pragma once

// `Core2dPlugin`, module `kelvra_core_pipeline::core_2d`: what a `Camera2d` needs to render through
// the `Core2d` sub-graph. In the main app: `Camera2d` requires `DebandDither::Disabled`,
// `CameraRenderGraph` of `Core2d` and `Tonemapping::None`, and is copied to the render world every
// frame (which also makes it require `SyncToRenderWorld`). In the render app: the draw functions
// and per-view phases of `Opaque2d`, `AlphaMask2d` and `Transparent2d`, the phase extraction, the
// transparent sort, the per-target depth textures, and the `Core2d` graph (start, opaque pass,
// transparent pass, end, post-processing start, tonemapping, post-processing end, upscaling).
// The systems are declared in core_2d/systems.hpp, the two pass nodes in core_2d/main_pass_nodes.hpp.

#include <kelvra_app/plugin.hpp>

namespace kelvra_core_pipeline::core_2d {

struct Core2dPlugin : kelvra_app::PluginBase<Core2dPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_core_pipeline::core_2d

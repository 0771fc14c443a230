#pragma once

// The core 3D pipeline: every `Camera3d` requires `DebandDither::Enabled`, `CameraRenderGraph` of
// `Core3d` and `Tonemapping` (its default), and through the extraction of `Camera3d` also
// `SyncToRenderWorld`. The plugin adds the skybox and the per-frame copy of `Camera3d`; with a render
// sub-app, the draw functions and per-view phases of the eight 3D phase item types, the phase sorts,
// the per-view texture systems and the `Core3d` graph with its fifteen nodes in one chain (see
// docs/core-3d.md).

#include <kelvra_app/plugin.hpp>

namespace kelvra_core_pipeline::core_3d {

struct Core3dPlugin : kelvra_app::PluginBase<Core3dPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_core_pipeline::core_3d

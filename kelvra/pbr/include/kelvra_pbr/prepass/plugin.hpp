#pragma once

// The prepass plugin, module kelvra_pbr::prepass.
//
// `PrepassPlugin` (unique, ready at once, no finish step) builds, in this order:
// 1. unless the main world has `PrepassSystemsInstalled`: inserts it, adds the previous-frame pair
//    `update_mesh_previous_global_transforms` and `update_previous_view_data` to `PreUpdate`
//    (unchained, unordered against other systems) and the binned phase plugins of
//    `Opaque3dPrepass` and `AlphaMask3dPrepass` with the mesh pipeline as their batch-data provider;
// 2. without a render sub-app, stops there;
// 3. only if step 1 inserted the marker: adds `extract_camera_previous_view_data` to
//    `ExtractSchedule` and `prepare_previous_view_uniforms` to `Render` in
//    `RenderSystems::PrepareResources`, and makes `PreviousViewUniforms` in the render world unless
//    present.
//
// 4. creates `ViewPrepassSpecializationTicks`, `ViewKeyPrepassCache` and
//    `SpecializedPrepassMaterialPipelineCache` where missing;
// 5. registers `PrepassDrawCommands` with the opaque and alpha-mask prepass and deferred phases;
// 6. adds to `Render`: `check_prepass_views_need_specialization` in `RenderSystems::PrepareAssets`,
//    `specialize_prepass_material_meshes` in `RenderSystems::PrepareMeshes` after the render meshes,
//    the GPU mesh building and the motion-vector flags, and `queue_prepass_material_meshes` in
//    `RenderSystems::QueueMeshes`.
//
// The materials plugin adds it, with the prepass pipeline plugin, at the start of its build.

#include <kelvra_app/app.hpp>
#include <kelvra_app/plugin.hpp>

#include "kelvra_pbr/render_debug_bits.hpp"

namespace kelvra_pbr::prepass {

// Main-world marker: the systems and phase plugins every prepass user shares have been added.
struct PrepassSystemsInstalled {};

struct PrepassPlugin : kelvra_app::PluginBase<PrepassPlugin> {
  // Handed unchanged to the phase plugins it adds.
  RenderDebugBits debug_flags;

  PrepassPlugin() = default;
  explicit PrepassPlugin(RenderDebugBits flags) : debug_flags(flags) {}

  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_pbr::prepass

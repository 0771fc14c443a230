#pragma once

// The cube-map sky, added by the core 3D plugin (so every app with the 3D core pipeline has it):
//
// - embeds "skybox.wgsl" and "skybox_prepass.wgsl" at kelvra_core_pipeline/skybox/<file>;
// - adds, as one group, the extraction of `Skybox` (every entity with one, whatever its visibility:
//   the twin gets the `Skybox` and its `SkyboxUniforms`, unless a field is NaN or infinite: then the
//   twin has neither and one warning names the skybox's field) and the upload of `SkyboxUniforms` into one
//   dynamic uniform buffer (`ComponentUniforms<SkyboxUniforms>`, each twin its
//   `DynamicUniformIndex<SkyboxUniforms>`);
// - with a render sub-app: the pipeline caches of the sky pass and of the sky prepass and
//   `PreviousViewUniforms`, each only where missing; the two pipelines' start-up systems
//   (`RenderStartup`); and in `Render` the two pipeline systems (`RenderSystems::Prepare`) and the
//   two bind-group systems (`RenderSystems::PrepareBindGroups`).
//
// Unique: a second `SkyboxPlugin` in one app is refused as a duplicate.

#include <kelvra_app/plugin.hpp>

namespace kelvra_core_pipeline::skybox {

struct SkyboxPlugin : kelvra_app::PluginBase<SkyboxPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_core_pipeline::skybox

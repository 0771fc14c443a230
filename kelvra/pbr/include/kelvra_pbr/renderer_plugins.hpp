#pragma once

// The renderer's sub-plugins that the root plugin adds, each under the name of its module.

// The clustered and forward decal plugins, which the root plugin adds with these.
#include "kelvra_pbr/decal/clustered.hpp"
#include "kelvra_pbr/decal/forward.hpp"

#include <kelvra_app/plugin.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_shader/shader.hpp>

#include <string_view>

namespace kelvra_pbr::ssao {
// Embeds the four ambient-occlusion shaders (keeping `kelvra_pbr::ssao_utils` loaded) and syncs the
// settings' removal to the render world; once the GPU is known and can run the passes, makes
// `SsaoPipelines` and the main pass's specialisation cache (kelvra_pbr/ssao/pipelines.hpp).
struct ScreenSpaceAmbientOcclusionPlugin : kelvra_app::PluginBase<ScreenSpaceAmbientOcclusionPlugin> {
  void build(kelvra_app::App& app) override;
  void finish(kelvra_app::App& app) override;
};
}  // namespace kelvra_pbr::ssao

namespace kelvra_pbr::render::fog {
// Distance fog: copies every camera's `DistanceFog` to the render world (with its render twin) and,
// with a render sub-app, makes `FogMeta` and adds `prepare_fog` (kelvra_pbr/render/fog.hpp). The
// fog shader library ("render/fog.wgsl", `kelvra_pbr::fog`) is loaded with the root plugin's
// shader library.
struct FogPlugin : kelvra_app::PluginBase<FogPlugin> {
  void build(kelvra_app::App& app) override;
};
}  // namespace kelvra_pbr::render::fog

namespace kelvra_pbr::lightmap {
// The lightmap library's embedded file: "lightmap.wgsl" below this module's folder, imported as
// `kelvra_pbr::lightmap`.
inline constexpr std::string_view SHADER_NAMESPACE = "kelvra_pbr::lightmap";
inline constexpr std::string_view SHADER_FILE = "lightmap.wgsl";

// Main-world resource: the strong handle of the lightmap shader library, never released.
struct LightmapShaderLibrary {
  kelvra_asset::Handle<kelvra_shader::Shader> handle;
};

// Loads the lightmap shader library and keeps it loaded. With a render sub-app: `RenderLightmaps`
// made at render start-up (`init_render_lightmaps`) and the lightmaps extracted every frame after
// the meshes (`extract_lightmaps`, kelvra_pbr/lightmap/extract.hpp).
struct LightmapPlugin : kelvra_app::PluginBase<LightmapPlugin> {
  void build(kelvra_app::App& app) override;
};
}  // namespace kelvra_pbr::lightmap

namespace kelvra_pbr::render::gpu_preprocess {
// Build: embeds "mesh_preprocess.wgsl", "reset_indirect_batch_sets.wgsl" and
// "build_indirect_params.wgsl" under "kelvra_pbr/render". Finish, with a render sub-app, when
// instances are built on the GPU and the device's preprocessing level allows it: the pipelines and
// their caches, `prepare_preprocess_pipelines` (`Prepare`), `prepare_preprocess_bind_groups`
// (`PrepareBindGroups`, once the GPU instance buffers exist) and `write_mesh_culling_data_buffer`
// (`PrepareResourcesFlush`), and the six nodes chained among the `Core3d` prepasses
// (render/gpu_preprocess/nodes.hpp).
struct GpuMeshPreprocessPlugin : kelvra_app::PluginBase<GpuMeshPreprocessPlugin> {
  // Whether per-instance records are built on the GPU.
  bool gpu_instance_building = true;

  GpuMeshPreprocessPlugin() = default;
  explicit GpuMeshPreprocessPlugin(bool gpu_building) noexcept : gpu_instance_building(gpu_building) {}

  void build(kelvra_app::App& app) override;
  void finish(kelvra_app::App& app) override;
};
}  // namespace kelvra_pbr::render::gpu_preprocess

namespace kelvra_pbr::volumetric_fog {
// Embeds "volumetric_fog.wgsl" (loaded by the pipeline), adds the plane and then the cube hull
// mesh, and gives fog volumes render twins. With a render sub-app: `FogAssets`, the pipeline cache
// and the records' buffer; the pipeline's start-up, the extraction and the three preparation
// systems (kelvra_pbr/volumetric_fog/pipeline.hpp, render.hpp); and the pass
// `NodePbr::VolumetricFog` in `Core3d` between the end of the main passes and post-processing.
struct VolumetricFogPlugin : kelvra_app::PluginBase<VolumetricFogPlugin> {
  void build(kelvra_app::App& app) override;
};
}  // namespace kelvra_pbr::volumetric_fog

namespace kelvra_pbr::ssr {
// Main-world resource: the strong handles of "ssr.wgsl" and "raymarch.wgsl", never released, so
// `kelvra_pbr::ssr` and `kelvra_pbr::raymarch` stay importable.
struct ScreenSpaceReflectionsShaders {
  kelvra_asset::Handle<kelvra_shader::Shader> ssr;
  kelvra_asset::Handle<kelvra_shader::Shader> raymarch;
};

// Loads both shaders and extracts `ScreenSpaceReflections` into `ScreenSpaceReflectionsUniform`
// (its sync plugin makes the settings require `SyncToRenderWorld`). With a render sub-app: the
// settings buffer and pipeline cache, the start-up and preparation systems of
// kelvra_pbr/ssr/pipeline.hpp, and the node `NodePbr::ScreenSpaceReflections` in `Core3d`.
struct ScreenSpaceReflectionsPlugin : kelvra_app::PluginBase<ScreenSpaceReflectionsPlugin> {
  void build(kelvra_app::App& app) override;
};
}  // namespace kelvra_pbr::ssr

namespace kelvra_pbr::atmosphere {
// The atmosphere (kelvra_pbr/atmosphere/plugin.hpp): the embedded shaders, the extraction and
// uniforms of the atmosphere components, the environment probes' set-up and, on a GPU with compute
// shaders and rgba16float storage textures, the table and sky passes and the probes' pass.
struct AtmospherePlugin : kelvra_app::PluginBase<AtmospherePlugin> {
  void build(kelvra_app::App& app) override;
  void finish(kelvra_app::App& app) override;
};
}  // namespace kelvra_pbr::atmosphere

namespace kelvra_pbr::deferred {
// The deferred lighting pass (kelvra_pbr/deferred/deferred_lighting.hpp): the lighting-pass id's
// extraction and uniform, its insertion on deferred cameras, the embedded "deferred_lighting.wgsl"
// and, with a render sub-app, the layout, the per-view pipelines and the pass node.
struct DeferredPbrLightingPlugin : kelvra_app::PluginBase<DeferredPbrLightingPlugin> {
  void build(kelvra_app::App& app) override;
};
}  // namespace kelvra_pbr::deferred

#pragma once

// The render-world objects of the atmosphere's lookup-table and sky passes, module
// kelvra_pbr::atmosphere. Made once when the atmosphere plugin finishes: the four table layouts
// (`AtmosphereBindGroupLayouts`), the sky pass's two layouts and shaders
// (`RenderSkyBindGroupLayouts`), the four table samplers (`AtmosphereSamplers`) and the four
// table pipelines (`AtmosphereLutPipelines`). Per atmosphere view and frame: the four tables
// (`AtmosphereTextures`), the five bind groups (`AtmosphereBindGroups`) and the sky pipeline's id
// (`RenderSkyPipelineId`, for the view's `RenderSkyPipelineKey`).
//
// The tables, in the order used everywhere: transmittance, multiscattering, sky view, aerial view.
//
// Render systems:
// - `queue_render_sky_pipelines` (`RenderSystems::Queue`): every camera view with `Atmosphere` gets
//   its `RenderSkyPipelineId`, each key specialised once;
// - `prepare_atmosphere_textures` (`RenderSystems::PrepareResources`): every atmosphere view gets
//   its four tables from the texture cache;
// - `prepare_atmosphere_bind_groups` (`RenderSystems::PrepareBindGroups`): every 3D atmosphere view
//   with tables gets its five bind groups.

#include "kelvra_pbr/atmosphere.hpp"
#include "kelvra_pbr/atmosphere/transforms.hpp"
#include "kelvra_pbr/render/light.hpp"

#include <kelvra_asset/handle.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_core_pipeline/fullscreen_vertex_shader.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/gpu/descriptors.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

namespace kelvra_asset {
class AssetServer;
}
namespace kelvra_ecs {
class World;
}
namespace kelvra_render::renderer {
class RenderDevice;
}
namespace kelvra_render::render_resource {
class PipelineCache;
}

namespace kelvra_pbr::atmosphere {

// The module path of the embedded shaders: they lie at "kelvra_pbr/atmosphere/<file name>" of the
// "embedded" asset source.
inline constexpr std::string_view SHADER_NAMESPACE = "kelvra_pbr::atmosphere";

// Render-world resource: the bind group layouts of the four table passes.
struct AtmosphereBindGroupLayouts {
  kelvra_render::render_resource::BindGroupLayout transmittance_lut;
  kelvra_render::render_resource::BindGroupLayout multiscattering_lut;
  kelvra_render::render_resource::BindGroupLayout sky_view_lut;
  kelvra_render::render_resource::BindGroupLayout aerial_view_lut;

  // The four layouts from the world's `RenderDevice`, in table order.
  [[nodiscard]] static AtmosphereBindGroupLayouts from_world(kelvra_ecs::World& world);
};

// The descriptors of the four table layouts, in table order: compute stage only; 0 `Atmosphere`
// and 1 `AtmosphereSettings` everywhere, 2 `AtmosphereTransforms` for the sky view, 3 `View` and
// 4 `Lights` for the sky and aerial views (all uniforms with dynamic offsets), 5 and 6 the
// transmittance table and its sampler from the multiscattering table on, 7 and 8 the
// multiscattering table and its sampler for the sky and aerial views, 13 the write-only rgba16float
// output (3D for the aerial view).
[[nodiscard]] std::array<platform::gpu::BindGroupLayoutDescriptor, 4>
atmosphere_bind_group_layout_descriptors();

struct RenderSkyPipelineKey;

// Render-world resource: the sky pass's shaders and its two layouts, for single-sampled and
// multisampled views.
struct RenderSkyBindGroupLayouts {
  kelvra_core_pipeline::fullscreen_vertex_shader::FullscreenShader fullscreen_shader;
  kelvra_asset::Handle<kelvra_shader::Shader> fragment_shader;
  kelvra_render::render_resource::BindGroupLayout render_sky;
  kelvra_render::render_resource::BindGroupLayout render_sky_msaa;

  // The two layouts from the world's `RenderDevice`, a copy of its `FullscreenShader` and
  // "render_sky.wgsl" loaded from the embedded source.
  [[nodiscard]] static RenderSkyBindGroupLayouts from_world(kelvra_ecs::World& world);

  using Key = RenderSkyPipelineKey;
  // "render_sky_pipeline_<samples>": the fullscreen vertex stage, the sky shader with
  // "MULTISAMPLED" (more than one sample) and "DUAL_SOURCE_BLENDING", in that order, one rgba16float
  // target blended as colour + target x (second source, else source alpha) with the target's alpha
  // kept, no depth state, the key's sample count.
  [[nodiscard]] kelvra_render::render_resource::RenderPipelineDescriptor specialize(
      const RenderSkyPipelineKey& key) const;
};

// The descriptor of the sky pass's layout: fragment stage only; bindings 0 to 4 the uniforms of the
// sky-view table's layout, 5 to 12 the four tables each followed by its sampler (the aerial view in
// 3D), 13 the view's depth, multisampled when `multisampled`.
[[nodiscard]] platform::gpu::BindGroupLayoutDescriptor render_sky_bind_group_layout_descriptor(
    bool multisampled);

// Render-world resource: the samplers the passes read the tables with.
struct AtmosphereSamplers {
  kelvra_render::render_resource::Sampler transmittance_lut;
  kelvra_render::render_resource::Sampler multiscattering_lut;
  kelvra_render::render_resource::Sampler sky_view_lut;
  kelvra_render::render_resource::Sampler aerial_view_lut;

  // The four samplers from the world's `RenderDevice`, in table order.
  [[nodiscard]] static AtmosphereSamplers from_world(kelvra_ecs::World& world);
};

// Linear filtering within a level, nearest between levels, clamped to the edge; the sky view's u
// (the azimuth) repeats.
[[nodiscard]] std::array<platform::gpu::SamplerDescriptor, 4> atmosphere_sampler_descriptors();

// Render-world resource: the four table pipelines in the pipeline cache.
struct AtmosphereLutPipelines {
  kelvra_render::render_resource::CachedComputePipelineId transmittance_lut;
  kelvra_render::render_resource::CachedComputePipelineId multiscattering_lut;
  kelvra_render::render_resource::CachedComputePipelineId sky_view_lut;
  kelvra_render::render_resource::CachedComputePipelineId aerial_view_lut;

  // Queues the four table pipelines on the world's `PipelineCache` with the layouts of its
  // `AtmosphereBindGroupLayouts` and the shaders loaded through its `AssetServer`.
  [[nodiscard]] static AtmosphereLutPipelines from_world(kelvra_ecs::World& world);
};

// The four table pipelines, in table order: each with its table's layout as group 0 and its
// shader's single compute entry point, no definitions and no workgroup-memory clearing.
[[nodiscard]] std::array<kelvra_render::render_resource::ComputePipelineDescriptor, 4>
atmosphere_lut_pipeline_descriptors(const AtmosphereBindGroupLayouts& layouts,
                                    const kelvra_asset::AssetServer& asset_server);

// Render-world component of an atmosphere view: its four tables this frame.
struct AtmosphereTextures {
  kelvra_render::texture::texture_cache::CachedTexture transmittance_lut;
  kelvra_render::texture::texture_cache::CachedTexture multiscattering_lut;
  kelvra_render::texture::texture_cache::CachedTexture sky_view_lut;
  kelvra_render::texture::texture_cache::CachedTexture aerial_view_lut;
};

// The four table descriptors of `settings`, in table order: rgba16float, one level and sample,
// usable as a sampled and as a storage texture only; the aerial view is 3D with one slice per z.
[[nodiscard]] std::array<platform::gpu::TextureDescriptor, 4> atmosphere_texture_descriptors(
    const GpuAtmosphereSettings& settings);

// Render-world component of a 3D atmosphere view: the bind groups of its four table passes and of
// its sky pass.
struct AtmosphereBindGroups {
  kelvra_render::render_resource::BindGroup transmittance_lut;
  kelvra_render::render_resource::BindGroup multiscattering_lut;
  kelvra_render::render_resource::BindGroup sky_view_lut;
  kelvra_render::render_resource::BindGroup aerial_view_lut;
  kelvra_render::render_resource::BindGroup render_sky;
};

// The five uniform buffers the bind groups read, each bound from offset 0 over one record.
struct AtmosphereUniformBindings {
  platform::gpu::BufferBinding atmosphere;
  platform::gpu::BufferBinding transforms;
  platform::gpu::BufferBinding settings;
  platform::gpu::BufferBinding view;
  platform::gpu::BufferBinding lights;
};

// The five bind groups of a view with `textures`, `depth` as its depth attachment and `msaa`, in
// field order; the sky pass takes the multisampled layout when the view has more than one sample.
[[nodiscard]] std::array<platform::gpu::BindGroupDescriptor, 5> atmosphere_bind_group_descriptors(
    const AtmosphereBindGroupLayouts& layouts, const RenderSkyBindGroupLayouts& render_sky_layouts,
    const AtmosphereSamplers& samplers, const AtmosphereUniformBindings& uniforms,
    const AtmosphereTextures& textures, const kelvra_render::render_resource::TextureView& depth,
    kelvra_render::view::Msaa msaa);

// What a sky pipeline is specialised for.
struct RenderSkyPipelineKey {
  // The view's `Msaa` sample count: 1, 2, 4 or 8.
  std::uint32_t msaa_samples = 1;
  // The device offers dual-source blending.
  bool dual_source_blending = false;

  friend constexpr bool operator==(RenderSkyPipelineKey, RenderSkyPipelineKey) noexcept = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;
};

// Render-world component of an atmosphere view: its sky pipeline.
struct RenderSkyPipelineId {
  kelvra_render::render_resource::CachedRenderPipelineId id;
};

using RenderSkyPipelineViews = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_render::view::Msaa&>,
    std::tuple<kelvra_ecs::With<kelvra_camera::camera::Camera>, kelvra_ecs::With<Atmosphere>>>;

// Gives every camera view with `Atmosphere` the sky pipeline of its sample count and of the
// device's dual-source blending, queueing each key's pipeline the first time it is seen.
void queue_render_sky_pipelines(
    RenderSkyPipelineViews views,
    kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::Res<RenderSkyBindGroupLayouts> layouts,
    kelvra_ecs::ResMut<kelvra_render::render_resource::SpecializedRenderPipelines<RenderSkyBindGroupLayouts>>
        specializer,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device, kelvra_ecs::Commands commands);

using AtmosphereTextureViews = kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const GpuAtmosphereSettings&>,
                                                 kelvra_ecs::With<Atmosphere>>;

// Gives every atmosphere view four tables of its settings' sizes from the texture cache.
void prepare_atmosphere_textures(AtmosphereTextureViews views,
                                 kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
                                 kelvra_ecs::ResMut<kelvra_render::texture::TextureCache> texture_cache,
                                 kelvra_ecs::Commands commands);

using AtmosphereBindGroupViews = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const AtmosphereTextures&, const kelvra_render::view::ViewDepthTexture&,
               const kelvra_render::view::Msaa&>,
    std::tuple<kelvra_ecs::With<kelvra_camera::components::Camera3d>, kelvra_ecs::With<Atmosphere>>>;

// Gives every 3D atmosphere view with tables its five bind groups. With no such view it returns
// before looking at any buffer; with one, a uniform buffer not yet made stops the program with
// "Failed to prepare atmosphere bind groups. <what> missing", checked in the order atmosphere,
// transforms, settings, view, lights.
void prepare_atmosphere_bind_groups(
    AtmosphereBindGroupViews views, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<AtmosphereBindGroupLayouts> layouts,
    kelvra_ecs::Res<RenderSkyBindGroupLayouts> render_sky_layouts,
    kelvra_ecs::Res<AtmosphereSamplers> samplers,
    kelvra_ecs::Res<kelvra_render::view::ViewUniforms> view_uniforms,
    kelvra_ecs::Res<kelvra_pbr::render::light::LightMeta> lights_uniforms,
    kelvra_ecs::Res<AtmosphereTransforms> atmosphere_transforms,
    kelvra_ecs::Res<kelvra_render::extract_component::ComponentUniforms<Atmosphere>> atmosphere_uniforms,
    kelvra_ecs::Res<kelvra_render::extract_component::ComponentUniforms<GpuAtmosphereSettings>>
        settings_uniforms,
    kelvra_ecs::Commands commands);

}  // namespace kelvra_pbr::atmosphere

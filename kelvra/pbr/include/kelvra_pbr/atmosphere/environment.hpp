#pragma once

// Environment-map probes lit by the atmosphere, module kelvra_pbr::atmosphere::environment.
//
// An entity with `AtmosphereEnvironmentMapLight` (kelvra_light) becomes a probe the first time
// `prepare_atmosphere_probe_components` sees it: it gets a zero-filled rgba16float cube image, an
// `AtmosphereEnvironmentMap` naming it and a `GeneratedEnvironmentMapLight` over the same image, so
// the environment-map generation filters whatever the cube holds. `AtmosphereEnvironmentMap` is
// copied to the probe's render twin every frame (the extraction below); in the render world the
// probe gets a 2D-array view of its cube and the atmosphere's lookup tables
// (`AtmosphereProbeTextures`, once), a bind group every frame (`AtmosphereProbeBindGroups`), and
// `EnvironmentNode` rewrites all six faces from the sky-view table once per atmosphere view.
//
// The probe's own position plays no part: every cube holds the sky as seen from the view being
// rendered.

#include "kelvra_pbr/atmosphere.hpp"
#include "kelvra_pbr/atmosphere/resources.hpp"
#include "kelvra_pbr/atmosphere/transforms.hpp"
#include "kelvra_pbr/render/light.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/probe.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_graph/node.hpp>
#include <kelvra_render/render_graph/node_run_error.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/base/expected.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace kelvra_asset {
class AssetServer;
}
namespace kelvra_render::render_resource {
class PipelineCache;
}
namespace kelvra_render::renderer {
class RenderDevice;
}
namespace platform::gpu {
struct BindGroupLayoutEntry;
}

namespace kelvra_pbr::atmosphere::environment {

// The target of the probes' warnings.
inline constexpr std::string_view LOG_TARGET = "kelvra_pbr::atmosphere::environment";
// The largest face the environment-map generation accepts as its source.
inline constexpr std::uint32_t MAX_ENVIRONMENT_MAP_SIZE = 8192;
// Texels a workgroup of the probe shader covers along x and y.
inline constexpr std::uint32_t ENVIRONMENT_WORKGROUP_SIZE = 8;

// Main-world and render-world component of a probe: its cube image and the face size actually
// used. Its presence marks the probe as set up. Entity clones copy it, sharing the image.
struct AtmosphereEnvironmentMap {
  kelvra_asset::Handle<kelvra_image::Image> environment_map;
  vecmath::UVec2 size{0, 0};

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<AtmosphereEnvironmentMap>();
  }

  friend bool operator==(const AtmosphereEnvironmentMap&, const AtmosphereEnvironmentMap&) = default;
};

// Render-world component of a probe, made once: the cube seen as a 2D array of its six layers (the
// shader's output) and shared references to the lookup tables of the first atmosphere view.
struct AtmosphereProbeTextures {
  kelvra_render::render_resource::TextureView environment;
  kelvra_render::texture::texture_cache::CachedTexture transmittance_lut;
  kelvra_render::texture::texture_cache::CachedTexture multiscattering_lut;
  kelvra_render::texture::texture_cache::CachedTexture sky_view_lut;
  kelvra_render::texture::texture_cache::CachedTexture aerial_view_lut;
};

// Render-world component of a probe: this frame's "environment_bind_group".
struct AtmosphereProbeBindGroups {
  kelvra_render::render_resource::BindGroup environment;
};

// Render-world resource: "environment_bind_group_layout".
struct AtmosphereProbeLayouts {
  kelvra_render::render_resource::BindGroupLayout environment;
};

// Render-world resource: the probe pipeline "environment_pipeline" in the pipeline cache.
struct AtmosphereProbePipeline {
  kelvra_render::render_resource::CachedComputePipelineId environment;
};

// Each component raised to the smallest power of two not below it; 0 and 1 give 1. A component
// above 2^31, which no 32-bit power of two reaches, gives 2^31.
[[nodiscard]] vecmath::UVec2 validate_environment_map_size(vecmath::UVec2 size) noexcept;

// The face size a probe gets for the requested `size`: the power-of-two correction, then, for a
// result that is not square or exceeds `MAX_ENVIRONMENT_MAP_SIZE` (which the environment-map
// generation refuses), the larger side, at most that maximum, for both. Logs a warning for each
// step that changed the size.
[[nodiscard]] vecmath::UVec2 environment_map_size(vecmath::UVec2 size);

// The probe's cube image: `size` faces, 6 layers, rgba16float, every texel zero, kept in both
// worlds, seen as a cube; bound as texture and storage texture, copied from by the generation, and
// copied to when the zeros are uploaded.
[[nodiscard]] kelvra_image::Image environment_map_image(vecmath::UVec2 size);

using NewProbesQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_light::AtmosphereEnvironmentMapLight&>,
                      kelvra_ecs::Without<AtmosphereEnvironmentMap>>;

// Main world, `Update`: every entity with the light and no `AtmosphereEnvironmentMap`, in query
// order, gets its image (size from `environment_map_size`), then `AtmosphereEnvironmentMap` and a
// `GeneratedEnvironmentMapLight` with the light's intensity and flag and the identity rotation,
// both sharing the image's handle.
void prepare_atmosphere_probe_components(
    NewProbesQuery probes, kelvra_ecs::Commands commands,
    kelvra_ecs::ResMut<kelvra_asset::Assets<kelvra_image::Image>> images);

// The 14 entries of "environment_bind_group_layout", all for the compute stage: 0 to 4 the five
// uniform records with dynamic offsets (atmosphere, settings, transform, view, lights), 5 to 12
// the four tables (2D but the 3D aerial view, filterable float) each followed by its filtering
// sampler, 13 the write-only rgba16float 2D-array output.
[[nodiscard]] std::vector<platform::gpu::BindGroupLayoutEntry> environment_bind_group_layout_entries();

// Render start-up: inserts `AtmosphereProbeLayouts`.
void init_atmosphere_probe_layout(kelvra_ecs::Commands commands,
                                  kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device);

// "environment_pipeline" over the probe layout, with `shader`, no definitions, no push constants,
// the shader's only entry point and no zeroing of workgroup memory.
[[nodiscard]] kelvra_render::render_resource::ComputePipelineDescriptor environment_pipeline_descriptor(
    const AtmosphereProbeLayouts& layouts, kelvra_asset::Handle<kelvra_shader::Shader> shader);

// Render start-up, after `init_atmosphere_probe_layout`: loads "environment.wgsl" from the
// embedded source, queues the pipeline and inserts `AtmosphereProbePipeline`.
void init_atmosphere_probe_pipeline(
    kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::Res<AtmosphereProbeLayouts> layouts, kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server,
    kelvra_ecs::Commands commands);

using AtmosphereViewTexturesQuery =
    kelvra_ecs::Query<std::tuple<const AtmosphereTextures&>, kelvra_ecs::With<Atmosphere>>;
using ProbesWithoutTexturesQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const AtmosphereEnvironmentMap&>,
    std::tuple<kelvra_ecs::With<AtmosphereEnvironmentMap>, kelvra_ecs::Without<AtmosphereProbeTextures>>>;

using ProbesToRefreshQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_ecs::Mut<AtmosphereProbeTextures>>,
                      kelvra_ecs::With<AtmosphereEnvironmentMap>>;

// Render world, `PrepareResources` after `prepare_atmosphere_textures`: every probe without
// `AtmosphereProbeTextures` whose image is prepared gets them, from the first atmosphere view with
// tables. A probe whose image is not prepared yet, or that finds no such view, is left for a later
// frame. A probe that has them keeps its output view and takes the four tables of the first
// atmosphere view anew every frame, since a view's tables are remade when it is resized and go
// with it; with no such view left it loses its textures and bind groups until one comes.
void prepare_probe_textures(
    AtmosphereViewTexturesQuery views, ProbesWithoutTexturesQuery probes, ProbesToRefreshQuery prepared,
    kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::texture::GpuImage>> gpu_images,
    kelvra_ecs::Commands commands);

using ProbesWithTexturesQuery =
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const AtmosphereProbeTextures&>,
                      kelvra_ecs::With<AtmosphereEnvironmentMap>>;

// Render world, `PrepareBindGroups`: every probe with textures gets this frame's
// "environment_bind_group", one record wide over each of the five uniform buffers. While any of
// them has no GPU buffer yet, no probe has a bind group (last frame's is removed), so none is
// dispatched.
void prepare_atmosphere_probe_bind_groups(
    ProbesWithTexturesQuery probes, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<AtmosphereProbeLayouts> layouts, kelvra_ecs::Res<AtmosphereSamplers> samplers,
    kelvra_ecs::Res<kelvra_render::view::ViewUniforms> view_uniforms,
    kelvra_ecs::Res<kelvra_pbr::render::light::LightMeta> lights_uniforms,
    kelvra_ecs::Res<AtmosphereTransforms> atmosphere_transforms,
    kelvra_ecs::Res<kelvra_render::extract_component::ComponentUniforms<Atmosphere>> atmosphere_uniforms,
    kelvra_ecs::Res<kelvra_render::extract_component::ComponentUniforms<GpuAtmosphereSettings>>
        settings_uniforms,
    kelvra_ecs::Commands commands);

// The probes' compute passes, run in every camera's 3D graph without edges. For a view with all
// five atmosphere offsets and a ready pipeline, one pass "environment_pass" per probe with a bind
// group, in query order: group 0 with the view's offsets, (width / 8) x (height / 8) x 6
// workgroups. Records nothing otherwise; always succeeds.
class EnvironmentNode final : public kelvra_render::render_graph::NodeBase<EnvironmentNode> {
 public:
  using ViewQuery =
      std::tuple<const kelvra_render::extract_component::DynamicUniformIndex<Atmosphere>&,
                 const kelvra_render::extract_component::DynamicUniformIndex<GpuAtmosphereSettings>&,
                 const AtmosphereTransformsOffset&, const kelvra_render::view::ViewUniformOffset&,
                 const kelvra_pbr::render::light::ViewLightsUniformOffset&>;
  using ProbeQuery = std::tuple<const AtmosphereProbeBindGroups&, const AtmosphereEnvironmentMap&>;

  // Builds both query states over `world`; the node may only run against that world.
  explicit EnvironmentNode(kelvra_ecs::World& world);
  [[nodiscard]] static EnvironmentNode from_world(kelvra_ecs::World& world) { return EnvironmentNode(world); }

  // Matches the archetypes made since the last update, views first.
  void update(kelvra_ecs::World& world) override;
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      const kelvra_ecs::World& world) const override;

 private:
  // Lookups only read the states; they are mutable because a query is built over a non-const state.
  mutable kelvra_ecs::QueryState<ViewQuery> view_query_;
  mutable kelvra_ecs::QueryState<ProbeQuery> probe_query_;
};

}  // namespace kelvra_pbr::atmosphere::environment

// Every main entity's probe component reaches its render twin every frame, visible or not.
namespace kelvra_render::extract_component {

template <>
struct ExtractComponent<kelvra_pbr::atmosphere::environment::AtmosphereEnvironmentMap> {
  using Data = const kelvra_pbr::atmosphere::environment::AtmosphereEnvironmentMap&;
  using Filter = std::tuple<>;
  using Out = kelvra_pbr::atmosphere::environment::AtmosphereEnvironmentMap;
  static std::optional<Out> extract_component(const Out& value) { return value; }
};

}  // namespace kelvra_render::extract_component

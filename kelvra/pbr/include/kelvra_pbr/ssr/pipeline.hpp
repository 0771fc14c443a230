#pragma once

// The render-world half of screen-space reflections, module kelvra_pbr::ssr: the pass's pipeline
// resource and its specialisation per kind of view, and the systems `ScreenSpaceReflectionsPlugin`
// adds to the render sub-app:
// - `init_screen_space_reflections_pipeline` and `add_screen_space_reflections_render_graph_edges`
//   (`RenderStartup`, unordered): the resource, and the node's place after deferred lighting (when
//   that node exists) and before the main opaque pass;
// - `prepare_ssr_pipelines` (`RenderSystems::Prepare`): each reflecting view's pipeline id;
// - `prepare_ssr_settings` (`RenderSystems::PrepareResources`): every view's settings offset.
//
// The march converts depths with the perspective near plane, so a view whose projection is not a
// perspective one (orthographic) gets no pipeline and so no reflection pass.

#include "kelvra_pbr/light_probe/render_view_light_probes.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"
#include "kelvra_pbr/ssr.hpp"

#include <kelvra_asset/handle.hpp>
#include <kelvra_core_pipeline/fullscreen_vertex_shader.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_light/probe.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_shader/shader.hpp>

#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

namespace kelvra_asset {
class AssetServer;
}
namespace kelvra_render::render_graph {
class RenderGraph;
}
namespace kelvra_render::renderer {
class RenderAdapter;
class RenderDevice;
class RenderQueue;
}  // namespace kelvra_render::renderer
namespace platform::gpu {
struct BindGroupLayoutEntry;
}

namespace kelvra_pbr::ssr {

// The embedded files of the module, below kelvra_pbr/ssr/.
inline constexpr std::string_view SHADER_NAMESPACE = "kelvra_pbr::ssr";
inline constexpr std::string_view SSR_SHADER_FILE = "ssr.wgsl";
inline constexpr std::string_view RAYMARCH_SHADER_FILE = "raymarch.wgsl";

// The texts of "ssr.wgsl" (import path `kelvra_pbr::ssr`) and "raymarch.wgsl" (`kelvra_pbr::raymarch`).
[[nodiscard]] std::string_view ssr_shader_source() noexcept;
[[nodiscard]] std::string_view raymarch_shader_source() noexcept;

// What changes the reflection pipeline: compared and hashed over all three fields.
struct ScreenSpaceReflectionsPipelineKey {
  // Bits of the mesh view layout the view uses (`MeshViewLayoutIndex`).
  render::mesh_view_bindings::MeshViewLayoutIndex mesh_pipeline_view_key{};
  bool is_hdr = false;
  bool has_environment_maps = false;

  friend constexpr bool operator==(ScreenSpaceReflectionsPipelineKey,
                                   ScreenSpaceReflectionsPipelineKey) noexcept = default;
  [[nodiscard]] constexpr std::uint64_t fixed_hash() const noexcept {
    return std::uint64_t{mesh_pipeline_view_key.bits} | (std::uint64_t{is_hdr} << 8U) |
           (std::uint64_t{has_environment_maps} << 9U);
  }
};

// The key of a reflecting view: depth and deferred prepass bits always, normal and motion-vector
// bits as the view has them, never multisampled (deferred views are not): 18, 22, 26 or 30.
[[nodiscard]] ScreenSpaceReflectionsPipelineKey ssr_pipeline_key(bool hdr, bool has_environment_maps,
                                                                 bool normal_prepass, bool motion_vector_prepass);

// Whether a view's projection is a perspective one, which the march needs: its clip w comes from
// the view-space depth (an orthographic projection's, like the identity's, does not).
[[nodiscard]] bool is_perspective(const kelvra_render::view::ExtractedView& view) noexcept;

// Render-component of a reflecting view: the id of its specialised pipeline.
struct ScreenSpaceReflectionsPipelineId {
  kelvra_render::render_resource::CachedRenderPipelineId id{};
};

// Render-world resource, made once at render start.
struct ScreenSpaceReflectionsPipeline {
  render::mesh_view_bindings::MeshPipelineViewLayouts mesh_view_layouts;
  // "SSR color sampler", "SSR depth linear sampler" (both linear), "SSR depth nearest sampler".
  kelvra_render::render_resource::Sampler color_sampler;
  kelvra_render::render_resource::Sampler depth_linear_sampler;
  kelvra_render::render_resource::Sampler depth_nearest_sampler;
  // "SSR bind group layout", group 2: 0 the colour texture (2D filterable float), 1 and 2 filtering
  // samplers, 3 a non-filtering sampler; fragment stage only.
  kelvra_render::render_resource::BindGroupLayout bind_group_layout;
  bool binding_arrays_are_usable = false;
  kelvra_core_pipeline::FullscreenShader fullscreen_shader;
  // "ssr.wgsl".
  kelvra_asset::Handle<kelvra_shader::Shader> fragment_shader;

  // The layout, the samplers and the answer on binding arrays from the device; the rest as given.
  [[nodiscard]] static ScreenSpaceReflectionsPipeline create(
      const kelvra_render::renderer::RenderDevice& device, const kelvra_render::renderer::RenderAdapter& adapter,
      render::mesh_view_bindings::MeshPipelineViewLayouts mesh_view_layouts,
      kelvra_core_pipeline::FullscreenShader fullscreen_shader,
      kelvra_asset::Handle<kelvra_shader::Shader> fragment_shader);

  using Key = ScreenSpaceReflectionsPipelineKey;
  // "SSR pipeline": groups 0 and 1 of the key's mesh view layout, then `bind_group_layout`; the
  // full-screen triangle; defs "DEPTH_PREPASS", "DEFERRED_PREPASS", "SCREEN_SPACE_REFLECTIONS",
  // then "ENVIRONMENT_MAP" and "MULTIPLE_LIGHT_PROBES_IN_ARRAY" where they apply; one unblended
  // target, rgba16float with HDR, else rgba8unorm-srgb. A layout index of 64 or more stops the
  // program.
  [[nodiscard]] kelvra_render::render_resource::RenderPipelineDescriptor specialize(
      ScreenSpaceReflectionsPipelineKey key) const;
};

// The entries of "SSR bind group layout", in binding order.
[[nodiscard]] std::vector<platform::gpu::BindGroupLayoutEntry> ssr_bind_group_layout_entries();

// Render start-up: loads "ssr.wgsl" and queues the insertion of `ScreenSpaceReflectionsPipeline`.
void init_screen_space_reflections_pipeline(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::renderer::RenderAdapter> render_adapter,
    kelvra_ecs::Res<render::mesh_view_bindings::MeshPipelineViewLayouts> mesh_view_layouts,
    kelvra_ecs::Res<kelvra_core_pipeline::FullscreenShader> fullscreen_shader,
    kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server);

// Render start-up: the edges `NodePbr::ScreenSpaceReflections` -> `Node3d::MainOpaquePass` and,
// when the deferred lighting node exists, `NodePbr::DeferredLightingPass` ->
// `NodePbr::ScreenSpaceReflections`. No `Core3d` sub-graph, or an edge that cannot be added, stops
// the program.
void add_screen_space_reflections_render_graph_edges(
    kelvra_ecs::ResMut<kelvra_render::render_graph::RenderGraph> render_graph);

using SsrPipelineViews = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_render::view::ExtractedView&,
               kelvra_ecs::Has<light_probe::RenderViewLightProbes<kelvra_light::EnvironmentMapLight>>,
               kelvra_ecs::Has<kelvra_core_pipeline::prepass::NormalPrepass>,
               kelvra_ecs::Has<kelvra_core_pipeline::prepass::MotionVectorPrepass>>,
    std::tuple<kelvra_ecs::With<ScreenSpaceReflectionsUniform>,
               kelvra_ecs::With<kelvra_core_pipeline::prepass::DepthPrepass>,
               kelvra_ecs::With<kelvra_core_pipeline::prepass::DeferredPrepass>>>;

// Every reflecting perspective view with depth and deferred prepasses gets its
// `ScreenSpaceReflectionsPipelineId`, the pipeline queued the first time its key is seen.
void prepare_ssr_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<kelvra_render::render_resource::SpecializedRenderPipelines<ScreenSpaceReflectionsPipeline>>
        pipelines,
    kelvra_ecs::Res<ScreenSpaceReflectionsPipeline> ssr_pipeline, SsrPipelineViews views);

// Every view (entity with `ExtractedView`) gets its `ViewScreenSpaceReflectionsUniformOffset`:
// a reflecting one the offset of its record, written in query order, every other one 0. The buffer
// has room for every view and never shrinks. Without views nothing is written.
void prepare_ssr_settings(
    kelvra_ecs::Commands commands,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_ecs::Option<const ScreenSpaceReflectionsUniform&>>,
                      kelvra_ecs::With<kelvra_render::view::ExtractedView>>
        views,
    kelvra_ecs::ResMut<ScreenSpaceReflectionsBuffer> ssr_buffer,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> render_queue);

}  // namespace kelvra_pbr::ssr

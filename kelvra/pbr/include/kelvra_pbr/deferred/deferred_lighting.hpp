#pragma once

// The deferred lighting pass, module kelvra_pbr::deferred: for every camera with `DeferredPrepass`,
// one full-screen triangle shades the pixels the G-buffer pass recorded, before the forward opaque
// pass.
//
// Which pixels a view shades is decided by its lighting-pass id. The G-buffer pass writes each
// pixel's material id (8 bits); the id copy turns it into depth id / 255 of a 16-bit depth texture
// (`DeferredLightingIdDepthTexture`); the lighting pass draws its triangle at `depth_id` / 255 of the
// camera's `PbrDeferredLightingDepthId` with an equal depth test. As 65535 / 255 = 257, both passes
// store id x 257 exactly, so the test selects precisely the pixels of the camera's id.
//
// `DeferredPbrLightingPlugin` (kelvra_pbr/renderer_plugins.hpp) installs:
// - main world: `insert_deferred_lighting_pass_id_component` in `PostUpdate`, and the id's
//   extraction and per-entity uniform (`ComponentUniforms<PbrDeferredLightingDepthId>`);
// - render world: `init_deferred_lighting_layout` (`RenderStartup`),
//   `prepare_deferred_lighting_pipelines` (`RenderSystems::Prepare`) and the pass node
//   (kelvra_pbr/deferred/deferred_lighting_node.hpp) under `NodePbr::DeferredLightingPass`, between
//   `Node3d::StartMainPass` and `Node3d::MainOpaquePass`.

#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/mesh_pipeline_key.hpp"
#include "kelvra_pbr/ssr.hpp"

#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/buffer_layout/shader_type.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

namespace kelvra_asset {
class AssetServer;
}
namespace kelvra_render::renderer {
class RenderDevice;
}

namespace kelvra_pbr::deferred {

inline constexpr std::string_view SHADER_NAMESPACE = "kelvra_pbr::deferred";
inline constexpr std::string_view SHADER_FILE = "deferred_lighting.wgsl";

// The highest id the 8-bit per-pixel id target can hold; a camera with a higher id shades nothing.
inline constexpr std::uint32_t MAX_DEPTH_ID = 255;

// The text of "deferred_lighting.wgsl".
[[nodiscard]] std::string_view deferred_lighting_shader_source() noexcept;

// Component of a deferred camera, in both worlds: which material id its lighting pass shades.
// Deferred cameras get 1 unless the application gave them one; usable values are 0 to 255.
struct PbrDeferredLightingDepthId {
  std::uint32_t depth_id = 1;

  friend constexpr bool operator==(PbrDeferredLightingDepthId, PbrDeferredLightingDepthId) noexcept = default;
};

// Marker an application places on a render-world view to switch its lighting pass off.
struct SkipDeferredLighting {};

}  // namespace kelvra_pbr::deferred

// The uniform the lighting shader reads at group 2, binding 0: the id alone, 4 bytes.
template <>
struct platform::buffer_layout::ShaderType<kelvra_pbr::deferred::PbrDeferredLightingDepthId>
    : Struct<&kelvra_pbr::deferred::PbrDeferredLightingDepthId::depth_id> {};

// The id reaches the render world as a copy of itself, from every entity that has one.
namespace kelvra_render::extract_component {

template <class C>
struct ExtractComponent;

template <>
struct ExtractComponent<kelvra_pbr::deferred::PbrDeferredLightingDepthId> {
  using Data = const kelvra_pbr::deferred::PbrDeferredLightingDepthId&;
  using Filter = std::tuple<>;
  using Out = kelvra_pbr::deferred::PbrDeferredLightingDepthId;
  static std::optional<Out> extract_component(const Out& value) { return value; }
};

}  // namespace kelvra_render::extract_component

namespace kelvra_pbr::deferred {

// Main world, `PostUpdate`: every entity with `DeferredPrepass` and no id gets id 1. An id that is
// already there, set by the application before or after, is never overwritten.
void insert_deferred_lighting_pass_id_component(
    kelvra_ecs::Commands commands,
    kelvra_ecs::Query<kelvra_ecs::Entity, std::tuple<kelvra_ecs::With<kelvra_core_pipeline::prepass::DeferredPrepass>,
                                                     kelvra_ecs::Without<PbrDeferredLightingDepthId>>>
        cameras);

// Render-world resource, made once at render start-up.
struct DeferredLightingLayout {
  // A copy of the render world's mesh pipeline: the 64 mesh view layouts and whether binding arrays
  // are usable.
  render::mesh::MeshPipeline mesh_pipeline;
  // "deferred_lighting_layout", group 2: binding 0, vertex and fragment stages, a uniform buffer
  // without dynamic offset of at least 4 bytes.
  kelvra_render::render_resource::BindGroupLayout lighting_pass_id_layout;
  // "deferred_lighting.wgsl".
  kelvra_asset::Handle<kelvra_shader::Shader> shader;

  using Key = render::mesh::MeshPipelineKey;
  // "deferred_lighting_pipeline": groups 0 and 1 of the key's mesh view layout, then
  // `lighting_pass_id_layout`; the full-screen triangle of the shader's own vertex stage; one
  // unblended target, rgba16float for HDR keys, else rgba8unorm-srgb; an equal depth test against
  // the Depth16Unorm id texture without writes. The definitions follow the key's bits.
  [[nodiscard]] kelvra_render::render_resource::RenderPipelineDescriptor specialize(
      render::mesh::MeshPipelineKey key) const;
};

// The layout of group 2, on `device`.
[[nodiscard]] kelvra_render::render_resource::BindGroupLayout create_lighting_pass_id_layout(
    const kelvra_render::renderer::RenderDevice& device);

// Render-world component of a deferred view: its lighting pipeline. Re-inserted every frame while
// the view is deferred and not skipped, removed otherwise.
struct DeferredLightingPipeline {
  kelvra_render::render_resource::CachedRenderPipelineId pipeline_id{};
};

// Render start-up: the group 2 layout, a copy of the mesh pipeline and the shader's load.
void init_deferred_lighting_layout(kelvra_ecs::Commands commands,
                                   kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
                                   kelvra_ecs::Res<render::mesh::MeshPipeline> mesh_pipeline,
                                   kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server);

// What decides a deferred view's lighting key.
struct DeferredLightingViewFacts {
  bool hdr = false;
  const kelvra_core_pipeline::tonemapping::Tonemapping* tonemapping = nullptr;
  const kelvra_core_pipeline::tonemapping::DebandDither* deband_dither = nullptr;
  const kelvra_light::ShadowFilteringMethod* shadow_filter_method = nullptr;
  bool ssao = false;
  bool ssr = false;
  bool distance_fog = false;
  bool normal_prepass = false;
  bool depth_prepass = false;
  bool motion_vector_prepass = false;
  bool environment_maps = false;
  bool irradiance_volumes = false;
};

// The key of a deferred view: HDR, the prepass bits (deferred always), in-shader tonemapping and
// dithering for non-HDR views only, the screen-space, fog and light-probe bits, and the shadow
// filter (Gaussian without a method). Never multisampled.
[[nodiscard]] render::mesh::MeshPipelineKey deferred_lighting_key(const DeferredLightingViewFacts& view);

using DeferredLightingViews = kelvra_ecs::Query<std::tuple<
    kelvra_ecs::Entity, const kelvra_render::view::ExtractedView&,
    kelvra_ecs::Option<const kelvra_core_pipeline::tonemapping::Tonemapping&>,
    kelvra_ecs::Option<const kelvra_core_pipeline::tonemapping::DebandDither&>,
    kelvra_ecs::Option<const kelvra_light::ShadowFilteringMethod&>, kelvra_ecs::Has<ssao::ScreenSpaceAmbientOcclusion>,
    kelvra_ecs::Has<ssr::ScreenSpaceReflectionsUniform>, kelvra_ecs::Has<fog::DistanceFog>,
    kelvra_ecs::Has<kelvra_core_pipeline::prepass::NormalPrepass>,
    kelvra_ecs::Has<kelvra_core_pipeline::prepass::DepthPrepass>,
    kelvra_ecs::Has<kelvra_core_pipeline::prepass::MotionVectorPrepass>,
    kelvra_ecs::Has<kelvra_core_pipeline::prepass::DeferredPrepass>,
    kelvra_ecs::Has<light_probe::RenderViewLightProbes<kelvra_light::EnvironmentMapLight>>,
    kelvra_ecs::Has<light_probe::RenderViewLightProbes<kelvra_light::IrradianceVolume>>,
    kelvra_ecs::Has<SkipDeferredLighting>, kelvra_ecs::Option<const PbrDeferredLightingDepthId&>>>;

// The deferred views that the lighting pass will not shade though their pipeline is made, seen in
// the last run, so that each is warned of once while it stays so.
struct UnshadedDeferredViews {
  kelvra_ecs::EntityHashMap<std::uint8_t> reasons;
};

// Render, `RenderSystems::Prepare`: every deferred, non-skipped view gets its
// `DeferredLightingPipeline` (specialised on first sight of its key); every other view loses it.
// A deferred view without `DepthPrepass` (its positions would be rebuilt from an infinitely far
// depth) or with an id above 255 (which no pixel can carry) is warned of once; the node records no
// pass for it.
void prepare_deferred_lighting_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<kelvra_render::render_resource::SpecializedRenderPipelines<DeferredLightingLayout>> pipelines,
    kelvra_ecs::Res<DeferredLightingLayout> layout, DeferredLightingViews views,
    kelvra_ecs::Local<UnshadedDeferredViews> unshaded);

}  // namespace kelvra_pbr::deferred

#pragma once

// The sky's motion vectors, module `kelvra_core_pipeline::skybox::prepass`. Views with both a
// `Skybox` and a `MotionVectorPrepass` get, in the prepass, one fullscreen triangle at the far depth
// after the opaque and alpha-mask phases: wherever no mesh was drawn it writes how far the sky seen
// through the pixel moved on screen since the previous frame (only rotation and projection changes
// move it, the sky being at infinity). The depth test (greater-or-equal, no writes) keeps the
// meshes' own vectors.
//
// `init_skybox_prepass_pipeline` runs once at render start-up; every frame
// `prepare_skybox_prepass_pipelines` (in `RenderSystems::Prepare`) gives each such view its
// `RenderSkyboxPrepassPipeline` and `prepare_skybox_prepass_bind_groups` (in
// `RenderSystems::PrepareBindGroups`) its `SkyboxPrepassBindGroup`; the prepass nodes draw with
// both. The previous view's matrices come from `PreviousViewUniforms`, which this module only reads.

#include <cstdint>
#include <string_view>
#include <tuple>

#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_shader/shader.hpp>

#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/prepass/markers.hpp"
#include "kelvra_core_pipeline/skybox/skybox.hpp"

namespace kelvra_asset {
class AssetServer;
}
namespace kelvra_render::renderer {
class RenderDevice;
}
namespace kelvra_render::view {
struct ViewUniforms;
}  // namespace kelvra_render::view
namespace kelvra_core_pipeline::prepass {
struct PreviousViewUniforms;
}  // namespace kelvra_core_pipeline::prepass

namespace kelvra_core_pipeline::skybox::prepass {

// The text of "skybox_prepass.wgsl", embedded at kelvra_core_pipeline/skybox/skybox_prepass.wgsl.
[[nodiscard]] std::string_view skybox_prepass_shader_source() noexcept;

struct SkyboxPrepassPipelineKey {
  // The view's multisample count (1, 2, 4 or 8).
  std::uint32_t samples = 1;
  // The view's prepass writes a normal texture, which takes colour slot 0.
  bool normal_prepass = false;

  friend constexpr bool operator==(SkyboxPrepassPipelineKey, SkyboxPrepassPipelineKey) noexcept = default;
  [[nodiscard]] constexpr std::uint64_t fixed_hash() const noexcept {
    return (static_cast<std::uint64_t>(samples) << 1U) | static_cast<std::uint64_t>(normal_prepass);
  }
};

// Render-world resource made once by `init_skybox_prepass_pipeline`.
struct SkyboxPrepassPipeline {
  // "skybox_prepass_bind_group_layout", fragment stage, both with a dynamic offset: 0 the view
  // uniform (at least 768 bytes), 1 the previous view's record (at least 320 bytes).
  kelvra_render::render_resource::BindGroupLayout bind_group_layout;
  FullscreenShader fullscreen_shader;
  // "skybox_prepass.wgsl".
  kelvra_asset::Handle<kelvra_shader::Shader> fragment_shader;

  // The layout made on `device`, with the two shaders.
  [[nodiscard]] static SkyboxPrepassPipeline create(const kelvra_render::renderer::RenderDevice& device,
                                                    FullscreenShader fullscreen_shader,
                                                    kelvra_asset::Handle<kelvra_shader::Shader> fragment_shader);

  using Key = SkyboxPrepassPipelineKey;
  // "skybox_prepass_pipeline": the fullscreen triangle against a `Depth32Float` depth tested
  // greater-or-equal without writes, `samples` samples, and the four prepass colour slots: slot 0
  // an `Rgb10a2Unorm` target with nothing written when `normal_prepass` (else none), slot 1 the
  // `Rg16Float` motion vectors, slots 2 and 3 none.
  [[nodiscard]] kelvra_render::render_resource::RenderPipelineDescriptor specialize(SkyboxPrepassPipelineKey key) const;
};

// Render-world component on views: the id of the view's sky prepass pipeline.
struct RenderSkyboxPrepassPipeline {
  kelvra_render::render_resource::CachedRenderPipelineId id;
};

// Render-world component on views: the sky prepass bind group. It is the same for every view; the
// prepass node binds it with the view's own uniform offsets.
struct SkyboxPrepassBindGroup {
  kelvra_render::render_resource::BindGroup bind_group;
};

// The views that draw the sky's motion vectors.
using SkyPrepassViewFilter =
    std::tuple<kelvra_ecs::With<Skybox>, kelvra_ecs::With<kelvra_core_pipeline::prepass::MotionVectorPrepass>>;

// Render startup: builds the layout, copies the fullscreen shader, starts loading
// "skybox_prepass.wgsl" and queues the insertion of `SkyboxPrepassPipeline`.
void init_skybox_prepass_pipeline(kelvra_ecs::Commands commands,
                                  kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
                                  kelvra_ecs::Res<FullscreenShader> fullscreen_shader,
                                  kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server);

// `RenderSystems::Prepare`: every view with `Skybox`, `MotionVectorPrepass` and `Msaa` gets its
// `RenderSkyboxPrepassPipeline`, keyed by its sample count and whether it has `NormalPrepass`.
void prepare_skybox_prepass_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<kelvra_render::render_resource::SpecializedRenderPipelines<SkyboxPrepassPipeline>> pipelines,
    kelvra_ecs::Res<SkyboxPrepassPipeline> prepass_pipeline,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, kelvra_ecs::Has<kelvra_core_pipeline::prepass::NormalPrepass>,
                                 const kelvra_render::view::Msaa&>,
                      SkyPrepassViewFilter>
        views);

// `RenderSystems::PrepareBindGroups`: every view with `Skybox` and `MotionVectorPrepass` gets a new
// `SkyboxPrepassBindGroup` over the view uniforms and the previous view's uniforms; nothing while
// either buffer is not made yet.
void prepare_skybox_prepass_bind_groups(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<SkyboxPrepassPipeline> prepass_pipeline,
    kelvra_ecs::Res<kelvra_render::view::ViewUniforms> view_uniforms,
    kelvra_ecs::Res<kelvra_core_pipeline::prepass::PreviousViewUniforms> previous_view_uniforms,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Query<kelvra_ecs::Entity,
                      SkyPrepassViewFilter>
        views);

}  // namespace kelvra_core_pipeline::skybox::prepass

#pragma once

#include <string>

// The render-world half of the cube-map sky, module `kelvra_core_pipeline::skybox`: the pass's
// layout and shader (`SkyboxPipeline`), its key and specialisation, the per-frame systems that give
// each sky view its pipeline id (`SkyboxPipelineId`) and its bind group (`SkyboxBindGroup`). The
// main opaque pass of a 3D view draws the sky with both, after its opaque and alpha-mask phases.

#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_shader/shader.hpp>
#include <platform/gpu/format.hpp>

#include "kelvra_core_pipeline/core_3d/depth_format.hpp"
#include "kelvra_core_pipeline/skybox/skybox.hpp"
#include "kelvra_core_pipeline/skybox/view_components.hpp"

namespace kelvra_asset {
class AssetServer;
}
namespace kelvra_render::renderer {
class RenderDevice;
}
namespace kelvra_render::view {
struct ViewUniforms;
}  // namespace kelvra_render::view
namespace platform::gpu {
struct BindGroupLayoutEntry;
}

namespace kelvra_core_pipeline::skybox {

// What changes the sky pipeline; at most eight keys occur (HDR on or off, 1, 2, 4 or 8 samples).
struct SkyboxPipelineKey {
  bool hdr = false;
  std::uint32_t samples = 1;
  platform::gpu::TextureFormat depth_format = core_3d::CORE_3D_DEPTH_FORMAT;

  friend constexpr bool operator==(SkyboxPipelineKey, SkyboxPipelineKey) noexcept = default;
  [[nodiscard]] constexpr std::uint64_t fixed_hash() const noexcept {
    return static_cast<std::uint64_t>(hdr) | (static_cast<std::uint64_t>(samples) << 8U) |
           (static_cast<std::uint64_t>(depth_format) << 40U);
  }
};

// Render-world resource made once by `init_skybox_pipeline`.
struct SkyboxPipeline {
  // "skybox_bind_group_layout": 0 the cube texture (fragment, filterable float), 1 its filtering
  // sampler (fragment), 2 the view uniform (vertex and fragment, dynamic offset, at least 768 bytes),
  // 3 the skybox uniform (fragment, dynamic offset, at least 80 bytes).
  kelvra_render::render_resource::BindGroupLayout bind_group_layout;
  // "skybox.wgsl", both stages.
  kelvra_asset::Handle<kelvra_shader::Shader> shader;

  [[nodiscard]] static SkyboxPipeline create(const kelvra_render::renderer::RenderDevice& device,
                                             kelvra_asset::Handle<kelvra_shader::Shader> shader);

  using Key = SkyboxPipelineKey;
  // "skybox_pipeline": the fullscreen triangle at the far depth, tested greater-or-equal against
  // the key's depth format without writing it, the key's sample count, one target (`Rgba16Float`
  // with HDR, `Rgba8UnormSrgb` without) written unblended.
  [[nodiscard]] kelvra_render::render_resource::RenderPipelineDescriptor specialize(SkyboxPipelineKey key) const;
};

// The entries of "skybox_bind_group_layout", in binding order.
[[nodiscard]] std::vector<platform::gpu::BindGroupLayoutEntry> skybox_bind_group_layout_entries();

// The text of "skybox.wgsl".
[[nodiscard]] std::string_view skybox_shader_source() noexcept;

// Render startup: loads "skybox.wgsl" from the embedded source, makes the layout and queues the
// insertion of `SkyboxPipeline`.
void init_skybox_pipeline(kelvra_ecs::Commands commands,
                          kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
                          kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server);

// `RenderSystems::Prepare`: every view with a `Skybox`, an `ExtractedView` and an `Msaa` gets its
// `SkyboxPipelineId`, the pipeline queued the first time its key is seen.
void prepare_skybox_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<kelvra_render::render_resource::SpecializedRenderPipelines<SkyboxPipeline>> pipelines,
    kelvra_ecs::Res<SkyboxPipeline> skybox_pipeline,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::view::ExtractedView&,
                                 const kelvra_render::view::Msaa&>,
                      kelvra_ecs::With<Skybox>>
        views);

// The skies the views leave out, each with what was said of it.
struct SkiesLeftOut {
  kelvra_ecs::EntityHashMap<std::string> said;
};

// `RenderSystems::PrepareBindGroups`: every entity with a `Skybox` and its uniform index gets a new
// "skybox_bind_group" once its image is prepared and both uniform buffers exist; otherwise it keeps
// what it had. A group the device refuses (its check against the layout: an image of six layers
// that is not a filterable single-sampled cube, a sampler of the wrong kind) leaves the sky out:
// the entity's group is removed, and a warning names the image and the reason once while it stays
// so.
void prepare_skybox_bind_groups(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<SkyboxPipeline> pipeline,
    kelvra_ecs::Res<kelvra_render::view::ViewUniforms> view_uniforms,
    kelvra_ecs::Res<kelvra_render::extract_component::ComponentUniforms<SkyboxUniforms>> skybox_uniforms,
    kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::texture::gpu_image::GpuImage>> images,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const Skybox&,
                                 const kelvra_render::extract_component::DynamicUniformIndex<SkyboxUniforms>&>>
        views,
    kelvra_ecs::Local<SkiesLeftOut> left_out);

}  // namespace kelvra_core_pipeline::skybox

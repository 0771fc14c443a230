#pragma once

// The render-world half of tonemapping that picks each view's pipeline: `TonemappingPipeline` (the
// pass's layout, sampler and shaders), its three-byte key and specialisation, and the per-frame
// `prepare_view_tonemapping_pipelines`, which stores each view's pipeline id as
// `ViewTonemappingPipeline`.

#include <cstdint>
#include <tuple>
#include <vector>

#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <kelvra_shader/shader.hpp>

#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/tonemapping/settings.hpp"

namespace kelvra_asset {
class AssetServer;
}
namespace kelvra_render::renderer {
class RenderDevice;
}

namespace platform::gpu {
struct BindGroupLayoutEntry;
}

namespace kelvra_core_pipeline::tonemapping {

// Which colour-grading steps a view needs compiled in.
struct TonemappingGradingFlags {
  static constexpr std::uint8_t HUE_ROTATE = 1;
  static constexpr std::uint8_t WHITE_BALANCE = 2;
  static constexpr std::uint8_t SECTIONAL_COLOR_GRADING = 4;

  std::uint8_t bits = 0;

  [[nodiscard]] constexpr bool contains(std::uint8_t flag) const noexcept { return (bits & flag) == flag; }
  friend constexpr bool operator==(TonemappingGradingFlags, TonemappingGradingFlags) noexcept = default;
};

struct TonemappingPipelineKey {
  DebandDither deband_dither = DebandDither::Disabled;
  Tonemapping method = Tonemapping::None;
  TonemappingGradingFlags grading_flags{};

  friend constexpr bool operator==(TonemappingPipelineKey, TonemappingPipelineKey) noexcept = default;
  [[nodiscard]] constexpr std::uint64_t fixed_hash() const noexcept {
    return static_cast<std::uint64_t>(deband_dither.index()) | (static_cast<std::uint64_t>(method.index()) << 8U) |
           (static_cast<std::uint64_t>(grading_flags.bits) << 16U);
  }
};

// Render-world resource made once by `init_tonemapping_pipeline`.
struct TonemappingPipeline {
  // "tonemapping_hdr_texture_bind_group_layout", fragment stage: 0 the view uniform (dynamic offset,
  // at least 768 bytes), 1 the 2D source texture (not filterable), 2 its non-filtering sampler, 3 the
  // 3D lookup image (filterable), 4 its filtering sampler.
  kelvra_render::render_resource::BindGroupLayout hdr_texture_layout;
  // Clamp to edge, nearest filtering.
  kelvra_render::render_resource::Sampler sampler;
  FullscreenShader fullscreen_shader;
  // "tonemapping.wgsl".
  kelvra_asset::Handle<kelvra_shader::Shader> fragment_shader;

  // The layout and the sampler made on `device`, with the two shaders.
  [[nodiscard]] static TonemappingPipeline create(const kelvra_render::renderer::RenderDevice& device,
                                                  FullscreenShader fullscreen_shader,
                                                  kelvra_asset::Handle<kelvra_shader::Shader> fragment_shader);

  using Key = TonemappingPipelineKey;
  // "tonemapping pipeline": the definitions of `shader_defs(key)`, one `Rgba16Float` target without
  // blending, one sample.
  [[nodiscard]] kelvra_render::render_resource::RenderPipelineDescriptor specialize(TonemappingPipelineKey key) const;
};

// The fragment stage's definitions for `key`: the two lookup binding indices (3 and 4), then
// "DEBAND_DITHER", "HUE_ROTATE", "WHITE_BALANCE", "SECTIONAL_COLOR_GRADING" where the key asks for
// them, then the method's "TONEMAP_METHOD_" definition.
[[nodiscard]] std::vector<kelvra_shader::ShaderDefVal> shader_defs(TonemappingPipelineKey key);

// The grading steps a view's colour grading needs (every test an inequality, so NaN sets its flag).
[[nodiscard]] TonemappingGradingFlags grading_flags_of(const kelvra_render::view::ColorGrading& grading) noexcept;

// Render-world component on views: the id of the view's tonemapping pipeline.
struct ViewTonemappingPipeline {
  kelvra_render::render_resource::CachedRenderPipelineId id;
};

// The entries of "tonemapping_hdr_texture_bind_group_layout", in binding order.
[[nodiscard]] std::vector<platform::gpu::BindGroupLayoutEntry> tonemapping_bind_group_layout_entries();

// Render startup: builds the layout, the sampler and the shader handles and queues the insertion of
// `TonemappingPipeline`.
void init_tonemapping_pipeline(kelvra_ecs::Commands commands,
                               kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
                               kelvra_ecs::Res<FullscreenShader> fullscreen_shader,
                               kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server);

// `RenderSystems::Prepare`: every view with an `ExtractedView` and a `ViewTarget` gets its
// `ViewTonemappingPipeline` (a missing `Tonemapping` counts as `None`, a missing `DebandDither` as
// `Disabled`).
void prepare_view_tonemapping_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<kelvra_render::render_resource::SpecializedRenderPipelines<TonemappingPipeline>> pipelines,
    kelvra_ecs::Res<TonemappingPipeline> tonemapping_pipeline,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::view::ExtractedView&,
                                 kelvra_ecs::Option<const Tonemapping&>, kelvra_ecs::Option<const DebandDither&>>,
                      kelvra_ecs::With<kelvra_render::view::ViewTarget>>
        views);

}  // namespace kelvra_core_pipeline::tonemapping

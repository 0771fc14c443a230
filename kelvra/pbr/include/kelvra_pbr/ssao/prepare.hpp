#pragma once

// The per-frame systems of ambient occlusion that the plugin's finish step adds on capable GPUs:
// - `extract_ssao_settings` (`ExtractSchedule`): each eligible 3D camera's settings onto its
//   render twin;
// - `prepare_ssao_pipelines` (`RenderSystems::Prepare`): each view's main-pass pipeline id;
// - `prepare_ssao_textures` (`RenderSystems::PrepareResources`): each view's working textures and
//   thickness uniform;
// - `prepare_ssao_bind_groups` (`RenderSystems::PrepareBindGroups`): the four bind groups of the
//   three passes, over what the textures system made in the same frame.

#include "kelvra_pbr/ssao.hpp"
#include "kelvra_pbr/ssao/pipelines.hpp"

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_core_pipeline/prepass/view_prepass_textures.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/globals.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/vecmath/vec.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

namespace kelvra_pbr::ssao {

// Render-world component of a view: its specialised main-pass pipeline.
struct SsaoPipelineId {
  kelvra_render::render_resource::CachedComputePipelineId id{};
};

using SsaoCameras = kelvra_ecs::Query<
    std::tuple<const kelvra_render::sync_world::RenderEntity&, const kelvra_camera::camera::Camera&,
               const ScreenSpaceAmbientOcclusion&, const kelvra_render::view::Msaa&>,
    std::tuple<kelvra_ecs::With<kelvra_camera::Camera3d>, kelvra_ecs::With<kelvra_core_pipeline::prepass::DepthPrepass>,
               kelvra_ecs::With<kelvra_core_pipeline::prepass::NormalPrepass>>>;

// An active camera's settings are copied onto its twin, an inactive one's are removed. A camera
// with multisampling on is logged at error level and skipped, every frame while it lasts; the
// cameras after it are still looked at. A camera without a twin stops the program.
void extract_ssao_settings(kelvra_ecs::Commands commands, kelvra_render::Extract<SsaoCameras> cameras);

// Every view with settings gets the id of the pipeline of its quality level and whether it is
// jittered, specialised the first time that key is seen.
void prepare_ssao_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<kelvra_render::render_resource::SpecializedComputePipelines<SsaoPipelines>> pipelines,
    kelvra_ecs::Res<SsaoPipelines> ssao_pipelines,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const ScreenSpaceAmbientOcclusion&,
                                 kelvra_ecs::Has<kelvra_render::camera::TemporalJitter>>>
        views);

// Render-world component of a view, replaced every frame: the groups of the three passes.
struct SsaoBindGroups {
  // "ssao_common_bind_group": the two samplers and the view uniforms; group 1 of every pass.
  kelvra_render::render_resource::BindGroup common_bind_group;
  // "ssao_preprocess_depth_bind_group": the prepass depth and the five levels of the
  // preprocessed depth.
  kelvra_render::render_resource::BindGroup preprocess_depth_bind_group;
  // "ssao_ssao_bind_group": the main pass's inputs and outputs, the globals and the thickness.
  kelvra_render::render_resource::BindGroup ssao_bind_group;
  // "ssao_spatial_denoise_bind_group": the noisy occlusion and edges in, the final occlusion out.
  kelvra_render::render_resource::BindGroup spatial_denoise_bind_group;
};

// The preprocessed depth's levels; level k is the viewport halved k times, rounded down.
inline constexpr std::uint32_t PREPROCESSED_DEPTH_MIP_LEVELS = 5;
// A viewport whose larger side is shorter than this gets no textures: its preprocessed depth
// would have fewer than five levels.
inline constexpr std::uint32_t MIN_VIEWPORT_EXTENT = 1U << (PREPROCESSED_DEPTH_MIP_LEVELS - 1);

// The descriptor of one of a view's working textures: `size` wide and high, one layer and sample,
// 2D, sampled and written as storage.
[[nodiscard]] platform::gpu::TextureDescriptor ssao_texture_descriptor(std::string_view label, vecmath::UVec2 size,
                                                                       std::uint32_t mip_levels,
                                                                       platform::gpu::TextureFormat format);

// What the thickness uniform holds: `constant_object_thickness` as a little-endian 32-bit float.
[[nodiscard]] std::array<std::uint8_t, 4> thickness_uniform_bytes(float thickness) noexcept;

// The four textures of every view with settings, from the texture cache (as wide and high as the
// physical viewport), and a new thickness buffer. A view without a viewport size, or whose
// viewport's larger side is under `MIN_VIEWPORT_EXTENT`, gets nothing and keeps what it had.
void prepare_ssao_textures(
    kelvra_ecs::Commands commands, kelvra_ecs::ResMut<kelvra_render::texture::TextureCache> texture_cache,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::camera::ExtractedCamera&,
                                 const ScreenSpaceAmbientOcclusion&>>
        views);

// The four groups of every view with textures and prepass textures. Nothing at all while the view
// uniform buffer or the globals buffer is not made yet; a view that lacks its depth or normal
// prepass texture gets nothing and keeps what it had.
void prepare_ssao_bind_groups(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<SsaoPipelines> pipelines, kelvra_ecs::Res<kelvra_render::view::ViewUniforms> view_uniforms,
    kelvra_ecs::Res<kelvra_render::globals::GlobalsBuffer> globals_buffer,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const ScreenSpaceAmbientOcclusionResources&,
                                 const kelvra_core_pipeline::prepass::ViewPrepassTextures&>>
        views);

}  // namespace kelvra_pbr::ssao

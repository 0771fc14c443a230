#pragma once

// The render-world systems of depth downsampling, scheduled by `MipGenerationPlugin`:
// - `init_depth_pyramid_dummy_texture` (`RenderStartup`): the `DepthPyramidDummyTexture`.
// - `create_downsample_depth_pipelines` (`RenderSystems::Prepare`): on the first frame only, the
//   four pipelines and `DownsampleDepthPipelines` when GPU preprocessing culls; otherwise one debug
//   line and never anything again.
// - `prepare_view_depth_pyramids` then `prepare_downsample_depth_view_bind_groups`
//   (`RenderSystems::PrepareResources`, chained, after `prepare_core_3d_depth_textures`, only while
//   `DownsampleDepthPipelines` exists): each culled view's pyramid, then each view's and subview's
//   bind group.

#include <optional>
#include <tuple>

#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>

#include "kelvra_core_pipeline/experimental/mip_generation/depth_pyramid.hpp"
#include "kelvra_core_pipeline/experimental/mip_generation/pipeline.hpp"

namespace kelvra_core_pipeline::experimental::mip_generation {

using DepthPyramidViewQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const kelvra_render::view::ExtractedView&>,
    std::tuple<kelvra_ecs::With<kelvra_render::experimental::occlusion_culling::OcclusionCulling>,
               kelvra_ecs::Without<kelvra_render::view::NoIndirectDrawing>>>;

using DownsampleDepthBindGroupQuery = kelvra_ecs::Query<
    std::tuple<
        kelvra_ecs::Entity, const ViewDepthPyramid&,
        kelvra_ecs::Option<const kelvra_render::view::ViewDepthTexture&>,
        kelvra_ecs::Option<const kelvra_render::experimental::occlusion_culling::OcclusionCullingSubview&>>,
    kelvra_ecs::Or<
        kelvra_ecs::With<kelvra_render::view::ViewDepthTexture>,
        kelvra_ecs::With<kelvra_render::experimental::occlusion_culling::OcclusionCullingSubview>>>;

using SpecializedDownsampleDepthPipelines =
    kelvra_render::render_resource::SpecializedComputePipelines<DownsampleDepthPipeline>;

// Whether the first frame found culling support: the condition of the two preparation systems.
[[nodiscard]] bool downsample_depth_pipelines_exist(
    std::optional<kelvra_ecs::Res<DownsampleDepthPipelines>> pipelines);

void init_depth_pyramid_dummy_texture(kelvra_ecs::Commands commands,
                                      kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device);

void create_downsample_depth_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<SpecializedDownsampleDepthPipelines> specialized_pipelines,
    kelvra_ecs::Res<kelvra_render::batching::gpu_preprocessing::GpuPreprocessingSupport>
        gpu_preprocessing_support,
    kelvra_ecs::Res<DownsampleDepthShader> shader, kelvra_ecs::Local<bool> has_run);

// Views with a zero-sized viewport get no pyramid: a texture of no texels cannot be made.
void prepare_view_depth_pyramids(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::ResMut<kelvra_render::texture::texture_cache::TextureCache> texture_cache,
    kelvra_ecs::Res<DepthPyramidDummyTexture> dummy_texture, DepthPyramidViewQuery views);

void prepare_downsample_depth_view_bind_groups(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<DownsampleDepthPipelines> pipelines, DownsampleDepthBindGroupQuery views);

// The systems, each built once here so that a unit scheduling them does not instantiate their
// parameter machinery; sets and orderings are added to the returned configs.
[[nodiscard]] kelvra_ecs::SystemConfigs init_depth_pyramid_dummy_texture_system();
[[nodiscard]] kelvra_ecs::SystemConfigs create_downsample_depth_pipelines_system();
[[nodiscard]] kelvra_ecs::SystemConfigs prepare_view_depth_pyramids_system();
[[nodiscard]] kelvra_ecs::SystemConfigs prepare_downsample_depth_view_bind_groups_system();
// The pyramids then the bind groups, chained, after `prepare_core_3d_depth_textures`, only while
// `DownsampleDepthPipelines` exists; the set is the caller's.
[[nodiscard]] kelvra_ecs::SystemConfigs prepare_depth_pyramid_systems();

}  // namespace kelvra_core_pipeline::experimental::mip_generation

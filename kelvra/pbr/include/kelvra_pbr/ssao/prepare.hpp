#pragma once

// The per-frame systems of ambient occlusion that the plugin's finish step adds on capable GPUs:
// - `extract_ssao_settings` (`ExtractSchedule`): each eligible 3D camera's settings onto its
//   render twin;
// - `prepare_ssao_pipelines` (`RenderSystems::Prepare`): each view's main-pass pipeline id.

#include "kelvra_pbr/ssao.hpp"
#include "kelvra_pbr/ssao/pipelines.hpp"

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/msaa.hpp>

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

}  // namespace kelvra_pbr::ssao

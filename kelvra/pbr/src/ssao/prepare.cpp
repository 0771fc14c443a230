#include "kelvra_pbr/ssao/prepare.hpp"

#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

namespace kelvra_pbr::ssao {

namespace ssao_prepare_detail {

constexpr std::string_view LOG_TARGET = "kelvra_pbr::ssao";

}  // namespace ssao_prepare_detail

void extract_ssao_settings(kelvra_ecs::Commands commands, kelvra_render::Extract<SsaoCameras> cameras) {
  for (auto [render_entity, camera, settings, msaa] : cameras->iter()) {
    if (msaa.samples() > 1) {
      platform::log::error(ssao_prepare_detail::LOG_TARGET,
                           "SSAO is being used which requires Msaa::Off, but Msaa is currently set to Msaa::{}",
                           msaa.name());
      continue;
    }
    auto twin = commands.get_entity(render_entity.id());
    if (!twin) platform::base::panic("SSAO entity wasn't synced.");
    if (camera.is_active) {
      twin->insert(settings);
    } else {
      twin->remove<ScreenSpaceAmbientOcclusion>();
    }
  }
}

void prepare_ssao_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<kelvra_render::render_resource::SpecializedComputePipelines<SsaoPipelines>> pipelines,
    kelvra_ecs::Res<SsaoPipelines> ssao_pipelines,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const ScreenSpaceAmbientOcclusion&,
                                 kelvra_ecs::Has<kelvra_render::camera::TemporalJitter>>>
        views) {
  for (auto [entity, settings, temporal_jitter] : views.iter()) {
    const SsaoPipelineKey key{settings.quality_level, temporal_jitter};
    commands.entity(entity).insert(SsaoPipelineId{pipelines->specialize(*pipeline_cache, *ssao_pipelines, key)});
  }
}

}  // namespace kelvra_pbr::ssao

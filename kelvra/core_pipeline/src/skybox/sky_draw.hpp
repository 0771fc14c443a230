// Internal to the passes that draw the sky: the main opaque pass of a 3D view and the prepass (its
// motion vectors). Both draw one fullscreen triangle after their phases, with the sky pipeline of the
// view and its bind group 0 at two dynamic offsets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <kelvra_render/render_phase/tracked_render_pass.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/pipeline.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>

namespace kelvra_core_pipeline::skybox {

// One view's sky draw. The pipeline and the bind group outlive the frame's recording (the pipeline
// cache and the view's components are not changed while the graph runs).
struct SkyDraw {
  const kelvra_render::render_resource::RenderPipeline* pipeline = nullptr;
  const kelvra_render::render_resource::BindGroup* bind_group = nullptr;
  std::array<std::uint32_t, 2> dynamic_offsets{};

  // The draw with pipeline `id` once the cache has it ready; none before.
  static std::optional<SkyDraw> ready(const kelvra_render::render_resource::PipelineCache& cache,
                                      kelvra_render::render_resource::CachedRenderPipelineId id,
                                      const kelvra_render::render_resource::BindGroup& bind_group,
                                      std::array<std::uint32_t, 2> dynamic_offsets) {
    const kelvra_render::render_resource::RenderPipeline* pipeline = cache.get_render_pipeline(id);
    if (pipeline == nullptr) return std::nullopt;
    return SkyDraw{pipeline, &bind_group, dynamic_offsets};
  }

  void record(kelvra_render::render_phase::draw_state::TrackedRenderPass& pass) const {
    pass.set_render_pipeline(*pipeline);
    pass.set_bind_group(0, *bind_group, dynamic_offsets);
    pass.draw(0, 3, 0, 1);
  }
};

}  // namespace kelvra_core_pipeline::skybox

#include "kelvra_core_pipeline/upscaling/pipeline.hpp"

#include <algorithm>
#include <variant>
#include <vector>

#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/gpu/descriptors.hpp>

namespace kelvra_core_pipeline::upscaling {

namespace pipeline_detail {

namespace rr = kelvra_render::render_resource;
using kelvra_camera::camera::CameraOutputMode;
using kelvra_render::camera::ExtractedCamera;
using kelvra_render::view::ViewTarget;

// The output ids seen so far in one run; cameras per frame are few, so a list is enough.
class SeenOutputs {
 public:
  // Whether `id` had been seen, and from now on it has.
  bool note(rr::TextureViewId id) {
    if (std::ranges::find(ids_, id) != ids_.end()) return true;
    ids_.push_back(id);
    return false;
  }

 private:
  std::vector<rr::TextureViewId> ids_;
};

std::optional<platform::gpu::BlendState> blend_state_of(const ViewTarget& target, const ExtractedCamera* camera,
                                                        SeenOutputs& seen) {
  const rr::TextureViewId output = target.output_attachment.view.id();
  if (camera == nullptr) {
    (void)seen.note(output);
    return std::nullopt;
  }
  const auto* write = std::get_if<CameraOutputMode::Write>(&camera->output_mode);
  if (write == nullptr) return std::nullopt;
  const bool seen_before = seen.note(output);
  if (write->blend_state) return write->blend_state;
  if (seen_before) return platform::gpu::BlendState::alpha_blending();
  return std::nullopt;
}

}  // namespace pipeline_detail

void prepare_view_upscaling_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::ResMut<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<kelvra_render::render_resource::SpecializedRenderPipelines<blit::BlitPipeline>> pipelines,
    kelvra_ecs::Res<blit::BlitPipeline> blit_pipeline,
    std::optional<kelvra_ecs::Res<kelvra_render::camera::SortedCameras>> sorted_cameras,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::view::ViewTarget&,
                                 kelvra_ecs::Option<const kelvra_render::camera::ExtractedCamera&>>>
        views) {
  namespace pd = pipeline_detail;
  pd::SeenOutputs seen;
  const auto prepare = [&](kelvra_ecs::Entity entity, const kelvra_render::view::ViewTarget& target,
                           const kelvra_render::camera::ExtractedCamera* camera) {
    const blit::BlitPipelineKey key{target.output_attachment.format, pd::blend_state_of(target, camera, seen), 1};
    const auto id = pipelines->specialize(*pipeline_cache, *blit_pipeline, key);
    // Made here, so that the node can draw with it in this frame.
    pipeline_cache->block_on_render_pipeline(id);
    commands.entity(entity).insert(ViewUpscalingPipeline{id});
  };

  // The sorted cameras first, in the order they render (each listed once), then every other view.
  std::vector<kelvra_ecs::Entity> visited;
  if (sorted_cameras) {
    for (const kelvra_render::camera::SortedCamera& sorted : (*sorted_cameras)->field0) {
      auto item = views.get(sorted.entity);
      if (!item) continue;
      visited.push_back(sorted.entity);
      auto [entity, target, camera] = *item;
      prepare(entity, target, camera);
    }
  }
  for (auto [entity, target, camera] : views.iter()) {
    if (std::ranges::find(visited, entity) != visited.end()) continue;
    prepare(entity, target, camera);
  }
}

}  // namespace kelvra_core_pipeline::upscaling

#pragma once

// The choice of each view's blit pipeline for the upscaling pass: `ViewUpscalingPipeline` and the
// per-frame `prepare_view_upscaling_pipelines`.

#include <optional>
#include <tuple>

#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/view/view_target.hpp>

#include "kelvra_core_pipeline/blit.hpp"

namespace kelvra_core_pipeline::upscaling {

// Render-world component on views: the blit pipeline that copies the view's main texture onto its
// output. Written anew every frame for every view with a `ViewTarget`; read by `UpscalingNode`.
struct ViewUpscalingPipeline {
  kelvra_render::render_resource::CachedRenderPipelineId field0;
};

// `RenderSystems::Prepare`: gives every view with a `ViewTarget` its `ViewUpscalingPipeline`, a blit
// pipeline for the output's format, one sample and a blend state: the camera's own when it names one;
// otherwise alpha blending when an earlier view of this run writes to the same output, else none (the
// pass overwrites). Views are visited in `SortedCameras` order (the order the cameras render in, so
// that the view that clears an output is the one that overwrites it), then the views not among the
// sorted cameras in query order. A camera whose output mode is `Skip` gets a pipeline without blending
// and does not count as a user of its output; a view without `ExtractedCamera` counts as one. Each
// pipeline is made before the system returns (a failed one stays failed, the view still gets its id).
void prepare_view_upscaling_pipelines(
    kelvra_ecs::Commands commands, kelvra_ecs::ResMut<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::ResMut<kelvra_render::render_resource::SpecializedRenderPipelines<blit::BlitPipeline>> pipelines,
    kelvra_ecs::Res<blit::BlitPipeline> blit_pipeline,
    std::optional<kelvra_ecs::Res<kelvra_render::camera::SortedCameras>> sorted_cameras,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::view::ViewTarget&,
                                 kelvra_ecs::Option<const kelvra_render::camera::ExtractedCamera&>>>
        views);

}  // namespace kelvra_core_pipeline::upscaling

#pragma once

// The main opaque pass of a 3D view, module `kelvra_core_pipeline::core_3d::main_opaque_pass_3d_node`:
// draws the view's `Opaque3d` phase, then its `AlphaMask3d` phase, then the view's sky where it has
// one (`SkyboxPipelineId` and `SkyboxBindGroup`), in one render pass
// ("main_opaque_pass_3d") over the current main texture and the depth texture. The pass is recorded
// in its own command encoder by a command-buffer generation task, so that it can be recorded while
// other nodes record theirs; it keeps its place in the submission order all the same. The pass is
// begun even when both phases are empty: it performs the first-use clears of the attachments.
// Wrapped in a `ViewNodeRunner` under `Node3d::MainOpaquePass`.

#include <tuple>

#include "kelvra_core_pipeline/core_3d/main_pass_3d_query.hpp"
#include "kelvra_core_pipeline/skybox/view_components.hpp"

namespace kelvra_core_pipeline::core_3d {

class MainOpaquePass3dNode {
 public:
  using ViewQuery =
      std::tuple<const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ExtractedView&,
                 const kelvra_render::view::ViewTarget&, const kelvra_render::view::ViewDepthTexture&,
                 kelvra_ecs::Option<const skybox::SkyboxPipelineId&>, kelvra_ecs::Option<const skybox::SkyboxBindGroup&>,
                 const kelvra_render::view::ViewUniformOffset&,
                 kelvra_ecs::Option<const kelvra_camera::camera::MainPassResolutionOverride&>>;
  using Item =
      std::tuple<const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ExtractedView&,
                 const kelvra_render::view::ViewTarget&, const kelvra_render::view::ViewDepthTexture&,
                 const skybox::SkyboxPipelineId*, const skybox::SkyboxBindGroup*,
                 const kelvra_render::view::ViewUniformOffset&,
                 const kelvra_camera::camera::MainPassResolutionOverride*>;

  // Records nothing when the phase resources or the view's phases are missing. A failing draw is
  // logged and the next phase still draws. The sky is drawn only once its pipeline is ready in the
  // `PipelineCache`, which must exist when the view has both sky components.
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      Item view, const kelvra_ecs::World& world) const;
};

}  // namespace kelvra_core_pipeline::core_3d

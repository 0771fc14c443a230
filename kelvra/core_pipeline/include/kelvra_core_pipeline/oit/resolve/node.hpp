#pragma once

// The render-graph node of the resolve: for one OIT view, draws the fullscreen resolve over the
// view's main colour attachment ("oit_resolve" pass, loaded), with the view's depth bound as a
// texture. Wrapped in a `ViewNodeRunner` under `OitResolvePass` in `Core3d`.

#include <tuple>

#include "kelvra_core_pipeline/core_3d/main_pass_3d_query.hpp"

namespace kelvra_core_pipeline::oit::resolve {

struct OitResolvePipelineId;

class OitResolveNode {
 public:
  using ViewQuery =
      std::tuple<const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ViewTarget&,
                 const kelvra_render::view::ViewUniformOffset&, const OitResolvePipelineId&,
                 const kelvra_render::view::ViewDepthTexture&,
                 kelvra_ecs::Option<const kelvra_camera::camera::MainPassResolutionOverride&>>;
  using Item = std::tuple<const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ViewTarget&,
                          const kelvra_render::view::ViewUniformOffset&, const OitResolvePipelineId&,
                          const kelvra_render::view::ViewDepthTexture&,
                          const kelvra_camera::camera::MainPassResolutionOverride*>;

  // Records nothing (and succeeds) while the device has no resolve or the view's pipeline is not
  // ready.
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      Item view, const kelvra_ecs::World& world) const;
};

}  // namespace kelvra_core_pipeline::oit::resolve

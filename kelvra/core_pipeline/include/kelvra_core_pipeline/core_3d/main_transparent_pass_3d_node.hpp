#pragma once

// The main transparent pass of a 3D view, module
// `kelvra_core_pipeline::core_3d::main_transparent_pass_3d_node`: draws the view's `Transparent3d`
// phase back to front in one pass ("main_transparent_pass_3d") on the render context's encoder. An
// empty phase begins no pass and leaves the attachments' first-use state alone. Wrapped in a
// `ViewNodeRunner` under `Node3d::MainTransparentPass`.

#include <tuple>

#include "kelvra_core_pipeline/core_3d/main_pass_3d_query.hpp"

namespace kelvra_core_pipeline::core_3d {

class MainTransparentPass3dNode {
 public:
  using ViewQuery =
      std::tuple<const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ExtractedView&,
                 const kelvra_render::view::ViewTarget&, const kelvra_render::view::ViewDepthTexture&,
                 kelvra_ecs::Option<const kelvra_camera::camera::MainPassResolutionOverride&>>;
  using Item =
      std::tuple<const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ExtractedView&,
                 const kelvra_render::view::ViewTarget&, const kelvra_render::view::ViewDepthTexture&,
                 const kelvra_camera::camera::MainPassResolutionOverride*>;

  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      Item view, const kelvra_ecs::World& world) const;
};

}  // namespace kelvra_core_pipeline::core_3d

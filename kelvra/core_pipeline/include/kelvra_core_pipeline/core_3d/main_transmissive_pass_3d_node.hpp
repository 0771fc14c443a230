#pragma once

// The main transmissive pass of a 3D view, module
// `kelvra_core_pipeline::core_3d::main_transmissive_pass_3d_node`: draws the view's `Transmissive3d`
// phase on the render context's encoder. With S = `Camera3d::screen_space_specular_transmission_steps`
// above 0 the items are drawn in min(S, N) consecutive ranges, each in a pass of its own after a copy
// of the current main texture into the view's `ViewTransmissionTexture`, so that a step sees what
// the steps before it drew; the earlier ranges take one item more when N does not divide evenly.
// These passes use the camera's viewport unchanged. With S = 0 the whole phase is drawn in one pass
// with the resolution override applied, and no copy is made. An empty phase begins no pass.
// Wrapped in a `ViewNodeRunner` under `Node3d::MainTransmissivePass`.

#include <cstddef>
#include <tuple>
#include <vector>

#include <platform/base/range.hpp>

#include "kelvra_core_pipeline/core_3d/main_pass_3d_query.hpp"

namespace kelvra_core_pipeline::core_3d {

class MainTransmissivePass3dNode {
 public:
  using ViewQuery =
      std::tuple<const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ExtractedView&,
                 const kelvra_camera::components::Camera3d&, const kelvra_render::view::ViewTarget&,
                 kelvra_ecs::Option<const ViewTransmissionTexture&>,
                 const kelvra_render::view::ViewDepthTexture&,
                 kelvra_ecs::Option<const kelvra_camera::camera::MainPassResolutionOverride&>>;
  using Item =
      std::tuple<const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ExtractedView&,
                 const kelvra_camera::components::Camera3d&, const kelvra_render::view::ViewTarget&,
                 const ViewTransmissionTexture*, const kelvra_render::view::ViewDepthTexture&,
                 const kelvra_camera::camera::MainPassResolutionOverride*>;

  // Panics when the camera has no target size, and when the view draws in steps without a
  // transmission texture ("`ViewTransmissionTexture` should exist at this point").
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      Item view, const kelvra_ecs::World& world) const;
};

// The item ranges of `items` items drawn in `steps` steps: min(steps, items) consecutive ranges
// covering 0..items, the first `items mod k` of them one item longer. None for no items or no steps.
[[nodiscard]] std::vector<platform::base::Range<std::size_t>> transmissive_step_ranges(std::size_t items,
                                                                                       std::size_t steps);

}  // namespace kelvra_core_pipeline::core_3d

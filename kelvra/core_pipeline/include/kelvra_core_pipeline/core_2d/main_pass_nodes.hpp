#pragma once

// The two main pass nodes of the core 2D graph, module `kelvra_core_pipeline::core_2d`. Each runs
// once per view in a `ViewNodeRunner` and records its pass in a command-buffer generation task, so
// both passes may be recorded in parallel while they are submitted in graph order.
//
// - `MainOpaquePass2dNode`: the opaque and alpha-mask phases in one pass, "main_opaque_pass_2d".
//   It takes the view's attachments (and so their first-use clears) before it looks for the
//   view's phases.
// - `MainTransparentPass2dNode`: the transparent phase in sorted order, "main_transparent_pass_2d";
//   the pass is begun even when the phase is empty.
//
// Without the phase resources, or without the view's phases, a node records nothing. A draw error
// is logged (target `kelvra_core_pipeline::core_2d`) and the pass still ends normally.

#include <tuple>

#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>

namespace kelvra_core_pipeline::core_2d {

using MainPass2dViewQuery =
    std::tuple<const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ExtractedView&,
               const kelvra_render::view::ViewTarget&, const kelvra_render::view::ViewDepthTexture&>;

struct MainOpaquePass2dNode {
  using ViewQuery = MainPass2dViewQuery;

  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      std::tuple<const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ExtractedView&,
                 const kelvra_render::view::ViewTarget&, const kelvra_render::view::ViewDepthTexture&>
          view,
      const kelvra_ecs::World& world) const;
};

struct MainTransparentPass2dNode {
  using ViewQuery = MainPass2dViewQuery;

  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      std::tuple<const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ExtractedView&,
                 const kelvra_render::view::ViewTarget&, const kelvra_render::view::ViewDepthTexture&>
          view,
      const kelvra_ecs::World& world) const;
};

}  // namespace kelvra_core_pipeline::core_2d

#pragma once

// The depth, normal and motion-vector prepass of a 3D view, module
// `kelvra_core_pipeline::prepass::node`: `EarlyPrepassNode` (under `Node3d::EarlyPrepass`) and
// `LatePrepassNode` (under `Node3d::LatePrepass`), each wrapped in a `ViewNodeRunner`. Both draw the
// view's `Opaque3dPrepass` phase, then its `AlphaMask3dPrepass` phase, in one render pass into the
// view's depth texture and its prepass normal and motion-vector textures, then copy the depth into
// the prepass depth texture when the view has one. The pass is recorded by a command-buffer task;
// the clears are settled when the node runs: the first pass of the frame that uses an attachment
// clears it, later ones load. The late node runs only for views with `OcclusionCulling` and without
// `NoIndirectDrawing`. Views with `DeferredPrepass` are left to the G-buffer nodes.
//
// After the two phases, a view with `RenderSkyboxPrepassPipeline`, `SkyboxPrepassBindGroup` and
// `PreviousViewUniformOffset` whose sky prepass pipeline is ready draws the sky's motion vectors: one
// fullscreen triangle with bind group 0 at the view's uniform offset, then its previous-view offset.

#include <tuple>

#include "kelvra_core_pipeline/prepass/node_query.hpp"

namespace kelvra_core_pipeline::prepass::node {

// The view query of both prepass nodes.
using PrepassViewQuery =
    std::tuple<const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ExtractedView&,
               const kelvra_render::view::ViewDepthTexture&, const ViewPrepassTextures&,
               const kelvra_render::view::ViewUniformOffset&,
               kelvra_ecs::Option<const skybox::prepass::RenderSkyboxPrepassPipeline&>,
               kelvra_ecs::Option<const skybox::prepass::SkyboxPrepassBindGroup&>,
               kelvra_ecs::Option<const PreviousViewUniformOffset&>,
               kelvra_ecs::Option<const kelvra_camera::camera::MainPassResolutionOverride&>,
               kelvra_ecs::Has<kelvra_render::experimental::occlusion_culling::OcclusionCulling>,
               kelvra_ecs::Has<kelvra_render::view::NoIndirectDrawing>, kelvra_ecs::Has<DeferredPrepass>>;

// One view's item of `PrepassViewQuery`: an absent optional term is null, each `Has` a flag.
using PrepassViewTuple =
    std::tuple<const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ExtractedView&,
               const kelvra_render::view::ViewDepthTexture&, const ViewPrepassTextures&,
               const kelvra_render::view::ViewUniformOffset&, const skybox::prepass::RenderSkyboxPrepassPipeline*,
               const skybox::prepass::SkyboxPrepassBindGroup*, const PreviousViewUniformOffset*,
               const kelvra_camera::camera::MainPassResolutionOverride*, bool, bool, bool>;

// Queues the prepass of the view, labelled `label`, as a command-buffer task. Records nothing for a
// view with `DeferredPrepass`, or when the phase resources or the view's phases are missing; then no
// attachment's first use is taken either. A failing draw is logged and the next phase still draws.
platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run_prepass(
    kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
    const PrepassViewTuple& view, const kelvra_ecs::World& world, const char* label);

class EarlyPrepassNode {
 public:
  using ViewQuery = PrepassViewQuery;
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      PrepassViewTuple view, const kelvra_ecs::World& world) const;
};

class LatePrepassNode {
 public:
  using ViewQuery = PrepassViewQuery;
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      PrepassViewTuple view, const kelvra_ecs::World& world) const;
};

}  // namespace kelvra_core_pipeline::prepass::node

#pragma once

// The G-buffer pass of a deferred 3D view, module `kelvra_core_pipeline::deferred::node`:
// `EarlyDeferredGBufferPrepassNode` (under `Node3d::EarlyDeferredPrepass`) and
// `LateDeferredGBufferPrepassNode` (under `Node3d::LateDeferredPrepass`), each wrapped in a
// `ViewNodeRunner`. Both draw the view's `Opaque3dDeferred` phase, then its `AlphaMask3dDeferred`
// phase, in one render pass into the view's depth texture and its normal, motion-vector, G-buffer
// and lighting-pass-id textures, then copy the depth into the prepass depth texture when the view
// has one. Recorded, cleared and gated like the prepass (kelvra_core_pipeline/prepass/node.hpp).

#include <tuple>

#include "kelvra_core_pipeline/prepass/node_query.hpp"

namespace kelvra_core_pipeline::deferred::node {

// The view query of both G-buffer nodes.
using DeferredPrepassViewQuery =
    std::tuple<const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ExtractedView&,
               const kelvra_render::view::ViewDepthTexture&, const prepass::ViewPrepassTextures&,
               kelvra_ecs::Option<const kelvra_camera::camera::MainPassResolutionOverride&>,
               kelvra_ecs::Has<kelvra_render::experimental::occlusion_culling::OcclusionCulling>,
               kelvra_ecs::Has<kelvra_render::view::NoIndirectDrawing>>;

// One view's item of `DeferredPrepassViewQuery`: an absent resolution override is null, each `Has` a
// flag.
using DeferredPrepassViewTuple =
    std::tuple<const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ExtractedView&,
               const kelvra_render::view::ViewDepthTexture&, const prepass::ViewPrepassTextures&,
               const kelvra_camera::camera::MainPassResolutionOverride*, bool, bool>;

// Queues the G-buffer pass of the view, labelled `label`, as a command-buffer task. Records nothing
// when the phase resources or the view's phases are missing. The opaque phase is drawn only when it
// holds meshes; a failing draw is logged and the next phase still draws.
platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run_deferred_prepass(
    kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
    const DeferredPrepassViewTuple& view, const kelvra_ecs::World& world, const char* label);

class EarlyDeferredGBufferPrepassNode {
 public:
  using ViewQuery = DeferredPrepassViewQuery;
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      DeferredPrepassViewTuple view, const kelvra_ecs::World& world) const;
};

class LateDeferredGBufferPrepassNode {
 public:
  using ViewQuery = DeferredPrepassViewQuery;
  platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> run(
      kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
      DeferredPrepassViewTuple view, const kelvra_ecs::World& world) const;
};

}  // namespace kelvra_core_pipeline::deferred::node

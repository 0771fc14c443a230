/*
 * Records the deferred prepass in an early and a late variant that share one code path. Both nodes
 * call run_deferred_prepass, which hands the view's components and the settings in KIND to
 * queue_pass for the opaque and alpha mask phases. The late node first asks draws_late_pass
 * whether the view wants a second round, while the early node goes ahead unconditionally. The
 * label is what tells the two apart once they reach the shared function.
 */
#include "kelvra_core_pipeline/deferred/node.hpp"

#include <string_view>

#include <kelvra_render/render_graph/node_run_error.hpp>

#include "../prepass/prepass_pass.hpp"
#include "kelvra_core_pipeline/deferred/phase_items.hpp"

namespace kelvra_core_pipeline::deferred::node {

namespace deferred_node {

constexpr std::string_view LOG_TARGET = "kelvra_core_pipeline::deferred::node";
// The two messages stand in the same order as the phase types given to queue_pass, opaque before
// alpha mask; keep them in step when changing either.
constexpr prepass::prepass_pass::PassKind KIND{"deferred_prepass_command_encoder", LOG_TARGET,
                                               "Error encountered while rendering the opaque deferred phase ",
                                               "Error encountered while rendering the alpha mask deferred phase ",
                                               true};

}  // namespace deferred_node

namespace rg = kelvra_render::render_graph;

platform::base::Expected<void, rg::NodeRunError> run_deferred_prepass(rg::RenderGraphContext& graph,
                                                                      kelvra_render::renderer::RenderContext& render,
                                                                      const DeferredPrepassViewTuple& view,
                                                                      const kelvra_ecs::World& world,
                                                                      const char* label) {
  // Elements are bound by position, so these names have to follow the order of
  // DeferredPrepassViewTuple. The last two matter to the late node's decision and aren't passed on
  // from here.
  const auto& [camera, extracted, depth, textures, resolution_override, occlusion_culling, no_indirect_drawing] =
      view;
  prepass::prepass_pass::queue_pass<Opaque3dDeferred, AlphaMask3dDeferred>(
      graph, render, deferred_node::KIND, label, camera, extracted, depth, textures, resolution_override, world);
  // Nothing from queue_pass is turned into a NodeRunError, so callers of this function get success
  // each time.
  return {};
}

platform::base::Expected<void, rg::NodeRunError> EarlyDeferredGBufferPrepassNode::run(
    rg::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render, DeferredPrepassViewTuple view,
    const kelvra_ecs::World& world) const {
  return run_deferred_prepass(graph, render, view, world, "early deferred prepass");
}

platform::base::Expected<void, rg::NodeRunError> LateDeferredGBufferPrepassNode::run(
    rg::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render, DeferredPrepassViewTuple view,
    const kelvra_ecs::World& world) const {
  const auto& [camera, extracted, depth, textures, resolution_override, occlusion_culling, no_indirect_drawing] =
      view;
  // Decided before any work is queued: a view that needs no late pass costs this check and counts
  // as success.
  if (!prepass::prepass_pass::draws_late_pass(occlusion_culling, no_indirect_drawing)) return {};
  return run_deferred_prepass(graph, render, view, world, "late deferred prepass");
}

}  // namespace kelvra_core_pipeline::deferred::node

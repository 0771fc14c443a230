#include "kelvra_core_pipeline/deferred/node.hpp"

#include <string_view>

#include <kelvra_render/render_graph/node_run_error.hpp>

#include "../prepass/prepass_pass.hpp"
#include "kelvra_core_pipeline/deferred/phase_items.hpp"

namespace kelvra_core_pipeline::deferred::node {

namespace deferred_node {

constexpr std::string_view LOG_TARGET = "kelvra_core_pipeline::deferred::node";
constexpr prepass::prepass_pass::PassKind KIND{"deferred_prepass_command_encoder", LOG_TARGET,
                                               "Error encountered while rendering the opaque deferred phase ",
                                               "Error encountered while rendering the alpha mask deferred phase ",
                                               true};

}  // namespace deferred_node

namespace rg = kelvra_render::render_graph;
using kelvra_render::render_phase::ViewBinnedRenderPhases;

platform::base::Expected<void, rg::NodeRunError> run_deferred_prepass(rg::RenderGraphContext& graph,
                                                                      kelvra_render::renderer::RenderContext& render,
                                                                      const DeferredPrepassViewTuple& view,
                                                                      const kelvra_ecs::World& world,
                                                                      const char* label) {
  const auto& [camera, extracted, depth, textures, resolution_override, occlusion_culling, no_indirect_drawing] =
      view;
  const auto* opaque_phases = world.get_resource<ViewBinnedRenderPhases<Opaque3dDeferred>>();
  const auto* alpha_mask_phases = world.get_resource<ViewBinnedRenderPhases<AlphaMask3dDeferred>>();
  if (opaque_phases == nullptr || alpha_mask_phases == nullptr) return {};
  const auto* opaque = opaque_phases->get(extracted.retained_view_entity);
  const auto* alpha_mask = alpha_mask_phases->get(extracted.retained_view_entity);
  if (opaque == nullptr || alpha_mask == nullptr) return {};
  prepass::prepass_pass::queue_pass(graph, render, deferred_node::KIND, label, camera, depth, textures,
                                    resolution_override, opaque, alpha_mask, world);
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
  // The second half of two-phase occlusion culling: only views that cull on the GPU draw it.
  if (!occlusion_culling || no_indirect_drawing) return {};
  return run_deferred_prepass(graph, render, view, world, "late deferred prepass");
}

}  // namespace kelvra_core_pipeline::deferred::node

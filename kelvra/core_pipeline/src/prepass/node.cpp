#include "kelvra_core_pipeline/prepass/node.hpp"

#include <string_view>

#include <kelvra_render/render_graph/node_run_error.hpp>

#include "kelvra_core_pipeline/prepass/phase_items.hpp"
#include "prepass_pass.hpp"

namespace kelvra_core_pipeline::prepass::node {

namespace prepass_node {

constexpr std::string_view LOG_TARGET = "kelvra_core_pipeline::prepass::node";
constexpr prepass_pass::PassKind KIND{"prepass_command_encoder", LOG_TARGET,
                                      "Error encountered while rendering the opaque prepass phase ",
                                      "Error encountered while rendering the alpha mask prepass phase ", false};

}  // namespace prepass_node

namespace rg = kelvra_render::render_graph;
using kelvra_render::render_phase::ViewBinnedRenderPhases;

platform::base::Expected<void, rg::NodeRunError> run_prepass(rg::RenderGraphContext& graph,
                                                             kelvra_render::renderer::RenderContext& render,
                                                             const PrepassViewTuple& view,
                                                             const kelvra_ecs::World& world, const char* label) {
  const auto& [camera, extracted, depth, textures, uniform_offset, resolution_override, occlusion_culling,
               no_indirect_drawing, deferred] = view;
  // Deferred views are drawn by the G-buffer nodes.
  if (deferred) return {};
  const auto* opaque_phases = world.get_resource<ViewBinnedRenderPhases<Opaque3dPrepass>>();
  const auto* alpha_mask_phases = world.get_resource<ViewBinnedRenderPhases<AlphaMask3dPrepass>>();
  if (opaque_phases == nullptr || alpha_mask_phases == nullptr) return {};
  const auto* opaque = opaque_phases->get(extracted.retained_view_entity);
  const auto* alpha_mask = alpha_mask_phases->get(extracted.retained_view_entity);
  if (opaque == nullptr || alpha_mask == nullptr) return {};
  // The skybox's motion vectors are drawn after the alpha-mask phase once views carry the skybox
  // prepass pipeline; until then the view uniform offset has no reader here.
  static_cast<void>(uniform_offset);
  prepass_pass::queue_pass(graph, render, prepass_node::KIND, label, camera, depth, textures, resolution_override,
                           opaque, alpha_mask, world);
  return {};
}

platform::base::Expected<void, rg::NodeRunError> EarlyPrepassNode::run(rg::RenderGraphContext& graph,
                                                                       kelvra_render::renderer::RenderContext& render,
                                                                       PrepassViewTuple view,
                                                                       const kelvra_ecs::World& world) const {
  return run_prepass(graph, render, view, world, "early prepass");
}

platform::base::Expected<void, rg::NodeRunError> LatePrepassNode::run(rg::RenderGraphContext& graph,
                                                                      kelvra_render::renderer::RenderContext& render,
                                                                      PrepassViewTuple view,
                                                                      const kelvra_ecs::World& world) const {
  const auto& [camera, extracted, depth, textures, uniform_offset, resolution_override, occlusion_culling,
               no_indirect_drawing, deferred] = view;
  // The second half of two-phase occlusion culling: only views that cull on the GPU draw it.
  if (!occlusion_culling || no_indirect_drawing) return {};
  return run_prepass(graph, render, view, world, "late prepass");
}

}  // namespace kelvra_core_pipeline::prepass::node

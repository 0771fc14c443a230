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

platform::base::Expected<void, rg::NodeRunError> run_prepass(rg::RenderGraphContext& graph,
                                                             kelvra_render::renderer::RenderContext& render,
                                                             const PrepassViewTuple& view,
                                                             const kelvra_ecs::World& world, const char* label) {
  const auto& [camera, extracted, depth, textures, uniform_offset, resolution_override, occlusion_culling,
               no_indirect_drawing, deferred] = view;
  // Deferred views are drawn by the G-buffer nodes.
  if (deferred) return {};
  // The skybox's motion vectors are drawn after the alpha-mask phase once views carry the skybox
  // prepass pipeline; until then the view uniform offset has no reader here.
  static_cast<void>(uniform_offset);
  prepass_pass::queue_pass<Opaque3dPrepass, AlphaMask3dPrepass>(graph, render, prepass_node::KIND, label, camera,
                                                                extracted, depth, textures, resolution_override,
                                                                world);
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
  if (!prepass_pass::draws_late_pass(occlusion_culling, no_indirect_drawing)) return {};
  return run_prepass(graph, render, view, world, "late prepass");
}

}  // namespace kelvra_core_pipeline::prepass::node

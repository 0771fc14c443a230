/*
 * Queues the prepass of a view from two render graph nodes, an early and a late one. Both hand
 * their view tuple to run_prepass, which leaves out deferred views, works out the optional sky
 * draw and passes everything to queue_pass. The late node first checks whether the view takes part
 * in two-phase occlusion culling. Drawing itself happens later, in the command buffer task that
 * queue_pass adds, so the nodes report success even when nothing was queued.
 */
#include "kelvra_core_pipeline/prepass/node.hpp"

#include <optional>
#include <string_view>
#include <tuple>

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_graph/node_run_error.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/view/view.hpp>

#include "kelvra_core_pipeline/prepass/phase_items.hpp"
#include "kelvra_core_pipeline/prepass/previous_view.hpp"
#include "kelvra_core_pipeline/skybox/prepass.hpp"
#include "prepass_pass.hpp"

namespace kelvra_core_pipeline::prepass::node {

namespace prepass_node {

constexpr std::string_view LOG_TARGET = "kelvra_core_pipeline::prepass::node";
// The closing false marks this as the forward pass: the two deferred colour slots stay empty, and
// the opaque phase is drawn even if it holds only non-mesh items. The error texts end in a space
// because the error's own text is appended directly to them.
constexpr prepass_pass::PassKind KIND{"prepass_command_encoder", LOG_TARGET,
                                      "Error encountered while rendering the opaque prepass phase ",
                                      "Error encountered while rendering the alpha mask prepass phase ", false};

// The sky's motion-vector draw of a view that has its pipeline, bind group and previous-view
// offset, once the pipeline is ready.
std::optional<skybox::SkyDraw> sky_draw(const kelvra_render::view::ViewUniformOffset& uniform_offset,
                                        const skybox::prepass::RenderSkyboxPrepassPipeline* pipeline,
                                        const skybox::prepass::SkyboxPrepassBindGroup* bind_group,
                                        const PreviousViewUniformOffset* previous_offset,
                                        const kelvra_ecs::World& world) {
  // Any missing part drops only the sky; the caller still queues the pass for the opaque and
  // alpha-mask phases.
  if (pipeline == nullptr || bind_group == nullptr || previous_offset == nullptr) return std::nullopt;
  return skybox::SkyDraw::ready(world.resource<kelvra_render::render_resource::PipelineCache>(), pipeline->id,
                                bind_group->bind_group, {uniform_offset.offset, previous_offset->offset});
}

}  // namespace prepass_node

namespace rg = kelvra_render::render_graph;

// Shared body of both nodes. The label must be a string that outlives the call, such as a literal,
// because the queued task keeps the bare pointer. The same goes for the view's depth and prepass
// textures, whose addresses the task holds until it runs.
platform::base::Expected<void, rg::NodeRunError> run_prepass(rg::RenderGraphContext& graph,
                                                             kelvra_render::renderer::RenderContext& render,
                                                             const PrepassViewTuple& view,
                                                             const kelvra_ecs::World& world, const char* label) {
  // Bound by position, so the names must follow the order of PrepassViewTuple; LatePrepassNode
  // also reads this tuple by index.
  const auto& [camera, extracted, depth, textures, uniform_offset, sky_pipeline, sky_bind_group,
               previous_view_offset, resolution_override, occlusion_culling, no_indirect_drawing, deferred] = view;
  // Deferred views are drawn by the G-buffer nodes, which draw no sky.
  if (deferred) return {};
  // The sky draw is decided now, while the node runs, and travels into the task by value. A
  // pipeline that becomes ready between queueing and recording is therefore not picked up by this
  // pass.
  prepass_pass::queue_pass<Opaque3dPrepass, AlphaMask3dPrepass>(graph, render, prepass_node::KIND, label, camera,
                                                                extracted, depth, textures, resolution_override,
                                                                world,
                                                                prepass_node::sky_draw(uniform_offset, sky_pipeline,
                                                                                       sky_bind_group,
                                                                                       previous_view_offset, world));
  return {};
}

// Has no culling condition of its own, so views without occlusion culling get their whole prepass
// from this node.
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
  // The item's `OcclusionCulling` and `NoIndirectDrawing` flags (its last three terms are all flags).
  const bool occlusion_culling = std::get<9>(view);
  // Indices 9 and 10 count from zero in PrepassViewTuple; index 11 is the deferred flag, which
  // run_prepass tests itself. Adding a term before them shifts these numbers, and since all three
  // are flags the compiler would not notice a swap.
  const bool no_indirect_drawing = std::get<10>(view);
  // With occlusion culling set and no_indirect_drawing clear the pass goes on; the other three
  // combinations return success and queue nothing.
  if (!prepass_pass::draws_late_pass(occlusion_culling, no_indirect_drawing)) return {};
  // Uses the same attachments as the early pass, so whichever node runs first takes their first
  // use.
  return run_prepass(graph, render, view, world, "late prepass");
}

}  // namespace kelvra_core_pipeline::prepass::node

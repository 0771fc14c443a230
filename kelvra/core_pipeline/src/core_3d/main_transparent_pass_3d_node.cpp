/*
 * Records the transparent pass of one view: a single render pass that draws the whole sorted phase
 * over what the main texture already holds. The view's target and depth components supply the
 * attachments, and the phase is looked up in a world resource by the retained view entity. The
 * viewport helper is the one the transmissive pass uses when it draws without steps. A draw error
 * ends in the log and not in the node's result.
 */
#include "kelvra_core_pipeline/core_3d/main_transparent_pass_3d_node.hpp"

#include <optional>
#include <string_view>

#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_camera/camera/viewport.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/diagnostic/record_diagnostics.hpp>
#include <kelvra_render/render_graph/context.hpp>
#include <kelvra_render/render_graph/node_run_error.hpp>
#include <kelvra_render/render_phase/sorted_phase.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>

#include "kelvra_core_pipeline/core_3d/phase_items.hpp"
#include "pass_viewport.hpp"

namespace kelvra_core_pipeline::core_3d {

namespace main_transparent_pass_3d_node {

constexpr std::string_view LOG_TARGET = "kelvra_core_pipeline::core_3d::main_transparent_pass_3d_node";
constexpr char PASS_LABEL[] = "main_transparent_pass_3d";  // NOLINT(modernize-avoid-c-arrays): a span name

}  // namespace main_transparent_pass_3d_node

namespace gpu = platform::gpu;

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> MainTransparentPass3dNode::run(
    kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
    Item view, const kelvra_ecs::World& world) const {
  const auto& [camera, extracted_view, target, depth, resolution_override] = view;

  const auto* phases =
      world.get_resource<kelvra_render::render_phase::ViewSortedRenderPhases<Transparent3d>>();
  if (phases == nullptr) return {};
  const auto* phase = phases->get(extracted_view.retained_view_entity);
  // An empty phase returns before the attachments are requested, so no render pass is opened for
  // it.
  if (phase == nullptr || phase->items.empty()) return {};

  auto recorder = render.diagnostic_recorder();
  gpu::RenderPassDescriptor descriptor;
  descriptor.label = main_transparent_pass_3d_node::PASS_LABEL;
  descriptor.color_attachments.emplace_back(target.get_color_attachment());
  // Stored, so the depth is still in the texture once the pass has ended.
  descriptor.depth_stencil_attachment = depth.get_attachment(gpu::StoreOp::Store);

  auto pass = render.begin_tracked_render_pass(descriptor);
  auto span = recorder.pass_span(pass, main_transparent_pass_3d_node::PASS_LABEL);
  // Set before the draws, since a viewport applies only to draws recorded after it.
  pass_viewport::set_pass_viewport(pass, camera.viewport, resolution_override);
  if (auto drawn = phase->render(pass, world, graph.view_entity()); !drawn) {
    platform::log::error(main_transparent_pass_3d_node::LOG_TARGET,
                         "Error encountered while rendering the transparent phase {}",
                         drawn.error().debug_text());
  }
  // The span takes the pass to end on, so this has to come before the return destroys `pass`.
  std::move(span).end(pass);
  return {};
}

}  // namespace kelvra_core_pipeline::core_3d

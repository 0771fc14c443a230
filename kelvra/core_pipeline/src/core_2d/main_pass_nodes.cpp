// The main opaque and transparent pass nodes of the core 2D graph.
#include "kelvra_core_pipeline/core_2d/main_pass_nodes.hpp"

#include <optional>
#include <string>
#include <utility>

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/diagnostic/record_diagnostics.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/sorted_phase.hpp>
#include <kelvra_render/render_phase/tracked_render_pass.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>

#include "kelvra_core_pipeline/core_2d/phase_items.hpp"

namespace kelvra_core_pipeline::core_2d {

namespace main_pass_nodes {

namespace gpu = platform::gpu;
namespace rp = kelvra_render::render_phase;

constexpr std::string_view OPAQUE_LOG_TARGET = "kelvra_core_pipeline::core_2d::main_opaque_pass_2d_node";
constexpr std::string_view TRANSPARENT_LOG_TARGET = "kelvra_core_pipeline::core_2d::main_transparent_pass_2d_node";
// Both labels have static storage, which record_pass relies on: it hands the pointer to
// SpanName::from_static, and the tasks that use it run after the node's own locals are gone. The
// encoder label is built from the same text, here "main_opaque_pass_2d_command_encoder".
constexpr char OPAQUE_PASS[] = "main_opaque_pass_2d";            // NOLINT(modernize-avoid-c-arrays): a span name
constexpr char TRANSPARENT_PASS[] = "main_transparent_pass_2d";  // NOLINT(modernize-avoid-c-arrays): a span name

// What a pass's generation task owns: the attachments, the recorder handle, the view and viewport.
struct PassInputs {
  // The attachments are held by value, so the task needs no access to the view target or depth
  // texture when it runs. record_pass copies them into its descriptor, since it sees the inputs as
  // const.
  gpu::RenderPassColorAttachment color;
  gpu::RenderPassDepthStencilAttachment depth;
  kelvra_render::diagnostic::OptionalRecorder recorder;
  kelvra_ecs::Entity view_entity;
  // Empty means no viewport call is made, and the pass keeps its default of the whole attachment.
  std::optional<kelvra_camera::camera::Viewport> viewport;
};

// Records one pass into an encoder of its own: begins it, opens the span, sets the viewport, lets
// `draw` draw, then closes everything and answers the command buffer.
template <class Draw>
gpu::CommandBuffer record_pass(const kelvra_render::renderer::RenderDevice& device, const PassInputs& inputs,
                               const char* label, Draw&& draw) {
  gpu::CommandEncoderDescriptor encoder_descriptor;
  encoder_descriptor.label = std::string(label) + "_command_encoder";
  const gpu::CommandEncoder encoder = device.gpu_device().create_command_encoder(encoder_descriptor);
  gpu::RenderPassDescriptor pass_descriptor;
  pass_descriptor.label = label;
  pass_descriptor.color_attachments.emplace_back(inputs.color);
  pass_descriptor.depth_stencil_attachment = inputs.depth;
  {
    // The inner scope ends the pass before finish() is called, because an encoder can't be
    // finished while a render pass on it is still open.
    rp::TrackedRenderPass pass(device, encoder.begin_render_pass(pass_descriptor));
    auto span = inputs.recorder.pass_span(pass, kelvra_render::diagnostic::SpanName::from_static(label));
    if (inputs.viewport) pass.set_camera_viewport(*inputs.viewport);
    // A return inside `draw` leaves just that callable, so the span below is still ended and the
    // command buffer still produced.
    draw(pass);
    std::move(span).end(pass);
  }
  return encoder.finish();
}

}  // namespace main_pass_nodes

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> MainOpaquePass2dNode::run(
    kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
    std::tuple<const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ExtractedView&,
               const kelvra_render::view::ViewTarget&, const kelvra_render::view::ViewDepthTexture&>
        view,
    const kelvra_ecs::World& world) const {
  namespace mp = main_pass_nodes;
  const auto& [camera, extracted_view, target, depth] = view;
  const auto* opaque_phases = world.get_resource<mp::rp::ViewBinnedRenderPhases<Opaque2d>>();
  const auto* alpha_mask_phases = world.get_resource<mp::rp::ViewBinnedRenderPhases<AlphaMask2d>>();
  // With either resource absent the node succeeds without work, and it does so before touching the
  // attachments, so their first-use clears stay available to a later pass.
  if (opaque_phases == nullptr || alpha_mask_phases == nullptr) return {};

  // Taking the attachments uses up their first-use clears, phases or not.
  mp::PassInputs inputs{target.get_color_attachment(), depth.get_attachment(mp::gpu::StoreOp::Store),
                        render.diagnostic_recorder(), graph.view_entity(), camera.viewport};

  const auto* opaque = opaque_phases->get(extracted_view.retained_view_entity);
  const auto* alpha_mask = alpha_mask_phases->get(extracted_view.retained_view_entity);
  // Both phases have to exist for this view. An existing but empty phase is a different case and
  // still gets a pass.
  if (opaque == nullptr || alpha_mask == nullptr) return {};

  // The task borrows the two phases by pointer and the world by reference, so none of them may be
  // moved, changed or destroyed until it has run. The inputs are moved in and belong to the task.
  render.add_command_buffer_generation_task(
      [inputs = std::move(inputs), opaque, alpha_mask, &world](kelvra_render::renderer::RenderDevice device) {
        return mp::record_pass(device, inputs, mp::OPAQUE_PASS, [&](mp::rp::TrackedRenderPass& pass) {
          // Opaque items go first, then alpha-masked ones, in the same pass. If both phases are
          // empty the pass is still begun and ended, so a clear carried by its attachments takes
          // effect.
          if (!opaque->is_empty()) {
            // A failed draw is logged and goes no further: the alpha mask phase is still tried,
            // the span is closed and the buffer is handed back. The graph doesn't hear of it, as
            // run() reports success on its own.
            if (auto drawn = opaque->render(pass, world, inputs.view_entity); !drawn) {
              platform::log::error(mp::OPAQUE_LOG_TARGET, "Error encountered while rendering the 2d opaque phase {}",
                                   drawn.error().debug_text());
            }
          }
          if (!alpha_mask->is_empty()) {
            if (auto drawn = alpha_mask->render(pass, world, inputs.view_entity); !drawn) {
              platform::log::error(mp::OPAQUE_LOG_TARGET, "Error encountered while rendering the 2d alpha mask phase {}",
                                   drawn.error().debug_text());
            }
          }
        });
      });
  return {};
}

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> MainTransparentPass2dNode::run(
    kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
    std::tuple<const kelvra_render::camera::ExtractedCamera&, const kelvra_render::view::ExtractedView&,
               const kelvra_render::view::ViewTarget&, const kelvra_render::view::ViewDepthTexture&>
        view,
    const kelvra_ecs::World& world) const {
  namespace mp = main_pass_nodes;
  const auto& [camera, extracted_view, target, depth] = view;
  const auto* transparent_phases = world.get_resource<mp::rp::ViewSortedRenderPhases<Transparent2d>>();
  if (transparent_phases == nullptr) return {};
  // The phase is looked up before the attachments are fetched, the reverse of the opaque node, so
  // a view without a transparent phase leaves the first-use clears untouched.
  const auto* transparent = transparent_phases->get(extracted_view.retained_view_entity);
  if (transparent == nullptr) return {};

  mp::PassInputs inputs{target.get_color_attachment(), depth.get_attachment(mp::gpu::StoreOp::Store),
                        render.diagnostic_recorder(), graph.view_entity(), camera.viewport};
  render.flush_encoder();
  render.add_command_buffer_generation_task(
      [inputs = std::move(inputs), transparent, &world](kelvra_render::renderer::RenderDevice device) {
        return mp::record_pass(device, inputs, mp::TRANSPARENT_PASS, [&](mp::rp::TrackedRenderPass& pass) {
          // Skips the drawing but not the pass, which record_pass has already begun and will
          // close.
          if (transparent->items.empty()) return;
          // The range spans the whole phase: with 3 items it is {0, 3}, covering indices 0 to 2 in
          // their sorted order.
          if (auto drawn = transparent->render_range(pass, world, inputs.view_entity, {0, transparent->items.size()});
              !drawn) {
            platform::log::error(mp::TRANSPARENT_LOG_TARGET, "Error encountered while rendering the transparent 2D phase {}",
                                 drawn.error().debug_text());
          }
        });
      });
  return {};
}

}  // namespace kelvra_core_pipeline::core_2d

/*
 * Records the 3D opaque pass of a view: opaque items, then alpha-masked ones, then the sky if it
 * is ready. The node gathers what the pass needs while the graph runs and queues a task that later
 * encodes it into a command buffer of its own. A view without both phases gets no task. Draw
 * errors are logged inside the task and don't reach the graph. The task borrows the phases, the
 * world and parts of the view, so these must outlive it unchanged.
 */
#include "kelvra_core_pipeline/core_3d/main_opaque_pass_3d_node.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_camera/camera/viewport.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/diagnostic/record_diagnostics.hpp>
#include <kelvra_render/render_graph/context.hpp>
#include <kelvra_render/render_graph/node_run_error.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>

#include "kelvra_core_pipeline/core_3d/phase_items.hpp"
#include "../skybox/sky_draw.hpp"
#include "pass_viewport.hpp"

namespace kelvra_core_pipeline::core_3d {

namespace main_opaque_pass_3d_node {

constexpr std::string_view LOG_TARGET = "kelvra_core_pipeline::core_3d::main_opaque_pass_3d_node";
constexpr char PASS_LABEL[] = "main_opaque_pass_3d";  // NOLINT(modernize-avoid-c-arrays): a span name
constexpr char ENCODER_LABEL[] = "main_opaque_pass_3d_command_encoder";  // NOLINT(modernize-avoid-c-arrays)

}  // namespace main_opaque_pass_3d_node

namespace gpu = platform::gpu;
using kelvra_camera::camera::Viewport;
using kelvra_render::render_phase::BinnedRenderPhase;
using kelvra_render::render_phase::ViewBinnedRenderPhases;
using kelvra_render::render_phase::draw_state::TrackedRenderPass;

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> MainOpaquePass3dNode::run(
    kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
    Item view, const kelvra_ecs::World& world) const {
  const auto& [camera, extracted_view, target, depth, skybox_pipeline, skybox_bind_group, uniform_offset,
               resolution_override] = view;

  const auto* opaque_phases = world.get_resource<ViewBinnedRenderPhases<Opaque3d>>();
  const auto* alpha_mask_phases = world.get_resource<ViewBinnedRenderPhases<AlphaMask3d>>();
  // Returns before the attachments are fetched, as does the per-view check below, so a skipped
  // pass doesn't consume their first-use clears.
  if (opaque_phases == nullptr || alpha_mask_phases == nullptr) return {};
  const BinnedRenderPhase<Opaque3d>* opaque = opaque_phases->get(extracted_view.retained_view_entity);
  const BinnedRenderPhase<AlphaMask3d>* alpha_mask =
      alpha_mask_phases->get(extracted_view.retained_view_entity);
  if (opaque == nullptr || alpha_mask == nullptr) return {};

  auto recorder = render.diagnostic_recorder();
  // Fetched now, in graph order, so that the first-use clears fall to this pass whenever the task runs.
  gpu::RenderPassDescriptor descriptor;
  descriptor.label = main_opaque_pass_3d_node::PASS_LABEL;
  descriptor.color_attachments.emplace_back(target.get_color_attachment());
  descriptor.depth_stencil_attachment = depth.get_attachment(gpu::StoreOp::Store);
  const kelvra_ecs::Entity view_entity = graph.view_entity();
  // Points into the extracted camera instead of copying the viewport, as the resolution override
  // below points at its component. Both must stay in place until the task has run.
  const std::optional<Viewport>* viewport = &camera.viewport;
  // A structured binding cannot be captured by every compiler the engine supports.
  const kelvra_camera::camera::MainPassResolutionOverride* override_size = resolution_override;
  // The sky: its pipeline once it is ready (a missing cache stops the program), its bind group and
  // the two dynamic offsets, the view uniform's then the skybox record's.
  std::optional<skybox::SkyDraw> sky;
  // A sky needs both its pipeline and its bind group. The cache is asked for only inside this
  // branch, so a view without a skybox works in a world that has no PipelineCache.
  if (skybox_pipeline != nullptr && skybox_bind_group != nullptr) {
    sky = skybox::SkyDraw::ready(world.resource<kelvra_render::render_resource::PipelineCache>(), skybox_pipeline->id,
                                 skybox_bind_group->bind_group,
                                 {uniform_offset.offset, skybox_bind_group->uniform_offset});
  }

  // The lambda is mutable because it resets its captured recorder at the end. The descriptor is
  // moved in and owned by the task, while `sky` is captured as a copy of the optional.
  render.add_command_buffer_generation_task(
      [descriptor = std::move(descriptor), recorder = std::move(recorder), view_entity, viewport,
       override_size, opaque, alpha_mask, sky, &world](kelvra_render::renderer::RenderDevice device) mutable {
        gpu::CommandEncoderDescriptor encoder_descriptor;
        encoder_descriptor.label = main_opaque_pass_3d_node::ENCODER_LABEL;
        const gpu::CommandEncoder encoder = device.gpu_device().create_command_encoder(encoder_descriptor);
        {
          // This scope closes the pass before encoder.finish(), which requires that no pass is
          // still open.
          TrackedRenderPass pass(device, encoder.begin_render_pass(descriptor));
          auto span = recorder.pass_span(pass, main_opaque_pass_3d_node::PASS_LABEL);
          // Set before the first draw, since a viewport applies to the draws recorded after it.
          // The override may be null, which is the case for a view without that component.
          pass_viewport::set_pass_viewport(pass, *viewport, override_size);
          // An empty phase is skipped, yet the pass itself has already begun, so its clears happen
          // even when nothing is drawn.
          if (!opaque->is_empty()) {
            if (auto drawn = opaque->render(pass, world, view_entity); !drawn) {
              platform::log::error(main_opaque_pass_3d_node::LOG_TARGET,
                                   "Error encountered while rendering the opaque phase {}",
                                   drawn.error().debug_text());
            }
          }
          if (!alpha_mask->is_empty()) {
            // Runs even if the opaque phase failed, and its own failure doesn't hold back the sky.
            if (auto drawn = alpha_mask->render(pass, world, view_entity); !drawn) {
              platform::log::error(main_opaque_pass_3d_node::LOG_TARGET,
                                   "Error encountered while rendering the alpha mask phase {}",
                                   drawn.error().debug_text());
            }
          }
          // The sky comes after both phases so that the depth they wrote is already in place when
          // it is drawn.
          if (sky) sky->record(pass);
          // The span is ended while the pass is still open, because closing it records into that
          // pass.
          std::move(span).end(pass);
        }
        // Releases the recorder's handle once recording is over, without waiting for the task
        // object itself to be destroyed.
        recorder = {};
        return encoder.finish();
      });
  // Success here means the pass was queued, not that it was drawn.
  return {};
}

}  // namespace kelvra_core_pipeline::core_3d

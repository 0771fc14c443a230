/*
 * Records the depth passes for the shadow views of one camera inside the render graph. The two
 * query states are built with the node, refreshed by update() and only read by the const run(), so
 * update() has to come first for new archetypes to be matched. run() walks the shadow views listed
 * on the graph's camera view, finds the binned phase of each and passes both to
 * queue_shadow_pass(). That function takes the depth attachment at once but leaves the encoding to
 * a task on the render context.
 */
#include "kelvra_pbr/render/light/shadow_pass_node.hpp"

#include "kelvra_pbr/render/light/shadow_phase.hpp"

#include <kelvra_ecs/query/query.hpp>
#include <kelvra_render/diagnostic/record_diagnostics.hpp>
#include <kelvra_render/render_graph/context.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/tracked_render_pass.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>

#include <string>
#include <utility>

namespace kelvra_pbr::render::light {

namespace {

namespace gpu = platform::gpu;
using kelvra_render::render_phase::BinnedRenderPhase;
using kelvra_render::render_phase::ViewBinnedRenderPhases;
using kelvra_render::render_phase::draw_state::TrackedRenderPass;

// Records one shadow view's pass: a depth-only pass labelled with the view's pass name into the
// attachment taken when the node ran, drawing the view's phase for the shadow view entity.
void queue_shadow_pass(kelvra_render::renderer::RenderContext& render, const kelvra_ecs::World& world,
                       kelvra_ecs::Entity shadow_view_entity, const ShadowView& shadow_view,
                       const BinnedRenderPhase<Shadow>& phase) {
  // Filled before the task is created and then moved into it, so the task needs no access to the
  // attachment's state.
  gpu::RenderPassDescriptor descriptor;
  descriptor.label = shadow_view.pass_name;
  // Taken here, in node and list order, so that the layer's first pass of the frame clears it
  // whichever task records first.
  descriptor.depth_stencil_attachment = shadow_view.depth_attachment.get_attachment(gpu::StoreOp::Store);
  // The task keeps plain pointers to the view, the phase and the world, so all three must stay
  // alive and in place until the task has run.
  render.add_command_buffer_generation_task(
      [descriptor = std::move(descriptor), recorder = render.diagnostic_recorder(),
       shadow_view = &shadow_view, phase = &phase, world = &world,
       shadow_view_entity](kelvra_render::renderer::RenderDevice device) mutable {
        gpu::CommandEncoderDescriptor encoder_descriptor;
        encoder_descriptor.label = SHADOW_PASS_ENCODER_LABEL;
        const gpu::CommandEncoder encoder = device.gpu_device().create_command_encoder(encoder_descriptor);
        {
          // The inner block destroys the pass before finish() is called on the encoder that the
          // pass records into.
          TrackedRenderPass pass(device, encoder.begin_render_pass(descriptor));
          auto span = recorder.pass_span(
              pass, kelvra_render::diagnostic::SpanName(std::string(shadow_view->pass_name)));
          // A draw error is only logged: the span is still ended and the command buffer is still
          // returned, so the other shadow views are unaffected.
          if (auto drawn = phase->render(pass, *world, shadow_view_entity); !drawn) {
            platform::log::error(SHADOW_PASS_LOG_TARGET,
                                 "Error encountered while rendering the shadow phase {}",
                                 drawn.error().debug_text());
          }
          // The span has to end while the pass is still open, since ending it takes the pass.
          std::move(span).end(pass);
        }
        // The frame's recorder must be held by nobody once the context finishes.
        recorder = {};
        return encoder.finish();
      });
}

}  // namespace

ShadowPassNode::ShadowPassNode(kelvra_ecs::World& world)
    : main_view_query_(world), light_view_query_(world) {}

void ShadowPassNode::update(kelvra_ecs::World& world) {
  main_view_query_.update_archetypes(world);
  light_view_query_.update_archetypes(world);
}

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> ShadowPassNode::run(
    kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
    const kelvra_ecs::World& world, bool late) const {
  // Without the phases resource there is nothing to draw, which counts as success and not as a
  // node error.
  const auto* phases = world.get_resource<ViewBinnedRenderPhases<Shadow>>();
  if (phases == nullptr) return {};

  // Confirms that the query states belong to this world before queries are built over them and
  // used for unchecked lookups.
  main_view_query_.validate_world(world.id());
  light_view_query_.validate_world(world.id());
  // Both queries only read, so lending them the world mutably changes nothing.
  auto& lent = const_cast<kelvra_ecs::World&>(world);
  const kelvra_ecs::Query<MainViewQuery> main_views(lent.as_unsafe_world_cell(), main_view_query_,
                                                    world.last_change_tick(), world.read_change_tick());
  const kelvra_ecs::Query<LightViewQuery> light_views(lent.as_unsafe_world_cell(), light_view_query_,
                                                      world.last_change_tick(), world.read_change_tick());

  const auto camera_view = main_views.get_unchecked(graph.view_entity());
  if (!camera_view) return {};
  const ViewLightEntities& view_lights = std::get<0>(*camera_view);
  for (const kelvra_ecs::Entity shadow_view_entity : view_lights.shadow_views) {
    const auto light_view = light_views.get_unchecked(shadow_view_entity);
    if (!light_view) continue;
    const auto& [shadow_view, extracted_view, occlusion_culling] = *light_view;
    // The early run records a pass for each view that has a phase; the late run adds a second one
    // only for views that have occlusion culling.
    if (late && !occlusion_culling) continue;
    const BinnedRenderPhase<Shadow>* phase = phases->get(extracted_view.retained_view_entity);
    if (phase == nullptr) continue;
    queue_shadow_pass(render, world, shadow_view_entity, shadow_view, *phase);
  }
  return {};
}

}  // namespace kelvra_pbr::render::light

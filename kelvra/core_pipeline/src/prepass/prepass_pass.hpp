// Internal to the prepass and G-buffer nodes: the attachments and the command-buffer task that
// both kinds of node queue for a view.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_camera/camera/viewport.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/diagnostic/record_diagnostics.hpp>
#include <kelvra_render/render_graph/context.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/pipeline.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>

#include "../core_3d/pass_viewport.hpp"
#include "../skybox/sky_draw.hpp"
#include "kelvra_core_pipeline/prepass/view_prepass_textures.hpp"

namespace kelvra_core_pipeline::prepass::prepass_pass {

// What tells one kind of pass from the other.
struct PassKind {
  const char* encoder_label;
  std::string_view log_target;
  std::string_view opaque_error;
  std::string_view alpha_mask_error;
  // The G-buffer pass: it fills all four colour slots, and draws its opaque phase only when that
  // holds meshes (non-mesh items alone are not drawn there).
  bool deferred;
};

// The pass attachment of a present prepass output, taking its first use for this frame.
inline std::optional<platform::gpu::RenderPassColorAttachment> color_slot(
    const std::optional<kelvra_render::texture::ColorAttachment>& attachment) {
  if (!attachment) return std::nullopt;
  return attachment->get_attachment();
}

// The fixed four colour slots of `textures` (the last two only with `deferred_slots`), or no
// colour attachment at all when every slot is empty; then the depth attachment. Both take the
// first use of what they name, so they are built when the node runs, in graph order.
inline platform::gpu::RenderPassDescriptor pass_descriptor(const char* label, const ViewPrepassTextures& textures,
                                                          const kelvra_render::view::ViewDepthTexture& depth,
                                                          bool deferred_slots) {
  platform::gpu::RenderPassDescriptor descriptor;
  descriptor.label = label;
  descriptor.color_attachments = {color_slot(textures.normal), color_slot(textures.motion_vectors),
                                  deferred_slots ? color_slot(textures.deferred) : std::nullopt,
                                  deferred_slots ? color_slot(textures.deferred_lighting_pass_id) : std::nullopt};
  bool any = false;
  for (const auto& slot : descriptor.color_attachments) any = any || slot.has_value();
  if (!any) descriptor.color_attachments.clear();
  descriptor.depth_stencil_attachment = depth.get_attachment(platform::gpu::StoreOp::Store);
  return descriptor;
}

template <class Phase>
bool opaque_has_items(const Phase& phase, bool count_non_mesh_items) {
  if (count_non_mesh_items) return !phase.is_empty();
  return !phase.multi_draw_bins.empty() || !phase.batched_bins.empty() || !phase.single_bins.empty();
}

// Whether a view draws the late pass, the second half of two-phase occlusion culling: only views
// that cull on the GPU do.
inline bool draws_late_pass(bool has_occlusion_culling, bool has_no_indirect_drawing) {
  return has_occlusion_culling && !has_no_indirect_drawing;
}

// Queues the pass of `view`'s `Opaque` and `AlphaMask` phases: the opaque phase, then the alpha-mask
// phase, within the camera's viewport under its resolution override, then `after_phases` (the sky's motion vectors) when given,
// then the depth copy into the prepass depth texture when there is one. Queues nothing when the
// phase resources or the view's phases are missing; then no attachment's first use is taken either.
template <class Opaque, class AlphaMask>
void queue_pass(kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
                const PassKind& kind, const char* label, const kelvra_render::camera::ExtractedCamera& camera,
                const kelvra_render::view::ExtractedView& view, const kelvra_render::view::ViewDepthTexture& depth,
                const ViewPrepassTextures& textures,
                const kelvra_camera::camera::MainPassResolutionOverride* resolution_override,
                const kelvra_ecs::World& world, std::optional<skybox::SkyDraw> after_phases = std::nullopt) {
  namespace gpu = platform::gpu;
  using kelvra_render::render_phase::ViewBinnedRenderPhases;
  using kelvra_render::render_phase::draw_state::TrackedRenderPass;
  const auto* opaque_phases = world.get_resource<ViewBinnedRenderPhases<Opaque>>();
  const auto* alpha_mask_phases = world.get_resource<ViewBinnedRenderPhases<AlphaMask>>();
  if (opaque_phases == nullptr || alpha_mask_phases == nullptr) return;
  const auto* opaque = opaque_phases->get(view.retained_view_entity);
  const auto* alpha_mask = alpha_mask_phases->get(view.retained_view_entity);
  if (opaque == nullptr || alpha_mask == nullptr) return;
  auto recorder = render.diagnostic_recorder();
  gpu::RenderPassDescriptor descriptor = pass_descriptor(label, textures, depth, kind.deferred);
  const kelvra_ecs::Entity view_entity = graph.view_entity();
  const std::optional<kelvra_camera::camera::Viewport>* viewport = &camera.viewport;
  render.add_command_buffer_generation_task(
      [descriptor = std::move(descriptor), recorder = std::move(recorder), kind, label, view_entity, viewport,
       resolution_override, opaque, alpha_mask, depth = &depth, textures = &textures, after_phases,
       &world](kelvra_render::renderer::RenderDevice device) mutable {
        gpu::CommandEncoderDescriptor encoder_descriptor;
        encoder_descriptor.label = kind.encoder_label;
        const gpu::CommandEncoder encoder = device.gpu_device().create_command_encoder(encoder_descriptor);
        {
          TrackedRenderPass pass(device, encoder.begin_render_pass(descriptor));
          auto span = recorder.pass_span(pass, kelvra_render::diagnostic::SpanName::from_static(label));
          core_3d::pass_viewport::set_pass_viewport(pass, *viewport, resolution_override);
          if (opaque_has_items(*opaque, !kind.deferred)) {
            if (auto drawn = opaque->render(pass, world, view_entity); !drawn)
              platform::log::error(kind.log_target, "{}{}", kind.opaque_error, drawn.error().debug_text());
          }
          if (!alpha_mask->is_empty()) {
            if (auto drawn = alpha_mask->render(pass, world, view_entity); !drawn)
              platform::log::error(kind.log_target, "{}{}", kind.alpha_mask_error, drawn.error().debug_text());
          }
          if (after_phases) after_phases->record(pass);
          std::move(span).end(pass);
        }
        if (textures->depth) {
          const gpu::TexelCopyTextureInfo source{depth->texture.value(), 0, {}, gpu::TextureAspect::All};
          const gpu::TexelCopyTextureInfo destination{textures->depth->texture.texture.value(), 0, {},
                                                      gpu::TextureAspect::All};
          encoder.copy_texture_to_texture(source, destination, textures->size);
        }
        recorder = {};
        return encoder.finish();
      });
}

}  // namespace kelvra_core_pipeline::prepass::prepass_pass

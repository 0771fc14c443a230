/*
 * Draws a view's transmissive items, either in one pass or in several steps that each begin by
 * copying the main texture into the view's transmission texture, so that later items can sample
 * what earlier ones drew. The range helper cuts the phase's item list into consecutive runs, and
 * the node opens one render pass per run. The phase comes from a world resource, the attachments
 * from the view's target and depth components. Draw errors are logged and do not fail the graph.
 */
#include "kelvra_core_pipeline/core_3d/main_transmissive_pass_3d_node.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_camera/camera/viewport.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/diagnostic/record_diagnostics.hpp>
#include <kelvra_render/render_graph/context.hpp>
#include <kelvra_render/render_graph/node_run_error.hpp>
#include <kelvra_render/render_phase/sorted_phase.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/base/panic.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>

#include "kelvra_core_pipeline/core_3d/phase_items.hpp"
#include "kelvra_core_pipeline/core_3d/transmission_texture.hpp"
#include "pass_viewport.hpp"

namespace kelvra_core_pipeline::core_3d {

namespace main_transmissive_pass_3d_node {

constexpr std::string_view LOG_TARGET = "kelvra_core_pipeline::core_3d::main_transmissive_pass_3d_node";
constexpr char PASS_LABEL[] = "main_transmissive_pass_3d";  // NOLINT(modernize-avoid-c-arrays): a span name

void log_failure(const kelvra_render::render_phase::DrawError& error) {
  platform::log::error(LOG_TARGET, "Error encountered while rendering the transmissive phase {}",
                       error.debug_text());
}

}  // namespace main_transmissive_pass_3d_node

namespace gpu = platform::gpu;
using Range = platform::base::Range<std::size_t>;

// Splits `items` into at most `steps` contiguous half-open ranges whose lengths differ by at most
// one, the longer ones first. For 10 items and 4 steps, `base` is 2 and `longer` is 2, which gives
// 0..3, 3..6, 6..8 and 8..10.
std::vector<Range> transmissive_step_ranges(std::size_t items, std::size_t steps) {
  std::vector<Range> ranges;
  // Capping at the item count keeps each range non-empty: 2 items in 5 steps make 2 ranges.
  const std::size_t count = std::min(items, steps);
  // With no items or no steps there is no range, and returning here keeps the divisions below from
  // dividing by zero.
  if (count == 0) return ranges;
  ranges.reserve(count);
  const std::size_t base = items / count;
  const std::size_t longer = items % count;
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t end = start + base + (i < longer ? 1 : 0);
    ranges.push_back({start, end});
    start = end;
  }
  return ranges;
}

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> MainTransmissivePass3dNode::run(
    kelvra_render::render_graph::RenderGraphContext& graph, kelvra_render::renderer::RenderContext& render,
    Item view, const kelvra_ecs::World& world) const {
  const auto& [camera, extracted_view, camera_3d, target, transmission, depth, resolution_override] = view;

  const auto* phases =
      world.get_resource<kelvra_render::render_phase::ViewSortedRenderPhases<Transmissive3d>>();
  // A world without the phase store, or a view without a phase in it, means nothing to draw and is
  // not an error.
  if (phases == nullptr) return {};
  const auto* phase = phases->get(extracted_view.retained_view_entity);
  if (phase == nullptr) return {};

  auto recorder = render.diagnostic_recorder();
  if (!camera.target_pixel_size) platform::base::panic("An extracted camera has no target size");
  const vecmath::UVec2 target_size = *camera.target_pixel_size;

  gpu::RenderPassDescriptor descriptor;
  descriptor.label = main_transmissive_pass_3d_node::PASS_LABEL;
  descriptor.color_attachments.emplace_back(target.get_color_attachment());
  // The depth is stored because the next step and the transparent pass attach the same texture
  // again.
  descriptor.depth_stencil_attachment = depth.get_attachment(gpu::StoreOp::Store);

  if (phase->items.empty()) return {};
  const kelvra_ecs::Entity view_entity = graph.view_entity();

  const std::size_t steps = camera_3d.screen_space_specular_transmission_steps;
  // Zero steps selects the single pass at the end, which makes no copy;
  // `prepare_core_3d_transmission_textures` skips such views too.
  if (steps > 0) {
    if (transmission == nullptr)
      platform::base::panic("`ViewTransmissionTexture` should exist at this point");
    const gpu::TexelCopyTextureInfo destination{
        transmission->texture.value(), 0, {}, gpu::TextureAspect::All};
    const gpu::Extent3d extent{target_size.x, target_size.y, 1};
    // With 3 items and 2 steps this records copy, draw 0..2, copy, draw 2..3, so the last item
    // sees the first two in the transmission texture.
    for (const Range& range : transmissive_step_ranges(phase->items.size(), steps)) {
      const gpu::TexelCopyTextureInfo source{target.main_texture().value(), 0, {}, gpu::TextureAspect::All};
      // The copy goes on the encoder before the pass opens, since a texture copy cannot be
      // recorded inside a render pass. The inner scope closes each pass before the next copy.
      render.command_encoder().copy_texture_to_texture(source, destination, extent);
      {
        auto pass = render.begin_tracked_render_pass(descriptor);
        auto span = recorder.pass_span(pass, main_transmissive_pass_3d_node::PASS_LABEL);
        if (camera.viewport) pass.set_camera_viewport(*camera.viewport);
        // A failed range is logged and the loop goes on, so later steps still draw.
        if (auto drawn = phase->render_range(pass, world, view_entity, range); !drawn) {
          main_transmissive_pass_3d_node::log_failure(drawn.error());
        }
        std::move(span).end(pass);
      }
      // Should the first-use clears have fallen to this node, only its first step clears: a later
      // step draws over what the earlier ones drew.
      descriptor.color_attachments.front()->ops.load = gpu::LoadOp<gpu::Color>::load();
      if (descriptor.depth_stencil_attachment->depth_ops) {
        descriptor.depth_stencil_attachment->depth_ops->load = gpu::LoadOp<float>::load();
      }
    }
    return {};
  }

  auto pass = render.begin_tracked_render_pass(descriptor);
  auto span = recorder.pass_span(pass, main_transmissive_pass_3d_node::PASS_LABEL);
  pass_viewport::set_pass_viewport(pass, camera.viewport, resolution_override);
  if (auto drawn = phase->render(pass, world, view_entity); !drawn)
    main_transmissive_pass_3d_node::log_failure(drawn.error());
  std::move(span).end(pass);
  return {};
}

}  // namespace kelvra_core_pipeline::core_3d

/*
 * Draws the pass that composites the stored transparent layers of a view onto its color target.
 * The node only records commands: the pipeline, the layouts and the shared bind group are made by
 * other systems and looked up in the world, and the view's depth bind group is built on the spot.
 * If one of the looked-up objects is absent, the view is skipped without an error.
 */
#include "kelvra_core_pipeline/oit/resolve/node.hpp"

#include <array>
#include <cstdint>

#include <kelvra_app/app.hpp>
#include <kelvra_camera/camera/viewport.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/diagnostic/record_diagnostics.hpp>
#include <kelvra_render/render_graph/app.hpp>
#include <kelvra_render/render_graph/context.hpp>
#include <kelvra_render/render_graph/node_run_error.hpp>
#include <kelvra_render/render_graph/view_node.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/gpu/descriptors.hpp>

#include "../../core_3d/pass_viewport.hpp"
#include "kelvra_core_pipeline/core_3d/graph.hpp"
#include "kelvra_core_pipeline/oit/plugin.hpp"
#include "kelvra_core_pipeline/oit/resolve.hpp"
#include "kelvra_core_pipeline/oit/resolve/pipeline.hpp"

namespace kelvra_core_pipeline::oit::resolve {

namespace node_detail {

// Labels both the render pass and its diagnostic span.
constexpr char PASS_LABEL[] = "oit_resolve";  // NOLINT(modernize-avoid-c-arrays): a span name

}  // namespace node_detail

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

// Returns success on every path, so a view that cannot be resolved yet does not fail the render
// graph.
platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> OitResolveNode::run(
    kelvra_render::render_graph::RenderGraphContext& /*graph*/, kelvra_render::renderer::RenderContext& render,
    Item view, const kelvra_ecs::World& world) const {
  const auto& [camera, target, uniform_offset, pipeline_id, depth, resolution_override] = view;

  // Without a supporting device the resolve has no layouts, and nothing is drawn.
  const auto* resolve_pipeline = world.get_resource<OitResolvePipeline>();
  if (resolve_pipeline == nullptr) return {};
  const auto* bind_group = world.get_resource<OitResolveBindGroup>();
  if (bind_group == nullptr) return {};
  // The cache gives null while the queued pipeline is not ready, for instance during compilation;
  // the view goes without a resolve until then.
  const rr::RenderPipeline* pipeline = world.resource<rr::PipelineCache>().get_render_pipeline(pipeline_id.id);
  if (pipeline == nullptr) return {};

  // Depth belongs to a single view, so it has its own group, apart from the one in the world that
  // all views share.
  gpu::BindGroupDescriptor depth_descriptor;
  depth_descriptor.label = "oit_resolve_depth_bind_group";
  depth_descriptor.layout = resolve_pipeline->oit_depth_bind_group_layout.value;
  depth_descriptor.entries.push_back(gpu::BindGroupEntry{0, depth.view().value()});
  const rr::BindGroup depth_bind_group(render.render_device().gpu_device().create_bind_group(depth_descriptor));

  auto recorder = render.diagnostic_recorder();
  gpu::RenderPassDescriptor descriptor;
  descriptor.label = node_detail::PASS_LABEL;
  // Color is the sole attachment. Depth is read as a texture in group 1 instead.
  descriptor.color_attachments.emplace_back(target.get_color_attachment());
  auto pass = render.begin_tracked_render_pass(descriptor);
  auto span = recorder.pass_span(pass, node_detail::PASS_LABEL);
  core_3d::pass_viewport::set_pass_viewport(pass, camera.viewport, resolution_override);
  pass.set_render_pipeline(*pipeline);
  // One offset for the one dynamic binding of group 0, the view uniform. It selects this view's
  // record in the shared buffer; group 1 has no dynamic binding and gets an empty list.
  const std::array<std::uint32_t, 1> offsets{uniform_offset.offset};
  pass.set_bind_group(0, bind_group->bind_group, offsets);
  pass.set_bind_group(1, depth_bind_group, {});
  // Three vertices, one instance: a single triangle from the fullscreen vertex shader covers the
  // viewport, with no vertex buffer bound.
  pass.draw(0, 3, 0, 1);
  // The span is closed through the pass, so this must happen while the pass is still open.
  std::move(span).end(pass);
  return {};
}

void add_oit_resolve_node(kelvra_app::SubApp& render_app) {
  kelvra_render::render_graph::RenderGraphExt::add_render_graph_node<
      kelvra_render::render_graph::ViewNodeRunner<OitResolveNode>>(render_app, core_3d::graph::Core3d{},
                                                                   OitResolvePass{});
}

}  // namespace kelvra_core_pipeline::oit::resolve

/*
 * Draws screen-space reflections for one view as a fullscreen pass. The node looks up the pipeline
 * by the id the view carries, binds the view's current colour and the samplers held by
 * ScreenSpaceReflectionsPipeline, and renders into the other post-process texture. Until the
 * pipeline is ready it does nothing and reports success.
 */
#include "kelvra_pbr/ssr/node.hpp"

#include "kelvra_pbr/render/fullscreen_view_pass.hpp"

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/diagnostic/record_diagnostics.hpp>
#include <kelvra_render/render_graph/node_run_error.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <platform/gpu/descriptors.hpp>

#include <utility>

namespace kelvra_pbr::ssr {

namespace ssr_node {

constexpr char PASS_LABEL[] = "ssr";  // NOLINT(modernize-avoid-c-arrays): a span name
constexpr const char* BIND_GROUP_LABEL = "SSR bind group";

}  // namespace ssr_node

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> ScreenSpaceReflectionsNode::run(
    kelvra_render::render_graph::RenderGraphContext& /*graph*/, kelvra_render::renderer::RenderContext& render,
    ViewQuery view, const kelvra_ecs::World& world) const {
  const auto& [target, view_uniform, lights, fog, light_probes, ssr, environment_map, mesh_view_bind_group,
               pipeline_id] = view;

  const auto& pipeline_cache = world.resource<rr::PipelineCache>();
  const rr::RenderPipeline* pipeline = pipeline_cache.get_render_pipeline(pipeline_id.id);
  // Returning before post_process_write() means that no write target is taken for a view that will
  // not be drawn.
  if (pipeline == nullptr) return {};

  auto recorder = render.diagnostic_recorder();
  const kelvra_render::view::PostProcessTargets post_process = target.post_process_write();

  const auto& ssr_pipeline = world.resource<ScreenSpaceReflectionsPipeline>();
  gpu::BindGroupDescriptor bind_group_descriptor;
  bind_group_descriptor.label = ssr_node::BIND_GROUP_LABEL;
  bind_group_descriptor.layout = ssr_pipeline.bind_group_layout.value;
  // Numbers and kinds must agree with ssr_bind_group_layout_entries(). The group is rebuilt on
  // each run because the source view belongs to the targets just obtained.
  bind_group_descriptor.entries = {
      gpu::BindGroupEntry{0, post_process.source_view.value()},
      gpu::BindGroupEntry{1, ssr_pipeline.color_sampler.value()},
      gpu::BindGroupEntry{2, ssr_pipeline.depth_linear_sampler.value()},
      gpu::BindGroupEntry{3, ssr_pipeline.depth_nearest_sampler.value()},
  };
  const rr::BindGroup bind_group(render.render_device().gpu_device().create_bind_group(bind_group_descriptor));

  gpu::RenderPassDescriptor pass_descriptor;
  pass_descriptor.label = ssr_node::PASS_LABEL;
  // The pipeline does not blend, so the shader's output replaces the destination's pixels. It
  // therefore has to carry the scene colour over from the source as well as add reflections.
  pass_descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
      post_process.destination_view.value(), std::nullopt,
      gpu::Operations<gpu::Color>{gpu::LoadOp<gpu::Color>::clear(gpu::Color{0.0, 0.0, 0.0, 0.0}), gpu::StoreOp::Store}});
  {
    auto pass = render.begin_tracked_render_pass(pass_descriptor);
    auto span = recorder.pass_span(pass, ssr_node::PASS_LABEL);
    render::draw_fullscreen_view_pass(pass, *pipeline, mesh_view_bind_group, view_uniform, lights, fog, light_probes, ssr,
                                      environment_map, bind_group);
    // The span records into the pass, so it is ended while the pass is still open; the pass itself
    // closes with this scope.
    std::move(span).end(pass);
  }
  return {};
}

}  // namespace kelvra_pbr::ssr

/*
 * Lights the deferred opaque surfaces of one view with a single fullscreen draw. The run gathers
 * what earlier stages left in the world and on the view (pipeline, id uniform, mesh view bind
 * group, id depth texture), builds the one bind group that is particular to the view, and records
 * a pass over the view's colour target. The id is tied to the pixels through the depth attachment,
 * which is loaded rather than cleared. When an input isn't there, the node leaves the target
 * untouched and still reports success, so the rest of the graph goes on.
 */
#include "kelvra_pbr/deferred/deferred_lighting_node.hpp"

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

namespace kelvra_pbr::deferred {

namespace deferred_lighting_node {

constexpr char PASS_LABEL[] = "deferred_lighting";  // NOLINT(modernize-avoid-c-arrays): a span name
constexpr const char* BIND_GROUP_LABEL = "deferred_lighting_layout_group_2";
// The bound size of the id uniform.
constexpr std::uint64_t ID_BYTES = 4;

}  // namespace deferred_lighting_node

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> DeferredOpaquePass3dPbrLightingNode::run(
    kelvra_render::render_graph::RenderGraphContext& /*graph*/, kelvra_render::renderer::RenderContext& render,
    Item view, const kelvra_ecs::World& world) const {
  namespace node = deferred_lighting_node;
  const auto& [view_uniform, lights, fog, light_probes, ssr, environment_map, mesh_view_bind_group, target,
               id_depth_texture, lighting_pipeline, depth_id, id_index, depth_prepass] = view;

  const auto& pipeline_cache = world.resource<rr::PipelineCache>();
  const auto& layout = world.resource<DeferredLightingLayout>();
  const rr::RenderPipeline* pipeline = pipeline_cache.get_render_pipeline(lighting_pipeline.pipeline_id);
  // The cache hands out a null pointer for a pipeline it can't supply, and the view then goes
  // without deferred lighting for this run.
  if (pipeline == nullptr) return {};

  const auto& id_uniforms = world.resource<kelvra_render::extract_component::ComponentUniforms<PbrDeferredLightingDepthId>>();
  const std::optional<rr::Buffer>& id_buffer = id_uniforms.uniforms.buffer();
  if (!id_buffer) return {};
  // A view shades only the pixels of its own id: without one of its own, with one no pixel can
  // carry, or without the depth its surfaces are placed by, it has nothing to shade.
  if (depth_id == nullptr || id_index == nullptr) return {};
  // The limit itself is a valid id; only values above it are turned away.
  if (depth_id->depth_id > MAX_DEPTH_ID || !depth_prepass) return {};

  gpu::BindGroupDescriptor bind_group_descriptor;
  bind_group_descriptor.label = node::BIND_GROUP_LABEL;
  bind_group_descriptor.layout = layout.lighting_pass_id_layout.value;
  // The view's offset is fixed in the binding itself, so the group fits this view only and is
  // built anew on each run.
  bind_group_descriptor.entries.push_back(
      gpu::BindGroupEntry{0, gpu::BufferBinding{id_buffer->value(), id_index->get(), node::ID_BYTES}});
  const rr::BindGroup id_group(render.render_device().gpu_device().create_bind_group(bind_group_descriptor));

  auto recorder = render.diagnostic_recorder();
  gpu::RenderPassDescriptor pass_descriptor;
  pass_descriptor.label = node::PASS_LABEL;
  pass_descriptor.color_attachments.emplace_back(target.get_color_attachment());
  // Loading keeps the ids already in the texture for the depth test. Discarding leaves the
  // contents undefined after the pass, so nothing later may read this texture without writing it
  // again.
  pass_descriptor.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
      id_depth_texture.texture.default_view.value(),
      gpu::Operations<float>{gpu::LoadOp<float>::load(), gpu::StoreOp::Discard}, std::nullopt};
  {
    // The inner block bounds the life of the pass, while the bind group declared outside it
    // outlives the recording. The span has to end while the pass is still open, because ending it
    // takes the pass.
    auto pass = render.begin_tracked_render_pass(pass_descriptor);
    auto span = recorder.pass_span(pass, node::PASS_LABEL);
    render::draw_fullscreen_view_pass(pass, *pipeline, mesh_view_bind_group, view_uniform, lights, fog, light_probes, ssr,
                                      environment_map, id_group);
    std::move(span).end(pass);
  }
  return {};
}

}  // namespace kelvra_pbr::deferred

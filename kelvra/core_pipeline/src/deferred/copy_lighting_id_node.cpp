/*
 * Turns a view's lighting-pass id texture into the contents of a depth texture by drawing three
 * vertices in a pass with no colour attachment. The node first collects what the draw needs and
 * returns success without recording anything if the pipeline or the id texture is absent, or if
 * the two textures differ in size. Past those checks it builds a bind group around the id texture,
 * opens the pass on the depth texture and draws inside a diagnostic span. In the skipped cases the
 * depth texture isn't cleared either, so it keeps what it held before.
 */
#include "kelvra_core_pipeline/deferred/copy_lighting_id_node.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/diagnostic/record_diagnostics.hpp>
#include <kelvra_render/render_graph/node_run_error.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/gpu/descriptors.hpp>
#include <platform/log/log.hpp>

#include "kelvra_core_pipeline/deferred/copy_lighting_id.hpp"
#include "kelvra_core_pipeline/prepass/view_prepass_textures.hpp"

namespace kelvra_core_pipeline::deferred::copy_lighting_id {

namespace copy_lighting_id_node {

constexpr std::string_view LOG_TARGET = "kelvra_core_pipeline::deferred::copy_lighting_id";
constexpr char PASS_LABEL[] = "copy_deferred_lighting_id";  // NOLINT(modernize-avoid-c-arrays): a span name
constexpr const char* BIND_GROUP_LABEL = "copy_deferred_lighting_id_bind_group";

}  // namespace copy_lighting_id_node

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> CopyDeferredLightingIdNode::run(
    kelvra_render::render_graph::RenderGraphContext& /*graph*/,
    kelvra_render::renderer::RenderContext& render, ViewQuery view, const kelvra_ecs::World& world) const {
  namespace node = copy_lighting_id_node;
  const auto& [target, prepass_textures, depth_texture] = view;
  (void)target;

  // Both lookups return references rather than pointers, so the two resources have to be in the
  // world before this node runs.
  const auto& copy_pipeline = world.resource<CopyDeferredLightingIdPipeline>();
  const auto& pipeline_cache = world.resource<rr::PipelineCache>();
  const rr::RenderPipeline* pipeline = pipeline_cache.get_render_pipeline(copy_pipeline.pipeline_id);
  // The cache hands back null while it has no usable pipeline for this id; the view then goes
  // without the copy for this frame, which isn't reported as an error.
  if (pipeline == nullptr) return {};
  if (!prepass_textures.deferred_lighting_pass_id) return {};

  const kelvra_render::texture::CachedTexture& ids = prepass_textures.deferred_lighting_pass_id->texture;
  const gpu::Extent3d id_size = ids.texture.value().descriptor().size;
  const gpu::Extent3d depth_size = depth_texture.texture.texture.value().descriptor().size;
  // The draw reads ids for the pixels of the depth attachment, so the two have to match texel for
  // texel. With ids at 1920x1080 and depth at 960x540, the node warns and leaves before any GPU
  // object is created.
  if (id_size.width != depth_size.width || id_size.height != depth_size.height) {
    platform::log::warn(
        node::LOG_TARGET,
        "The lighting-pass id texture ({}x{}) and its depth texture ({}x{}) differ in size; the "
        "lighting-pass id copy is skipped for this view.",
        id_size.width, id_size.height, depth_size.width, depth_size.height);
    return {};
  }

  gpu::BindGroupDescriptor bind_group_descriptor;
  bind_group_descriptor.label = node::BIND_GROUP_LABEL;
  bind_group_descriptor.layout = copy_pipeline.layout.value;
  bind_group_descriptor.entries.push_back(gpu::BindGroupEntry{0, ids.default_view.value()});
  // Declared outside the pass's block so that the bind group outlives the pass that refers to it.
  rr::BindGroup bind_group(render.render_device().gpu_device().create_bind_group(bind_group_descriptor));

  auto recorder = render.diagnostic_recorder();
  gpu::RenderPassDescriptor pass_descriptor;
  pass_descriptor.label = node::PASS_LABEL;
  // Clearing to 0.0 gives texels the draw doesn't write a defined value, and Store keeps the
  // result for later passes. The nullopt leaves stencil without operations.
  pass_descriptor.depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
      depth_texture.texture.default_view.value(),
      gpu::Operations<float>{gpu::LoadOp<float>::clear(0.0F), gpu::StoreOp::Store}, std::nullopt};
  {
    auto pass = render.begin_tracked_render_pass(pass_descriptor);
    auto span = recorder.pass_span(pass, node::PASS_LABEL);
    pass.set_render_pipeline(*pipeline);
    pass.set_bind_group(0, bind_group, {});
    pass.draw(0, 3, 0, 1);
    // Ending the span consumes it and needs the pass still open, so this has to stay the last step
    // inside the block.
    std::move(span).end(pass);
  }
  return {};
}

}  // namespace kelvra_core_pipeline::deferred::copy_lighting_id

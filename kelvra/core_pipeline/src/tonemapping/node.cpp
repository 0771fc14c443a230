/*
 * Draws the tonemapping pass of one view, reading one post-process texture and writing the mapped
 * colours to its partner. run() collects the render world's resources, leaves early when there is
 * nothing to draw, then reuses or rebuilds a single cached bind group and records a three-vertex
 * draw. The pipeline id comes from prepare_view_tonemapping_pipelines, and the bind group must
 * follow the layout made in pipeline.cpp. The last method and the cached group are kept between
 * runs, each behind its own mutex, because run() is const yet updates both.
 */
#include "kelvra_core_pipeline/tonemapping/node.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/diagnostic/record_diagnostics.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/texture/fallback_image.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/base/panic.hpp>
#include <platform/gpu/descriptors.hpp>

#include "kelvra_core_pipeline/tonemapping/lut.hpp"

namespace kelvra_core_pipeline::tonemapping {

namespace node_detail {

constexpr char PASS_LABEL[] = "tonemapping";  // NOLINT(modernize-avoid-c-arrays): a span name

}  // namespace node_detail

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_render::texture::fallback_image::FallbackImage;
using kelvra_render::texture::gpu_image::GpuImage;

// Only the other node's mutexes are taken, as nothing else can reach an object still under
// construction. The mutexes themselves are not moved.
TonemappingNode::TonemappingNode(TonemappingNode&& other) noexcept {
  const std::scoped_lock lock(other.last_method_mutex_, other.bind_group_mutex_);
  // A moved-from std::optional still holds a value, so exchange with nullopt is what really
  // empties the source node.
  last_method_ = std::exchange(other.last_method_, std::nullopt);
  bind_group_cache_ = std::exchange(other.bind_group_cache_, std::nullopt);
}

TonemappingNode& TonemappingNode::operator=(TonemappingNode&& other) noexcept {
  // Without this check, self-assignment would hand the same mutexes to scoped_lock twice. With
  // four distinct ones, scoped_lock avoids deadlock even if two nodes are assigned to each other
  // at once.
  if (this == &other) return *this;
  const std::scoped_lock lock(last_method_mutex_, bind_group_mutex_, other.last_method_mutex_,
                              other.bind_group_mutex_);
  last_method_ = std::exchange(other.last_method_, std::nullopt);
  bind_group_cache_ = std::exchange(other.bind_group_cache_, std::nullopt);
  return *this;
}

std::optional<Tonemapping> TonemappingNode::last_method() const {
  const std::lock_guard lock(last_method_mutex_);
  return last_method_;
}

// Empty until a run has built a group, and again after the node was moved from. The id is taken
// under the lock because run() may replace the group.
std::optional<rr::BindGroupId> TonemappingNode::cached_bind_group_id() const {
  const std::lock_guard lock(bind_group_mutex_);
  if (!bind_group_cache_) return std::nullopt;
  return bind_group_cache_->bind_group.id();
}

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> TonemappingNode::run(
    kelvra_render::render_graph::RenderGraphContext& /*graph*/, kelvra_render::renderer::RenderContext& render,
    std::tuple<const kelvra_render::view::ViewUniformOffset&, const kelvra_render::view::ViewTarget&,
               const ViewTonemappingPipeline&, const Tonemapping&>
        view,
    const kelvra_ecs::World& world) const {
  const auto& [uniform_offset, target, view_pipeline, method] = view;

  const auto& pipeline_cache = world.resource<rr::PipelineCache>();
  const auto& tonemapping_pipeline = world.resource<TonemappingPipeline>();
  const auto& gpu_images = world.resource<kelvra_render::render_asset::RenderAssets<GpuImage>>();
  const auto& fallback = world.resource<FallbackImage>();
  const auto& view_uniforms = world.resource<kelvra_render::view::ViewUniforms>();
  const std::optional<rr::Buffer>& uniform_buffer = view_uniforms.uniforms.buffer();
  // Checked ahead of the early returns, so a missing buffer panics even for a view whose method is
  // None.
  if (!uniform_buffer) platform::base::panic("The view uniform buffer does not exist while a view is rendered");
  const rr::BufferId uniform_buffer_id = uniform_buffer->id();

  if (method == Tonemapping::None) return {};
  // specialize() builds the pipeline for an Rgba16Float target only, so a view with another main
  // format is left as it is.
  if (target.main_texture_format != gpu::TextureFormat::Rgba16Float) return {};
  const rr::RenderPipeline* pipeline = pipeline_cache.get_render_pipeline(view_pipeline.id);
  // No pipeline is available under this id yet: skip the pass and let a later run try again.
  if (pipeline == nullptr) return {};

  auto recorder = render.diagnostic_recorder();
  // Asked for only once the pass is certain to be recorded, since the source and destination are
  // chosen here.
  const kelvra_render::view::PostProcessTargets post_process = target.post_process_write();

  const std::lock_guard method_lock(last_method_mutex_);
  // Skipped runs never get here: AgX, None, AgX counts as no change on the third run, while AgX,
  // TonyMcMapface, AgX changes the method, and so rebuilds the group, on each of the last two.
  const bool method_changed = !last_method_ || *last_method_ != method;
  if (method_changed) last_method_ = method;

  // Held until the function returns, so that no other thread replaces the cached group between
  // this check and its use in the pass. Taken after the method lock.
  const std::lock_guard bind_group_lock(bind_group_mutex_);
  // The last condition refuses a group made with the fallback table. While the real table is not
  // ready the group is rebuilt on each run, and the first run that finds the image picks it up.
  const bool reusable = bind_group_cache_ && bind_group_cache_->view_uniform_buffer == uniform_buffer_id &&
                        bind_group_cache_->source == post_process.source_view.id() && !method_changed &&
                        bind_group_cache_->lut != fallback.d3.texture_view.id();
  if (!reusable) {
    const auto& luts = world.resource<TonemappingLuts>();
    const LutBindings lut = get_lut_bindings(gpu_images, luts, method, fallback);
    gpu::BindGroupDescriptor descriptor;
    descriptor.layout = tonemapping_pipeline.hdr_texture_layout.value;
    // The five bindings match tonemapping_bind_group_layout_entries() by number and kind. A table
    // is bound for methods such as Reinhard too, because the layout is the same for each key.
    descriptor.entries.reserve(5);
    descriptor.entries.push_back(gpu::BindGroupEntry{0, *view_uniforms.uniforms.binding()});
    descriptor.entries.push_back(gpu::BindGroupEntry{1, post_process.source_view.value()});
    descriptor.entries.push_back(gpu::BindGroupEntry{2, tonemapping_pipeline.sampler.value()});
    descriptor.entries.push_back(gpu::BindGroupEntry{3, lut.first.value()});
    descriptor.entries.push_back(gpu::BindGroupEntry{4, lut.second.value()});
    rr::BindGroup bind_group(render.render_device().gpu_device().create_bind_group(descriptor));
    bind_group_cache_.emplace(
        CachedBindGroup{uniform_buffer_id, post_process.source_view.id(), lut.first.id(), std::move(bind_group)});
  }

  gpu::RenderPassDescriptor pass_descriptor;
  pass_descriptor.label = node_detail::PASS_LABEL;
  pass_descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
      post_process.destination_view.value(), std::nullopt,
      gpu::Operations<gpu::Color>{gpu::LoadOp<gpu::Color>::clear(gpu::Color{0.0, 0.0, 0.0, 0.0}), gpu::StoreOp::Store}});
  {
    auto pass = render.begin_tracked_render_pass(pass_descriptor);
    auto span = recorder.pass_span(pass, node_detail::PASS_LABEL);
    pass.set_render_pipeline(*pipeline);
    // One offset for the one dynamic binding, number 0: it selects this view's slice of the shared
    // uniform buffer.
    const std::array<std::uint32_t, 1> offsets{uniform_offset.offset};
    pass.set_bind_group(0, bind_group_cache_->bind_group, offsets);
    pass.draw(0, 3, 0, 1);
    // The span needs the pass still open, so it ends before the block closes and destroys the
    // pass.
    std::move(span).end(pass);
  }
  return {};
}

}  // namespace kelvra_core_pipeline::tonemapping

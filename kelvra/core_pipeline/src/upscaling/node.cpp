/*
 * Copies a view's main texture to its output attachment with the blit pipeline, as a three-vertex
 * draw. run() works out the clear colour from the camera, refreshes a bind group cached for the
 * source texture, then records the pass. The pipeline id must already be on the view, put there by
 * prepare_view_upscaling_pipelines. The cached group is the only state kept between runs, and a
 * mutex guards it because run() is const.
 */
#include "kelvra_core_pipeline/upscaling/node.hpp"

#include <utility>
#include <variant>

#include <kelvra_camera/clear_color/clear_color.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/diagnostic/record_diagnostics.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/renderer/render_context.hpp>
#include <kelvra_render/view/view_target.hpp>
#include <platform/gpu/descriptors.hpp>

namespace kelvra_core_pipeline::upscaling {

namespace node_detail {

constexpr char PASS_LABEL[] = "upscaling";  // NOLINT(modernize-avoid-c-arrays): a span name

}  // namespace node_detail

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
using kelvra_camera::camera::CameraOutputMode;
using kelvra_camera::clear_color::ClearColor;
using kelvra_camera::clear_color::ClearColorConfig;

UpscalingNode::UpscalingNode(UpscalingNode&& other) noexcept {
  const std::lock_guard lock(other.cache_mutex_);
  // Exchange leaves the source node with an empty cache; a plain move would leave its optional
  // engaged around a moved-from group.
  texture_bind_group_cache_ = std::exchange(other.texture_bind_group_cache_, std::nullopt);
}

UpscalingNode& UpscalingNode::operator=(UpscalingNode&& other) noexcept {
  // Locking the same mutex twice through scoped_lock would be undefined, so self-assignment must
  // leave first.
  if (this == &other) return *this;
  const std::scoped_lock lock(cache_mutex_, other.cache_mutex_);
  texture_bind_group_cache_ = std::exchange(other.texture_bind_group_cache_, std::nullopt);
  return *this;
}

// Empty before the first group is built and after a move out of this node.
std::optional<rr::BindGroupId> UpscalingNode::cached_bind_group_id() const {
  const std::lock_guard lock(cache_mutex_);
  if (!texture_bind_group_cache_) return std::nullopt;
  return texture_bind_group_cache_->bind_group.id();
}

platform::base::Expected<void, kelvra_render::render_graph::NodeRunError> UpscalingNode::run(
    kelvra_render::render_graph::RenderGraphContext& /*graph*/, kelvra_render::renderer::RenderContext& render,
    std::tuple<const kelvra_render::view::ViewTarget&, const ViewUpscalingPipeline&,
               const kelvra_render::camera::ExtractedCamera*>
        view,
    const kelvra_ecs::World& world) const {
  const auto& [target, upscaling_pipeline, camera] = view;
  const auto& pipeline_cache = world.resource<rr::PipelineCache>();
  const auto& blit_pipeline = world.resource<blit::BlitPipeline>();
  const auto& clear_color_global = world.resource<ClearColor>();
  auto recorder = render.diagnostic_recorder();

  // Stands for a view without a camera, which resolves against the global clear colour. A camera
  // that writes replaces it with its own setting.
  ClearColorConfig clear_config = ClearColorConfig::Default{};
  if (camera != nullptr) {
    const auto* write = std::get_if<CameraOutputMode::Write>(&camera->output_mode);
    // A camera whose output mode is not Write gets no pass at all, so this node neither clears nor
    // draws to its output.
    if (write == nullptr) return {};
    clear_config = write->clear_color;
  }
  // Stays empty when the setting resolves to no colour, and the attachment is then requested
  // without one.
  std::optional<kelvra_color::LinearRgba> clear_color;
  if (const std::optional<kelvra_color::Color> color = clear_config.resolve(clear_color_global))
    clear_color = color->to_linear();

  const rr::TextureView& source = target.main_texture_view();
  // Kept until the pass is recorded, as the cached group is read again when it is bound.
  const std::lock_guard lock(cache_mutex_);
  // The source view's id is the whole cache key. There is one slot, so runs that alternate between
  // sources A and B rebuild the group each time, while repeated runs on A reuse it.
  if (!texture_bind_group_cache_ || texture_bind_group_cache_->source != source.id()) {
    gpu::BindGroupDescriptor descriptor;
    descriptor.layout = blit_pipeline.layout.value;
    descriptor.entries.reserve(2);
    descriptor.entries.push_back(gpu::BindGroupEntry{0, source.value()});
    descriptor.entries.push_back(gpu::BindGroupEntry{1, blit_pipeline.sampler.value()});
    rr::BindGroup bind_group(render.render_device().gpu_device().create_bind_group(descriptor));
    texture_bind_group_cache_.emplace(CachedBindGroup{source.id(), std::move(bind_group)});
  }

  const rr::RenderPipeline* pipeline = pipeline_cache.get_render_pipeline(upscaling_pipeline.field0);
  // Leaving here also skips the clear, since that is part of the pass. The refreshed bind group
  // stays cached for the next run.
  if (pipeline == nullptr) return {};

  gpu::RenderPassDescriptor pass_descriptor;
  pass_descriptor.label = node_detail::PASS_LABEL;
  pass_descriptor.color_attachments.push_back(target.output_attachment.get_attachment(clear_color));
  {
    auto pass = render.begin_tracked_render_pass(pass_descriptor);
    auto span = recorder.pass_span(pass, node_detail::PASS_LABEL);
    // The scissor crops the draw without scaling it: position (960, 0) and size (960, 1080) let
    // only columns 960 to 1919 be written, so a camera drawing to the left half of the same output
    // keeps its pixels.
    if (camera != nullptr && camera->viewport) {
      const auto& viewport = *camera->viewport;
      pass.set_scissor_rect(viewport.physical_position.x, viewport.physical_position.y, viewport.physical_size.x,
                            viewport.physical_size.y);
    }
    pass.set_render_pipeline(*pipeline);
    pass.set_bind_group(0, texture_bind_group_cache_->bind_group, {});
    pass.draw(0, 3, 0, 1);
    // Ended while the pass is still open; the closing brace then destroys the pass.
    std::move(span).end(pass);
  }
  return {};
}

}  // namespace kelvra_core_pipeline::upscaling

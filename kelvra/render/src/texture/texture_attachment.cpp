/*
 * Builds render pass attachments that clear on their first use and load what is there on later
 * ones. Each attachment keeps an atomic flag behind a shared pointer, so copies share one first
 * use, and get_attachment changes it although it is const. The order of calls therefore decides
 * which pass clears: passes must run in the order in which they asked for their attachment.
 * Nothing in these methods sets a flag again once it is cleared.
 */
#include "kelvra_render/texture/texture_attachment.hpp"

#include <utility>

namespace kelvra_render::texture::texture_attachment {

// Only widens float to double, which is exact; the values stay linear.
platform::gpu::Color to_gpu_color(const kelvra_color::LinearRgba& color) noexcept {
  return platform::gpu::Color{static_cast<double>(color.red), static_cast<double>(color.green),
                              static_cast<double>(color.blue), static_cast<double>(color.alpha)};
}

namespace texture_attachment_detail {

// Clear with `clear_color` when there is one and this is the first use, load otherwise.
platform::gpu::LoadOp<platform::gpu::Color> color_load(
    const std::optional<kelvra_color::LinearRgba>& clear_color, bool first_call) noexcept {
  if (clear_color && first_call)
    return platform::gpu::LoadOp<platform::gpu::Color>::clear(to_gpu_color(*clear_color));
  return platform::gpu::LoadOp<platform::gpu::Color>::load();
}

}  // namespace texture_attachment_detail

ColorAttachment::ColorAttachment(texture_cache::CachedTexture texture,
                                 std::optional<texture_cache::CachedTexture> multisampled_texture,
                                 std::optional<kelvra_color::LinearRgba> clear_color)
    : texture(std::move(texture)),
      multisampled_texture(std::move(multisampled_texture)),
      is_first_call(std::make_shared<std::atomic<bool>>(true)),
      clear_color(clear_color) {}

platform::gpu::RenderPassColorAttachment ColorAttachment::get_attachment() const {
  // The flag is consumed on every call, whether or not this one clears.
  const bool first_call = is_first_call->exchange(false);
  platform::gpu::RenderPassColorAttachment attachment;
  // With a multisampled texture the pass draws into that one and resolves into the plain texture.
  // The load operation below then applies to the multisampled view.
  if (multisampled_texture) {
    attachment.view = multisampled_texture->default_view.value();
    attachment.resolve_target = texture.default_view.value();
  } else {
    attachment.view = texture.default_view.value();
  }
  attachment.ops.load = texture_attachment_detail::color_load(clear_color, first_call);
  // Storing keeps the contents, multisampled ones too, for the next pass that loads them.
  attachment.ops.store = platform::gpu::StoreOp::Store;
  return attachment;
}

DepthAttachment::DepthAttachment(render_resource::TextureView view, std::optional<float> clear_value)
    : view(std::move(view)),
      clear_value(clear_value),
      is_first_call(std::make_shared<std::atomic<bool>>(clear_value.has_value())) {}

// With a clear value, the calls Discard, Store, Store give clear, clear, load. Discarded depth is
// gone after its pass, so the next use has to clear again; only a storing use leaves something to
// load.
platform::gpu::RenderPassDepthStencilAttachment DepthAttachment::get_attachment(
    platform::gpu::StoreOp store) const {
  // flag := flag AND (store is discard): a storing use clears the flag, a discarding one reads it.
  const bool first_call =
      store == platform::gpu::StoreOp::Discard ? is_first_call->load() : is_first_call->exchange(false);
  platform::gpu::Operations<float> depth;
  // The flag starts set only with a clear value.
  depth.load = first_call && clear_value ? platform::gpu::LoadOp<float>::clear(*clear_value)
                                         : platform::gpu::LoadOp<float>::load();
  depth.store = store;
  platform::gpu::RenderPassDepthStencilAttachment attachment;
  attachment.view = view.value();
  // Only the depth operations are set; the stencil ones keep their default.
  attachment.depth_ops = depth;
  return attachment;
}

OutputColorAttachment::OutputColorAttachment(render_resource::TextureView view,
                                             platform::gpu::TextureFormat format)
    : view(std::move(view)), format(format), is_first_call(std::make_shared<std::atomic<bool>>(true)) {}

// The colour comes with each call, but the first use is spent even without one: a call with
// nullopt followed by a call with a colour loads both times.
platform::gpu::RenderPassColorAttachment OutputColorAttachment::get_attachment(
    std::optional<kelvra_color::LinearRgba> clear_color) const {
  const bool first_call = is_first_call->exchange(false);
  platform::gpu::RenderPassColorAttachment attachment;
  attachment.view = view.value();
  attachment.ops.load = texture_attachment_detail::color_load(clear_color, first_call);
  attachment.ops.store = platform::gpu::StoreOp::Store;
  return attachment;
}

}  // namespace kelvra_render::texture::texture_attachment

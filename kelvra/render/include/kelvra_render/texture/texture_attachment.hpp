#pragma once

// Render-pass attachments that clear on their first use in a frame and load on every later use, so
// that several passes draw into one target in turn, module `kelvra_render::texture::texture_attachment`.
//
// Each attachment holds a first-use flag shared by its copies (a reference-counted atomic): the use
// that consumes it is the first in recording order, also when passes that draw into one target are
// recorded on different threads. Attachments are made anew every frame, with the flag set.

#include <atomic>
#include <memory>
#include <optional>

#include <kelvra_color/linear_rgba.hpp>

#include "kelvra_render/render_resource/texture.hpp"
#include "kelvra_render/texture/texture_cache.hpp"
#include "platform/gpu/descriptors.hpp"
#include "platform/gpu/format.hpp"

namespace kelvra_render::texture::texture_attachment {

// A linear colour as the GPU layer's clear colour (each channel widened to double).
platform::gpu::Color to_gpu_color(const kelvra_color::LinearRgba& color) noexcept;

// A colour target: the texture the pass draws into, or, with a multisampled texture, the texture
// that receives the resolved result while the pass draws into the multisampled one.
struct ColorAttachment {
  texture_cache::CachedTexture texture;
  std::optional<texture_cache::CachedTexture> multisampled_texture;
  std::shared_ptr<std::atomic<bool>> is_first_call;
  std::optional<kelvra_color::LinearRgba> clear_color;

  ColorAttachment(texture_cache::CachedTexture texture,
                  std::optional<texture_cache::CachedTexture> multisampled_texture,
                  std::optional<kelvra_color::LinearRgba> clear_color);

  // The pass's colour attachment, consuming the first-use flag: the multisampled texture's view
  // resolved into the texture's view, or the texture's view alone; cleared with the clear colour on
  // the first use when there is one, else loaded; always stored.
  [[nodiscard]] platform::gpu::RenderPassColorAttachment get_attachment() const;
};

// A depth target, cleared on its first stored use when it has a clear value.
struct DepthAttachment {
  render_resource::TextureView view;
  std::optional<float> clear_value;
  // Set at creation exactly when there is a clear value.
  std::shared_ptr<std::atomic<bool>> is_first_call;

  DepthAttachment(render_resource::TextureView view, std::optional<float> clear_value);

  // The pass's depth attachment with depth operations only (no stencil): cleared while the flag is
  // set, else loaded; stored or discarded as `store` says. A use that stores consumes the flag; one
  // that discards leaves it, so that the next pass clears again.
  [[nodiscard]] platform::gpu::RenderPassDepthStencilAttachment get_attachment(
      platform::gpu::StoreOp store) const;
};

// The final output of a render target: a window's surface view, an image or a manual texture view.
struct OutputColorAttachment {
  render_resource::TextureView view;
  // The format views draw into the target in.
  platform::gpu::TextureFormat format;
  std::shared_ptr<std::atomic<bool>> is_first_call;

  OutputColorAttachment(render_resource::TextureView view, platform::gpu::TextureFormat format);

  // The pass's colour attachment over the view, without resolve target, consuming the first-use
  // flag: cleared with `clear_color` on the first use when one is given, else loaded; stored.
  [[nodiscard]] platform::gpu::RenderPassColorAttachment get_attachment(
      std::optional<kelvra_color::LinearRgba> clear_color) const;
};

}  // namespace kelvra_render::texture::texture_attachment

namespace kelvra_render::texture {
using texture_attachment::ColorAttachment;
using texture_attachment::DepthAttachment;
using texture_attachment::OutputColorAttachment;
}  // namespace kelvra_render::texture

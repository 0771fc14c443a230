/*
 * Creates texture views, passing a refusal back as an error value, and supplies the panic for
 * fixed GPU objects that were refused.
 */
#include "kelvra_render/render_resource/texture.hpp"

#include <platform/base/panic.hpp>

#include "platform/gpu/gpu.hpp"

namespace kelvra_render::render_resource {

void panic_refused(const std::string& reason) {
  platform::base::panic("a fixed GPU object was refused: " + reason);
}

Made<TextureView> Texture::create_view(
    const platform::gpu::TextureViewDescriptor& descriptor) const {
  // The view is made before its id is taken.
  platform::gpu::Made<platform::gpu::TextureView> view = value_.try_create_view(descriptor);
  // A refusal returns before a TextureView exists, so it uses up no id.
  if (!view) return platform::base::Unexpected(std::move(view).error());
  return TextureView(std::move(*view));
}

}  // namespace kelvra_render::render_resource

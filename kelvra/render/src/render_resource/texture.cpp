#include "kelvra_render/render_resource/texture.hpp"

#include "platform/gpu/gpu.hpp"

namespace kelvra_render::render_resource {

TextureView Texture::create_view(const platform::gpu::TextureViewDescriptor& descriptor) const {
  // The view is made before its id is taken.
  platform::gpu::TextureView view = value_.create_view(descriptor);
  return TextureView(std::move(view));
}

}  // namespace kelvra_render::render_resource

#include "kelvra_render/render_resource/texture.hpp"

#include <optional>

#include "platform/gpu/gpu.hpp"

namespace kelvra_render::render_resource {

TextureView Texture::create_view(const platform::gpu::TextureViewDescriptor& descriptor) const {
  // The view is made before its id is taken.
  platform::gpu::TextureView view = value_.create_view(descriptor);
  return TextureView(std::move(view));
}

platform::base::Expected<TextureView, std::string> Texture::try_create_view(
    const platform::gpu::TextureViewDescriptor& descriptor) const {
  if (std::optional<std::string> problem = platform::gpu::texture_view_problem(value_, descriptor)) {
    return platform::base::Unexpected(std::move(*problem));
  }
  return create_view(descriptor);
}

}  // namespace kelvra_render::render_resource

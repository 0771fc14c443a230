/*
 * Turns an owned buffer, texture view or sampler into the resource a bind group entry takes; plain
 * owned data has none and panics.
 */
#include "kelvra_render/render_resource/owned_binding_resource.hpp"

#include "platform/base/panic.hpp"
#include "platform/gpu/gpu.hpp"

namespace kelvra_render::render_resource {

platform::gpu::BindingResource OwnedBindingResource::get_binding() const {
  switch (value_.index()) {
    case 0:
      // No size means the binding runs to the buffer's end.
      return platform::gpu::BufferBinding{std::get<Buffer>(value_).value(), 0, std::nullopt};
    case 1:
      return std::get<TextureView>(value_).value();
    case 2:
      return std::get<Sampler>(value_).value();
    default:
      platform::base::panic("`OwnedData` has no binding resource");
  }
}

}  // namespace kelvra_render::render_resource

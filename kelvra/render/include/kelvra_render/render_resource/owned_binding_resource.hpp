#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "kelvra_render/render_resource/buffer.hpp"
#include "kelvra_render/render_resource/texture.hpp"
#include "platform/gpu/descriptors.hpp"

namespace kelvra_render::render_resource {

// Bytes a binding carries as data, with no binding resource of their own.
struct OwnedData {
  std::vector<std::uint8_t> bytes;
};

// A binding that owns what it binds. The cases keep this order: buffer, view, sampler, data.
class OwnedBindingResource {
 public:
  using Value = std::variant<Buffer, TextureView, Sampler, OwnedData>;

  OwnedBindingResource(Buffer buffer) : value_(std::move(buffer)) {}   // NOLINT(google-explicit-constructor)
  OwnedBindingResource(TextureView view) : value_(std::move(view)) {}  // NOLINT(google-explicit-constructor)
  OwnedBindingResource(Sampler sampler)
      : value_(std::move(sampler)) {}                                // NOLINT(google-explicit-constructor)
  OwnedBindingResource(OwnedData data) : value_(std::move(data)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] const Value& value() const noexcept { return value_; }

  // The GPU binding: the whole buffer (offset 0, no size), the view or the sampler. Data has no
  // binding; asking for one stops the program.
  [[nodiscard]] platform::gpu::BindingResource get_binding() const;

 private:
  Value value_;
};

}  // namespace kelvra_render::render_resource

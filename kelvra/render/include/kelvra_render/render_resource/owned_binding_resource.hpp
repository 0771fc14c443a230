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

// A binding that owns what it binds. The cases keep this order: buffer, view, sampler, data. A view
// carries its view dimension (2D unless given) and a sampler its binding type (filtering unless
// given): bindless bind groups sort them into arrays by these.
class OwnedBindingResource {
 public:
  using Value = std::variant<Buffer, TextureView, Sampler, OwnedData>;

  OwnedBindingResource(Buffer buffer) : value_(std::move(buffer)) {}  // NOLINT(google-explicit-constructor)
  OwnedBindingResource(TextureView view,  // NOLINT(google-explicit-constructor)
                       platform::gpu::TextureViewDimension dimension = platform::gpu::TextureViewDimension::D2)
      : value_(std::move(view)), dimension_(dimension) {}
  OwnedBindingResource(Sampler sampler,  // NOLINT(google-explicit-constructor)
                       platform::gpu::SamplerBindingType binding_type = platform::gpu::SamplerBindingType::Filtering)
      : value_(std::move(sampler)), sampler_binding_type_(binding_type) {}
  OwnedBindingResource(OwnedData data) : value_(std::move(data)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] const Value& value() const noexcept { return value_; }
  // The view's dimension; meaningful for the view case only.
  [[nodiscard]] platform::gpu::TextureViewDimension texture_view_dimension() const noexcept { return dimension_; }
  // The sampler's binding type; meaningful for the sampler case only.
  [[nodiscard]] platform::gpu::SamplerBindingType sampler_binding_type() const noexcept {
    return sampler_binding_type_;
  }

  // The GPU binding: the whole buffer (offset 0, no size), the view or the sampler. Data has no
  // binding; asking for one stops the program.
  [[nodiscard]] platform::gpu::BindingResource get_binding() const;

 private:
  Value value_;
  platform::gpu::TextureViewDimension dimension_ = platform::gpu::TextureViewDimension::D2;
  platform::gpu::SamplerBindingType sampler_binding_type_ = platform::gpu::SamplerBindingType::Filtering;
};

}  // namespace kelvra_render::render_resource

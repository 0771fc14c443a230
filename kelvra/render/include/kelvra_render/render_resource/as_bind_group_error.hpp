#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace kelvra_render::render_resource {

// Why a value gives no bind group.
struct AsBindGroupError {
  struct NotGenerated {};
  struct UseAsBindGroup {};
  struct SamplerTypeMismatch {
    std::uint32_t binding_index = 0;
    std::string provided;  // the sampler the value holds
    std::string required;  // the sampler types the binding accepts
  };

  std::variant<NotGenerated, UseAsBindGroup, SamplerTypeMismatch> value;

  // The message shown to a user.
  [[nodiscard]] std::string display() const;
};

}  // namespace kelvra_render::render_resource

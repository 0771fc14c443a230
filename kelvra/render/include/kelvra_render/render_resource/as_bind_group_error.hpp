#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace kelvra_render::render_resource {

// Why a value gives no bind group.
// GCC 12 at -O3 reads the implicit copy of the reason's variant inside an `Expected` error as a read
// of unset bytes (-Wmaybe-uninitialized).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
struct AsBindGroupError {
  struct NotGenerated {};
  struct UseAsBindGroup {};
  struct SamplerTypeMismatch {
    std::uint32_t binding_index = 0;
    std::string provided;  // the sampler the value holds
    std::string required;  // the sampler types the binding accepts
  };

  // A texture whose view the binding cannot take (a 1D, cube or multisampled view where
  // single-sampled 2D views are bound): the value is left out rather than bound with a view the
  // device would refuse.
  struct TextureViewDimensionMismatch {
    std::uint32_t binding_index = 0;
    std::string image;     // the image the view belongs to
    std::string provided;  // the view's dimension
    std::string required;  // the dimension the binding takes
  };

  // The device refused the bind group against its layout (a resource of another kind, sample
  // type, view dimension or sample count, a sampler of another kind ...): its reason.
  struct Refused {
    std::string reason;
  };

  std::variant<NotGenerated, UseAsBindGroup, SamplerTypeMismatch, TextureViewDimensionMismatch, Refused>
      value;

  // The message shown to a user.
  [[nodiscard]] std::string display() const;
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace kelvra_render::render_resource

#pragma once

// How a surface uses the alpha channel of its colour, module `kelvra_render::alpha`. Materials hold
// one `AlphaMode` each and derive their blend state, shader flags and render phase from it; the
// reflection is in kelvra_render/alpha_reflect.hpp, which this header does not include.

#include <variant>

namespace kelvra_render::alpha {

namespace alpha_mode {
// The surface covers what lies behind it; alpha is ignored. The default.
struct Opaque {
  friend constexpr bool operator==(const Opaque&, const Opaque&) = default;
};
// Fragments whose alpha is below the cut-off are discarded, the rest are opaque.
struct Mask {
  float field0 = 0.0F;
  friend constexpr bool operator==(const Mask&, const Mask&) = default;
};
// Blended over what lies behind by alpha.
struct Blend {
  friend constexpr bool operator==(const Blend&, const Blend&) = default;
};
// Blended with colours that were already multiplied by alpha.
struct Premultiplied {
  friend constexpr bool operator==(const Premultiplied&, const Premultiplied&) = default;
};
// Alpha becomes the multisample coverage mask.
struct AlphaToCoverage {
  friend constexpr bool operator==(const AlphaToCoverage&, const AlphaToCoverage&) = default;
};
// The colour is added to what lies behind.
struct Add {
  friend constexpr bool operator==(const Add&, const Add&) = default;
};
// What lies behind is multiplied by the colour.
struct Multiply {
  friend constexpr bool operator==(const Multiply&, const Multiply&) = default;
};
}  // namespace alpha_mode

// A small copyable value: the variant index is the one reflection reports (Opaque 0 ... Multiply 6).
struct AlphaMode
    : std::variant<alpha_mode::Opaque, alpha_mode::Mask, alpha_mode::Blend, alpha_mode::Premultiplied,
                   alpha_mode::AlphaToCoverage, alpha_mode::Add, alpha_mode::Multiply> {
  using Opaque = alpha_mode::Opaque;
  using Mask = alpha_mode::Mask;
  using Blend = alpha_mode::Blend;
  using Premultiplied = alpha_mode::Premultiplied;
  using AlphaToCoverage = alpha_mode::AlphaToCoverage;
  using Add = alpha_mode::Add;
  using Multiply = alpha_mode::Multiply;
  using variant::variant;

  // `Mask` with the given cut-off.
  [[nodiscard]] static constexpr AlphaMode mask(float cutoff) noexcept { return AlphaMode(Mask{cutoff}); }

  friend constexpr bool operator==(const AlphaMode& a, const AlphaMode& b) noexcept {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

}  // namespace kelvra_render::alpha

namespace kelvra_render {
using alpha::AlphaMode;
}  // namespace kelvra_render

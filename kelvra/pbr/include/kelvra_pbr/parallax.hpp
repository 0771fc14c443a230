#pragma once

// How a depth map displaces a surface's texture coordinates, module kelvra_pbr::parallax.

#include <cstdint>
#include <variant>

namespace kelvra_pbr::parallax {

namespace parallax_mapping_method {
// Parallax occlusion mapping: a layered search with a final interpolation between two layers.
struct Occlusion {
  friend constexpr bool operator==(const Occlusion&, const Occlusion&) = default;
};
// The layered search refined by `max_steps` binary search steps.
struct Relief {
  std::uint32_t max_steps = 0;
  friend constexpr bool operator==(const Relief&, const Relief&) = default;
};
}  // namespace parallax_mapping_method

// The variant index is the one reflection reports: `Occlusion` 0, `Relief` 1. Default `Occlusion`.
struct ParallaxMappingMethod : std::variant<parallax_mapping_method::Occlusion, parallax_mapping_method::Relief> {
  using Occlusion = parallax_mapping_method::Occlusion;
  using Relief = parallax_mapping_method::Relief;
  using variant::variant;

  // The relief refinement steps; 0 for `Occlusion`.
  [[nodiscard]] constexpr std::uint32_t max_relief_steps() const noexcept {
    const Relief* relief = std::get_if<Relief>(this);
    return relief == nullptr ? 0 : relief->max_steps;
  }

  friend constexpr bool operator==(const ParallaxMappingMethod& a, const ParallaxMappingMethod& b) noexcept {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

}  // namespace kelvra_pbr::parallax

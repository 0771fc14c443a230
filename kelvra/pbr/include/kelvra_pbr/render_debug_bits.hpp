#pragma once

// One byte of renderer debug flags, module kelvra_pbr, handed from the renderer's root plugin to the
// mesh and material plugins.

#include <cstdint>

namespace kelvra_pbr {

struct RenderDebugBits {
  std::uint8_t bits = 0;

  friend constexpr bool operator==(RenderDebugBits, RenderDebugBits) = default;
};

}  // namespace kelvra_pbr

// The sample-count conversions of `Msaa`.

#include "kelvra_render/view/msaa.hpp"

#include <bit>
#include <string>

#include <platform/base/panic.hpp>

namespace kelvra_render::view {

Msaa Msaa::from_samples(std::uint32_t samples) {
  // A power of two below 16.
  if (std::has_single_bit(samples) && std::countr_zero(samples) < 4) {
    // The count itself is stored. 8 has one bit and 3 trailing zeros and passes; 0 has no bit and
    // 16 has 4 trailing zeros, so both panic.
    return Msaa(static_cast<Value>(samples));
  }
  platform::base::panic("Unsupported MSAA sample count: " + std::to_string(samples));
}

std::string_view Msaa::name() const noexcept {
  switch (value) {
    case Off:
      return "Off";
    case Sample2:
      return "Sample2";
    case Sample4:
      return "Sample4";
    case Sample8:
      return "Sample8";
  }
  // Reached only by a value outside the four enumerators.
  return "Sample4";
}

}  // namespace kelvra_render::view

/*
 * Builds viewports and fits them to a target, working on each axis separately. An optional size
 * override replaces the viewport's size but leaves its position, clamping changes a viewport in
 * place, and rescaling returns a changed copy.
 */
#include "kelvra_camera/camera/viewport.hpp"

#include <platform/base/saturating.hpp>

#include <cstdint>

namespace kelvra_camera::camera {

std::optional<Viewport> Viewport::from_viewport_and_override(const Viewport* viewport,
                                                             const vecmath::UVec2* override_size) noexcept {
  if (viewport == nullptr && override_size == nullptr) return std::nullopt;
  // With an override alone, everything but the size comes from a default Viewport.
  Viewport result = viewport != nullptr ? *viewport : Viewport{};
  if (override_size != nullptr) result.physical_size = *override_size;
  return result;
}

namespace {

// With a target of 100, position 80 and size 50 become 80 and 20; position 150 becomes 99 with
// size 1. A target of 0 leaves both at 0.
void clamp_axis(std::uint32_t& position, std::uint32_t& size, std::uint32_t target) noexcept {
  // Summed in 64 bits: a position and size near the top of the range must not wrap.
  if (std::uint64_t{position} + size <= target) return;
  if (position < target) {
    size = target - position;
  } else if (target > 0) {
    position = target - 1;
    size = 1;
  } else {
    position = 0;
    size = 0;
  }
}

std::uint32_t scale(std::uint32_t value, float factor) noexcept {
  // Saturates because a plain cast of an out-of-range float is undefined behaviour. Values above
  // 2^24 may already be rounded by the conversion to float.
  return platform::base::saturating_float_to_int<std::uint32_t>(static_cast<float>(value) * factor);
}

}  // namespace

void Viewport::clamp_to_target_size(vecmath::UVec2 target_size) noexcept {
  clamp_axis(physical_position.x, physical_size.x, target_size.x);
  clamp_axis(physical_position.y, physical_size.y, target_size.y);
}

Viewport Viewport::rescaled(float factor) const noexcept {
  Viewport result = *this;
  result.physical_position = {scale(physical_position.x, factor), scale(physical_position.y, factor)};
  result.physical_size = {scale(physical_size.x, factor), scale(physical_size.y, factor)};
  return result;
}

}  // namespace kelvra_camera::camera

#include "kelvra_math/direction.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace kelvra_math::direction {

std::string_view error_name(InvalidDirectionError error) noexcept {
  switch (error) {
    case InvalidDirectionError::Zero:
      return "Zero";
    case InvalidDirectionError::Infinite:
      return "Infinite";
    case InvalidDirectionError::NaN:
      return "NaN";
  }
  return "Zero";
}

namespace {

// Finite means the exponent field is not all ones; looked at in the bits so that no compiler
// setting about floats changes the answer.
bool direction_is_finite(float value) noexcept {
  return (std::bit_cast<std::uint32_t>(value) & 0x7f80'0000u) != 0x7f80'0000u;
}

}  // namespace

platform::base::Expected<Dir3, InvalidDirectionError> Dir3::create(vecmath::Vec3 value) noexcept {
  const float squared = (value.x * value.x + value.y * value.y) + value.z * value.z;
  const float length = std::sqrt(squared);
  if (squared > 0.0f && direction_is_finite(length)) {
    Dir3 out;
    out.vec_ = vecmath::Vec3{value.x / length, value.y / length, value.z / length};
    return out;
  }
  if (std::isnan(squared)) return platform::base::Unexpected(InvalidDirectionError::NaN);
  if (!direction_is_finite(length)) return platform::base::Unexpected(InvalidDirectionError::Infinite);
  return platform::base::Unexpected(InvalidDirectionError::Zero);
}

}  // namespace kelvra_math::direction

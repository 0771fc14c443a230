/*
 * Turns a width and a height into a checked ratio, or into the reason there is none. Integer sizes
 * are converted and go through the same float checks.
 */
#include "kelvra_math/aspect_ratio.hpp"

#include <cmath>

namespace kelvra_math {

std::string_view debug_text(AspectRatioError error) noexcept {
  switch (error) {
    case AspectRatioError::Zero:
      return "Zero";
    case AspectRatioError::Infinite:
      return "Infinite";
    case AspectRatioError::NaN:
      return "NaN";
  }
  // Reached only by a value outside the three enumerators.
  return "Zero";
}

platform::base::Expected<AspectRatio, AspectRatioError> AspectRatio::from_dimensions(float width,
                                                                                     float height) noexcept {
  // Zero is tested first, so (0, NaN) is Zero and (inf, NaN) is Infinite.
  if (width == 0.0f || height == 0.0f) return platform::base::Unexpected(AspectRatioError::Zero);
  if (std::isinf(width) || std::isinf(height)) return platform::base::Unexpected(AspectRatioError::Infinite);
  if (std::isnan(width) || std::isnan(height)) return platform::base::Unexpected(AspectRatioError::NaN);
  // For example, 1920 by 1080 gives about 1.778.
  return AspectRatio(width / height);
}

platform::base::Expected<AspectRatio, AspectRatioError> AspectRatio::from_pixel_dimensions(
    std::uint32_t width, std::uint32_t height) noexcept {
  // Above 2^24 the conversion rounds, so 16777217 becomes 16777216; integers can fail only as
  // Zero.
  return from_dimensions(static_cast<float>(width), static_cast<float>(height));
}

}  // namespace kelvra_math

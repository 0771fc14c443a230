#pragma once

// The ratio width / height of a surface, made only from sizes that pass a
// validity check (and by reflection, which stores any float unchecked).
//
// `from_dimensions` tests, in this order: a zero size (either sign) fails with
// `Zero`, an infinite one with `Infinite`, a NaN with `NaN`; otherwise the ratio
// is width / height in 32-bit floats. Negative sizes give a negative ratio and
// a quotient that overflows gives an infinite one: neither is tested.
//
// Reflection (the tuple struct "kelvra_math::aspect_ratio::AspectRatio") is
// declared in kelvra_math/reflect/aspect_ratio.hpp.

#include <platform/base/expected.hpp>

#include <cstdint>
#include <string_view>

namespace kelvra_math {

namespace aspect_ratio_reflect {
struct Access;
}  // namespace aspect_ratio_reflect

// Why a width and height make no aspect ratio.
enum class AspectRatioError : std::uint8_t { Zero, Infinite, NaN };

// The debug text: the variant name ("Zero", "Infinite", "NaN").
[[nodiscard]] std::string_view debug_text(AspectRatioError error) noexcept;

class AspectRatio {
 public:
  [[nodiscard]] static platform::base::Expected<AspectRatio, AspectRatioError> from_dimensions(
      float width, float height) noexcept;
  // Both sizes as floats, then `from_dimensions`; only `Zero` can result.
  [[nodiscard]] static platform::base::Expected<AspectRatio, AspectRatioError> from_pixel_dimensions(
      std::uint32_t width, std::uint32_t height) noexcept;

  [[nodiscard]] constexpr float value() const noexcept { return ratio_; }

  // Float equality: a NaN ratio is unequal to itself.
  friend constexpr bool operator==(AspectRatio a, AspectRatio b) noexcept { return a.ratio_ == b.ratio_; }

 private:
  friend struct aspect_ratio_reflect::Access;
  constexpr explicit AspectRatio(float ratio) noexcept : ratio_(ratio) {}

  float ratio_;
};

}  // namespace kelvra_math

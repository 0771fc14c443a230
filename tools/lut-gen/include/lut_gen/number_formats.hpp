#pragma once

// The texel number formats of the lookup tables: IEEE half floats (the four channels of
// rgba16float) and the shared-exponent E5B9G9R9 word (rgb9e5ufloat).

#include <array>
#include <cstdint>

namespace lut_gen {

// The half float nearest to `value`, ties to the even one. Values from 65520 up become infinity,
// values below the smallest normal half become subnormals (or zero), NaN stays NaN, and the sign
// is kept.
[[nodiscard]] std::uint16_t half_from_float(float value) noexcept;

// The float a half float stands for (exact).
[[nodiscard]] float float_from_half(std::uint16_t half) noexcept;

// The largest value an E5B9G9R9 channel holds: 511 / 512 * 2^16.
inline constexpr float RGB9E5_MAX = 65408.0f;

// One E5B9G9R9 word: red in bits 0 to 8, green in 9 to 17, blue in 18 to 26, the exponent (bias 15)
// in 27 to 31; a channel holds mantissa * 2^(exponent - 24). Each channel is first clamped to
// [0, RGB9E5_MAX] (negatives and NaN give 0); the shared exponent comes from the largest channel and
// goes up by one when that channel's mantissa rounds up to 512; the mantissas round to nearest.
[[nodiscard]] std::uint32_t pack_rgb9e5(float red, float green, float blue) noexcept;

// The red, green and blue an E5B9G9R9 word stands for (exact).
[[nodiscard]] std::array<float, 3> unpack_rgb9e5(std::uint32_t word) noexcept;

}  // namespace lut_gen

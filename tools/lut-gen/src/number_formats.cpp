#include "lut_gen/number_formats.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace lut_gen {

std::uint16_t half_from_float(float value) noexcept {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
  const std::uint32_t magnitude = bits & 0x7fffffffu;
  if (magnitude >= 0x7f800000u) {
    // Infinity stays infinity; a NaN keeps its top payload bits and stays quiet.
    if (magnitude == 0x7f800000u) return static_cast<std::uint16_t>(sign | 0x7c00u);
    return static_cast<std::uint16_t>(sign | 0x7e00u | ((magnitude >> 13) & 0x03ffu));
  }
  // 65520 is halfway between the largest half (65504) and 65536, and rounds to the even side:
  // infinity.
  if (magnitude >= 0x477ff000u) return static_cast<std::uint16_t>(sign | 0x7c00u);
  const std::uint32_t exponent = magnitude >> 23;
  if (exponent >= 113) {
    // Normal: rebias the exponent and round the 23-bit mantissa to 10 bits; a carry out of the
    // mantissa steps the exponent up, which is the right result.
    std::uint32_t half = (magnitude - (112u << 23)) >> 13;
    const std::uint32_t rest = magnitude & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u) != 0)) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  // Subnormal or zero: the value in units of 2^-24, rounded to nearest even.
  const std::uint32_t shift = 126 - exponent;
  if (shift > 24) return sign;
  const std::uint32_t mantissa = (magnitude & 0x007fffffu) | 0x00800000u;
  std::uint32_t half = mantissa >> shift;
  const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
  const std::uint32_t midpoint = 1u << (shift - 1);
  if (rest > midpoint || (rest == midpoint && (half & 1u) != 0)) ++half;
  return static_cast<std::uint16_t>(sign | half);
}

float float_from_half(std::uint16_t half) noexcept {
  const float sign = (half & 0x8000u) != 0 ? -1.0f : 1.0f;
  const int exponent = (half >> 10) & 0x1f;
  const int mantissa = half & 0x03ff;
  if (exponent == 0x1f) return mantissa == 0 ? sign * INFINITY : NAN;
  if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
  return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

namespace number_formats_detail {

float clamp_channel(float value) noexcept {
  if (!(value > 0.0f)) return 0.0f;  // negatives and NaN
  return std::min(value, RGB9E5_MAX);
}

std::uint32_t round_mantissa(float value, int exponent) noexcept {
  // value / 2^(exponent - 24), rounded half up; exact in double.
  return static_cast<std::uint32_t>(std::floor(std::ldexp(static_cast<double>(value), 24 - exponent) + 0.5));
}

}  // namespace number_formats_detail

std::uint32_t pack_rgb9e5(float red, float green, float blue) noexcept {
  using namespace number_formats_detail;
  const float r = clamp_channel(red);
  const float g = clamp_channel(green);
  const float b = clamp_channel(blue);
  const float largest = std::max({r, g, b});
  // floor(log2(largest)), and -16 for zero and values below 2^-16.
  int floor_log2 = -16;
  if (largest > 0.0f) {
    int frexp_exponent = 0;
    std::frexp(largest, &frexp_exponent);
    floor_log2 = std::max(-16, frexp_exponent - 1);
  }
  int exponent = floor_log2 + 1 + 15;
  if (round_mantissa(largest, exponent) == 512u) ++exponent;
  return round_mantissa(r, exponent) | (round_mantissa(g, exponent) << 9) | (round_mantissa(b, exponent) << 18) |
         (static_cast<std::uint32_t>(exponent) << 27);
}

std::array<float, 3> unpack_rgb9e5(std::uint32_t word) noexcept {
  const int exponent = static_cast<int>(word >> 27) - 24;
  auto channel = [&](int shift) { return std::ldexp(static_cast<float>((word >> shift) & 0x1ffu), exponent); };
  return {channel(0), channel(9), channel(18)};
}

}  // namespace lut_gen

// Every color space into linear RGB. All arithmetic is single precision with each operation
// rounded on its own (the tree builds with -ffp-contract=off, so nothing is fused), sums of
// three products are formed as (first + second) + third, and nothing is clamped anywhere.

#include "kelvra_color/color.hpp"

#include <cmath>
#include <cstdint>

namespace kelvra_color {
namespace {

// sRGB transfer function.
constexpr float SRGB_THRESHOLD = 0.04045F;
constexpr float SRGB_SLOPE_DIVISOR = 12.92F;
constexpr float SRGB_OFFSET = 0.055F;
constexpr float SRGB_SCALE = 1.055F;
constexpr float SRGB_EXPONENT = 2.4F;

// Hue circle.
constexpr float HUE_PERIOD = 360.0F;
constexpr float HUE_SECTOR = 60.0F;
constexpr float DEGREES_TO_RADIANS = 0.017453292F;

// CIE Lab with the D65 white.
constexpr float LAB_SCALE = 100.0F;
constexpr float LAB_EPSILON = 216.0F / 24389.0F;
constexpr float LAB_KAPPA = 24389.0F / 27.0F;
// The float product, one unit in the last place above 8: a lightness of exactly L 8 is not above it.
constexpr float LAB_LIGHTNESS_THRESHOLD = LAB_EPSILON * LAB_KAPPA;
constexpr float D65_X = 0.95047F;
constexpr float D65_Z = 1.08883F;

// A value below or at zero passes through (both zeros and negatives); NaN goes on to the power.
float srgb_decode_channel(float c) noexcept {
  if (c <= 0.0F) return c;
  if (c <= SRGB_THRESHOLD) return c / SRGB_SLOPE_DIVISOR;
  return std::pow((c + SRGB_OFFSET) / SRGB_SCALE, SRGB_EXPONENT);
}

// The hue taken onto the circle [0, 360): -10 is 350. A tiny negative hue whose sum with 360
// rounds to 360 becomes 0. An infinite or NaN hue gives NaN.
float hue_on_circle(float hue) noexcept {
  // A hue already on the circle is its own remainder; the division is left for the others.
  if (hue >= 0.0F && hue < HUE_PERIOD) return hue;
  float r = std::fmod(hue, HUE_PERIOD);
  if (r < 0.0F) {
    r = r + HUE_PERIOD;
    if (r >= HUE_PERIOD) r = 0.0F;
  }
  return r;
}

Srgba hwb_to_srgb(float hue, float whiteness, float blackness, float alpha) noexcept {
  const float v = 1.0F - blackness;
  const float t = hue_on_circle(hue) / HUE_SECTOR;
  // On the circle t is in [0, 6), where truncation is the floor and needs no library call.
  const float floor_t = (t >= 0.0F && t < 6.0F) ? static_cast<float>(static_cast<int>(t)) : std::floor(t);
  float f = t - floor_t;
  // Saturating: NaN and negatives give 0. With the hue on the circle t is below 6.
  std::uint8_t sector = 0;
  if (floor_t >= 255.0F) {
    sector = 255;
  } else if (floor_t > 0.0F) {
    sector = static_cast<std::uint8_t>(floor_t);
  }
  // Selections rather than branches: with hues spread round the circle the sector is random.
  f = (sector % 2 == 1) ? 1.0F - f : f;
  const float w = whiteness;
  const float n = w + (v - w) * f;
  // Which of v, n and w goes to red, green and blue in each sector; 5 and above use the last row.
  static constexpr std::uint8_t SECTOR_ORDER[6][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1},
                                                       {2, 1, 0}, {1, 2, 0}, {0, 2, 1}};
  const float values[3] = {v, n, w};
  const std::uint8_t* order = SECTOR_ORDER[sector < 5 ? sector : 5];
  return {values[order[0]], values[order[1]], values[order[2]], alpha};
}

Hwba hsv_to_hwb(const Hsva& c) noexcept {
  return {c.hue, (1.0F - c.saturation) * c.value, 1.0F - c.value, c.alpha};
}

Hsva hsl_to_hsv(const Hsla& c) noexcept {
  const float l = c.lightness;
  // The smaller of l and 1 - l; both are NaN exactly when l is, so no operand is ever dropped
  // for a NaN (what fmin would do, without its library call).
  const float other = 1.0F - l;
  const float v = l + c.saturation * (l < other ? l : other);
  float s = 0.0F;
  if (v != 0.0F) {
    const float half = 1.0F - l / v;
    s = half + half;
  }
  return {c.hue, s, v, c.alpha};
}

// The inverse of the Lab f function for x and z.
float lab_inverse_f(float f) noexcept {
  const float cube = std::pow(f, 3.0F);
  if (cube > LAB_EPSILON) return cube;
  return (f * 116.0F - 16.0F) / LAB_KAPPA;
}

LinearRgba xyz_to_linear(float x, float y, float z, float alpha) noexcept {
  return {
      (x * 3.2404542F + y * -1.5371385F) + z * -0.4985314F,
      (x * -0.9692660F + y * 1.8760108F) + z * 0.0415560F,
      (x * 0.0556434F + y * -0.2040259F) + z * 1.0572252F,
      alpha,
  };
}

LinearRgba lab_to_linear(const Laba& c) noexcept {
  const float l = c.lightness * LAB_SCALE;
  const float a = c.a * LAB_SCALE;
  const float b = c.b * LAB_SCALE;
  const float fy = (l + 16.0F) / 116.0F;
  const float fx = fy + a / 500.0F;
  const float fz = fy + b / -200.0F;
  const float xr = lab_inverse_f(fx);
  const float yr = l > LAB_LIGHTNESS_THRESHOLD ? std::pow(fy, 3.0F) : l / LAB_KAPPA;
  const float zr = lab_inverse_f(fz);
  return xyz_to_linear(xr * D65_X, yr, zr * D65_Z, c.alpha);
}

LinearRgba oklab_to_linear(const Oklaba& c) noexcept {
  const float lp = (c.lightness + c.a * 0.3963377774F) + c.b * 0.2158037573F;
  const float mp = (c.lightness + c.a * -0.1055613458F) + c.b * -0.0638541728F;
  const float sp = (c.lightness + c.a * -0.0894841775F) + c.b * -1.2914855480F;
  const float l = lp * (lp * lp);
  const float m = mp * (mp * mp);
  const float s = sp * (sp * sp);
  return {
      (l * 4.0767416621F + m * -3.3077115913F) + s * 0.2309699292F,
      (l * -1.2684380046F + m * 2.6097574011F) + s * -0.3413193965F,
      (l * -0.0041960863F + m * -0.7034186147F) + s * 1.7076147010F,
      c.alpha,
  };
}

// The a and b of a chroma and a hue in degrees.
struct ColorAb {
  float a;
  float b;
};

ColorAb chroma_hue_to_ab(float chroma, float hue) noexcept {
  const float angle = hue * DEGREES_TO_RADIANS;
  return {chroma * std::cos(angle), chroma * std::sin(angle)};
}

}  // namespace

LinearRgba to_linear(const Srgba& color) noexcept {
  return {srgb_decode_channel(color.red), srgb_decode_channel(color.green), srgb_decode_channel(color.blue),
          color.alpha};
}

LinearRgba to_linear(const Hwba& color) noexcept {
  return to_linear(hwb_to_srgb(color.hue, color.whiteness, color.blackness, color.alpha));
}

LinearRgba to_linear(const Hsva& color) noexcept { return to_linear(hsv_to_hwb(color)); }

LinearRgba to_linear(const Hsla& color) noexcept { return to_linear(hsl_to_hsv(color)); }

LinearRgba to_linear(const Laba& color) noexcept { return lab_to_linear(color); }

LinearRgba to_linear(const Lcha& color) noexcept {
  const ColorAb ab = chroma_hue_to_ab(color.chroma, color.hue);
  return lab_to_linear({color.lightness, ab.a, ab.b, color.alpha});
}

LinearRgba to_linear(const Oklaba& color) noexcept { return oklab_to_linear(color); }

LinearRgba to_linear(const Oklcha& color) noexcept {
  const ColorAb ab = chroma_hue_to_ab(color.chroma, color.hue);
  return oklab_to_linear({color.lightness, ab.a, ab.b, color.alpha});
}

LinearRgba to_linear(const Xyza& color) noexcept {
  return xyz_to_linear(color.x, color.y, color.z, color.alpha);
}

LinearRgba to_linear(const Color& color) noexcept {
  return color.visit([](const auto& record) noexcept { return kelvra_color::to_linear(record); });
}

}  // namespace kelvra_color

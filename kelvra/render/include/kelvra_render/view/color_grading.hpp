#pragma once

// `ColorGrading`: how the final picture of a camera's view is graded. One global part (exposure,
// white balance, hue rotation, saturation after tone mapping, and the luminance band of the
// midtones) and three tonal sections (shadows, midtones, highlights), each with its own
// saturation, contrast, gamma, gain and lift.
//
// Every 3D camera carries one (the render camera plugin makes `Camera3d` require it, built by
// default). Camera extraction copies it into the view's `ExtractedView`, and the view uniforms pack
// it for the tonemapping stage. The defaults are neutral: hue rotation, white balance and the
// per-section step only take effect for values other than the defaults, and the default exposure
// and post-saturation leave the picture as it is.
//
// Nothing here clamps or checks a value: a gamma of 0 or a lower midtones bound above the upper one
// is stored and handed on as given.
//
// Reflection: kelvra_render/view/color_grading_reflect.hpp, which this header does not include.

#include <string>

#include <kelvra_ecs/component/component_clone.hpp>
#include <platform/base/range.hpp>

namespace kelvra_render::view {

// The parts of the grading that apply to the whole picture.
struct ColorGradingGlobal {
  // In stops: the graded colour is multiplied by 2 raised to this value.
  float exposure = 0.0F;
  // White-balance shifts in CIE 1931 chromaticity: `temperature` is subtracted from the x and
  // `tint` added to the y coordinate of the reference white point; 0 is no shift.
  float temperature = 0.0F;
  float tint = 0.0F;
  // Hue rotation in radians, added to the colour's hue modulo 2 pi.
  float hue = 0.0F;
  // Saturation factor after tone mapping; 1 leaves the colour unchanged.
  float post_saturation = 1.0F;
  // The luminance levels (mean of red, green and blue) between shadows and midtones (start) and
  // between midtones and highlights (end). No order between them is enforced.
  platform::base::Range<float> midtones_range{0.2F, 0.7F};

  // "ColorGradingGlobal { exposure: 0.0, ..., midtones_range: 0.2..0.7 }".
  [[nodiscard]] std::string debug_text() const;
};

// One tonal section. The defaults are the neutral section, which changes nothing.
struct ColorGradingSection {
  // Scales each channel's distance from the colour's luminance.
  float saturation = 1.0F;
  // Scales each channel's distance from 0.5.
  float contrast = 1.0F;
  // The colour after gain and lift is raised to the power 1 / gamma.
  float gamma = 1.0F;
  // Multiplies the colour.
  float gain = 1.0F;
  // Added to the colour after the gain.
  float lift = 0.0F;

  // Floating-point equality, field by field: a NaN never compares equal.
  friend constexpr bool operator==(const ColorGradingSection&, const ColorGradingSection&) = default;

  // "ColorGradingSection { saturation: 1.0, contrast: 1.0, gamma: 1.0, gain: 1.0, lift: 0.0 }".
  [[nodiscard]] std::string debug_text() const;
};

// Component of a camera: the whole grading.
struct ColorGrading {
  ColorGradingGlobal global;
  ColorGradingSection shadows;
  ColorGradingSection midtones;
  ColorGradingSection highlights;

  // "ColorGrading { global: ColorGradingGlobal { ... }, shadows: ColorGradingSection { ... }, ... }".
  [[nodiscard]] std::string debug_text() const;

  // Copied when its entity is cloned.
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<ColorGrading>();
  }
};

// Float equality of every field (a NaN is never equal; 0.0 equals -0.0).
[[nodiscard]] constexpr bool operator==(const ColorGradingGlobal& a, const ColorGradingGlobal& b) noexcept {
  return a.exposure == b.exposure && a.temperature == b.temperature && a.tint == b.tint && a.hue == b.hue &&
         a.post_saturation == b.post_saturation && a.midtones_range == b.midtones_range;
}
[[nodiscard]] constexpr bool operator==(const ColorGrading& a, const ColorGrading& b) noexcept {
  return a.global == b.global && a.shadows == b.shadows && a.midtones == b.midtones &&
         a.highlights == b.highlights;
}

}  // namespace kelvra_render::view

#pragma once

// `Viewport`, module kelvra_camera::camera: the rectangle of a render target a camera draws into,
// in physical pixels of the target, with the depth range of the GPU viewport.
//
// Nothing ties a viewport to its target: it may lie partly or wholly outside until
// `clamp_to_target_size` pulls it in, and its size may be zero. `rescaled` moves a viewport to a
// target whose scale factor changed; its float to integer conversions are defined for every
// factor (NaN gives 0, out of range saturates).
//
// A plain value, copied bitwise. The reflection (kelvra_camera/camera/reflect.hpp) writes its
// debug form; this header does not include it.

#include <platform/base/range.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstddef>
#include <optional>

namespace kelvra_camera::camera {

struct MainPassResolutionOverride;

struct Viewport {
  // Corner of the rectangle, physical pixels from the target's top-left corner.
  vecmath::UVec2 physical_position{0, 0};
  // Width and height of the rectangle, physical pixels.
  vecmath::UVec2 physical_size{1, 1};
  // Minimum (`start`) and maximum (`end`) depth of the GPU viewport.
  platform::base::Range<float> depth{0.0F, 1.0F};

  friend constexpr bool operator==(const Viewport&, const Viewport&) = default;

  // The viewport a main render pass sets: `viewport` with its size replaced by the pass's
  // resolution override `override_size` when there is one; the default viewport with that size
  // when only the override is given; nothing when neither is.
  [[nodiscard]] static std::optional<Viewport> from_viewport_and_override(
      const Viewport* viewport, const vecmath::UVec2* override_size) noexcept;
  // The same with a camera's `MainPassResolutionOverride` component, absent when null.
  [[nodiscard]] static std::optional<Viewport> from_viewport_and_override(
      const Viewport* viewport, const MainPassResolutionOverride* resolution_override) noexcept;
  [[nodiscard]] static std::optional<Viewport> from_viewport_and_override(const Viewport* viewport,
                                                                          std::nullptr_t) noexcept {
    return from_viewport_and_override(viewport, static_cast<const vecmath::UVec2*>(nullptr));
  }

  // Keeps the viewport inside a target of `target_size` physical pixels, each axis on its own: a
  // rectangle reaching past the edge is cut at it; one starting at or past the edge is pulled onto
  // the last pixel column or row (or to 0 with size 0 on an empty axis). `depth` is left alone.
  void clamp_to_target_size(vecmath::UVec2 target_size) noexcept;

  // The position and size scaled by `factor` (the target's new scale factor over its old one), each
  // component multiplied as a float and truncated toward zero; NaN gives 0 and a product out of
  // range saturates. `depth` is kept.
  [[nodiscard]] Viewport rescaled(float factor) const noexcept;
};

}  // namespace kelvra_camera::camera

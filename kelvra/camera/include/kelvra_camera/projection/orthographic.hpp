#pragma once

// `OrthographicProjection` and `ScalingMode`, module kelvra_camera::projection: the parallel
// projection of a camera. `update` recomputes the visible view-space rectangle `area` from the
// logical viewport size and the scaling mode; the matrices, corners and frustum read only `area`,
// `near` and `far`. Nothing is validated: degenerate input gives infinite or NaN results.
// Reflection: kelvra_camera/projection/reflect.hpp; the text form of `ScalingMode`:
// kelvra_camera/projection/serial.hpp.

#include "kelvra_camera/projection/camera_projection.hpp"

#include <kelvra_math/rects.hpp>

#include <array>
#include <cstddef>
#include <platform/base/expected.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace kelvra_reflect {
class Formatter;
struct FmtError;
}  // namespace kelvra_reflect

namespace kelvra_camera::projection {

// The variants of `ScalingMode`, one struct each; every field is in view-space units.
namespace scaling_mode {

// (w, h): one world unit per logical pixel at scale 1.
struct WindowSize {
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};
// (width, height) whatever the viewport.
struct Fixed {
  float width = 0.0F;
  float height = 0.0F;
  friend bool operator==(const Fixed&, const Fixed&) = default;
};
// The viewport's aspect ratio, never smaller than either minimum.
struct AutoMin {
  float min_width = 0.0F;
  float min_height = 0.0F;
  friend bool operator==(const AutoMin&, const AutoMin&) = default;
};
// The viewport's aspect ratio, never larger than either maximum.
struct AutoMax {
  float max_width = 0.0F;
  float max_height = 0.0F;
  friend bool operator==(const AutoMax&, const AutoMax&) = default;
};
// Height fixed, width following the aspect ratio.
struct FixedVertical {
  float viewport_height = 0.0F;
  friend bool operator==(const FixedVertical&, const FixedVertical&) = default;
};
// Width fixed, height following the aspect ratio.
struct FixedHorizontal {
  float viewport_width = 0.0F;
  friend bool operator==(const FixedHorizontal&, const FixedHorizontal&) = default;
};

}  // namespace scaling_mode

// How a viewport of width w and height h becomes the unscaled size of `area`. The alternative's
// index is the variant index; the default is `WindowSize`.
struct ScalingMode
    : std::variant<scaling_mode::WindowSize, scaling_mode::Fixed, scaling_mode::AutoMin,
                   scaling_mode::AutoMax, scaling_mode::FixedVertical, scaling_mode::FixedHorizontal> {
  using WindowSize = scaling_mode::WindowSize;
  using Fixed = scaling_mode::Fixed;
  using AutoMin = scaling_mode::AutoMin;
  using AutoMax = scaling_mode::AutoMax;
  using FixedVertical = scaling_mode::FixedVertical;
  using FixedHorizontal = scaling_mode::FixedHorizontal;
  using variant::variant;

  static constexpr std::size_t VARIANT_COUNT = 6;
  static constexpr std::array<std::string_view, VARIANT_COUNT> VARIANT_NAMES = {
      "WindowSize", "Fixed", "AutoMin", "AutoMax", "FixedVertical", "FixedHorizontal"};

  [[nodiscard]] constexpr std::size_t variant_index() const noexcept { return index(); }
  [[nodiscard]] constexpr std::string_view variant_name() const noexcept { return VARIANT_NAMES[index()]; }

  // "WindowSize", or the variant name with its named fields.
  platform::base::Expected<void, kelvra_reflect::FmtError> debug(kelvra_reflect::Formatter& f) const;

  // Same variant and float-equal fields.
  friend bool operator==(const ScalingMode& a, const ScalingMode& b) {
    return static_cast<const variant&>(a) == static_cast<const variant&>(b);
  }
};

// "WindowSize", or the variant name with its fields: "Fixed { width: 4.0, height: 3.0 }".
[[nodiscard]] std::string debug_text(const ScalingMode& value);

struct OrthographicProjection {
  // Distance of the near clipping plane along the view direction; may be negative.
  float near = 0.0F;
  // Distance of the far clipping plane along the view direction.
  float far = 1000.0F;
  // Where the camera sits inside `area`, as fractions of its size from the bottom-left corner.
  vecmath::Vec2 viewport_origin{0.5F, 0.5F};
  ScalingMode scaling_mode;
  // Factor on the unscaled size; larger values show more of the world.
  float scale = 1.0F;
  // The visible rectangle in view space (x right, y up), written by `update`.
  kelvra_math::Rect area{{-1.0F, -1.0F}, {1.0F, 1.0F}};

  // The 3D default: `near` 0, `far` 1000, origin at the centre, `WindowSize`, scale 1.
  [[nodiscard]] static OrthographicProjection default_3d() noexcept { return {}; }
  // The 2D default: as `default_3d` with `near` -1000.
  [[nodiscard]] static OrthographicProjection default_for_2d() noexcept {
    OrthographicProjection p;
    p.near = -1000.0F;
    return p;
  }

  // Recomputes `area` from the scaling mode, `viewport_origin` and `scale`; nothing else changes.
  void update(float width, float height) noexcept;
  [[nodiscard]] vecmath::Mat4 get_clip_from_view() const noexcept;
  // The full view keeps the height of `area`, takes its width from the full image's aspect ratio
  // and is centred on `area`'s horizontal centre; the offset counts from its top-left corner.
  [[nodiscard]] vecmath::Mat4 get_clip_from_view_for_sub(
      const camera::SubCameraView& sub_view) const noexcept;
  // The corners of `area` at the two depths, placed unchanged.
  [[nodiscard]] FrustumCorners get_frustum_corners(float z_near, float z_far) const noexcept;

  platform::base::Expected<void, kelvra_reflect::FmtError> debug(kelvra_reflect::Formatter& f) const;

  friend bool operator==(const OrthographicProjection&, const OrthographicProjection&) = default;
};

[[nodiscard]] constexpr float far(const OrthographicProjection& projection) noexcept {
  return projection.far;
}

// The interface's `compute_frustum`: `frustum_from_projection` of the full view's matrix and `far`.
[[nodiscard]] primitives::Frustum compute_frustum(
    const OrthographicProjection& projection,
    const kelvra_transform::components::global_transform::GlobalTransform& camera_transform) noexcept;

// "OrthographicProjection { near: .., far: .., viewport_origin: Vec2(..), scaling_mode: WindowSize,
// scale: .., area: Rect { .. } }".
[[nodiscard]] std::string debug_text(const OrthographicProjection& value);

}  // namespace kelvra_camera::projection

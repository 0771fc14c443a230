#pragma once

// `PerspectiveProjection`, module kelvra_camera::projection: an infinite reverse-depth perspective.
// The clip matrix has no far plane: a view-space point at depth z gets depth `near` / -z, 1 on the
// near plane and falling towards 0 with distance. `far` only bounds the culling frustum.
//
// No field is range-checked; every value flows through the formulas unchanged. `update` is the one
// operation that refuses input: it stops the program for a zero, infinite or NaN size. Reflection:
// kelvra_camera/projection/reflect.hpp.

#include "kelvra_camera/projection/camera_projection.hpp"

#include <platform/base/expected.hpp>

#include <string>

namespace kelvra_reflect {
class Formatter;
struct FmtError;
}  // namespace kelvra_reflect

namespace kelvra_camera::projection {

struct PerspectiveProjection {
  // Full vertical field of view, radians.
  float fov = 0.785398163F;
  // Width divided by height of the view.
  float aspect_ratio = 1.0F;
  // Distance of the near plane in front of the camera.
  float near = 0.1F;
  // Distance of the far limit; enters only the frustum.
  float far = 1000.0F;

  [[nodiscard]] vecmath::Mat4 get_clip_from_view() const noexcept;
  // The off-centre matrix of the sub-rectangle; the aspect ratio is the full image's, not
  // `aspect_ratio`.
  [[nodiscard]] vecmath::Mat4 get_clip_from_view_for_sub(
      const camera::SubCameraView& sub_view) const noexcept;
  // Sets `aspect_ratio` to width / height. A zero, infinite or NaN size (tested in that order)
  // stops the program with "Failed to update PerspectiveProjection: width and height must be
  // positive, non-zero values: " and "Zero", "Infinite" or "NaN"; the projection stays unchanged.
  void update(float width, float height);
  // Sized by |z_near| and |z_far|; the signed depths become the points' z. Ignores `near`, `far`.
  [[nodiscard]] FrustumCorners get_frustum_corners(float z_near, float z_far) const noexcept;

  platform::base::Expected<void, kelvra_reflect::FmtError> debug(kelvra_reflect::Formatter& f) const;

  // Float equality of the four fields.
  friend bool operator==(const PerspectiveProjection&, const PerspectiveProjection&) = default;
};

// The interface's `far`: the field of that name.
[[nodiscard]] constexpr float far(const PerspectiveProjection& projection) noexcept { return projection.far; }

// The interface's `compute_frustum`: `frustum_from_projection` of the full view's matrix and `far`.
[[nodiscard]] primitives::Frustum compute_frustum(
    const PerspectiveProjection& projection,
    const kelvra_transform::components::global_transform::GlobalTransform& camera_transform) noexcept;

// "PerspectiveProjection { fov: 0.7853982, aspect_ratio: 1.0, near: 0.1, far: 1000.0 }".
[[nodiscard]] std::string debug_text(const PerspectiveProjection& value);

}  // namespace kelvra_camera::projection

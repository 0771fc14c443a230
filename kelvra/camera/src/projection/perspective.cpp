/*
 * Implements a perspective projection with reversed depth and no far limit in its matrix. update
 * supplies the aspect ratio that the full-view matrix and the corners depend on, while the
 * sub-view matrix takes its ratio from the full image size instead. The far field affects neither
 * matrix.
 */
#include "kelvra_camera/projection/perspective.hpp"

#include "kelvra_camera/camera/sub_camera_view.hpp"

#include <kelvra_math/aspect_ratio.hpp>
#include <kelvra_reflect/debug.hpp>

#include <platform/base/panic.hpp>

#include <cmath>
#include <string>

namespace kelvra_camera::projection {

using vecmath::Mat4;
using vecmath::Vec3A;
using vecmath::Vec4;

Mat4 PerspectiveProjection::get_clip_from_view() const noexcept {
  // The field of view is vertical and in radians. At 90 degrees h is 1.
  const float h = 1.0F / std::tan(fov * 0.5F);
  // Clip w is -z and clip z is the constant near, so depth is near / -z: 1 at the near plane and
  // falling towards 0 with distance. With near 0.1, z = -10 gives 0.01.
  return Mat4::from_cols(Vec4{h / aspect_ratio, 0.0F, 0.0F, 0.0F}, Vec4{0.0F, h, 0.0F, 0.0F},
                         Vec4{0.0F, 0.0F, 0.0F, -1.0F}, Vec4{0.0F, 0.0F, near, 0.0F});
}

Mat4 PerspectiveProjection::get_clip_from_view_for_sub(const camera::SubCameraView& sub_view) const noexcept {
  const auto fw = static_cast<float>(sub_view.full_size.x);
  const auto fh = static_cast<float>(sub_view.full_size.y);
  const auto sw = static_cast<float>(sub_view.size.x);
  const auto sh = static_cast<float>(sub_view.size.y);
  const float ox = sub_view.offset.x;
  const float oy = sub_view.offset.y;
  // The sub-view counts y downwards from the top; the frustum counts it upwards from the bottom.
  const float oy_bottom = fh - (oy + sh);

  const float top = near * std::tan(0.5F * fov);
  const float right = (fw / fh) * top;
  const float width = right + right;
  const float height = top + top;

  // With a 90 degree view, near 1, a 100x100 full image and a 50x50 sub-view at offset (50, 0),
  // the sub-view spans 0 to 1 on both axes, the upper right quarter of the near plane.
  const float left_sub = (ox * width) / fw - right;
  const float right_sub = ((ox + sw) * width) / fw - right;
  const float bottom_sub = (oy_bottom * height) / fh - top;
  const float top_sub = ((oy_bottom + sh) * height) / fh - top;

  const float d = near + near;
  // The third column shifts an off-centre view back to the middle of clip space. Its x and y terms
  // vanish when the sub-view is centred.
  return Mat4::from_cols(Vec4{d / (right_sub - left_sub), 0.0F, 0.0F, 0.0F},
                         Vec4{0.0F, d / (top_sub - bottom_sub), 0.0F, 0.0F},
                         Vec4{(right_sub + left_sub) / (right_sub - left_sub),
                              (top_sub + bottom_sub) / (top_sub - bottom_sub), 0.0F, -1.0F},
                         Vec4{0.0F, 0.0F, near, 0.0F});
}

void PerspectiveProjection::update(float width, float height) {
  const auto ratio = kelvra_math::AspectRatio::from_dimensions(width, height);
  // The assignment below reads the ratio unconditionally, so it relies on panic not returning.
  if (!ratio) {
    platform::base::panic(
        std::string(
            "Failed to update PerspectiveProjection: width and height must be positive, non-zero values: ") +
        std::string(kelvra_math::debug_text(ratio.error())));
  }
  aspect_ratio = ratio->value();
}

FrustumCorners PerspectiveProjection::get_frustum_corners(float z_near, float z_far) const noexcept {
  const float t = std::tan(fov * 0.5F);
  // Depths in front of the camera are negative, so the absolute value keeps the half height
  // positive and the corners from swapping sides. The z passed in is stored unchanged.
  const float a = std::abs(z_near) * t;
  const float b = std::abs(z_far) * t;
  const float r = aspect_ratio;
  return {
      Vec3A{a * r, -a, z_near},    Vec3A{a * r, a, z_near},    Vec3A{-(a * r), a, z_near},
      Vec3A{-(a * r), -a, z_near}, Vec3A{b * r, -b, z_far},    Vec3A{b * r, b, z_far},
      Vec3A{-(b * r), b, z_far},   Vec3A{-(b * r), -b, z_far},
  };
}

kelvra_reflect::FmtResult PerspectiveProjection::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("PerspectiveProjection")
      .field("fov", fov)
      .field("aspect_ratio", aspect_ratio)
      .field("near", near)
      .field("far", far)
      .finish();
}

std::string debug_text(const PerspectiveProjection& value) { return kelvra_reflect::debug_string(value); }

}  // namespace kelvra_camera::projection

/*
 * Implements an orthographic projection whose visible rectangle is cached in area. update derives
 * that rectangle from the window size, scaling mode, origin and scale, and the matrix and corner
 * functions read it back. After a change to the window or to one of those settings, update has to
 * run again or the matrices keep describing the old rectangle. Near and far are read directly and
 * need no update.
 */
#include "kelvra_camera/projection/orthographic.hpp"

#include "kelvra_camera/camera/sub_camera_view.hpp"

#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/debug.hpp>

#include <string>
#include <type_traits>
#include <variant>

namespace kelvra_camera::projection {

using vecmath::Mat4;
using vecmath::Vec2;
using vecmath::Vec3A;
using vecmath::Vec4;

namespace {

struct Size {
  float w;
  float h;
};

// The unscaled size of `area`. Every product is formed before its division; ties and NaN
// comparisons take the second branch of the two automatic modes.
Size unscaled_size(const ScalingMode& mode, float width, float height) noexcept {
  // The window's aspect ratio is kept in all modes but Fixed, which ignores the window and can
  // therefore stretch the image.
  return std::visit(
      [&](const auto& m) -> Size {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, ScalingMode::WindowSize>) {
          return {width, height};
        } else if constexpr (std::is_same_v<M, ScalingMode::Fixed>) {
          return {m.width, m.height};
        } else if constexpr (std::is_same_v<M, ScalingMode::AutoMin>) {
          // Cross-multiplying compares the two aspect ratios without dividing. The result covers
          // at least the minimum on both axes: a 1000x1000 window with a 1920x1080 minimum takes
          // the second branch and gives 1920x1920.
          if (width * m.min_height > height * m.min_width)
            return {width * m.min_height / height, m.min_height};
          return {m.min_width, height * m.min_width / width};
        } else if constexpr (std::is_same_v<M, ScalingMode::AutoMax>) {
          // The comparison is reversed from AutoMin, so the result stays within the maximum on
          // both axes: a 1000x1000 window with a 1920x1080 maximum gives 1080x1080.
          if (width * m.max_height < height * m.max_width)
            return {width * m.max_height / height, m.max_height};
          return {m.max_width, height * m.max_width / width};
        } else if constexpr (std::is_same_v<M, ScalingMode::FixedVertical>) {
          return {width * m.viewport_height / height, m.viewport_height};
        } else {
          // This last branch takes whatever the tests above did not match. An alternative added to
          // the variant lands here and compiles if it happens to have a viewport_width.
          return {m.viewport_width, height * m.viewport_width / width};
        }
      },
      static_cast<const ScalingMode::variant&>(mode));
}

// The reverse-depth orthographic matrix of the box [left, right] x [bottom, top] x [-far, -near].
Mat4 orthographic_rh(float left, float right, float bottom, float top, float near, float far) noexcept {
  // The box must have a non-zero extent on each axis, since a zero extent makes its reciprocal
  // infinite and spoils the matrix.
  const float rw = 1.0F / (right - left);
  const float rh = 1.0F / (top - bottom);
  const float rd = 1.0F / (far - near);
  // At z = -near the depth is (far - near) * rd = 1, and at z = -far it is 0. With near 0 and far
  // 1000, z = -250 gives 0.75.
  return Mat4::from_cols(Vec4{rw + rw, 0.0F, 0.0F, 0.0F}, Vec4{0.0F, rh + rh, 0.0F, 0.0F},
                         Vec4{0.0F, 0.0F, rd, 0.0F},
                         Vec4{-(left + right) * rw, -(top + bottom) * rh, far * rd, 1.0F});
}

}  // namespace

void OrthographicProjection::update(float width, float height) noexcept {
  const Size size = unscaled_size(scaling_mode, width, height);
  // The origin is a fraction of the unscaled size, and scale is applied after it, so zooming keeps
  // view-space (0, 0) at the same place in the window. A size of 800x600 with origin (0.5, 0.5)
  // and scale 2 gives an area from (-800, -600) to (800, 600).
  const float ox = size.w * viewport_origin.x;
  const float oy = size.h * viewport_origin.y;
  area = kelvra_math::Rect::from_corners(Vec2{-ox * scale, -oy * scale},
                                         Vec2{(size.w - ox) * scale, (size.h - oy) * scale});
}

Mat4 OrthographicProjection::get_clip_from_view() const noexcept {
  return orthographic_rh(area.min.x, area.max.x, area.min.y, area.max.y, near, far);
}

Mat4 OrthographicProjection::get_clip_from_view_for_sub(
    const camera::SubCameraView& sub_view) const noexcept {
  const float x0 = area.min.x;
  const float y0 = area.min.y;
  const float x1 = area.max.x;
  const float y1 = area.max.y;
  const auto fw = static_cast<float>(sub_view.full_size.x);
  const auto fh = static_cast<float>(sub_view.full_size.y);
  const auto sw = static_cast<float>(sub_view.size.x);
  const auto sh = static_cast<float>(sub_view.size.y);

  // The full view: the height of `area`, the full image's aspect ratio, centred on `area`.
  const float h = y1 - y0;
  // The width of area is not used, just its horizontal centre. An area 600 units high with a
  // 1600x900 full image becomes about 1066.7 units wide.
  const float w = h * (fw / fh);
  const float cx = (x1 + x0) * 0.5F;
  const float left = cx - w * 0.5F;
  const float right = w * 0.5F + cx;
  const float top = y1;

  // View-space units per pixel of the full image; the offset counts y downwards from the top.
  const float sx = (right - left) / fw;
  const float sy = h / fh;
  // With area from (-1, -1) to (1, 1), a 100x100 full image and a 50x50 sub-view at offset (50,
  // 50), this yields x from 0 to 1 and y from -1 to 0, the lower right quarter.
  const float left_sub = left + sub_view.offset.x * sx;
  const float right_sub = left_sub + sw * sx;
  const float top_sub = top - sub_view.offset.y * sy;
  const float bottom_sub = top_sub - sh * sy;
  return orthographic_rh(left_sub, right_sub, bottom_sub, top_sub, near, far);
}

FrustumCorners OrthographicProjection::get_frustum_corners(float z_near, float z_far) const noexcept {
  const float x0 = area.min.x;
  const float y0 = area.min.y;
  const float x1 = area.max.x;
  const float y1 = area.max.y;
  // Corners run bottom right, top right, top left, bottom left, first at z_near and then at z_far.
  // The perspective version uses the same order, so callers can index either result alike. Both
  // depths share x and y because the view does not widen with distance.
  return {
      Vec3A{x1, y0, z_near}, Vec3A{x1, y1, z_near}, Vec3A{x0, y1, z_near}, Vec3A{x0, y0, z_near},
      Vec3A{x1, y0, z_far},  Vec3A{x1, y1, z_far},  Vec3A{x0, y1, z_far},  Vec3A{x0, y0, z_far},
  };
}

using kelvra_reflect::FmtResult;
using kelvra_reflect::Formatter;

FmtResult ScalingMode::debug(Formatter& f) const {
  return std::visit(
      [&](const auto& m) -> FmtResult {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, WindowSize>) {
          return f.write_str("WindowSize");
        } else if constexpr (std::is_same_v<M, Fixed>) {
          return f.debug_struct("Fixed").field("width", m.width).field("height", m.height).finish();
        } else if constexpr (std::is_same_v<M, AutoMin>) {
          return f.debug_struct("AutoMin")
              .field("min_width", m.min_width)
              .field("min_height", m.min_height)
              .finish();
        } else if constexpr (std::is_same_v<M, AutoMax>) {
          return f.debug_struct("AutoMax")
              .field("max_width", m.max_width)
              .field("max_height", m.max_height)
              .finish();
        } else if constexpr (std::is_same_v<M, FixedVertical>) {
          return f.debug_struct("FixedVertical").field("viewport_height", m.viewport_height).finish();
        } else {
          return f.debug_struct("FixedHorizontal").field("viewport_width", m.viewport_width).finish();
        }
      },
      static_cast<const variant&>(*this));
}

FmtResult OrthographicProjection::debug(Formatter& f) const {
  // The local reference lets the callback capture this one member without capturing the object.
  const vecmath::Vec2& origin = viewport_origin;
  return f.debug_struct("OrthographicProjection")
      .field("near", near)
      .field("far", far)
      .field_with("viewport_origin",
                  [&origin](Formatter& out) { return kelvra_reflect::as_partial_reflect(origin).debug(out); })
      .field("scaling_mode", scaling_mode)
      .field("scale", scale)
      .field("area", area)
      .finish();
}

std::string debug_text(const ScalingMode& value) { return kelvra_reflect::debug_string(value); }

std::string debug_text(const OrthographicProjection& value) { return kelvra_reflect::debug_string(value); }

}  // namespace kelvra_camera::projection

#pragma once

// The coordinate conversion of an import that asks for it (module kelvra_gltf::convert_coordinates):
// a half turn about +Y. A vector (x, y, z) becomes (-x, y, -z), a rotation or any four-float element
// (x, y, z, w) becomes (-x, y, -z, w), a matrix M becomes C * M * C with C = diag(-1, 1, -1, 1).
// Each negation flips the sign bit, so a zero becomes a negative zero and a NaN keeps its payload.
// Scales and morph weights are never converted.

#include <platform/vecmath/mat.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <array>

namespace kelvra_gltf::convert_coordinates {

struct ConvertCoordinates {
  [[nodiscard]] static constexpr vecmath::Vec3 convert(const vecmath::Vec3& v) noexcept {
    return {-v.x, v.y, -v.z};
  }
  [[nodiscard]] static constexpr vecmath::Vec4 convert(const vecmath::Vec4& v) noexcept {
    return {-v.x, v.y, -v.z, v.w};
  }
  [[nodiscard]] static constexpr vecmath::Quat convert(const vecmath::Quat& q) noexcept {
    return vecmath::Quat::from_xyzw(-q.x, q.y, -q.z, q.w);
  }
  [[nodiscard]] static constexpr std::array<float, 3> convert(const std::array<float, 3>& v) noexcept {
    return {-v[0], v[1], -v[2]};
  }
  [[nodiscard]] static constexpr std::array<float, 4> convert(const std::array<float, 4>& v) noexcept {
    return {-v[0], v[1], -v[2], v[3]};
  }
  // C * M * C: rows 0 and 2 and columns 0 and 2 are negated, so the elements where one of the two
  // meets the other keep their sign.
  [[nodiscard]] static constexpr vecmath::Mat4 convert(const vecmath::Mat4& m) noexcept {
    const auto column = [](const vecmath::Vec4& c, bool negate) {
      const vecmath::Vec4 rows{-c.x, c.y, -c.z, c.w};
      return negate ? vecmath::Vec4{-rows.x, -rows.y, -rows.z, -rows.w} : rows;
    };
    return vecmath::Mat4::from_cols(column(m.x_axis, true), column(m.y_axis, false), column(m.z_axis, true),
                                    column(m.w_axis, false));
  }
};

}  // namespace kelvra_gltf::convert_coordinates

namespace kelvra_gltf {
using convert_coordinates::ConvertCoordinates;
}  // namespace kelvra_gltf

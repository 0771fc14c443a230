#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/vecmath/fwd.hpp"

// Axis orders of Euler-angle rotations.
//
// Without the "Ex" suffix an order is intrinsic: YXZ with angles (a, b, c) rotates by a about Y, then
// by b about the rotated X, then by c about the twice-rotated Z, which as a product of rotations is
// R = Ry(a) * Rx(b) * Rz(c) (column vectors, applied right to left). With "Ex" the axes are fixed:
// XYZEx with (a, b, c) rotates by a about the world X, then b about the world Y, then c about the
// world Z, so R = Rz(c) * Ry(b) * Rx(a); that equals the intrinsic order with the axes and angles
// reversed (ZYX with (c, b, a)). The first six orders use three different axes, the next six repeat
// the first axis last.

namespace vecmath {

enum class EulerRot : std::uint8_t {
  ZYX,
  ZXY,
  YXZ,
  YZX,
  XYZ,
  XZY,
  ZYZ,
  ZXZ,
  YXY,
  YZY,
  XYX,
  XZX,
  ZYXEx,
  ZXYEx,
  YXZEx,
  YZXEx,
  XYZEx,
  XZYEx,
  ZYZEx,
  ZXZEx,
  YXYEx,
  YZYEx,
  XYXEx,
  XZXEx,
};

inline constexpr std::size_t EULER_ROT_COUNT = 24;

// The order a default-constructed rotation setting takes: yaw about Y, pitch about X, roll about Z.
inline constexpr EulerRot EULER_ROT_DEFAULT = EulerRot::YXZ;

// Every order, in declaration order (index == stored value).
inline constexpr std::array<EulerRot, EULER_ROT_COUNT> ALL_EULER_ROTS = [] {
  std::array<EulerRot, EULER_ROT_COUNT> all{};
  for (std::size_t i = 0; i < EULER_ROT_COUNT; ++i) all[i] = static_cast<EulerRot>(i);
  return all;
}();

// The variant name, such as "YXZ" or "XZXEx".
std::string_view name(EulerRot order);

// The order with exactly this name (case-sensitive), if any.
std::optional<EulerRot> euler_rot_from_name(std::string_view text);

// Axes (0 = X, 1 = Y, 2 = Z) of an order as intrinsic rotations, first applied outermost:
// R = R[axes[0]](a) * R[axes[1]](b) * R[axes[2]](c), and whether the angles are given reversed
// (extrinsic orders: the intrinsic angles are (c, b, a)).
struct EulerAxes {
  std::array<int, 3> axes;
  bool reversed;
};

constexpr EulerAxes euler_axes(EulerRot order) {
  constexpr std::array<std::array<int, 3>, 12> INTRINSIC = {{
      {2, 1, 0},
      {2, 0, 1},
      {1, 0, 2},
      {1, 2, 0},
      {0, 1, 2},
      {0, 2, 1},
      {2, 1, 2},
      {2, 0, 2},
      {1, 0, 1},
      {1, 2, 1},
      {0, 1, 0},
      {0, 2, 0},
  }};
  const auto index = static_cast<std::size_t>(order);
  if (index < 12) return {INTRINSIC[index], false};
  const auto& ex = INTRINSIC[index - 12];
  return {{ex[2], ex[1], ex[0]}, true};
}

namespace detail {

// Angles of the rotation matrix m (m[column][row]) in the given order, computed in double precision.
std::array<double, 3> euler_from_matrix(EulerRot order, const std::array<std::array<double, 3>, 3>& m);

}  // namespace detail

}  // namespace vecmath

#include "platform/vecmath/euler.hpp"

#include <cmath>

namespace vecmath {

namespace {

constexpr std::array<std::string_view, EULER_ROT_COUNT> NAMES = {
    "ZYX",   "ZXY",   "YXZ",   "YZX",   "XYZ",   "XZY",   "ZYZ",   "ZXZ",
    "YXY",   "YZY",   "XYX",   "XZX",   "ZYXEx", "ZXYEx", "YXZEx", "YZXEx",
    "XYZEx", "XZYEx", "ZYZEx", "ZXZEx", "YXYEx", "YZYEx", "XYXEx", "XZXEx",
};

using Mat = std::array<std::array<double, 3>, 3>;  // [column][row]

// Rotation by `angle` about axis 0, 1 or 2 (right-hand rule).
Mat axis_rotation(int axis, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const int j = (axis + 1) % 3;
  const int k = (axis + 2) % 3;
  Mat m{};
  m[axis][axis] = 1.0;
  m[j][j] = c;
  m[j][k] = s;
  m[k][j] = -s;
  m[k][k] = c;
  return m;
}

Mat multiply(const Mat& a, const Mat& b) {
  Mat out{};
  for (int col = 0; col < 3; ++col) {
    for (int row = 0; row < 3; ++row) {
      double sum = 0.0;
      for (int i = 0; i < 3; ++i) sum += a[i][row] * b[col][i];
      out[col][row] = sum;
    }
  }
  return out;
}

}  // namespace

std::string_view name(EulerRot order) { return NAMES[static_cast<std::size_t>(order)]; }

std::optional<EulerRot> euler_rot_from_name(std::string_view text) {
  for (std::size_t i = 0; i < EULER_ROT_COUNT; ++i) {
    if (NAMES[i] == text) return static_cast<EulerRot>(i);
  }
  return std::nullopt;
}

namespace detail {

// With R = Ri(a) * Rj(b) * Rl(c) (l the last axis), row i of R depends on b and c only, so b and c
// come from that row; a then comes from R * Rl(-c) * Rj(-b) = Ri(a). Taking a from the remainder
// keeps the result exact at gimbal lock, where row i no longer determines c: any c is then
// compensated by a.
std::array<double, 3> euler_from_matrix(EulerRot order, const Mat& m) {
  const EulerAxes e = euler_axes(order);
  const int i = e.axes[0];
  const int j = e.axes[1];
  const int k = 3 - i - j;
  const bool repeated = e.axes[2] == i;
  // +1 when (i, j, k) is a cyclic permutation of (X, Y, Z).
  const double s = (j - i + 3) % 3 == 1 ? 1.0 : -1.0;
  const auto r = [&m](int row, int col) { return m[col][row]; };

  double b = 0.0;
  double c = 0.0;
  if (repeated) {
    b = std::atan2(std::hypot(r(i, j), r(i, k)), r(i, i));
    c = std::atan2(r(i, j), s * r(i, k));
  } else {
    b = std::atan2(s * r(i, k), std::hypot(r(i, i), r(i, j)));
    c = std::atan2(-s * r(i, j), r(i, i));
  }
  const Mat rest = multiply(multiply(m, axis_rotation(e.axes[2], -c)), axis_rotation(j, -b));
  const double a = std::atan2(s * rest[j][k], rest[j][j]);
  if (e.reversed) return {c, b, a};
  return {a, b, c};
}

}  // namespace detail

}  // namespace vecmath

#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <utility>

#include "platform/vecmath/euler.hpp"
#include "platform/vecmath/vec.hpp"

// Rotation quaternions, stored x, y, z, w (vector part first). The default is the identity
// (0, 0, 0, 1). No operation normalises implicitly: constructors and arithmetic keep whatever the
// caller gives, and the rotation operations assume a unit quaternion. Rotations follow the
// right-hand rule: a positive angle about an axis turns counter-clockwise when the axis points at
// the viewer.

namespace vecmath {

template <std::floating_point T>
struct alignas(detail::SIMD_ALIGN<T>) QuatT {
  using Scalar = T;
  T x = T(0);
  T y = T(0);
  T z = T(0);
  T w = T(1);

  constexpr QuatT() = default;
  // The raw components, taken as given.
  static constexpr QuatT from_xyzw(T x, T y, T z, T w) {
    QuatT q;
    q.x = x;
    q.y = y;
    q.z = z;
    q.w = w;
    return q;
  }
  static constexpr QuatT from_vec4(const Vec4T<T>& v) { return from_xyzw(v.x, v.y, v.z, v.w); }
  template <std::floating_point U>
  explicit constexpr QuatT(const QuatT<U>& o)
      : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)), z(static_cast<T>(o.z)), w(static_cast<T>(o.w)) {}

  static const QuatT IDENTITY;

  friend constexpr bool operator==(const QuatT&, const QuatT&) = default;

  constexpr Vec4T<T> to_vec4() const { return {x, y, z, w}; }
  constexpr Vec3T<T> xyz() const { return {x, y, z}; }

  // Rotation by `angle` radians about the unit vector `axis`: (axis * sin(angle/2), cos(angle/2)).
  template <std::size_t A>
  static QuatT from_axis_angle(const Vec3T<T, A>& axis, T angle) {
    const T s = std::sin(angle * T(0.5));
    return from_xyzw(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * T(0.5)));
  }
  // Rotation about the direction of v by |v| radians; the zero vector gives the identity.
  static QuatT from_scaled_axis(const Vec3T<T>& v) {
    const T angle = v.length();
    return angle == T(0) ? IDENTITY : from_axis_angle(v / angle, angle);
  }
  static QuatT from_rotation_x(T angle) {
    return from_xyzw(std::sin(angle * T(0.5)), T(0), T(0), std::cos(angle * T(0.5)));
  }
  static QuatT from_rotation_y(T angle) {
    return from_xyzw(T(0), std::sin(angle * T(0.5)), T(0), std::cos(angle * T(0.5)));
  }
  static QuatT from_rotation_z(T angle) {
    return from_xyzw(T(0), T(0), std::sin(angle * T(0.5)), std::cos(angle * T(0.5)));
  }

  // Euler angles in the given order (see EulerRot for what the orders mean).
  static QuatT from_euler(EulerRot order, T a, T b, T c) {
    const EulerAxes e = euler_axes(order);
    const std::array<T, 3> angles = e.reversed ? std::array<T, 3>{c, b, a} : std::array<T, 3>{a, b, c};
    QuatT q = IDENTITY;
    for (int i = 0; i < 3; ++i) q = q * from_axis_index(e.axes[i], angles[i]);
    return q;
  }

  // The angles (a, b, c) with from_euler(order, a, b, c) == *this (up to the sign of the
  // quaternion). The middle angle lies in [-pi/2, pi/2] for three-axis orders and in [0, pi] for
  // orders that repeat an axis; at gimbal lock the last angle is folded into the first.
  std::array<T, 3> to_euler(EulerRot order) const {
    const std::array<double, 3> angles = detail::euler_from_matrix(order, rotation_matrix());
    return {T(angles[0]), T(angles[1]), T(angles[2])};
  }

  // The rotation whose columns are the given orthonormal axes (Shepperd's method: the branch on
  // the largest diagonal term keeps the square root away from zero).
  template <std::size_t A>
  static QuatT from_rotation_axes(const Vec3T<T, A>& xa, const Vec3T<T, A>& ya, const Vec3T<T, A>& za) {
    // m_rc = row r of column c.
    const T m00 = xa.x, m10 = xa.y, m20 = xa.z;
    const T m01 = ya.x, m11 = ya.y, m21 = ya.z;
    const T m02 = za.x, m12 = za.y, m22 = za.z;
    const T trace = m00 + m11 + m22;
    if (trace > T(0)) {
      const T s = std::sqrt(trace + T(1)) * T(2);
      return from_xyzw((m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, s * T(0.25));
    }
    if (m00 > m11 && m00 > m22) {
      const T s = std::sqrt(T(1) + m00 - m11 - m22) * T(2);
      return from_xyzw(s * T(0.25), (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s);
    }
    if (m11 > m22) {
      const T s = std::sqrt(T(1) + m11 - m00 - m22) * T(2);
      return from_xyzw((m01 + m10) / s, s * T(0.25), (m12 + m21) / s, (m02 - m20) / s);
    }
    const T s = std::sqrt(T(1) + m22 - m00 - m11) * T(2);
    return from_xyzw((m02 + m20) / s, (m12 + m21) / s, s * T(0.25), (m10 - m01) / s);
  }
  // From a pure rotation matrix (Mat3, Mat3A, DMat3): the columns must be orthonormal.
  template <class M>
  static QuatT from_mat3(const M& m) {
    return from_rotation_axes(Vec3T<T>(m.x_axis), Vec3T<T>(m.y_axis), Vec3T<T>(m.z_axis));
  }
  // From the upper 3x3 of a matrix without scale (Mat4, DMat4).
  template <class M>
  static QuatT from_mat4(const M& m) {
    return from_rotation_axes(m.x_axis.truncate(), m.y_axis.truncate(), m.z_axis.truncate());
  }

  // The shortest rotation taking unit vector `from` onto unit vector `to`. Opposite vectors turn
  // half a circle about some axis orthogonal to `from`.
  static QuatT from_rotation_arc(const Vec3T<T>& from, const Vec3T<T>& to) {
    const T d = from.dot(to);
    if (d > T(1) - T(1e-6)) return IDENTITY;
    if (d < T(-1) + T(1e-6)) {
      return from_axis_angle(from.any_orthonormal_vector(), T(3.14159265358979323846));
    }
    const Vec3T<T> c = from.cross(to);
    return from_xyzw(c.x, c.y, c.z, T(1) + d).normalize();
  }
  // The unit axis and the angle in radians, angle in [0, 2*pi]; the identity gives (X, 0).
  std::pair<Vec3T<T>, T> to_axis_angle() const {
    const T s2 = x * x + y * y + z * z;
    if (s2 <= T(1e-12)) return {Vec3T<T>::X, T(0)};
    const T inv = T(1) / std::sqrt(s2);
    return {Vec3T<T>(x * inv, y * inv, z * inv), T(2) * std::atan2(std::sqrt(s2), w)};
  }

  // Hamilton product: (a * b) rotates by b first, then by a.
  constexpr QuatT operator*(const QuatT& b) const {
    return from_xyzw(w * b.x + x * b.w + y * b.z - z * b.y,  //
                     w * b.y - x * b.z + y * b.w + z * b.x,  //
                     w * b.z + x * b.y - y * b.x + z * b.w,  //
                     w * b.w - x * b.x - y * b.y - z * b.z);
  }
  constexpr QuatT& operator*=(const QuatT& b) { return *this = *this * b; }
  constexpr QuatT mul_quat(const QuatT& b) const { return *this * b; }

  // Rotates v: v + 2w(u x v) + 2u x (u x v) with u the vector part, for a unit quaternion.
  template <std::size_t A>
  constexpr Vec3T<T, A> mul_vec3(const Vec3T<T, A>& v) const {
    const Vec3T<T, A> u(x, y, z);
    const Vec3T<T, A> t = u.cross(v) * T(2);
    return v + t * w + u.cross(t);
  }
  template <std::size_t A>
  constexpr Vec3T<T, A> operator*(const Vec3T<T, A>& v) const {
    return mul_vec3(v);
  }

  // Component-wise, for blending; the result is not a unit quaternion in general.
  constexpr QuatT operator+(const QuatT& b) const { return from_xyzw(x + b.x, y + b.y, z + b.z, w + b.w); }
  constexpr QuatT operator-(const QuatT& b) const { return from_xyzw(x - b.x, y - b.y, z - b.z, w - b.w); }
  constexpr QuatT operator*(T s) const { return from_xyzw(x * s, y * s, z * s, w * s); }
  constexpr QuatT operator/(T s) const { return from_xyzw(x / s, y / s, z / s, w / s); }
  constexpr QuatT operator-() const { return from_xyzw(-x, -y, -z, -w); }

  constexpr QuatT conjugate() const { return from_xyzw(-x, -y, -z, w); }
  // The inverse rotation of a unit quaternion, which is its conjugate.
  constexpr QuatT inverse() const { return conjugate(); }

  constexpr T dot(const QuatT& b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
  constexpr T length_squared() const { return dot(*this); }
  T length() const { return std::sqrt(length_squared()); }
  // Divides by the length: the zero quaternion gives NaN components.
  QuatT normalize() const { return *this * (T(1) / length()); }
  bool is_normalized() const { return std::abs(length_squared() - T(1)) <= T(2e-4); }
  bool is_finite() const { return to_vec4().is_finite(); }
  bool is_nan() const { return to_vec4().is_nan(); }

  // Angle in radians between the rotations of two unit quaternions, in [0, pi].
  T angle_between(const QuatT& b) const {
    const T d = std::abs(dot(b));
    return d >= T(1) ? T(0) : T(2) * std::acos(d);
  }

  // Normalised linear blend along the shorter arc; s = 0 gives this rotation, s = 1 `end`.
  QuatT lerp(QuatT end, T s) const {
    if (dot(end) < T(0)) end = -end;
    return (*this + (end - *this) * s).normalize();
  }

  // Spherical blend along the shorter arc at constant angular speed. Nearly equal rotations fall
  // back to lerp, where sin(theta) would lose all precision.
  QuatT slerp(QuatT end, T s) const {
    T d = dot(end);
    if (d < T(0)) {
      end = -end;
      d = -d;
    }
    if (d > T(0.9995)) return lerp(end, s);
    const T theta = std::acos(d);
    const T sin_theta = std::sin(theta);
    const T a = std::sin((T(1) - s) * theta) / sin_theta;
    const T b = std::sin(s * theta) / sin_theta;
    return *this * a + end * b;
  }

  constexpr bool abs_diff_eq(const QuatT& o, T eps) const { return to_vec4().abs_diff_eq(o.to_vec4(), eps); }

  // The rotation matrix as m[column][row], in double precision.
  std::array<std::array<double, 3>, 3> rotation_matrix() const {
    const double qx = x, qy = y, qz = z, qw = w;
    const double x2 = qx + qx, y2 = qy + qy, z2 = qz + qz;
    const double xx = qx * x2, xy = qx * y2, xz = qx * z2;
    const double yy = qy * y2, yz = qy * z2, zz = qz * z2;
    const double wx = qw * x2, wy = qw * y2, wz = qw * z2;
    return {{{1.0 - (yy + zz), xy + wz, xz - wy},  //
             {xy - wz, 1.0 - (xx + zz), yz + wx},
             {xz + wy, yz - wx, 1.0 - (xx + yy)}}};
  }

 private:
  static QuatT from_axis_index(int axis, T angle) {
    switch (axis) {
      case 0:
        return from_rotation_x(angle);
      case 1:
        return from_rotation_y(angle);
      default:
        return from_rotation_z(angle);
    }
  }
};

template <std::floating_point T>
inline constexpr QuatT<T> QuatT<T>::IDENTITY{};

template <std::floating_point T>
constexpr QuatT<T> operator*(T s, const QuatT<T>& q) {
  return q * s;
}

}  // namespace vecmath

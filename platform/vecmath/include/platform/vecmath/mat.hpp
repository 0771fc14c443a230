#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>
#include <tuple>

#include "platform/vecmath/quat.hpp"
#include "platform/vecmath/vec.hpp"

// Column-major square matrices: the fields x_axis .. w_axis are the columns, and matrices act on
// column vectors (m * v), so a * b applies b first. The default is the identity.
// Projections are right-handed (view space looks down -Z, Y up) and map depth into [0, 1].

namespace vecmath {

template <std::floating_point T>
struct alignas(detail::SIMD_ALIGN<T>) Mat2T {
  using Scalar = T;
  using Col = Vec2T<T>;
  Col x_axis{T(1), T(0)};
  Col y_axis{T(0), T(1)};

  constexpr Mat2T() = default;
  static constexpr Mat2T from_cols(Col x, Col y) {
    Mat2T m;
    m.x_axis = x;
    m.y_axis = y;
    return m;
  }
  static constexpr Mat2T from_diagonal(Col d) { return from_cols({d.x, T(0)}, {T(0), d.y}); }
  // Counter-clockwise rotation by `angle` radians.
  static Mat2T from_angle(T angle) {
    const T s = std::sin(angle), c = std::cos(angle);
    return from_cols({c, s}, {-s, c});
  }
  static Mat2T from_scale_angle(Col scale, T angle) {
    const Mat2T r = from_angle(angle);
    return from_cols(r.x_axis * scale.x, r.y_axis * scale.y);
  }

  static const Mat2T IDENTITY;
  static const Mat2T ZERO;

  friend constexpr bool operator==(const Mat2T&, const Mat2T&) = default;

  constexpr Col row(int i) const { return i == 0 ? Col{x_axis.x, y_axis.x} : Col{x_axis.y, y_axis.y}; }
  constexpr Col operator*(Col v) const { return x_axis * v.x + y_axis * v.y; }
  constexpr Mat2T operator*(const Mat2T& b) const { return from_cols(*this * b.x_axis, *this * b.y_axis); }
  constexpr Mat2T operator+(const Mat2T& b) const { return from_cols(x_axis + b.x_axis, y_axis + b.y_axis); }
  constexpr Mat2T operator-(const Mat2T& b) const { return from_cols(x_axis - b.x_axis, y_axis - b.y_axis); }
  constexpr Mat2T operator*(T s) const { return from_cols(x_axis * s, y_axis * s); }

  constexpr Mat2T transpose() const { return from_cols(row(0), row(1)); }
  constexpr T determinant() const { return x_axis.x * y_axis.y - y_axis.x * x_axis.y; }
  // The determinant must not be zero (a singular matrix gives non-finite elements).
  constexpr Mat2T inverse() const {
    const T inv = T(1) / determinant();
    return from_cols({y_axis.y * inv, -x_axis.y * inv}, {-y_axis.x * inv, x_axis.x * inv});
  }
  constexpr bool abs_diff_eq(const Mat2T& o, T eps) const {
    return x_axis.abs_diff_eq(o.x_axis, eps) && y_axis.abs_diff_eq(o.y_axis, eps);
  }
};

template <std::floating_point T>
inline constexpr Mat2T<T> Mat2T<T>::IDENTITY{};
template <std::floating_point T>
inline constexpr Mat2T<T> Mat2T<T>::ZERO = Mat2T<T>::from_cols({}, {});

// 3x3 matrix over the column type V: Vec3 (packed), Vec3A (three SIMD registers) or DVec3.
template <class V>
struct Mat3T {
  using Scalar = typename V::Scalar;
  using T = Scalar;
  using Col = V;
  Col x_axis{T(1), T(0), T(0)};
  Col y_axis{T(0), T(1), T(0)};
  Col z_axis{T(0), T(0), T(1)};

  constexpr Mat3T() = default;
  static constexpr Mat3T from_cols(Col x, Col y, Col z) {
    Mat3T m;
    m.x_axis = x;
    m.y_axis = y;
    m.z_axis = z;
    return m;
  }
  // Between the packed and SIMD forms and between precisions.
  template <class W>
  static constexpr Mat3T from(const Mat3T<W>& m) {
    return from_cols(Col(m.x_axis), Col(m.y_axis), Col(m.z_axis));
  }
  static constexpr Mat3T from_diagonal(Col d) {
    return from_cols({d.x, T(0), T(0)}, {T(0), d.y, T(0)}, {T(0), T(0), d.z});
  }
  static constexpr Mat3T from_scale(Col s) { return from_diagonal(s); }
  // The rotation of a unit quaternion.
  static constexpr Mat3T from_quat(const QuatT<T>& q) {
    const T x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
    const T xx = q.x * x2, xy = q.x * y2, xz = q.x * z2;
    const T yy = q.y * y2, yz = q.y * z2, zz = q.z * z2;
    const T wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    return from_cols({T(1) - (yy + zz), xy + wz, xz - wy},  //
                     {xy - wz, T(1) - (xx + zz), yz + wx},  //
                     {xz + wy, yz - wx, T(1) - (xx + yy)});
  }
  static Mat3T from_axis_angle(Col axis, T angle) {
    return from_quat(QuatT<T>::from_axis_angle(axis, angle));
  }
  static Mat3T from_euler(EulerRot order, T a, T b, T c) {
    return from_quat(QuatT<T>::from_euler(order, a, b, c));
  }
  static Mat3T from_rotation_x(T angle) {
    const T s = std::sin(angle), c = std::cos(angle);
    return from_cols({T(1), T(0), T(0)}, {T(0), c, s}, {T(0), -s, c});
  }
  static Mat3T from_rotation_y(T angle) {
    const T s = std::sin(angle), c = std::cos(angle);
    return from_cols({c, T(0), -s}, {T(0), T(1), T(0)}, {s, T(0), c});
  }
  static Mat3T from_rotation_z(T angle) {
    const T s = std::sin(angle), c = std::cos(angle);
    return from_cols({c, s, T(0)}, {-s, c, T(0)}, {T(0), T(0), T(1)});
  }

  static const Mat3T IDENTITY;
  static const Mat3T ZERO;

  friend constexpr bool operator==(const Mat3T&, const Mat3T&) = default;

  constexpr Col row(int i) const {
    switch (i) {
      case 0:
        return {x_axis.x, y_axis.x, z_axis.x};
      case 1:
        return {x_axis.y, y_axis.y, z_axis.y};
      default:
        return {x_axis.z, y_axis.z, z_axis.z};
    }
  }
  constexpr Col operator*(Col v) const { return x_axis * v.x + y_axis * v.y + z_axis * v.z; }
  // Works for either column form: m * Vec3 on a Mat3A and the reverse.
  template <std::size_t A>
  constexpr Vec3T<T, A> mul_vec3(const Vec3T<T, A>& v) const {
    return Vec3T<T, A>(*this * Col(v));
  }
  constexpr Mat3T operator*(const Mat3T& b) const {
    return from_cols(*this * b.x_axis, *this * b.y_axis, *this * b.z_axis);
  }
  constexpr Mat3T operator+(const Mat3T& b) const {
    return from_cols(x_axis + b.x_axis, y_axis + b.y_axis, z_axis + b.z_axis);
  }
  constexpr Mat3T operator-(const Mat3T& b) const {
    return from_cols(x_axis - b.x_axis, y_axis - b.y_axis, z_axis - b.z_axis);
  }
  constexpr Mat3T operator*(T s) const { return from_cols(x_axis * s, y_axis * s, z_axis * s); }

  constexpr Mat3T transpose() const { return from_cols(row(0), row(1), row(2)); }
  constexpr T determinant() const { return z_axis.dot(x_axis.cross(y_axis)); }
  // Rows of the inverse are the cross products of column pairs over the determinant, which must not
  // be zero.
  constexpr Mat3T inverse() const {
    const Col t0 = y_axis.cross(z_axis);
    const Col t1 = z_axis.cross(x_axis);
    const Col t2 = x_axis.cross(y_axis);
    const T inv = T(1) / z_axis.dot(t2);
    return from_cols(t0 * inv, t1 * inv, t2 * inv).transpose();
  }
  // The 2D point p as (p, 1): rotation, scale and the translation in z_axis.
  constexpr Vec2T<T> transform_point2(Vec2T<T> p) const {
    const Col r = x_axis * p.x + y_axis * p.y + z_axis;
    return {r.x, r.y};
  }
  constexpr Vec2T<T> transform_vector2(Vec2T<T> v) const {
    const Col r = x_axis * v.x + y_axis * v.y;
    return {r.x, r.y};
  }
  constexpr bool abs_diff_eq(const Mat3T& o, T eps) const {
    return x_axis.abs_diff_eq(o.x_axis, eps) && y_axis.abs_diff_eq(o.y_axis, eps) &&
           z_axis.abs_diff_eq(o.z_axis, eps);
  }
};

template <class V>
inline constexpr Mat3T<V> Mat3T<V>::IDENTITY{};
template <class V>
inline constexpr Mat3T<V> Mat3T<V>::ZERO = Mat3T<V>::from_cols({}, {}, {});

template <std::floating_point T>
struct Mat4T {
  using Scalar = T;
  using Col = Vec4T<T>;
  using V3 = Vec3T<T>;
  Col x_axis{T(1), T(0), T(0), T(0)};
  Col y_axis{T(0), T(1), T(0), T(0)};
  Col z_axis{T(0), T(0), T(1), T(0)};
  Col w_axis{T(0), T(0), T(0), T(1)};

  constexpr Mat4T() = default;
  static constexpr Mat4T from_cols(Col x, Col y, Col z, Col w) {
    Mat4T m;
    m.x_axis = x;
    m.y_axis = y;
    m.z_axis = z;
    m.w_axis = w;
    return m;
  }
  static constexpr Mat4T from_diagonal(Col d) {
    return from_cols({d.x, T(0), T(0), T(0)}, {T(0), d.y, T(0), T(0)}, {T(0), T(0), d.z, T(0)},
                     {T(0), T(0), T(0), d.w});
  }
  template <class V>
  static constexpr Mat4T from_mat3(const Mat3T<V>& m) {
    return from_cols({V3(m.x_axis), T(0)}, {V3(m.y_axis), T(0)}, {V3(m.z_axis), T(0)}, Col::W);
  }
  static constexpr Mat4T from_quat(const QuatT<T>& q) { return from_mat3(Mat3T<V3>::from_quat(q)); }
  static Mat4T from_axis_angle(V3 axis, T angle) { return from_quat(QuatT<T>::from_axis_angle(axis, angle)); }
  static Mat4T from_euler(EulerRot order, T a, T b, T c) {
    return from_quat(QuatT<T>::from_euler(order, a, b, c));
  }
  static Mat4T from_rotation_x(T angle) { return from_mat3(Mat3T<V3>::from_rotation_x(angle)); }
  static Mat4T from_rotation_y(T angle) { return from_mat3(Mat3T<V3>::from_rotation_y(angle)); }
  static Mat4T from_rotation_z(T angle) { return from_mat3(Mat3T<V3>::from_rotation_z(angle)); }
  static constexpr Mat4T from_translation(V3 t) { return from_cols(Col::X, Col::Y, Col::Z, {t, T(1)}); }
  static constexpr Mat4T from_scale(V3 s) { return from_diagonal({s, T(1)}); }
  // T * R * S: scales first, then rotates, then translates.
  static constexpr Mat4T from_scale_rotation_translation(V3 scale, const QuatT<T>& rotation, V3 translation) {
    const Mat3T<V3> r = Mat3T<V3>::from_quat(rotation);
    return from_cols({r.x_axis * scale.x, T(0)}, {r.y_axis * scale.y, T(0)}, {r.z_axis * scale.z, T(0)},
                     {translation, T(1)});
  }
  static constexpr Mat4T from_rotation_translation(const QuatT<T>& rotation, V3 translation) {
    return from_scale_rotation_translation(V3::ONE, rotation, translation);
  }

  // Splits an affine matrix (last row 0, 0, 0, 1) without shear into the factors of
  // from_scale_rotation_translation. A mirroring matrix gets a negative x scale.
  std::tuple<V3, QuatT<T>, V3> to_scale_rotation_translation() const {
    const T det = determinant();
    const V3 scale(x_axis.truncate().length() * (det < T(0) ? T(-1) : T(1)), y_axis.truncate().length(),
                   z_axis.truncate().length());
    const QuatT<T> rotation = QuatT<T>::from_rotation_axes(
        x_axis.truncate() / scale.x, y_axis.truncate() / scale.y, z_axis.truncate() / scale.z);
    return {scale, rotation, w_axis.truncate()};
  }

  // World-to-view transform of a camera at `eye` looking along `dir` with `up` roughly upward:
  // the camera's right is dir x up, and it looks down its -Z.
  static Mat4T look_to_rh(V3 eye, V3 dir, V3 up) {
    const V3 f = dir.normalize();
    const V3 s = f.cross(up).normalize();
    const V3 u = s.cross(f);
    return from_cols({s.x, u.x, -f.x, T(0)}, {s.y, u.y, -f.y, T(0)}, {s.z, u.z, -f.z, T(0)},
                     {-eye.dot(s), -eye.dot(u), eye.dot(f), T(1)});
  }
  static Mat4T look_at_rh(V3 eye, V3 center, V3 up) { return look_to_rh(eye, center - eye, up); }

  // Perspective projection: vertical field of view `fov_y` in radians, aspect = width / height.
  // A view-space point at z = -z_near gets depth 0, one at z = -z_far depth 1.
  static Mat4T perspective_rh(T fov_y, T aspect, T z_near, T z_far) {
    const T h = T(1) / std::tan(fov_y * T(0.5));
    const T w = h / aspect;
    const T r = z_far / (z_near - z_far);
    return from_cols({w, T(0), T(0), T(0)}, {T(0), h, T(0), T(0)}, {T(0), T(0), r, T(-1)},
                     {T(0), T(0), r * z_near, T(0)});
  }
  // Infinite far plane with reversed depth: z = -z_near gets depth 1, depth falls towards 0 at
  // infinity.
  static Mat4T perspective_infinite_reverse_rh(T fov_y, T aspect, T z_near) {
    const T h = T(1) / std::tan(fov_y * T(0.5));
    const T w = h / aspect;
    return from_cols({w, T(0), T(0), T(0)}, {T(0), h, T(0), T(0)}, {T(0), T(0), T(0), T(-1)},
                     {T(0), T(0), z_near, T(0)});
  }
  // Orthographic projection of the view-space box [left, right] x [bottom, top] x [-near, -far]
  // onto x, y in [-1, 1] and depth in [0, 1] (near plane at 0).
  static constexpr Mat4T orthographic_rh(T left, T right, T bottom, T top, T z_near, T z_far) {
    const T rw = T(1) / (right - left);
    const T rh = T(1) / (top - bottom);
    const T r = T(1) / (z_near - z_far);
    return from_cols({rw + rw, T(0), T(0), T(0)}, {T(0), rh + rh, T(0), T(0)}, {T(0), T(0), r, T(0)},
                     {-(left + right) * rw, -(top + bottom) * rh, r * z_near, T(1)});
  }

  static const Mat4T IDENTITY;
  static const Mat4T ZERO;

  friend constexpr bool operator==(const Mat4T&, const Mat4T&) = default;

  constexpr Col row(int i) const {
    switch (i) {
      case 0:
        return {x_axis.x, y_axis.x, z_axis.x, w_axis.x};
      case 1:
        return {x_axis.y, y_axis.y, z_axis.y, w_axis.y};
      case 2:
        return {x_axis.z, y_axis.z, z_axis.z, w_axis.z};
      default:
        return {x_axis.w, y_axis.w, z_axis.w, w_axis.w};
    }
  }
  constexpr Col operator*(Col v) const { return x_axis * v.x + y_axis * v.y + z_axis * v.z + w_axis * v.w; }
  constexpr Mat4T operator*(const Mat4T& b) const {
    return from_cols(*this * b.x_axis, *this * b.y_axis, *this * b.z_axis, *this * b.w_axis);
  }
  constexpr Mat4T operator+(const Mat4T& b) const {
    return from_cols(x_axis + b.x_axis, y_axis + b.y_axis, z_axis + b.z_axis, w_axis + b.w_axis);
  }
  constexpr Mat4T operator-(const Mat4T& b) const {
    return from_cols(x_axis - b.x_axis, y_axis - b.y_axis, z_axis - b.z_axis, w_axis - b.w_axis);
  }
  constexpr Mat4T operator*(T s) const { return from_cols(x_axis * s, y_axis * s, z_axis * s, w_axis * s); }

  // The point p as (p, 1), for affine matrices: the last row is not applied.
  template <std::size_t A>
  constexpr Vec3T<T, A> transform_point3(const Vec3T<T, A>& p) const {
    const Col r = x_axis * p.x + y_axis * p.y + z_axis * p.z + w_axis;
    return {r.x, r.y, r.z};
  }
  // The direction v as (v, 0): translation does not apply.
  template <std::size_t A>
  constexpr Vec3T<T, A> transform_vector3(const Vec3T<T, A>& v) const {
    const Col r = x_axis * v.x + y_axis * v.y + z_axis * v.z;
    return {r.x, r.y, r.z};
  }
  // The point p as (p, 1) with the perspective divide by the resulting w.
  template <std::size_t A>
  constexpr Vec3T<T, A> project_point3(const Vec3T<T, A>& p) const {
    const Col r = x_axis * p.x + y_axis * p.y + z_axis * p.z + w_axis;
    const T inv_w = T(1) / r.w;
    return {r.x * inv_w, r.y * inv_w, r.z * inv_w};
  }

  constexpr Mat4T transpose() const { return from_cols(row(0), row(1), row(2), row(3)); }

  constexpr T determinant() const {
    const Minors m = minors();
    return m.s0 * m.c5 - m.s1 * m.c4 + m.s2 * m.c3 + m.s3 * m.c2 - m.s4 * m.c1 + m.s5 * m.c0;
  }
  // Adjugate over determinant (cofactor expansion by 2x2 minors); the determinant must not be zero.
  constexpr Mat4T inverse() const {
    const Minors m = minors();
    const T det = m.s0 * m.c5 - m.s1 * m.c4 + m.s2 * m.c3 + m.s3 * m.c2 - m.s4 * m.c1 + m.s5 * m.c0;
    const T inv = T(1) / det;
    const Col& a0 = x_axis;
    const Col& a1 = y_axis;
    const Col& a2 = z_axis;
    const Col& a3 = w_axis;
    const Col b0{a1.y * m.c5 - a1.z * m.c4 + a1.w * m.c3, -a0.y * m.c5 + a0.z * m.c4 - a0.w * m.c3,
                 a3.y * m.s5 - a3.z * m.s4 + a3.w * m.s3, -a2.y * m.s5 + a2.z * m.s4 - a2.w * m.s3};
    const Col b1{-a1.x * m.c5 + a1.z * m.c2 - a1.w * m.c1, a0.x * m.c5 - a0.z * m.c2 + a0.w * m.c1,
                 -a3.x * m.s5 + a3.z * m.s2 - a3.w * m.s1, a2.x * m.s5 - a2.z * m.s2 + a2.w * m.s1};
    const Col b2{a1.x * m.c4 - a1.y * m.c2 + a1.w * m.c0, -a0.x * m.c4 + a0.y * m.c2 - a0.w * m.c0,
                 a3.x * m.s4 - a3.y * m.s2 + a3.w * m.s0, -a2.x * m.s4 + a2.y * m.s2 - a2.w * m.s0};
    const Col b3{-a1.x * m.c3 + a1.y * m.c1 - a1.z * m.c0, a0.x * m.c3 - a0.y * m.c1 + a0.z * m.c0,
                 -a3.x * m.s3 + a3.y * m.s1 - a3.z * m.s0, a2.x * m.s3 - a2.y * m.s1 + a2.z * m.s0};
    return from_cols(b0 * inv, b1 * inv, b2 * inv, b3 * inv);
  }

  constexpr bool abs_diff_eq(const Mat4T& o, T eps) const {
    return x_axis.abs_diff_eq(o.x_axis, eps) && y_axis.abs_diff_eq(o.y_axis, eps) &&
           z_axis.abs_diff_eq(o.z_axis, eps) && w_axis.abs_diff_eq(o.w_axis, eps);
  }

 private:
  // 2x2 minors of the first two and the last two columns.
  struct Minors {
    T s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5;
  };
  constexpr Minors minors() const {
    const Col& a0 = x_axis;
    const Col& a1 = y_axis;
    const Col& a2 = z_axis;
    const Col& a3 = w_axis;
    return {a0.x * a1.y - a1.x * a0.y, a0.x * a1.z - a1.x * a0.z, a0.x * a1.w - a1.x * a0.w,
            a0.y * a1.z - a1.y * a0.z, a0.y * a1.w - a1.y * a0.w, a0.z * a1.w - a1.z * a0.w,
            a2.x * a3.y - a3.x * a2.y, a2.x * a3.z - a3.x * a2.z, a2.x * a3.w - a3.x * a2.w,
            a2.y * a3.z - a3.y * a2.z, a2.y * a3.w - a3.y * a2.w, a2.z * a3.w - a3.z * a2.w};
  }
};

template <std::floating_point T>
inline constexpr Mat4T<T> Mat4T<T>::IDENTITY{};
template <std::floating_point T>
inline constexpr Mat4T<T> Mat4T<T>::ZERO = Mat4T<T>::from_cols({}, {}, {}, {});

}  // namespace vecmath

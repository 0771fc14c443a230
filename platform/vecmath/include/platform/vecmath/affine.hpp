#pragma once

#include <concepts>
#include <cstddef>
#include <tuple>

#include "platform/vecmath/mat.hpp"
#include "platform/vecmath/quat.hpp"
#include "platform/vecmath/vec.hpp"

// Affine transforms: a linear part (rotation, scale, shear) and a translation, applied to a point
// as matrix * p + translation. The default is the identity with zero translation.

namespace vecmath {

template <std::floating_point T>
struct alignas(detail::SIMD_ALIGN<T>) Affine2T {
  using Scalar = T;
  using V2 = Vec2T<T>;
  Mat2T<T> matrix2{};
  V2 translation{};

  constexpr Affine2T() = default;
  constexpr Affine2T(const Mat2T<T>& m, V2 t) : matrix2(m), translation(t) {}
  static constexpr Affine2T from_translation(V2 t) { return {Mat2T<T>::IDENTITY, t}; }
  static constexpr Affine2T from_scale(V2 s) { return {Mat2T<T>::from_diagonal(s), V2::ZERO}; }
  static Affine2T from_angle(T angle) { return {Mat2T<T>::from_angle(angle), V2::ZERO}; }
  // Scales, then rotates counter-clockwise, then translates.
  static Affine2T from_scale_angle_translation(V2 scale, T angle, V2 t) {
    return {Mat2T<T>::from_scale_angle(scale, angle), t};
  }
  // From a 3x3 matrix whose last row is (0, 0, 1).
  template <class V>
  static constexpr Affine2T from_mat3(const Mat3T<V>& m) {
    return {Mat2T<T>::from_cols({m.x_axis.x, m.x_axis.y}, {m.y_axis.x, m.y_axis.y}),
            {m.z_axis.x, m.z_axis.y}};
  }

  static const Affine2T IDENTITY;

  friend constexpr bool operator==(const Affine2T&, const Affine2T&) = default;

  constexpr V2 transform_point2(V2 p) const { return matrix2 * p + translation; }
  constexpr V2 transform_vector2(V2 v) const { return matrix2 * v; }
  // (a * b) applies b first.
  constexpr Affine2T operator*(const Affine2T& b) const {
    return {matrix2 * b.matrix2, matrix2 * b.translation + translation};
  }
  // The linear part must be invertible.
  constexpr Affine2T inverse() const {
    const Mat2T<T> m = matrix2.inverse();
    return {m, -(m * translation)};
  }
  constexpr Mat3T<Vec3T<T>> to_mat3() const {
    return Mat3T<Vec3T<T>>::from_cols({matrix2.x_axis.x, matrix2.x_axis.y, T(0)},
                                      {matrix2.y_axis.x, matrix2.y_axis.y, T(0)},
                                      {translation.x, translation.y, T(1)});
  }
  constexpr bool abs_diff_eq(const Affine2T& o, T eps) const {
    return matrix2.abs_diff_eq(o.matrix2, eps) && translation.abs_diff_eq(o.translation, eps);
  }
};

template <std::floating_point T>
inline constexpr Affine2T<T> Affine2T<T>::IDENTITY{};

// 3D affine transform over the column type V: Vec3A (Affine3A, four SIMD registers) or DVec3.
template <class V>
struct Affine3T {
  using Scalar = typename V::Scalar;
  using T = Scalar;
  using M3 = Mat3T<V>;
  M3 matrix3{};
  V translation{};

  constexpr Affine3T() = default;
  constexpr Affine3T(const M3& m, V t) : matrix3(m), translation(t) {}
  static constexpr Affine3T from_translation(V t) { return {M3::IDENTITY, t}; }
  static constexpr Affine3T from_scale(V s) { return {M3::from_diagonal(s), V::ZERO}; }
  static constexpr Affine3T from_quat(const QuatT<T>& q) { return {M3::from_quat(q), V::ZERO}; }
  static constexpr Affine3T from_mat3(const M3& m) { return {m, V::ZERO}; }
  static constexpr Affine3T from_rotation_translation(const QuatT<T>& q, V t) {
    return {M3::from_quat(q), t};
  }
  // Scales first, then rotates, then translates (T * R * S).
  template <std::size_t A>
  static constexpr Affine3T from_scale_rotation_translation(const Vec3T<T, A>& scale,
                                                            const QuatT<T>& rotation, const Vec3T<T, A>& t) {
    const M3 r = M3::from_quat(rotation);
    return {M3::from_cols(r.x_axis * scale.x, r.y_axis * scale.y, r.z_axis * scale.z), V(t)};
  }
  // From a matrix whose last row is (0, 0, 0, 1).
  static constexpr Affine3T from_mat4(const Mat4T<T>& m) {
    return {M3::from_cols(V(m.x_axis.truncate()), V(m.y_axis.truncate()), V(m.z_axis.truncate())),
            V(m.w_axis.truncate())};
  }
  static Affine3T look_to_rh(V eye, V dir, V up) {
    return from_mat4(Mat4T<T>::look_to_rh(Vec3T<T>(eye), Vec3T<T>(dir), Vec3T<T>(up)));
  }
  static Affine3T look_at_rh(V eye, V center, V up) { return look_to_rh(eye, center - eye, up); }

  static const Affine3T IDENTITY;

  friend constexpr bool operator==(const Affine3T&, const Affine3T&) = default;

  template <std::size_t A>
  constexpr Vec3T<T, A> transform_point3(const Vec3T<T, A>& p) const {
    return Vec3T<T, A>(matrix3 * V(p) + translation);
  }
  template <std::size_t A>
  constexpr Vec3T<T, A> transform_vector3(const Vec3T<T, A>& v) const {
    return Vec3T<T, A>(matrix3 * V(v));
  }
  // (a * b) applies b first.
  constexpr Affine3T operator*(const Affine3T& b) const {
    return {matrix3 * b.matrix3, matrix3 * b.translation + translation};
  }
  constexpr Mat4T<T> operator*(const Mat4T<T>& b) const { return to_mat4() * b; }
  // The linear part must be invertible.
  constexpr Affine3T inverse() const {
    const M3 m = matrix3.inverse();
    return {m, -(m * translation)};
  }
  constexpr Mat4T<T> to_mat4() const {
    return Mat4T<T>::from_cols({Vec3T<T>(matrix3.x_axis), T(0)}, {Vec3T<T>(matrix3.y_axis), T(0)},
                               {Vec3T<T>(matrix3.z_axis), T(0)}, {Vec3T<T>(translation), T(1)});
  }
  // Splits into the factors of from_scale_rotation_translation (no shear; a mirroring transform
  // gets a negative x scale).
  std::tuple<Vec3T<T>, QuatT<T>, Vec3T<T>> to_scale_rotation_translation() const {
    return to_mat4().to_scale_rotation_translation();
  }
  constexpr bool abs_diff_eq(const Affine3T& o, T eps) const {
    return matrix3.abs_diff_eq(o.matrix3, eps) && translation.abs_diff_eq(o.translation, eps);
  }
};

template <class V>
inline constexpr Affine3T<V> Affine3T<V>::IDENTITY{};

template <class V>
constexpr Mat4T<typename V::Scalar> operator*(const Mat4T<typename V::Scalar>& a, const Affine3T<V>& b) {
  return a * b.to_mat4();
}

}  // namespace vecmath

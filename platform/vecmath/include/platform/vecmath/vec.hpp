/*
 * Implements two-, three- and four-component vectors as plain values: operations return a new
 * vector, and only the compound assignments change the object they are called on. Much of the
 * arithmetic builds on a few members, with dot feeding length_squared, then length, then the
 * normalising and distance methods. The detail helpers supply the scalar min, max, abs and hashing
 * that the component-wise methods share. Requires clauses decide which methods exist for a scalar:
 * roots, blends and tolerance tests need floating point, and hashing needs integers. Vectors
 * change size through truncate and extend, and change scalar type through explicit constructors.
 */
#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <type_traits>

#include "platform/base/hash.hpp"
#include "platform/vecmath/fwd.hpp"

// Vector value types. Components are public fields; every type is trivially copyable and
// standard-layout. Single-precision types that map onto one 16-byte SIMD register (Vec3A, Vec4) are
// 16-byte aligned; every other vector is packed at the alignment of its scalar.
//
// operator== compares components with the scalar's own ==: for floats that means NaN is unequal to
// everything and +0 equals -0. There is no ordering. Integer vectors hash through fixed_hash().

namespace vecmath {

namespace detail {

// Mixes integer components into one fixed-seed hash; the lane count and the scalar width take part so
// equal numbers in vectors of different shape hash apart.
template <class T>
constexpr std::uint64_t hash_lanes(std::initializer_list<T> lanes) {
  // The seed packs the shape into separate bit ranges: lane count from bit 8 up, scalar size from
  // bit 1, signedness in bit 0. Three int32_t lanes give 768 + 8 + 1 = 777, while three uint32_t
  // lanes give 776.
  std::uint64_t state =
      platform::base::hash_u64((lanes.size() << 8) | (sizeof(T) << 1) | (std::is_signed_v<T> ? 1u : 0u));
  for (T lane : lanes) {
    // The cast sign-extends, so an int32_t lane of -1 enters as 2^64 - 1. Lanes are folded in the
    // order given, each step taking the state left by the previous one.
    state = platform::base::hash_combine(state, static_cast<std::uint64_t>(lane));
  }
  return state;
}

// Handles floats through the signed branch, since std::is_signed_v is true for them. NaN and -0
// both fail the v < 0 test and come back unchanged. The most negative value of a signed integer
// type has no positive counterpart, so callers must keep it out.
template <class T>
constexpr T abs(T v) {
  if constexpr (std::is_signed_v<T>) {
    // Negating a scalar narrower than int yields an int, so the result is cast back to T.
    return v < T(0) ? T(-v) : v;
  } else {
    return v;
  }
}

// Returns a unless b is strictly smaller, so ties and unordered comparisons yield a. With NaN the
// argument order therefore matters: min(NaN, 1) is NaN, but min(1, NaN) is 1.
template <class T>
constexpr T min(T a, T b) {
  return b < a ? b : a;
}

// Mirrors min: a is kept on ties and whenever either argument is NaN.
template <class T>
constexpr T max(T a, T b) {
  return a < b ? b : a;
}

}  // namespace detail

// Two components. The same operator set serves floats and integers, with integer results following
// the language's usual promotion, truncation and overflow rules.
template <detail::Number T>
struct Vec2T {
  using Scalar = T;
  // The empty initialisers make a default-constructed vector equal to ZERO rather than leaving it
  // indeterminate.
  T x{};
  T y{};

  constexpr Vec2T() = default;
  constexpr Vec2T(T x_, T y_) : x(x_), y(y_) {}
  // Component-wise numeric conversion (f32 <-> f64 <-> integers), always explicit.
  template <detail::Number U>
  explicit constexpr Vec2T(const Vec2T<U>& o) : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)) {}

  static constexpr Vec2T splat(T v) { return {v, v}; }

  // Only declared here, because the type is still incomplete inside its own body; the constexpr
  // definitions follow the class.
  static const Vec2T ZERO;
  static const Vec2T ONE;
  static const Vec2T X;
  static const Vec2T Y;

  friend constexpr bool operator==(const Vec2T&, const Vec2T&) = default;

  // Scalars narrower than int are computed as int, and the T(...) cast brings the result back,
  // which brace initialisation would otherwise reject as narrowing. For uint8_t, 200 + 100 is
  // computed as 300 and stored as 44.
  constexpr Vec2T operator+(Vec2T o) const { return {T(x + o.x), T(y + o.y)}; }
  constexpr Vec2T operator-(Vec2T o) const { return {T(x - o.x), T(y - o.y)}; }
  constexpr Vec2T operator*(Vec2T o) const { return {T(x * o.x), T(y * o.y)}; }
  // Integer division truncates toward zero, and a zero divisor component is undefined behaviour.
  // Floating-point division by zero gives infinity or NaN instead.
  constexpr Vec2T operator/(Vec2T o) const { return {T(x / o.x), T(y / o.y)}; }
  constexpr Vec2T operator*(T s) const { return {T(x * s), T(y * s)}; }
  constexpr Vec2T operator/(T s) const { return {T(x / s), T(y / s)}; }
  friend constexpr Vec2T operator*(T s, Vec2T v) { return v * s; }
  constexpr Vec2T operator-() const requires detail::Signed<T> { return {T(-x), T(-y)}; }
  // The compound forms finish the whole result before assigning it, so v -= v reads the old
  // components throughout.
  constexpr Vec2T& operator+=(Vec2T o) { return *this = *this + o; }
  constexpr Vec2T& operator-=(Vec2T o) { return *this = *this - o; }
  constexpr Vec2T& operator*=(Vec2T o) { return *this = *this * o; }
  constexpr Vec2T& operator/=(Vec2T o) { return *this = *this / o; }
  constexpr Vec2T& operator*=(T s) { return *this = *this * s; }
  constexpr Vec2T& operator/=(T s) { return *this = *this / s; }

  // The sum is formed in the promoted type and cast once at the end, so integer vectors with large
  // components can overflow here and in everything built on it.
  constexpr T dot(Vec2T o) const { return T(x * o.x + y * o.y); }
  // z of the 3D cross product of (x, y, 0) and (o.x, o.y, 0).
  constexpr T perp_dot(Vec2T o) const { return T(x * o.y - y * o.x); }
  // A quarter turn counter-clockwise with y pointing up: (1, 0) becomes (0, 1). a.perp().dot(b)
  // equals a.perp_dot(b).
  constexpr Vec2T perp() const requires detail::Signed<T> { return {T(-y), x}; }
  constexpr T length_squared() const { return dot(*this); }
  // Works per component, so the result may equal neither input: (1, 5) and (3, 2) give (1, 2).
  constexpr Vec2T min(Vec2T o) const { return {detail::min(x, o.x), detail::min(y, o.y)}; }
  constexpr Vec2T max(Vec2T o) const { return {detail::max(x, o.x), detail::max(y, o.y)}; }
  // The upper bound is applied last and wins if the bounds cross: 5 with lo 8 and hi 3 is raised
  // to 8, then lowered to 3.
  constexpr Vec2T clamp(Vec2T lo, Vec2T hi) const { return max(lo).min(hi); }
  constexpr Vec2T abs() const { return {detail::abs(x), detail::abs(y)}; }
  constexpr T min_element() const { return detail::min(x, y); }
  constexpr T max_element() const { return detail::max(x, y); }
  constexpr T element_sum() const { return T(x + y); }
  constexpr T element_product() const { return T(x * y); }

  // Squares before taking the root, so the usable range is narrower than that of T. In f32 a
  // component of 1e20 gives an infinite length, and a vector whose components are all near 1e-30
  // gives 0.
  T length() const requires std::floating_point<T> { return std::sqrt(length_squared()); }
  T distance(Vec2T o) const requires std::floating_point<T> { return (*this - o).length(); }
  // Needs no root, so it also works for integers and in constant expressions. With uint32_t, 1 - 3
  // wraps to 2^32 - 2, whose square wraps back to the right answer, 4.
  constexpr T distance_squared(Vec2T o) const { return (*this - o).length_squared(); }
  // Divides by the length: the zero vector gives NaN components.
  Vec2T normalize() const requires std::floating_point<T> { return *this * (T(1) / length()); }
  // One test on the reciprocal covers the failing cases: a zero length gives infinity, an infinite
  // length gives 0, and NaN is not finite. Vectors whose squared length overflows or underflows to
  // zero are thus refused too. (3, 4) has length 5 and gives about (0.6, 0.8).
  std::optional<Vec2T> try_normalize() const requires std::floating_point<T> {
    const T rcp = T(1) / length();
    if (std::isfinite(rcp) && rcp > T(0)) return *this * rcp;
    return std::nullopt;
  }
  // The fallback is returned exactly as passed; it is not normalised.
  Vec2T normalize_or(Vec2T fallback) const requires std::floating_point<T> {
    return try_normalize().value_or(fallback);
  }
  Vec2T normalize_or_zero() const requires std::floating_point<T> { return normalize_or(ZERO); }
  // The tolerance applies to the squared length, which allows the length itself to be off by about
  // 1e-4. NaN compares false and so counts as not normalised.
  bool is_normalized() const requires std::floating_point<T> {
    return std::abs(length_squared() - T(1)) <= T(2e-4);
  }
  // a + (b - a) * s: s = 0 gives this vector, s = 1 gives `to`.
  constexpr Vec2T lerp(Vec2T to, T s) const requires std::floating_point<T> {
    return *this + (to - *this) * s;
  }
  // Not the opposite of is_nan: a vector holding an infinity and no NaN fails both tests.
  bool is_finite() const requires std::floating_point<T> { return std::isfinite(x) && std::isfinite(y); }
  bool is_nan() const requires std::floating_point<T> { return std::isnan(x) || std::isnan(y); }
  // Bounds the largest component difference, inclusively, not the distance: (0, 0) and (1, 1)
  // match at eps 1 although they are about 1.41 apart.
  constexpr bool abs_diff_eq(Vec2T o, T eps) const requires std::floating_point<T> {
    return (*this - o).abs().max_element() <= eps;
  }

  // Limited to integers because hash_lanes casts lanes to a 64-bit integer, which would drop the
  // fraction of a float.
  constexpr std::uint64_t fixed_hash() const requires std::integral<T> {
    return detail::hash_lanes<T>({x, y});
  }
};

// Being inline constexpr, the constants can be defined in a header and used in constant
// expressions.
template <detail::Number T>
inline constexpr Vec2T<T> Vec2T<T>::ZERO{T(0), T(0)};
template <detail::Number T>
inline constexpr Vec2T<T> Vec2T<T>::ONE{T(1), T(1)};
template <detail::Number T>
inline constexpr Vec2T<T> Vec2T<T>::X{T(1), T(0)};
template <detail::Number T>
inline constexpr Vec2T<T> Vec2T<T>::Y{T(0), T(1)};

// Three components; Align 16 gives the SIMD form whose fourth lane is padding that belongs to no
// field and never takes part in comparisons.
template <detail::Number T, std::size_t Align>
struct alignas(Align) Vec3T {
  using Scalar = T;
  // With a 4-byte scalar, Align 4 makes the type 12 bytes and Align 16 makes it 16, so arrays of
  // the two forms differ in stride and cannot be reinterpreted as one another.
  T x{};
  T y{};
  T z{};

  constexpr Vec3T() = default;
  constexpr Vec3T(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
  // Conversion between precisions, integer types and the packed and SIMD forms.
  template <detail::Number U, std::size_t A>
  explicit constexpr Vec3T(const Vec3T<U, A>& o)
      : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)), z(static_cast<T>(o.z)) {}

  static constexpr Vec3T splat(T v) { return {v, v, v}; }

  static const Vec3T ZERO;
  static const Vec3T ONE;
  static const Vec3T X;
  static const Vec3T Y;
  static const Vec3T Z;

  friend constexpr bool operator==(const Vec3T& a, const Vec3T& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  }

  // Both operands share one Align. Mixing the packed and SIMD forms needs an explicit conversion,
  // since the converting constructor is explicit.
  constexpr Vec3T operator+(Vec3T o) const { return {T(x + o.x), T(y + o.y), T(z + o.z)}; }
  constexpr Vec3T operator-(Vec3T o) const { return {T(x - o.x), T(y - o.y), T(z - o.z)}; }
  constexpr Vec3T operator*(Vec3T o) const { return {T(x * o.x), T(y * o.y), T(z * o.z)}; }
  constexpr Vec3T operator/(Vec3T o) const { return {T(x / o.x), T(y / o.y), T(z / o.z)}; }
  constexpr Vec3T operator*(T s) const { return {T(x * s), T(y * s), T(z * s)}; }
  constexpr Vec3T operator/(T s) const { return {T(x / s), T(y / s), T(z / s)}; }
  friend constexpr Vec3T operator*(T s, Vec3T v) { return v * s; }
  constexpr Vec3T operator-() const requires detail::Signed<T> { return {T(-x), T(-y), T(-z)}; }
  constexpr Vec3T& operator+=(Vec3T o) { return *this = *this + o; }
  constexpr Vec3T& operator-=(Vec3T o) { return *this = *this - o; }
  constexpr Vec3T& operator*=(Vec3T o) { return *this = *this * o; }
  constexpr Vec3T& operator/=(Vec3T o) { return *this = *this / o; }
  constexpr Vec3T& operator*=(T s) { return *this = *this * s; }
  constexpr Vec3T& operator/=(T s) { return *this = *this / s; }

  // Defined at the end of the file, where Vec4T is complete.
  constexpr Vec4T<T> extend(T w) const;
  constexpr Vec2T<T> truncate() const { return {x, y}; }

  constexpr T dot(Vec3T o) const { return T(x * o.x + y * o.y + z * o.z); }
  // Right-handed: X.cross(Y) == Z.
  constexpr Vec3T cross(Vec3T o) const requires detail::Signed<T> {
    return {T(y * o.z - z * o.y), T(z * o.x - x * o.z), T(x * o.y - y * o.x)};
  }
  constexpr T length_squared() const { return dot(*this); }
  constexpr Vec3T min(Vec3T o) const {
    return {detail::min(x, o.x), detail::min(y, o.y), detail::min(z, o.z)};
  }
  constexpr Vec3T max(Vec3T o) const {
    return {detail::max(x, o.x), detail::max(y, o.y), detail::max(z, o.z)};
  }
  constexpr Vec3T clamp(Vec3T lo, Vec3T hi) const { return max(lo).min(hi); }
  constexpr Vec3T abs() const { return {detail::abs(x), detail::abs(y), detail::abs(z)}; }
  constexpr T min_element() const { return detail::min(detail::min(x, y), z); }
  constexpr T max_element() const { return detail::max(detail::max(x, y), z); }
  constexpr T element_sum() const { return T(x + y + z); }
  constexpr T element_product() const { return T(x * y * z); }

  T length() const requires std::floating_point<T> { return std::sqrt(length_squared()); }
  T distance(Vec3T o) const requires std::floating_point<T> { return (*this - o).length(); }
  constexpr T distance_squared(Vec3T o) const { return (*this - o).length_squared(); }
  // Divides by the length: the zero vector gives NaN components.
  Vec3T normalize() const requires std::floating_point<T> { return *this * (T(1) / length()); }
  std::optional<Vec3T> try_normalize() const requires std::floating_point<T> {
    const T rcp = T(1) / length();
    if (std::isfinite(rcp) && rcp > T(0)) return *this * rcp;
    return std::nullopt;
  }
  Vec3T normalize_or(Vec3T fallback) const requires std::floating_point<T> {
    return try_normalize().value_or(fallback);
  }
  Vec3T normalize_or_zero() const requires std::floating_point<T> { return normalize_or(ZERO); }
  bool is_normalized() const requires std::floating_point<T> {
    return std::abs(length_squared() - T(1)) <= T(2e-4);
  }
  // Some unit vector orthogonal to this one (which must be normalised).
  Vec3T any_orthonormal_vector() const requires std::floating_point<T> {
    const T sign = std::copysign(T(1), z);
    const T a = T(-1) / (sign + z);
    const T b = x * y * a;
    return {b, sign + y * y * a, -y};
  }
  // s is not clamped, so values outside [0, 1] extrapolate: from 0 to 10, s = 1.5 gives 15.
  constexpr Vec3T lerp(Vec3T to, T s) const requires std::floating_point<T> {
    return *this + (to - *this) * s;
  }
  bool is_finite() const requires std::floating_point<T> {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
  }
  bool is_nan() const requires std::floating_point<T> {
    return std::isnan(x) || std::isnan(y) || std::isnan(z);
  }
  constexpr bool abs_diff_eq(Vec3T o, T eps) const requires std::floating_point<T> {
    return (*this - o).abs().max_element() <= eps;
  }

  // Align is not part of the hash, so the packed and SIMD forms of equal integer vectors hash
  // alike.
  constexpr std::uint64_t fixed_hash() const requires std::integral<T> {
    return detail::hash_lanes<T>({x, y, z});
  }
};

template <detail::Number T, std::size_t A>
inline constexpr Vec3T<T, A> Vec3T<T, A>::ZERO{T(0), T(0), T(0)};
template <detail::Number T, std::size_t A>
inline constexpr Vec3T<T, A> Vec3T<T, A>::ONE{T(1), T(1), T(1)};
template <detail::Number T, std::size_t A>
inline constexpr Vec3T<T, A> Vec3T<T, A>::X{T(1), T(0), T(0)};
template <detail::Number T, std::size_t A>
inline constexpr Vec3T<T, A> Vec3T<T, A>::Y{T(0), T(1), T(0)};
template <detail::Number T, std::size_t A>
inline constexpr Vec3T<T, A> Vec3T<T, A>::Z{T(0), T(0), T(1)};

// Four components; the f32 form is one 16-byte aligned SIMD register.
template <detail::Number T>
struct alignas(detail::SIMD_ALIGN<T>) Vec4T {
  using Scalar = T;
  T x{};
  T y{};
  T z{};
  T w{};

  constexpr Vec4T() = default;
  constexpr Vec4T(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
  // Accepts either alignment of Vec3T and copies only its three fields, never the padding lane.
  template <std::size_t A>
  constexpr Vec4T(const Vec3T<T, A>& v, T w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
  template <detail::Number U>
  explicit constexpr Vec4T(const Vec4T<U>& o)
      : x(static_cast<T>(o.x)), y(static_cast<T>(o.y)), z(static_cast<T>(o.z)), w(static_cast<T>(o.w)) {}

  static constexpr Vec4T splat(T v) { return {v, v, v, v}; }

  static const Vec4T ZERO;
  static const Vec4T ONE;
  static const Vec4T X;
  static const Vec4T Y;
  static const Vec4T Z;
  static const Vec4T W;

  friend constexpr bool operator==(const Vec4T&, const Vec4T&) = default;

  constexpr Vec4T operator+(Vec4T o) const { return {T(x + o.x), T(y + o.y), T(z + o.z), T(w + o.w)}; }
  constexpr Vec4T operator-(Vec4T o) const { return {T(x - o.x), T(y - o.y), T(z - o.z), T(w - o.w)}; }
  constexpr Vec4T operator*(Vec4T o) const { return {T(x * o.x), T(y * o.y), T(z * o.z), T(w * o.w)}; }
  constexpr Vec4T operator/(Vec4T o) const { return {T(x / o.x), T(y / o.y), T(z / o.z), T(w / o.w)}; }
  constexpr Vec4T operator*(T s) const { return {T(x * s), T(y * s), T(z * s), T(w * s)}; }
  constexpr Vec4T operator/(T s) const { return {T(x / s), T(y / s), T(z / s), T(w / s)}; }
  friend constexpr Vec4T operator*(T s, Vec4T v) { return v * s; }
  constexpr Vec4T operator-() const requires detail::Signed<T> { return {T(-x), T(-y), T(-z), T(-w)}; }
  constexpr Vec4T& operator+=(Vec4T o) { return *this = *this + o; }
  constexpr Vec4T& operator-=(Vec4T o) { return *this = *this - o; }
  constexpr Vec4T& operator*=(Vec4T o) { return *this = *this * o; }
  constexpr Vec4T& operator/=(Vec4T o) { return *this = *this / o; }
  constexpr Vec4T& operator*=(T s) { return *this = *this * s; }
  constexpr Vec4T& operator/=(T s) { return *this = *this / s; }

  // The first three components, dropping w.
  constexpr Vec3T<T> truncate() const { return {x, y, z}; }

  // w counts like any other component, here and in the lengths derived from it: (3, 4, 0, 1) has
  // length sqrt(26), not 5. Call truncate first for the length of the xyz part.
  constexpr T dot(Vec4T o) const { return T(x * o.x + y * o.y + z * o.z + w * o.w); }
  constexpr T length_squared() const { return dot(*this); }
  constexpr Vec4T min(Vec4T o) const {
    return {detail::min(x, o.x), detail::min(y, o.y), detail::min(z, o.z), detail::min(w, o.w)};
  }
  constexpr Vec4T max(Vec4T o) const {
    return {detail::max(x, o.x), detail::max(y, o.y), detail::max(z, o.z), detail::max(w, o.w)};
  }
  constexpr Vec4T clamp(Vec4T lo, Vec4T hi) const { return max(lo).min(hi); }
  constexpr Vec4T abs() const { return {detail::abs(x), detail::abs(y), detail::abs(z), detail::abs(w)}; }
  constexpr T min_element() const { return detail::min(detail::min(x, y), detail::min(z, w)); }
  constexpr T max_element() const { return detail::max(detail::max(x, y), detail::max(z, w)); }
  constexpr T element_sum() const { return T(x + y + z + w); }
  constexpr T element_product() const { return T(x * y * z * w); }

  T length() const requires std::floating_point<T> { return std::sqrt(length_squared()); }
  T distance(Vec4T o) const requires std::floating_point<T> { return (*this - o).length(); }
  constexpr T distance_squared(Vec4T o) const { return (*this - o).length_squared(); }
  // Divides by the length: the zero vector gives NaN components.
  Vec4T normalize() const requires std::floating_point<T> { return *this * (T(1) / length()); }
  // The reciprocal test matches the smaller vectors, but w contributes to the length and is scaled
  // along with the rest.
  std::optional<Vec4T> try_normalize() const requires std::floating_point<T> {
    const T rcp = T(1) / length();
    if (std::isfinite(rcp) && rcp > T(0)) return *this * rcp;
    return std::nullopt;
  }
  Vec4T normalize_or(Vec4T fallback) const requires std::floating_point<T> {
    return try_normalize().value_or(fallback);
  }
  Vec4T normalize_or_zero() const requires std::floating_point<T> { return normalize_or(ZERO); }
  bool is_normalized() const requires std::floating_point<T> {
    return std::abs(length_squared() - T(1)) <= T(2e-4);
  }
  constexpr Vec4T lerp(Vec4T to, T s) const requires std::floating_point<T> {
    return *this + (to - *this) * s;
  }
  bool is_finite() const requires std::floating_point<T> {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w);
  }
  bool is_nan() const requires std::floating_point<T> {
    return std::isnan(x) || std::isnan(y) || std::isnan(z) || std::isnan(w);
  }
  constexpr bool abs_diff_eq(Vec4T o, T eps) const requires std::floating_point<T> {
    return (*this - o).abs().max_element() <= eps;
  }

  // The lane count in the seed separates this from a shorter vector: four int32_t lanes start from
  // 1033 where three start from 777.
  constexpr std::uint64_t fixed_hash() const requires std::integral<T> {
    return detail::hash_lanes<T>({x, y, z, w});
  }
};

template <detail::Number T>
inline constexpr Vec4T<T> Vec4T<T>::ZERO{T(0), T(0), T(0), T(0)};
template <detail::Number T>
inline constexpr Vec4T<T> Vec4T<T>::ONE{T(1), T(1), T(1), T(1)};
template <detail::Number T>
inline constexpr Vec4T<T> Vec4T<T>::X{T(1), T(0), T(0), T(0)};
template <detail::Number T>
inline constexpr Vec4T<T> Vec4T<T>::Y{T(0), T(1), T(0), T(0)};
template <detail::Number T>
inline constexpr Vec4T<T> Vec4T<T>::Z{T(0), T(0), T(1), T(0)};
template <detail::Number T>
inline constexpr Vec4T<T> Vec4T<T>::W{T(0), T(0), T(0), T(1)};

// Inverse of Vec4T::truncate as far as x, y and z go. The result has Vec4T's own alignment
// whatever A is, so a round trip from the SIMD form returns Vec3T's default form.
template <detail::Number T, std::size_t A>
constexpr Vec4T<T> Vec3T<T, A>::extend(T w) const {
  return {x, y, z, w};
}

}  // namespace vecmath

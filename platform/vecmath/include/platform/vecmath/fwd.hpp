#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Declarations of every vector-math type, for headers that only pass them by reference or pointer.

namespace vecmath {

namespace detail {

// Alignment of a four-lane block of T: a SIMD register for f32, the scalar's own otherwise.
template <class T>
inline constexpr std::size_t SIMD_ALIGN = std::is_same_v<T, float> ? 16 : alignof(T);

template <class T>
concept Number = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

template <class T>
concept Signed = Number<T> && std::is_signed_v<T>;

}  // namespace detail

template <detail::Number T>
struct Vec2T;
template <detail::Number T, std::size_t Align = alignof(T)>
struct Vec3T;
template <detail::Number T>
struct Vec4T;
template <std::floating_point T>
struct QuatT;
template <std::floating_point T>
struct Mat2T;
template <class V>
struct Mat3T;
template <std::floating_point T>
struct Mat4T;
template <std::floating_point T>
struct Affine2T;
template <class V>
struct Affine3T;

struct BVec2;
struct BVec3;
struct BVec4;
class BVec3A;
class BVec4A;

enum class EulerRot : std::uint8_t;

using Vec2 = Vec2T<float>;
using Vec3 = Vec3T<float>;
using Vec3A = Vec3T<float, 16>;
using Vec4 = Vec4T<float>;
using DVec2 = Vec2T<double>;
using DVec3 = Vec3T<double>;
using DVec4 = Vec4T<double>;
using I8Vec2 = Vec2T<std::int8_t>;
using I8Vec3 = Vec3T<std::int8_t>;
using I8Vec4 = Vec4T<std::int8_t>;
using U8Vec2 = Vec2T<std::uint8_t>;
using U8Vec3 = Vec3T<std::uint8_t>;
using U8Vec4 = Vec4T<std::uint8_t>;
using I16Vec2 = Vec2T<std::int16_t>;
using I16Vec3 = Vec3T<std::int16_t>;
using I16Vec4 = Vec4T<std::int16_t>;
using U16Vec2 = Vec2T<std::uint16_t>;
using U16Vec3 = Vec3T<std::uint16_t>;
using U16Vec4 = Vec4T<std::uint16_t>;
using IVec2 = Vec2T<std::int32_t>;
using IVec3 = Vec3T<std::int32_t>;
using IVec4 = Vec4T<std::int32_t>;
using UVec2 = Vec2T<std::uint32_t>;
using UVec3 = Vec3T<std::uint32_t>;
using UVec4 = Vec4T<std::uint32_t>;
// The 64-bit lanes are `long long` and `unsigned long long`, not std::int64_t and std::uint64_t
// (`long` and `unsigned long` on LP64 targets, the types of sizes and differences): code that
// names a lane's type exactly, such as reflection, needs the 64-bit integer and not the size type.
using I64Vec2 = Vec2T<long long>;
using I64Vec3 = Vec3T<long long>;
using I64Vec4 = Vec4T<long long>;
using U64Vec2 = Vec2T<unsigned long long>;
using U64Vec3 = Vec3T<unsigned long long>;
using U64Vec4 = Vec4T<unsigned long long>;

using Quat = QuatT<float>;
using DQuat = QuatT<double>;

using Mat2 = Mat2T<float>;
using Mat3 = Mat3T<Vec3>;
using Mat3A = Mat3T<Vec3A>;
using Mat4 = Mat4T<float>;
using DMat2 = Mat2T<double>;
using DMat3 = Mat3T<DVec3>;
using DMat4 = Mat4T<double>;

using Affine2 = Affine2T<float>;
using Affine3A = Affine3T<Vec3A>;
using DAffine2 = Affine2T<double>;
using DAffine3 = Affine3T<DVec3>;

}  // namespace vecmath

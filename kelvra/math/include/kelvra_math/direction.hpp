#pragma once

// Unit-length directions, each a vector kept in a type of its own: Dir2 (Vec2), Dir3 (Vec3), Dir3A
// (the 16-byte aligned Vec3A) and Dir4 (Vec4). Code that receives one uses its vector as a unit
// vector without normalising it again.
//
// Only Dir3 has a validating constructor (Dir3::create, or Dir3::try_from under the conversion's
// name): the vector divided by its length, or an InvalidDirectionError. Nothing renormalises a
// stored vector later, and values read through reflection or text are stored exactly as read, so the
// unit length holds for values from the constructor and from code that keeps it, and nothing else.
//
// Equality is exact float equality of the components (x, y, z for Dir3A: its fourth lane never
// counts), so -0.0 equals +0.0 and a NaN component makes a direction unequal to itself. Directions
// are not hashable. The debug form is the type name around the vector's: "Dir3(Vec3(1.0, 0.0, 0.0))".

#include <platform/base/expected.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace kelvra_reflect {
template <class T>
struct DeclTag;
}  // namespace kelvra_reflect

namespace kelvra_math::direction {

using f32 = float;

// Why a vector has no direction.
enum class InvalidDirectionError : std::uint8_t {
  Zero,      // the squared length is not greater than zero (also when the squares underflow)
  Infinite,  // the length is infinite (also when a sum of finite squares overflows)
  NaN,       // the squared length is NaN
};

// The variant's name exactly: "Zero", "Infinite", "NaN".
std::string_view error_name(InvalidDirectionError error) noexcept;

namespace direction_detail {
// The debug form of a vector's float components, "Vec3(1.0, 0.0, 0.0)", for any formatter that
// builds tuples (the reflection core's).
template <class F, class... C>
auto debug_floats(F& f, std::string_view name, const C&... components) {
  auto out = f.debug_tuple(name);
  (out.field(components), ...);
  return out.finish();
}
}  // namespace direction_detail

// Each direction is built by reflection or by its readers from the zero vector and then filled; the
// default value is that zero vector (no unit length). It is not meant as a constructor for callers.
#define KELVRA_MATH_DIRECTION_COMMON(TYPE, VEC)                                                \
 public:                                                                                       \
  constexpr TYPE() = default;                                                                  \
  /* The vector as it is, taken as a unit vector without a check: for constants and callers */ \
  /* that know its length is one. */                                                           \
  [[nodiscard]] static constexpr TYPE new_unchecked(vecmath::VEC value) noexcept {             \
    TYPE out;                                                                                  \
    out.vec_ = value;                                                                          \
    return out;                                                                                \
  }                                                                                            \
  /* The wrapped vector. */                                                                    \
  [[nodiscard]] constexpr const vecmath::VEC& as_vec() const noexcept { return vec_; }         \
  [[nodiscard]] constexpr f32 x() const noexcept { return vec_.x; }                            \
  [[nodiscard]] constexpr f32 y() const noexcept { return vec_.y; }                            \
  friend constexpr bool operator==(const TYPE& a, const TYPE& b) { return a.vec_ == b.vec_; }  \
                                                                                               \
 private:                                                                                      \
  template <class KelvraDeclared>                                                            \
  requires std::is_same_v<KelvraDeclared, TYPE>                                               \
  friend constexpr auto kelvra_reflect_declaration(::kelvra_reflect::DeclTag<KelvraDeclared>); \
  vecmath::VEC vec_{};                                                                         \
                                                                                               \
 public:

class Dir2 {
  KELVRA_MATH_DIRECTION_COMMON(Dir2, Vec2)
  template <class F>
  auto debug(F& f) const {
    return f.debug_tuple("Dir2")
        .field_with([&](F& g) { return direction_detail::debug_floats(g, "Vec2", vec_.x, vec_.y); })
        .finish();
  }
};

class Dir3 {
  KELVRA_MATH_DIRECTION_COMMON(Dir3, Vec3)
  [[nodiscard]] constexpr f32 z() const noexcept { return vec_.z; }

  // The vector divided by its length, all in single precision: the squared length
  // (x·x + y·y) + z·z, its square root, then three divisions by it. Accepted when the squared
  // length is greater than zero and the length finite; otherwise NaN, then Infinite, then Zero.
  static platform::base::Expected<Dir3, InvalidDirectionError> create(vecmath::Vec3 value) noexcept;
  // The conversion from a vector: the same operation as create.
  static platform::base::Expected<Dir3, InvalidDirectionError> try_from(vecmath::Vec3 value) noexcept {
    return create(value);
  }

  template <class F>
  auto debug(F& f) const {
    return f.debug_tuple("Dir3")
        .field_with([&](F& g) { return direction_detail::debug_floats(g, "Vec3", vec_.x, vec_.y, vec_.z); })
        .finish();
  }
};

class Dir3A {
  KELVRA_MATH_DIRECTION_COMMON(Dir3A, Vec3A)
  [[nodiscard]] constexpr f32 z() const noexcept { return vec_.z; }
  template <class F>
  auto debug(F& f) const {
    return f.debug_tuple("Dir3A")
        .field_with([&](F& g) { return direction_detail::debug_floats(g, "Vec3A", vec_.x, vec_.y, vec_.z); })
        .finish();
  }
};

class Dir4 {
  KELVRA_MATH_DIRECTION_COMMON(Dir4, Vec4)
  [[nodiscard]] constexpr f32 z() const noexcept { return vec_.z; }
  [[nodiscard]] constexpr f32 w() const noexcept { return vec_.w; }
  template <class F>
  auto debug(F& f) const {
    return f.debug_tuple("Dir4")
        .field_with(
            [&](F& g) { return direction_detail::debug_floats(g, "Vec4", vec_.x, vec_.y, vec_.z, vec_.w); })
        .finish();
  }
};

#undef KELVRA_MATH_DIRECTION_COMMON

}  // namespace kelvra_math::direction

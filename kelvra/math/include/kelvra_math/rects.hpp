#pragma once

// Axis-aligned rectangles given by their minimum and maximum corners: `Rect` (float corners),
// `IRect` (signed 32-bit) and `URect` (unsigned 32-bit). Plain values: nothing checks or restores
// `min <= max`, and a corner with NaN or infinite components is kept as it is. The default is the
// empty rectangle at the origin. Reflection and the text form: kelvra_math/reflect/rects.hpp.

#include <platform/base/expected.hpp>
#include <platform/vecmath/vec.hpp>

namespace kelvra_reflect {
class Formatter;
struct FmtError;
class ReflectHasher;
}  // namespace kelvra_reflect

namespace kelvra_math {

// Float corners. Equality is float equality of the four components (a NaN makes a rectangle
// unequal to itself; -0 equals +0); not hashable.
struct Rect {
  vecmath::Vec2 min{0.0F, 0.0F};
  vecmath::Vec2 max{0.0F, 0.0F};

  // The rectangle spanned by two corners, each component ordered on its own. A component takes the
  // first corner's value only where the comparison is strict, so equal and NaN components take the
  // second corner's.
  [[nodiscard]] static Rect from_corners(vecmath::Vec2 p0, vecmath::Vec2 p1) noexcept {
    return Rect{vecmath::Vec2{p1.x > p0.x ? p0.x : p1.x, p1.y > p0.y ? p0.y : p1.y},
                vecmath::Vec2{p0.x > p1.x ? p0.x : p1.x, p0.y > p1.y ? p0.y : p1.y}};
  }

  friend bool operator==(const Rect& a, const Rect& b) noexcept {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
  }
  // "Rect { min: Vec2(0.0, 0.0), max: Vec2(0.0, 0.0) }".
  platform::base::Expected<void, kelvra_reflect::FmtError> debug(kelvra_reflect::Formatter& f) const;
};

// Signed integer corners; equal and hashed by the four components.
struct IRect {
  vecmath::IVec2 min{0, 0};
  vecmath::IVec2 max{0, 0};

  friend bool operator==(const IRect& a, const IRect& b) noexcept {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
  }
  platform::base::Expected<void, kelvra_reflect::FmtError> debug(kelvra_reflect::Formatter& f) const;
  // Feeds min.x, min.y, max.x, max.y.
  void reflect_hash_into(kelvra_reflect::ReflectHasher& hasher) const;
};

// Unsigned integer corners; equal and hashed by the four components.
struct URect {
  vecmath::UVec2 min{0, 0};
  vecmath::UVec2 max{0, 0};

  friend bool operator==(const URect& a, const URect& b) noexcept {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
  }
  platform::base::Expected<void, kelvra_reflect::FmtError> debug(kelvra_reflect::Formatter& f) const;
  void reflect_hash_into(kelvra_reflect::ReflectHasher& hasher) const;
};

}  // namespace kelvra_math

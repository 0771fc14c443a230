#pragma once

// Rays: a half-line given by its starting point and a direction. Ray2d holds a Vec2 origin and a
// Dir2, Ray3d a Vec3 origin and a Dir3. The direction is meant to be of unit length; reflection and
// the text reader keep whatever vector they are given.
//
// Equality compares the origin's components, then the direction's, as floats (-0.0 equals +0.0, a
// NaN makes a ray unequal to itself). Rays are not hashable. The debug form is
// "Ray2d { origin: Vec2(0.0, 0.0), direction: Dir2(Vec2(1.0, 0.0)) }".

#include "kelvra_math/direction.hpp"

#include <platform/vecmath/vec.hpp>

namespace kelvra_math::ray {

struct Ray2d {
  vecmath::Vec2 origin{};
  direction::Dir2 direction{};

  friend constexpr bool operator==(const Ray2d&, const Ray2d&) = default;

  template <class F>
  auto debug(F& f) const {
    return f.debug_struct("Ray2d")
        .field_with(
            "origin",
            [&](F& g) { return direction::direction_detail::debug_floats(g, "Vec2", origin.x, origin.y); })
        .field("direction", direction)
        .finish();
  }
};

struct Ray3d {
  vecmath::Vec3 origin{};
  direction::Dir3 direction{};

  friend constexpr bool operator==(const Ray3d&, const Ray3d&) = default;

  template <class F>
  auto debug(F& f) const {
    return f.debug_struct("Ray3d")
        .field_with("origin",
                    [&](F& g) {
                      return direction::direction_detail::debug_floats(g, "Vec3", origin.x, origin.y,
                                                                       origin.z);
                    })
        .field("direction", direction)
        .finish();
  }
};

}  // namespace kelvra_math::ray

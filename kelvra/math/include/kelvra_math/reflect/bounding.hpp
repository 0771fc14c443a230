#pragma once

// Reflection and text form of the bounding volumes and casts, "kelvra_math::bounding::bounded2d::Aabb2d"
// and so on (modules bounded2d, bounded3d, raycast2d, raycast3d).
//
// - Structs of their fields in declaration order. The volumes have their own equality (only a
//   concrete value of the same type can be equal) and a text form; the casts compare field by field
//   through reflection and have none. All print the struct form and clone by copy; no hash, no
//   reflected default.
// - `from_reflect` needs every field present and converting (a vector's missing component is 0, a
//   circle's or sphere's missing radius 0.5); nothing is checked or recomputed.
// - Registration: pointer views and conversion, then writing and reading for the volumes; the
//   distinct field types are registered with each. Each has a start-up node.
// - Text form of a volume: a struct of its name with "min" and "max" (or "center" and "circle" /
//   "sphere") by name, unsigned index, or as a sequence; see the math structs' fields form.
//
// The operations are compiled once, in the library; this header only names them.

#include <kelvra_reflect/type/reflect_link.hpp>
#include "kelvra_math/bounding/bounded2d.hpp"
#include "kelvra_math/bounding/bounded3d.hpp"
#include "kelvra_math/bounding/raycast2d.hpp"
#include "kelvra_math/bounding/raycast3d.hpp"
#include "kelvra_math/reflect/direction.hpp"
#include "kelvra_math/reflect/primitives.hpp"
#include "kelvra_math/reflect/ray.hpp"

#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/declare.hpp>

#include <platform/serial/form.hpp>

namespace kelvra_math::bounding {
inline constexpr kelvra_reflect::Traits VOLUME_TRAITS =
    kelvra_reflect::Traits::PartialEq | kelvra_reflect::Traits::Clone | kelvra_reflect::Traits::Debug;
inline constexpr kelvra_reflect::Traits CAST_TRAITS =
    kelvra_reflect::Traits::Clone | kelvra_reflect::Traits::Debug;
}  // namespace kelvra_math::bounding

namespace kelvra_math::bounding::bounded2d {
KELVRA_REFLECT_STRUCT(Aabb2d, KELVRA_NAMED_PATH("kelvra_math::bounding::bounded2d", "Aabb2d"), VOLUME_TRAITS,
                      field("min", &Aabb2d::min), field("max", &Aabb2d::max))
KELVRA_REFLECT_STRUCT(BoundingCircle, KELVRA_NAMED_PATH("kelvra_math::bounding::bounded2d", "BoundingCircle"),
                      VOLUME_TRAITS, field("center", &BoundingCircle::center),
                      field("circle", &BoundingCircle::circle))
}  // namespace kelvra_math::bounding::bounded2d

namespace kelvra_math::bounding::bounded3d {
KELVRA_REFLECT_STRUCT(Aabb3d, KELVRA_NAMED_PATH("kelvra_math::bounding::bounded3d", "Aabb3d"), VOLUME_TRAITS,
                      field("min", &Aabb3d::min), field("max", &Aabb3d::max))
KELVRA_REFLECT_STRUCT(BoundingSphere, KELVRA_NAMED_PATH("kelvra_math::bounding::bounded3d", "BoundingSphere"),
                      VOLUME_TRAITS, field("center", &BoundingSphere::center),
                      field("sphere", &BoundingSphere::sphere))
}  // namespace kelvra_math::bounding::bounded3d

namespace kelvra_math::bounding::raycast2d {
KELVRA_REFLECT_STRUCT(RayCast2d, KELVRA_NAMED_PATH("kelvra_math::bounding::raycast2d", "RayCast2d"),
                      CAST_TRAITS, field("ray", &RayCast2d::ray), field("max", &RayCast2d::max),
                      field("direction_recip", &RayCast2d::direction_recip))
KELVRA_REFLECT_STRUCT(AabbCast2d, KELVRA_NAMED_PATH("kelvra_math::bounding::raycast2d", "AabbCast2d"),
                      CAST_TRAITS, field("ray", &AabbCast2d::ray), field("aabb", &AabbCast2d::aabb))
KELVRA_REFLECT_STRUCT(BoundingCircleCast,
                      KELVRA_NAMED_PATH("kelvra_math::bounding::raycast2d", "BoundingCircleCast"),
                      CAST_TRAITS, field("ray", &BoundingCircleCast::ray),
                      field("circle", &BoundingCircleCast::circle))
}  // namespace kelvra_math::bounding::raycast2d

namespace kelvra_math::bounding::raycast3d {
KELVRA_REFLECT_STRUCT(RayCast3d, KELVRA_NAMED_PATH("kelvra_math::bounding::raycast3d", "RayCast3d"),
                      CAST_TRAITS, field("origin", &RayCast3d::origin),
                      field("direction", &RayCast3d::direction), field("max", &RayCast3d::max),
                      field("direction_recip", &RayCast3d::direction_recip))
KELVRA_REFLECT_STRUCT(AabbCast3d, KELVRA_NAMED_PATH("kelvra_math::bounding::raycast3d", "AabbCast3d"),
                      CAST_TRAITS, field("ray", &AabbCast3d::ray), field("aabb", &AabbCast3d::aabb))
KELVRA_REFLECT_STRUCT(BoundingSphereCast,
                      KELVRA_NAMED_PATH("kelvra_math::bounding::raycast3d", "BoundingSphereCast"),
                      CAST_TRAITS, field("ray", &BoundingSphereCast::ray),
                      field("sphere", &BoundingSphereCast::sphere))
}  // namespace kelvra_math::bounding::raycast3d

// The volumes, then the casts, with their modules; in the order of their start-up registrations.
#define KELVRA_MATH_BOUNDING_VOLUMES(X) \
  X(bounded2d, Aabb2d) X(bounded2d, BoundingCircle) X(bounded3d, Aabb3d) X(bounded3d, BoundingSphere)
#define KELVRA_MATH_BOUNDING_CASTS(X)                                                                        \
  X(raycast2d, RayCast2d)                                                                                    \
  X(raycast2d, AabbCast2d) X(raycast2d, BoundingCircleCast) X(raycast3d, RayCast3d) X(raycast3d, AabbCast3d) \
      X(raycast3d, BoundingSphereCast)

// Each type's Reflect table, defined with its operations in the library.
namespace kelvra_math::bounding::reflect_tables {
#define KELVRA_MATH_BOUNDING_TABLE(MODULE, NAME) extern const kelvra_reflect::ReflectTable NAME;
KELVRA_MATH_BOUNDING_VOLUMES(KELVRA_MATH_BOUNDING_TABLE)
KELVRA_MATH_BOUNDING_CASTS(KELVRA_MATH_BOUNDING_TABLE)
#undef KELVRA_MATH_BOUNDING_TABLE
}  // namespace kelvra_math::bounding::reflect_tables

#define KELVRA_MATH_BOUNDING_LINK(MODULE, NAME) \
  KELVRA_REFLECT_LINK(kelvra_math::bounding::MODULE::NAME, kelvra_math::bounding::reflect_tables::NAME)
#define KELVRA_MATH_BOUNDING_FORM(MODULE, NAME)                                            \
  template <>                                                                              \
  struct platform::serial::Form<kelvra_math::bounding::MODULE::NAME> {                     \
    static Status write(const kelvra_math::bounding::MODULE::NAME& value, Writer& writer); \
    static Result<kelvra_math::bounding::MODULE::NAME> read(Reader& reader);               \
  };
KELVRA_MATH_BOUNDING_VOLUMES(KELVRA_MATH_BOUNDING_LINK)
KELVRA_MATH_BOUNDING_CASTS(KELVRA_MATH_BOUNDING_LINK)
KELVRA_MATH_BOUNDING_VOLUMES(KELVRA_MATH_BOUNDING_FORM)
#undef KELVRA_MATH_BOUNDING_LINK
#undef KELVRA_MATH_BOUNDING_FORM

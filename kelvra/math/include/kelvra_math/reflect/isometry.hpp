#pragma once

// Reflection and written form of the rigid transforms.
//
// - `Isometry2d` is the struct "kelvra_math::isometry::Isometry2d" with the
//   fields "rotation" (`Rot2`) and "translation" (`Vec2`); `Isometry3d` the
//   struct "kelvra_math::isometry::Isometry3d" with "rotation" (`Quat`) and
//   "translation" (`Vec3A`). Each has its own equality (only against a
//   concrete value of its type), debug form ("Isometry2d { rotation: Rot2 {
//   cos: 1.0, sin: 0.0 }, translation: Vec2(0.0, 0.0) }"), default (the
//   identity) and copy; no hash.
// - `from_reflect` takes any struct, starting from the identity and replacing
//   each field that is present and converts with its field type's rule.
// - The registrations hold, in order: the pointer views, conversion, the
//   default, writing and reading; registering one registers its field types.
// - Written as the struct "Isometry2d" or "Isometry3d" with "rotation" then
//   "translation", each in its field type's own form; read from named fields
//   (names, bytes or unsigned indices as keys) or a sequence of the two,
//   stored as read, never normalised.
//
// The operations are compiled once, in the library; this header only names them.

#include <kelvra_reflect/type/reflect_link.hpp>
#include "kelvra_math/isometry.hpp"
#include "kelvra_math/reflect/rotation2d.hpp"

#include <kelvra_reflect/builtins/vecmath.hpp>
#include <kelvra_reflect/declare/declare.hpp>

#include <platform/serial/form.hpp>

namespace kelvra_math {

KELVRA_REFLECT_STRUCT(Isometry2d, KELVRA_NAMED_PATH("kelvra_math::isometry", "Isometry2d"),
                      Traits::Default | Traits::PartialEq | Traits::Clone,
                      field("rotation", &Isometry2d::rotation),
                      field("translation", &Isometry2d::translation))
KELVRA_REFLECT_STRUCT(Isometry3d, KELVRA_NAMED_PATH("kelvra_math::isometry", "Isometry3d"),
                      Traits::Default | Traits::PartialEq | Traits::Clone,
                      field("rotation", &Isometry3d::rotation),
                      field("translation", &Isometry3d::translation))

namespace isometry_reflection {
extern const kelvra_reflect::ReflectTable ISOMETRY2D_TABLE;
extern const kelvra_reflect::ReflectTable ISOMETRY3D_TABLE;
}  // namespace isometry_reflection

}  // namespace kelvra_math

KELVRA_REFLECT_LINK(kelvra_math::Isometry2d, kelvra_math::isometry_reflection::ISOMETRY2D_TABLE)
KELVRA_REFLECT_LINK(kelvra_math::Isometry3d, kelvra_math::isometry_reflection::ISOMETRY3D_TABLE)

template <>
struct platform::serial::Form<kelvra_math::Isometry2d> {
  static Status write(const kelvra_math::Isometry2d& value, Writer& writer);
  static Result<kelvra_math::Isometry2d> read(Reader& reader);
};
template <>
struct platform::serial::Form<kelvra_math::Isometry3d> {
  static Status write(const kelvra_math::Isometry3d& value, Writer& writer);
  static Result<kelvra_math::Isometry3d> read(Reader& reader);
};

#pragma once

// Reflection of `VisibilityRange`, module path "kelvra_camera::visibility::range".
//
// - `VisibilityRange` ("kelvra_camera::visibility::range::VisibilityRange") is a struct of
//   "start_margin", "end_margin" (`Range<f32>`) and "use_aabb" (`bool`). Built from a struct that
//   has all three fields, each of exactly its type; nothing fills a missing field, since the type
//   has no default. Applied field by field by name (other names are passed over; another kind is a
//   kind mismatch). Hashed from the type id and the four bounds' bit patterns (every NaN as
//   7FC00000, both zeros as 0), `use_aabb` left out. Equal only to a concrete `VisibilityRange`
//   with equal bounds (as floats: a NaN bound is never equal) and the same `use_aabb`. Debug text
//   "VisibilityRange { start_margin: 10.0..10.0, end_margin: 20.0..20.0, use_aabb: false }".
//   Registered with the pointer views, conversion and the component functions, in that order, and
//   no default; registering it registers `Range<f32>` and `bool`.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_camera/visibility/range.hpp"

#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_camera::visibility::range {

KELVRA_REFLECT_STRUCT(VisibilityRange,
                      KELVRA_NAMED_PATH("kelvra_camera::visibility::range", "VisibilityRange"),
                      Traits::Clone | Traits::PartialEq | Traits::Hash,
                      field("start_margin", &VisibilityRange::start_margin),
                      field("end_margin", &VisibilityRange::end_margin),
                      field("use_aabb", &VisibilityRange::use_aabb))

namespace range_reflect {
extern const kelvra_reflect::ReflectTable VISIBILITY_RANGE_TABLE;
}  // namespace range_reflect

}  // namespace kelvra_camera::visibility::range

KELVRA_REFLECT_LINK(kelvra_camera::visibility::range::VisibilityRange,
                    kelvra_camera::visibility::range::range_reflect::VISIBILITY_RANGE_TABLE)

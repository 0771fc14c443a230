#pragma once

// Reflection of the visibility components, module "kelvra_camera::visibility" (short path and ident:
// the type name). Kept apart from visibility.hpp, which the renderer includes everywhere.
//
// - `Visibility`: the enum of the unit variants "Inherited", "Hidden", "Visible". Equal only to a
//   concrete `Visibility` of the same variant (a dynamic copy compares false); generic enum hash (the
//   type, the variant name, the unit shape); debug text the variant name alone. `try_apply` and
//   `from_reflect` read only the source's variant name: an unknown name is UnknownVariant for
//   `try_apply` (the value stays) and stops `from_reflect`; the variant index is never read.
// - `VisibleEntities`: a struct whose entity lists are not reflected, so reflection sees an empty
//   struct: any struct builds the empty default, applies without change and compares equal to it
//   when it has no fields. No hash. A clone copies the lists; the dynamic form is an empty struct.
//   Debug text "VisibleEntities { entities: {TypeId(3): [5v1]} }".
//
// Registration of each: the pointer views, conversion, `ReflectComponent` and the default, in that
// order; no type data for text forms, entity mapping or resources. The entities held are never
// remapped. Each has a start-up node (src/automatic_visibility_types.cpp); no plugin registers
// them. The operations are compiled once, in the library; this header only names them.

#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_camera::visibility {

KELVRA_REFLECT_STRUCT(VisibleEntities, KELVRA_NAMED_PATH("kelvra_camera::visibility", "VisibleEntities"),
                      Traits::Default | Traits::Clone)

namespace visibility_reflect {

inline constexpr kelvra_reflect::NamedPath VISIBILITY_PATH =
    KELVRA_NAMED_PATH("kelvra_camera::visibility", "Visibility");

extern const kelvra_reflect::ReflectTable VISIBILITY_TABLE;
extern const kelvra_reflect::ReflectTable VISIBLE_ENTITIES_TABLE;

}  // namespace visibility_reflect

}  // namespace kelvra_camera::visibility

template <>
struct kelvra_reflect::TypePath<kelvra_camera::visibility::Visibility>
    : NamedTypePath<kelvra_camera::visibility::visibility_reflect::VISIBILITY_PATH> {};

KELVRA_REFLECT_LINK(kelvra_camera::visibility::Visibility,
                    kelvra_camera::visibility::visibility_reflect::VISIBILITY_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::visibility::VisibleEntities,
                    kelvra_camera::visibility::visibility_reflect::VISIBLE_ENTITIES_TABLE)

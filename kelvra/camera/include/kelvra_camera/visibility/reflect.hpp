#pragma once

// Reflection of the nine reflected visibility components, module "kelvra_camera::visibility" (short
// path and ident: the type name). Kept apart from visibility.hpp, which the renderer includes
// everywhere. `PreviousVisibleEntities`, `NoCpuCulling` and `VisibilitySystems` are not reflected.
//
// - `Visibility`: the enum of the unit variants "Inherited", "Hidden", "Visible". Equal only to a
//   concrete `Visibility` of the same variant (a dynamic copy compares false); generic enum hash (the
//   type, the variant name, the unit shape); debug text the variant name alone. `try_apply` and
//   `from_reflect` read only the source's variant name: an unknown name is UnknownVariant for
//   `try_apply` (the value stays) and gives none from `from_reflect`; the variant index is never
//   read.
// - `InheritedVisibility`, `ViewVisibility`: tuple structs of one bool. Equal only to a concrete
//   value of the same type; no hash; debug text "ViewVisibility(true)". Built from any tuple struct:
//   field 0 when it is a bool, false otherwise (also when it is missing). Applied by position: field
//   0 must be a bool (MismatchedTypes to "bool"), further fields are passed over.
// - `VisibilityClass`: a tuple struct whose field 0 is the small vector of class identities, a list
//   ("platform::base::SmallVector<[kelvra_ecs::type_id::TypeId; 1]>") of opaque identities
//   ("kelvra_ecs::type_id::TypeId", debug text "TypeId(3)", taken only from a concrete identity).
//   Equal to any one-field tuple struct holding an equal list; no hash; generic tuple-struct debug
//   text under the full type path. Built from a tuple struct (an empty class when field 0 is no list
//   of identities). Applying a list patches the classes in place and appends the rest; it never
//   shortens them. Identities are process-local, so they have no text form.
// - `VisibleEntities`, `VisibleMeshEntities`, `CubemapVisibleEntities`, `CascadesVisibleEntities`,
//   `NoFrustumCulling`: structs whose entity lists are not reflected, so reflection sees empty
//   structs: any struct builds the empty default, applies without change and compares equal to
//   them when it has no fields. No hash. A clone copies the lists; the dynamic form is an empty
//   struct. Debug text: "VisibleEntities { entities: {TypeId(3): [5v1]} }" (classes by identity),
//   "VisibleMeshEntities { entities: [5v1] }", "CubemapVisibleEntities { data: [<six lists>] }",
//   "NoFrustumCulling", and the full type path alone for `CascadesVisibleEntities`.
//
// Registration of each of the nine: the pointer views, conversion, `ReflectComponent` and the
// default; no type data for text forms, entity mapping or resources. Registering the two bool
// types registers bool, `VisibilityClass` its small vector (and that the identity). The entities
// held are never remapped, and a reflected copy of a component goes through its reflected form,
// which holds no lists. Each has a start-up node (src/automatic_visibility_types.cpp); no plugin
// registers them. The operations are compiled once, in the library; this header only names them.

#include "kelvra_camera/visibility/visibility.hpp"

#include <kelvra_ecs/reflect/tick.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

#include <platform/base/small_vector.hpp>

#include <array>

namespace kelvra_camera::visibility {

inline constexpr kelvra_reflect::Traits LIST_COMPONENT_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone;
inline constexpr kelvra_reflect::Traits FLAG_COMPONENT_TRAITS =
    LIST_COMPONENT_TRAITS | kelvra_reflect::Traits::PartialEq;

KELVRA_REFLECT_TUPLE_STRUCT(InheritedVisibility,
                            KELVRA_NAMED_PATH("kelvra_camera::visibility", "InheritedVisibility"),
                            FLAG_COMPONENT_TRAITS, field(&InheritedVisibility::value))
KELVRA_REFLECT_TUPLE_STRUCT(ViewVisibility, KELVRA_NAMED_PATH("kelvra_camera::visibility", "ViewVisibility"),
                            FLAG_COMPONENT_TRAITS, field(&ViewVisibility::value))
KELVRA_REFLECT_TUPLE_STRUCT(VisibilityClass,
                            KELVRA_NAMED_PATH("kelvra_camera::visibility", "VisibilityClass"),
                            LIST_COMPONENT_TRAITS, field(&VisibilityClass::classes))
KELVRA_REFLECT_STRUCT(VisibleEntities, KELVRA_NAMED_PATH("kelvra_camera::visibility", "VisibleEntities"),
                      LIST_COMPONENT_TRAITS)
KELVRA_REFLECT_STRUCT(NoFrustumCulling, KELVRA_NAMED_PATH("kelvra_camera::visibility", "NoFrustumCulling"),
                      LIST_COMPONENT_TRAITS)
KELVRA_REFLECT_STRUCT(VisibleMeshEntities,
                      KELVRA_NAMED_PATH("kelvra_camera::visibility", "VisibleMeshEntities"),
                      LIST_COMPONENT_TRAITS)
KELVRA_REFLECT_STRUCT(CubemapVisibleEntities,
                      KELVRA_NAMED_PATH("kelvra_camera::visibility", "CubemapVisibleEntities"),
                      LIST_COMPONENT_TRAITS)
KELVRA_REFLECT_STRUCT(CascadesVisibleEntities,
                      KELVRA_NAMED_PATH("kelvra_camera::visibility", "CascadesVisibleEntities"),
                      LIST_COMPONENT_TRAITS)

namespace visibility_reflect {

// The classes of a `VisibilityClass` and the inline storage that names them in their type path.
using ClassList = decltype(VisibilityClass::classes);
using ClassListInline = std::array<kelvra_ecs::TypeId, 1>;

inline constexpr kelvra_reflect::NamedPath VISIBILITY_PATH =
    KELVRA_NAMED_PATH("kelvra_camera::visibility", "Visibility");
inline constexpr kelvra_reflect::NamedPath CLASS_ID_PATH = KELVRA_NAMED_PATH("kelvra_ecs::type_id", "TypeId");

extern const kelvra_reflect::ReflectTable VISIBILITY_TABLE;
extern const kelvra_reflect::ReflectTable INHERITED_VISIBILITY_TABLE;
extern const kelvra_reflect::ReflectTable VIEW_VISIBILITY_TABLE;
extern const kelvra_reflect::ReflectTable VISIBILITY_CLASS_TABLE;
extern const kelvra_reflect::ReflectTable CLASS_ID_TABLE;
extern const kelvra_reflect::ReflectTable CLASS_LIST_TABLE;
extern const kelvra_reflect::ReflectTable VISIBLE_ENTITIES_TABLE;
extern const kelvra_reflect::ReflectTable NO_FRUSTUM_CULLING_TABLE;
extern const kelvra_reflect::ReflectTable VISIBLE_MESH_ENTITIES_TABLE;
extern const kelvra_reflect::ReflectTable CUBEMAP_VISIBLE_ENTITIES_TABLE;
extern const kelvra_reflect::ReflectTable CASCADES_VISIBLE_ENTITIES_TABLE;

}  // namespace visibility_reflect

}  // namespace kelvra_camera::visibility

template <>
struct kelvra_reflect::TypePath<kelvra_camera::visibility::Visibility>
    : NamedTypePath<kelvra_camera::visibility::visibility_reflect::VISIBILITY_PATH> {};
template <>
struct kelvra_reflect::TypePath<kelvra_ecs::TypeId>
    : NamedTypePath<kelvra_camera::visibility::visibility_reflect::CLASS_ID_PATH> {};
template <>
struct kelvra_reflect::TypePath<kelvra_camera::visibility::visibility_reflect::ClassList>
    : GenericTypePath<kelvra_camera::visibility::visibility_reflect::ClassList,
                      kelvra_ecs::reflect::SMALL_VECTOR_PATH,
                      kelvra_camera::visibility::visibility_reflect::ClassListInline> {};

KELVRA_REFLECT_LINK(kelvra_camera::visibility::Visibility,
                    kelvra_camera::visibility::visibility_reflect::VISIBILITY_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::visibility::InheritedVisibility,
                    kelvra_camera::visibility::visibility_reflect::INHERITED_VISIBILITY_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::visibility::ViewVisibility,
                    kelvra_camera::visibility::visibility_reflect::VIEW_VISIBILITY_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::visibility::VisibilityClass,
                    kelvra_camera::visibility::visibility_reflect::VISIBILITY_CLASS_TABLE)
KELVRA_REFLECT_LINK(kelvra_ecs::TypeId, kelvra_camera::visibility::visibility_reflect::CLASS_ID_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::visibility::visibility_reflect::ClassList,
                    kelvra_camera::visibility::visibility_reflect::CLASS_LIST_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::visibility::VisibleEntities,
                    kelvra_camera::visibility::visibility_reflect::VISIBLE_ENTITIES_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::visibility::NoFrustumCulling,
                    kelvra_camera::visibility::visibility_reflect::NO_FRUSTUM_CULLING_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::visibility::VisibleMeshEntities,
                    kelvra_camera::visibility::visibility_reflect::VISIBLE_MESH_ENTITIES_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::visibility::CubemapVisibleEntities,
                    kelvra_camera::visibility::visibility_reflect::CUBEMAP_VISIBLE_ENTITIES_TABLE)
KELVRA_REFLECT_LINK(kelvra_camera::visibility::CascadesVisibleEntities,
                    kelvra_camera::visibility::visibility_reflect::CASCADES_VISIBLE_ENTITIES_TABLE)

#pragma once

// Reflection of the glTF extras and name components, module "kelvra_gltf::assets" (package
// "kelvra_gltf"; short path and ident the type name):
//
// - `GltfExtras`, `GltfSceneExtras`, `GltfMeshExtras`, `GltfMaterialExtras`: structs of one field
//   "value", the owned text. Debug text is the struct form under the ident:
//   `GltfExtras { value: "{\"a\":1}" }`.
// - `GltfMeshName`, `GltfMaterialName`: tuple structs of one field, the owned text. Debug text is
//   the tuple form under the full type path: `kelvra_gltf::assets::GltfMeshName("Body")`.
//
// All six compare by shape and text, never by type: a value equals any struct (tuple struct) of
// exactly one field named "value" (at index 0) that holds a concrete text with the same bytes, so
// a `GltfMeshName` equals a `GltfMaterialName` of the same text, and a `GltfExtras` its own dynamic
// copy. The answer is always present. No reflected hash. Clone copies the text.
//
// `try_apply` needs the same kind (else MismatchedKinds); a struct's field "value" (a tuple struct's
// field 0) goes onto the text, other fields are passed over, and a field that is not a text is
// MismatchedTypes with the text unchanged. `from_reflect` of the four structs takes any struct (a
// missing or non-text "value" gives the empty text); of the two tuple structs only a tuple struct
// whose field 0 is a text.
//
// Registrations, records in this order: the pointer views, conversion, `ReflectComponent`, and for
// the four structs the default (the empty text). Each registers the owned text type after itself.
// The six have start-up nodes, pushed in the order listed in the components' header, so a registry
// made with the derived types registers `GltfMaterialName` first and `GltfExtras` last of them.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_gltf/assets/extras.hpp"

#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>
#include <kelvra_reflect/type/type_path.hpp>

namespace kelvra_gltf::assets {

inline constexpr kelvra_reflect::Traits EXTRAS_REFLECT_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone;
inline constexpr kelvra_reflect::Traits NAME_REFLECT_TRAITS = kelvra_reflect::Traits::Clone;

KELVRA_REFLECT_STRUCT(GltfExtras, KELVRA_NAMED_PATH("kelvra_gltf::assets", "GltfExtras"), EXTRAS_REFLECT_TRAITS,
                      field("value", &GltfExtras::value))
KELVRA_REFLECT_STRUCT(GltfSceneExtras, KELVRA_NAMED_PATH("kelvra_gltf::assets", "GltfSceneExtras"),
                      EXTRAS_REFLECT_TRAITS, field("value", &GltfSceneExtras::value))
KELVRA_REFLECT_STRUCT(GltfMeshExtras, KELVRA_NAMED_PATH("kelvra_gltf::assets", "GltfMeshExtras"),
                      EXTRAS_REFLECT_TRAITS, field("value", &GltfMeshExtras::value))
KELVRA_REFLECT_TUPLE_STRUCT(GltfMeshName, KELVRA_NAMED_PATH("kelvra_gltf::assets", "GltfMeshName"),
                            NAME_REFLECT_TRAITS, field(&GltfMeshName::name))
KELVRA_REFLECT_STRUCT(GltfMaterialExtras, KELVRA_NAMED_PATH("kelvra_gltf::assets", "GltfMaterialExtras"),
                      EXTRAS_REFLECT_TRAITS, field("value", &GltfMaterialExtras::value))
KELVRA_REFLECT_TUPLE_STRUCT(GltfMaterialName, KELVRA_NAMED_PATH("kelvra_gltf::assets", "GltfMaterialName"),
                            NAME_REFLECT_TRAITS, field(&GltfMaterialName::name))

// Registers the six components (with the owned text type) in a registry that was not made with the
// derived types; a registry that was already holds them.
void register_extras_reflection(kelvra_reflect::TypeRegistry& registry);

namespace extras_reflect {
extern const kelvra_reflect::ReflectTable GLTF_EXTRAS_TABLE;
extern const kelvra_reflect::ReflectTable GLTF_SCENE_EXTRAS_TABLE;
extern const kelvra_reflect::ReflectTable GLTF_MESH_EXTRAS_TABLE;
extern const kelvra_reflect::ReflectTable GLTF_MESH_NAME_TABLE;
extern const kelvra_reflect::ReflectTable GLTF_MATERIAL_EXTRAS_TABLE;
extern const kelvra_reflect::ReflectTable GLTF_MATERIAL_NAME_TABLE;
}  // namespace extras_reflect

}  // namespace kelvra_gltf::assets

KELVRA_REFLECT_LINK(kelvra_gltf::assets::GltfExtras, kelvra_gltf::assets::extras_reflect::GLTF_EXTRAS_TABLE)
KELVRA_REFLECT_LINK(kelvra_gltf::assets::GltfSceneExtras, kelvra_gltf::assets::extras_reflect::GLTF_SCENE_EXTRAS_TABLE)
KELVRA_REFLECT_LINK(kelvra_gltf::assets::GltfMeshExtras, kelvra_gltf::assets::extras_reflect::GLTF_MESH_EXTRAS_TABLE)
KELVRA_REFLECT_LINK(kelvra_gltf::assets::GltfMeshName, kelvra_gltf::assets::extras_reflect::GLTF_MESH_NAME_TABLE)
KELVRA_REFLECT_LINK(kelvra_gltf::assets::GltfMaterialExtras,
                    kelvra_gltf::assets::extras_reflect::GLTF_MATERIAL_EXTRAS_TABLE)
KELVRA_REFLECT_LINK(kelvra_gltf::assets::GltfMaterialName,
                    kelvra_gltf::assets::extras_reflect::GLTF_MATERIAL_NAME_TABLE)

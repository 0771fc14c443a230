#pragma once

// Reflection of the mesh components.
//
// - `SkinnedMesh` is the struct "kelvra_mesh::skinning::SkinnedMesh" ("inverse_bindposes", "joints"),
//   `MorphWeights` the struct "kelvra_mesh::morph::MorphWeights" ("weights", "first_mesh") and
//   `MeshMorphWeights` the struct "kelvra_mesh::morph::MeshMorphWeights" ("weights").
//   - Equality field by field against any struct with exactly their field names; no hash.
//   - Debug text: their own struct form under the type name ("SkinnedMesh { inverse_bindposes: ...,
//     joints: [...] }").
//   - `from_reflect` takes any struct, starting from the default and replacing each field that is
//     present and converts; other kinds give none. The 64-weight limit of the morph constructors is
//     not checked here: a reflected value is taken whole.
// - `Mesh2d` and `Mesh3d` are the tuple structs "kelvra_mesh::components::Mesh2d" / "...::Mesh3d" of
//   one mesh handle, `MeshTag` the tuple struct "kelvra_mesh::components::MeshTag" of one `u32`.
//   - Equal by reflection only to a concrete value of the same component whose handle names the
//     same asset (or whose number is the same); no hash.
//   - Debug text: the tuple form under the full type path ("kelvra_mesh::components::MeshTag(7)").
//   - `from_reflect` takes any tuple struct, starting from the default and replacing the value by
//     field 0 where it converts; further fields are passed over, other kinds give none.
// - Registration of each: the pointer views, conversion, `ReflectComponent` and the default, in
//   that order; registering one registers its field types. Entity mapping through
//   `ReflectComponent` remaps every joint of a `SkinnedMesh`, in list order; the others hold no
//   entities. Each has a start-up node; no plugin registers them.
//
// The operations are compiled once, in the library; this header only names them.

#include "kelvra_mesh/components.hpp"
#include "kelvra_mesh/mesh.hpp"
#include "kelvra_mesh/morph.hpp"
#include "kelvra_mesh/skinning.hpp"

#include <kelvra_asset/reflect/handle.hpp>
#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/builtins/option.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_mesh {

inline constexpr kelvra_reflect::Traits COMPONENT_REFLECT_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone;

KELVRA_REFLECT_STRUCT(SkinnedMesh, KELVRA_NAMED_PATH("kelvra_mesh::skinning", "SkinnedMesh"),
                      COMPONENT_REFLECT_TRAITS, field("inverse_bindposes", &SkinnedMesh::inverse_bindposes),
                      field("joints", &SkinnedMesh::joints))
KELVRA_REFLECT_STRUCT(MorphWeights, KELVRA_NAMED_PATH("kelvra_mesh::morph", "MorphWeights"),
                      COMPONENT_REFLECT_TRAITS, field("weights", &MorphWeights::weights),
                      field("first_mesh", &MorphWeights::first_mesh))
KELVRA_REFLECT_STRUCT(MeshMorphWeights, KELVRA_NAMED_PATH("kelvra_mesh::morph", "MeshMorphWeights"),
                      COMPONENT_REFLECT_TRAITS, field("weights", &MeshMorphWeights::weights))

inline constexpr kelvra_reflect::Traits TAG_REFLECT_TRAITS =
    COMPONENT_REFLECT_TRAITS | kelvra_reflect::Traits::PartialEq;

namespace components {
KELVRA_REFLECT_TUPLE_STRUCT(Mesh2d, KELVRA_NAMED_PATH("kelvra_mesh::components", "Mesh2d"),
                            TAG_REFLECT_TRAITS, field(&Mesh2d::handle))
KELVRA_REFLECT_TUPLE_STRUCT(Mesh3d, KELVRA_NAMED_PATH("kelvra_mesh::components", "Mesh3d"),
                            TAG_REFLECT_TRAITS, field(&Mesh3d::handle))
KELVRA_REFLECT_TUPLE_STRUCT(MeshTag, KELVRA_NAMED_PATH("kelvra_mesh::components", "MeshTag"),
                            TAG_REFLECT_TRAITS, field(&MeshTag::value))
}  // namespace components

namespace components_reflect {
extern const kelvra_reflect::ReflectTable MESH2D_TABLE;
extern const kelvra_reflect::ReflectTable MESH3D_TABLE;
extern const kelvra_reflect::ReflectTable MESH_TAG_TABLE;
extern const kelvra_reflect::ReflectTable SKINNED_MESH_TABLE;
extern const kelvra_reflect::ReflectTable MORPH_WEIGHTS_TABLE;
extern const kelvra_reflect::ReflectTable MESH_MORPH_WEIGHTS_TABLE;
}  // namespace components_reflect

}  // namespace kelvra_mesh

KELVRA_REFLECT_LINK(kelvra_mesh::SkinnedMesh, kelvra_mesh::components_reflect::SKINNED_MESH_TABLE)
KELVRA_REFLECT_LINK(kelvra_mesh::MorphWeights, kelvra_mesh::components_reflect::MORPH_WEIGHTS_TABLE)
KELVRA_REFLECT_LINK(kelvra_mesh::MeshMorphWeights, kelvra_mesh::components_reflect::MESH_MORPH_WEIGHTS_TABLE)
KELVRA_REFLECT_LINK(kelvra_mesh::Mesh2d, kelvra_mesh::components_reflect::MESH2D_TABLE)
KELVRA_REFLECT_LINK(kelvra_mesh::Mesh3d, kelvra_mesh::components_reflect::MESH3D_TABLE)
KELVRA_REFLECT_LINK(kelvra_mesh::MeshTag, kelvra_mesh::components_reflect::MESH_TAG_TABLE)

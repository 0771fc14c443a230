// The reflection of the mesh components: the generated struct and tuple-struct operations with
// their own debug names, and registrations that carry the component type data.

#include "kelvra_mesh/reflect/components.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <string_view>

namespace kelvra_mesh::components_reflect {

namespace {

using kelvra_reflect::ReflectTable;

// The two things OwnStructOps is given besides the component type: its operation table and its
// debug name. SKINNED_MESH_TABLE is in turn built from SkinnedMeshOps, so the two refer to each
// other. That works because TABLE is a reference and binds to the table's address, which does not
// need the table's contents.
struct SkinnedMeshOwn {
  static constexpr const ReflectTable& TABLE = SKINNED_MESH_TABLE;
  // The short name, unlike the one-field tuple structs below, whose debug output uses the full
  // type path.
  static std::string_view debug_name() { return "SkinnedMesh"; }
};
using SkinnedMeshOps = kelvra_reflect::OwnStructOps<SkinnedMesh, SkinnedMeshOwn>;

struct MorphWeightsOwn {
  // All the tables share the type ReflectTable, so naming another component's table here would
  // still compile. Keep the table, the debug name and the type given to OwnStructOps in step by
  // hand.
  static constexpr const ReflectTable& TABLE = MORPH_WEIGHTS_TABLE;
  static std::string_view debug_name() { return "MorphWeights"; }
};
using MorphWeightsOps = kelvra_reflect::OwnStructOps<MorphWeights, MorphWeightsOwn>;

// MeshMorphWeights is a type of its own beside MorphWeights, with a separate table, debug name and
// type info cell. The similar names make the two easy to mix up.
struct MeshMorphWeightsOwn {
  static constexpr const ReflectTable& TABLE = MESH_MORPH_WEIGHTS_TABLE;
  static std::string_view debug_name() { return "MeshMorphWeights"; }
};
using MeshMorphWeightsOps = kelvra_reflect::OwnStructOps<MeshMorphWeights, MeshMorphWeightsOwn>;

// A one-field tuple struct printed under its full type path.
template <class T, const ReflectTable& OWN_TABLE>
struct TagOps : kelvra_reflect::OwnTupleStructBase<T, TagOps<T, OWN_TABLE>> {
  using Base = kelvra_reflect::OwnTupleStructBase<T, TagOps<T, OWN_TABLE>>;
  // OWN_TABLE is a reference template parameter, so each alias below is tied to one table object
  // by its identity, before that table's definition has been reached.
  static constexpr const ReflectTable& TABLE = OWN_TABLE;
  // Prints the fields with the shared tuple-struct routine and passes the type path as the
  // heading. `p` is untyped and must point to a T, since Base::tuple_struct_ref cannot check it.
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return kelvra_reflect::tuple_struct_defaults::debug_fields(Base::tuple_struct_ref(p),
                                                               kelvra_reflect::TypePath<T>::type_path(), f);
  }
};
using Mesh2dOps = TagOps<Mesh2d, MESH2D_TABLE>;
using Mesh3dOps = TagOps<Mesh3d, MESH3D_TABLE>;
using MeshTagOps = TagOps<MeshTag, MESH_TAG_TABLE>;

// One cell for each type, because type_info returns a reference and the info has to outlive the
// call. constinit rules out a run-time initialiser, so a call made while other static objects are
// still being set up finds the cell ready for use.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> mesh2d_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> mesh3d_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> mesh_tag_type_info_cell;
// The cells from here on are named directly by the written-out type_info functions below, while
// the three above are passed in through the macro's CELL argument. A cell must not serve two
// types, or the second would be handed the info of the first.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> skinned_mesh_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> morph_weights_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> mesh_morph_weights_type_info_cell;

}  // namespace

// The tables are defined after the operation types because make_reflect_table needs those types
// complete. constinit makes the build fail if a table cannot be computed at compile time, so
// reflection used during start-up does not meet a half-built table.
constinit const ReflectTable MESH2D_TABLE = kelvra_reflect::make_reflect_table<Mesh2dOps>();
constinit const ReflectTable MESH3D_TABLE = kelvra_reflect::make_reflect_table<Mesh3dOps>();
constinit const ReflectTable MESH_TAG_TABLE = kelvra_reflect::make_reflect_table<MeshTagOps>();
// These three come from OwnStructOps, whose fields are found by name, where the three above come
// from TagOps, whose single field is found by its index.
constinit const ReflectTable SKINNED_MESH_TABLE = kelvra_reflect::make_reflect_table<SkinnedMeshOps>();
constinit const ReflectTable MORPH_WEIGHTS_TABLE = kelvra_reflect::make_reflect_table<MorphWeightsOps>();
constinit const ReflectTable MESH_MORPH_WEIGHTS_TABLE =
    kelvra_reflect::make_reflect_table<MeshMorphWeightsOps>();

}  // namespace kelvra_mesh::components_reflect

namespace kelvra_reflect {

using kelvra_mesh::Mesh2d;
using kelvra_mesh::Mesh3d;
using kelvra_mesh::MeshMorphWeights;
using kelvra_mesh::MeshTag;
using kelvra_mesh::MorphWeights;
using kelvra_mesh::SkinnedMesh;
namespace components_reflect = kelvra_mesh::components_reflect;

// ---- Mesh2d, Mesh3d, MeshTag ----

#define KELVRA_MESH_TAG_REFLECTION(TYPE, OPS, CELL)                                                       \
  const TypeInfo& Typed<TYPE>::type_info() { return declared_type_info<TYPE>(components_reflect::CELL); } \
  std::optional<TYPE> FromReflect<TYPE>::from_reflect(PartialReflectRef value) {                          \
    std::optional<TupleStructRef> from = as_tuple_struct(value);                                          \
    if (!from) return std::nullopt;                                                                       \
    return components_reflect::OPS::from_fields([&](usize i) { return from->field(i); });                 \
  }                                                                                                       \
  TypeRegistration GetTypeRegistration<TYPE>::get_type_registration() {                                   \
    return kelvra_ecs::reflect::default_component_registration<TYPE>();                                   \
  }                                                                                                       \
  void GetTypeRegistration<TYPE>::register_type_dependencies(TypeRegistry& registry) {                    \
    DeclaredRegistration<TYPE>::register_type_dependencies(registry);                                     \
  }

// From any tuple struct, starting from the default handle (or 0) and taking field 0 where it converts.
KELVRA_MESH_TAG_REFLECTION(Mesh2d, Mesh2dOps, mesh2d_type_info_cell)
KELVRA_MESH_TAG_REFLECTION(Mesh3d, Mesh3dOps, mesh3d_type_info_cell)
KELVRA_MESH_TAG_REFLECTION(MeshTag, MeshTagOps, mesh_tag_type_info_cell)

#undef KELVRA_MESH_TAG_REFLECTION

// ---- SkinnedMesh ----

const TypeInfo& Typed<SkinnedMesh>::type_info() {
  // The info is derived from the type's declaration; the cell passed here is what keeps it between
  // calls.
  return declared_type_info<SkinnedMesh>(components_reflect::skinned_mesh_type_info_cell);
}

// From any struct, starting from the default handle and no joints.
std::optional<SkinnedMesh> FromReflect<SkinnedMesh>::from_reflect(PartialReflectRef value) {
  // Unlike the macro's version, which checks for a tuple struct itself and fetches fields by
  // index, this leaves both the kind check and the field lookup to SkinnedMeshOps.
  return components_reflect::SkinnedMeshOps::from_reflect(value);
}

TypeRegistration GetTypeRegistration<SkinnedMesh>::get_type_registration() {
  // Goes through the component helper rather than a plain TypeRegistration, since the component
  // type data would otherwise be absent from the registry entry.
  return kelvra_ecs::reflect::default_component_registration<SkinnedMesh>();
}

void GetTypeRegistration<SkinnedMesh>::register_type_dependencies(TypeRegistry& registry) {
  // Takes the field types from the declaration, in field order, so there is no second list to keep
  // up to date here when a field changes.
  DeclaredRegistration<SkinnedMesh>::register_type_dependencies(registry);
}

// ---- MorphWeights ----

const TypeInfo& Typed<MorphWeights>::type_info() {
  return declared_type_info<MorphWeights>(components_reflect::morph_weights_type_info_cell);
}

// From any struct, starting from no weights and no mesh.
std::optional<MorphWeights> FromReflect<MorphWeights>::from_reflect(PartialReflectRef value) {
  return components_reflect::MorphWeightsOps::from_reflect(value);
}

// The registration describes MorphWeights alone; the types of its fields are entered by
// register_type_dependencies.
TypeRegistration GetTypeRegistration<MorphWeights>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<MorphWeights>();
}

void GetTypeRegistration<MorphWeights>::register_type_dependencies(TypeRegistry& registry) {
  DeclaredRegistration<MorphWeights>::register_type_dependencies(registry);
}

// ---- MeshMorphWeights ----

const TypeInfo& Typed<MeshMorphWeights>::type_info() {
  // Must name the cell of MeshMorphWeights and not that of MorphWeights: both cells have the same
  // type, so the compiler would accept either.
  return declared_type_info<MeshMorphWeights>(components_reflect::mesh_morph_weights_type_info_cell);
}

// From any struct, starting from no weights.
std::optional<MeshMorphWeights> FromReflect<MeshMorphWeights>::from_reflect(PartialReflectRef value) {
  return components_reflect::MeshMorphWeightsOps::from_reflect(value);
}

TypeRegistration GetTypeRegistration<MeshMorphWeights>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<MeshMorphWeights>();
}

void GetTypeRegistration<MeshMorphWeights>::register_type_dependencies(TypeRegistry& registry) {
  DeclaredRegistration<MeshMorphWeights>::register_type_dependencies(registry);
}

}  // namespace kelvra_reflect

// The reflection of the glTF extras and name components: the generated struct and tuple-struct
// operations (debug text under the ident for the structs, under the full type path for the tuple
// structs), their conversions and registrations.

#include "kelvra_gltf/reflect/extras.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>
#include <string>

namespace kelvra_gltf::assets::extras_reflect {

namespace {

using kelvra_reflect::ReflectTable;

// An extras record: one field "value", printed as `GltfExtras { value: "..." }`.
template <class Extras>
using ExtrasOps = kelvra_reflect::OwnStructOps<Extras, kelvra_reflect::DefaultOwn<Extras>>;

// A name: one text, printed as `kelvra_gltf::assets::GltfMeshName("...")`.
template <class NameT, const ReflectTable& OWN_TABLE>
struct NameOps : kelvra_reflect::OwnTupleStructBase<NameT, NameOps<NameT, OWN_TABLE>> {
  using Base = kelvra_reflect::OwnTupleStructBase<NameT, NameOps<NameT, OWN_TABLE>>;
  static constexpr const ReflectTable& TABLE = OWN_TABLE;
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return kelvra_reflect::tuple_struct_defaults::debug_fields(Base::tuple_struct_ref(p),
                                                               kelvra_reflect::TypePath<NameT>::type_path(), f);
  }
};

using MeshNameOps = NameOps<GltfMeshName, GLTF_MESH_NAME_TABLE>;
using MaterialNameOps = NameOps<GltfMaterialName, GLTF_MATERIAL_NAME_TABLE>;

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> extras_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> scene_extras_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> mesh_extras_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> mesh_name_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> material_extras_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> material_name_info_cell;

}  // namespace

constinit const ReflectTable GLTF_EXTRAS_TABLE = kelvra_reflect::make_reflect_table<ExtrasOps<GltfExtras>>();
constinit const ReflectTable GLTF_SCENE_EXTRAS_TABLE =
    kelvra_reflect::make_reflect_table<ExtrasOps<GltfSceneExtras>>();
constinit const ReflectTable GLTF_MESH_EXTRAS_TABLE = kelvra_reflect::make_reflect_table<ExtrasOps<GltfMeshExtras>>();
constinit const ReflectTable GLTF_MESH_NAME_TABLE = kelvra_reflect::make_reflect_table<MeshNameOps>();
constinit const ReflectTable GLTF_MATERIAL_EXTRAS_TABLE =
    kelvra_reflect::make_reflect_table<ExtrasOps<GltfMaterialExtras>>();
constinit const ReflectTable GLTF_MATERIAL_NAME_TABLE = kelvra_reflect::make_reflect_table<MaterialNameOps>();

}  // namespace kelvra_gltf::assets::extras_reflect

namespace kelvra_gltf::assets {

void register_extras_reflection(kelvra_reflect::TypeRegistry& registry) {
  registry.register_type<GltfExtras>();
  registry.register_type<GltfSceneExtras>();
  registry.register_type<GltfMeshExtras>();
  registry.register_type<GltfMeshName>();
  registry.register_type<GltfMaterialExtras>();
  registry.register_type<GltfMaterialName>();
}

}  // namespace kelvra_gltf::assets

namespace kelvra_reflect {

using kelvra_gltf::assets::GltfExtras;
using kelvra_gltf::assets::GltfMaterialExtras;
using kelvra_gltf::assets::GltfMaterialName;
using kelvra_gltf::assets::GltfMeshExtras;
using kelvra_gltf::assets::GltfMeshName;
using kelvra_gltf::assets::GltfSceneExtras;
namespace extras_reflect = kelvra_gltf::assets::extras_reflect;

// From any struct: "value" converted to a text where it is one, the empty text otherwise. Registered
// with the pointer views, conversion, the component functions and the default, in that order; the
// owned text type is registered after the record.
#define KELVRA_GLTF_EXTRAS_REFLECTION(EXTRAS, CELL)                                                   \
  const TypeInfo& Typed<EXTRAS>::type_info() { return declared_type_info<EXTRAS>(extras_reflect::CELL); } \
  std::optional<EXTRAS> FromReflect<EXTRAS>::from_reflect(PartialReflectRef value) {                  \
    return extras_reflect::ExtrasOps<EXTRAS>::from_reflect(value);                                    \
  }                                                                                                   \
  TypeRegistration GetTypeRegistration<EXTRAS>::get_type_registration() {                             \
    return kelvra_ecs::reflect::default_component_registration<EXTRAS>();                             \
  }                                                                                                   \
  void GetTypeRegistration<EXTRAS>::register_type_dependencies(TypeRegistry& registry) {              \
    registry.register_type<std::string>();                                                            \
  }

// From a tuple struct whose field 0 is a text, and from nothing else: a name has no default to stand
// in. Registered with the pointer views, conversion and the component functions, in that order; the
// owned text type is registered after the name.
#define KELVRA_GLTF_NAME_REFLECTION(NAME, OPS, CELL)                                                   \
  const TypeInfo& Typed<NAME>::type_info() { return declared_type_info<NAME>(extras_reflect::CELL); }  \
  std::optional<NAME> FromReflect<NAME>::from_reflect(PartialReflectRef value) {                       \
    std::optional<TupleStructRef> from = as_tuple_struct(value);                                       \
    if (!from) return std::nullopt;                                                                    \
    return extras_reflect::OPS::from_fields([&](usize i) { return from->field(i); });                  \
  }                                                                                                    \
  TypeRegistration GetTypeRegistration<NAME>::get_type_registration() {                                \
    TypeRegistration registration = TypeRegistration::of<NAME>();                                      \
    registration.insert(ReflectFromPtr::from_type<NAME>());                                            \
    registration.insert(ReflectFromReflect::from_type<NAME>());                                        \
    registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<NAME>());                     \
    return registration;                                                                               \
  }                                                                                                    \
  void GetTypeRegistration<NAME>::register_type_dependencies(TypeRegistry& registry) {                 \
    registry.register_type<std::string>();                                                             \
  }

KELVRA_GLTF_EXTRAS_REFLECTION(GltfExtras, extras_info_cell)
KELVRA_GLTF_EXTRAS_REFLECTION(GltfSceneExtras, scene_extras_info_cell)
KELVRA_GLTF_EXTRAS_REFLECTION(GltfMeshExtras, mesh_extras_info_cell)
KELVRA_GLTF_NAME_REFLECTION(GltfMeshName, MeshNameOps, mesh_name_info_cell)
KELVRA_GLTF_EXTRAS_REFLECTION(GltfMaterialExtras, material_extras_info_cell)
KELVRA_GLTF_NAME_REFLECTION(GltfMaterialName, MaterialNameOps, material_name_info_cell)

#undef KELVRA_GLTF_EXTRAS_REFLECTION
#undef KELVRA_GLTF_NAME_REFLECTION

}  // namespace kelvra_reflect

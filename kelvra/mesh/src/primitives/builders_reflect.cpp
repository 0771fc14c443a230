// The reflection of the cuboid mesh builder: the generated struct operations with
// their own debug names, equal field by field.

#include "kelvra_mesh/primitives/reflect.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <string_view>

namespace kelvra_mesh::builders_reflect {

namespace {

using kelvra_reflect::ReflectTable;

struct CuboidMeshBuilderOwn {
  static constexpr const ReflectTable& TABLE = CUBOID_MESH_BUILDER_TABLE;
  static std::string_view debug_name() { return "CuboidMeshBuilder"; }
};
using CuboidMeshBuilderOps = kelvra_reflect::OwnStructOps<CuboidMeshBuilder, CuboidMeshBuilderOwn>;

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> cuboid_mesh_builder_type_info_cell;

// The pointer views, conversion and the default; the builders have no text form.
template <class T>
kelvra_reflect::TypeRegistration builder_registration() {
  using namespace kelvra_reflect;
  TypeRegistration registration = TypeRegistration::of<T>();
  registration.insert(ReflectFromPtr::from_type<T>());
  registration.insert(ReflectFromReflect::from_type<T>());
  registration.insert(ReflectDefault::from_type<T>());
  return registration;
}

}  // namespace

constinit const ReflectTable CUBOID_MESH_BUILDER_TABLE =
    kelvra_reflect::make_reflect_table<CuboidMeshBuilderOps>();

}  // namespace kelvra_mesh::builders_reflect

namespace kelvra_reflect {

using kelvra_mesh::CuboidMeshBuilder;
namespace builders_reflect = kelvra_mesh::builders_reflect;

// ---- CuboidMeshBuilder ----

const TypeInfo& Typed<CuboidMeshBuilder>::type_info() {
  return declared_type_info<CuboidMeshBuilder>(builders_reflect::cuboid_mesh_builder_type_info_cell);
}

// From any struct, starting from the default; "half_size" replaces it where it converts to a Vec3.
std::optional<CuboidMeshBuilder> FromReflect<CuboidMeshBuilder>::from_reflect(PartialReflectRef value) {
  return builders_reflect::CuboidMeshBuilderOps::from_reflect(value);
}

TypeRegistration GetTypeRegistration<CuboidMeshBuilder>::get_type_registration() {
  return builders_reflect::builder_registration<CuboidMeshBuilder>();
}

void GetTypeRegistration<CuboidMeshBuilder>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<vecmath::Vec3>();
}

}  // namespace kelvra_reflect

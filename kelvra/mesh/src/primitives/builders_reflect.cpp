// The reflection of the rectangle mesh builder: the generated struct operations with
// their own debug names, equal field by field.

#include "kelvra_mesh/primitives/reflect.hpp"

#include "builder_registration.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <string_view>

namespace kelvra_mesh::builders_reflect {

namespace {

using kelvra_reflect::ReflectTable;

struct RectangleMeshBuilderOwn {
  static constexpr const ReflectTable& TABLE = RECTANGLE_MESH_BUILDER_TABLE;
  static std::string_view debug_name() { return "RectangleMeshBuilder"; }
};
using RectangleMeshBuilderOps = kelvra_reflect::OwnStructOps<RectangleMeshBuilder, RectangleMeshBuilderOwn>;

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> rectangle_mesh_builder_type_info_cell;

}  // namespace

constinit const ReflectTable RECTANGLE_MESH_BUILDER_TABLE =
    kelvra_reflect::make_reflect_table<RectangleMeshBuilderOps>();

}  // namespace kelvra_mesh::builders_reflect

namespace kelvra_reflect {

using kelvra_mesh::RectangleMeshBuilder;
namespace builders_reflect = kelvra_mesh::builders_reflect;

// ---- RectangleMeshBuilder ----

const TypeInfo& Typed<RectangleMeshBuilder>::type_info() {
  return declared_type_info<RectangleMeshBuilder>(builders_reflect::rectangle_mesh_builder_type_info_cell);
}

// From any struct, starting from the default; "half_size" replaces it where it converts to a Vec2.
std::optional<RectangleMeshBuilder> FromReflect<RectangleMeshBuilder>::from_reflect(PartialReflectRef value) {
  return builders_reflect::RectangleMeshBuilderOps::from_reflect(value);
}

TypeRegistration GetTypeRegistration<RectangleMeshBuilder>::get_type_registration() {
  return kelvra_mesh::primitives::builder_registration<RectangleMeshBuilder>();
}

void GetTypeRegistration<RectangleMeshBuilder>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<vecmath::Vec2>();
}

}  // namespace kelvra_reflect

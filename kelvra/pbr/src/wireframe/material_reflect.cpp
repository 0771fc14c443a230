// The reflection of the wireframe configuration and material types: their struct and tuple-struct
// operations with their own debug names, conversions that keep the defaults for fields naming
// undeclared variants, and registrations with the resource and component type data.

#include "kelvra_pbr/wireframe/material_reflect.hpp"

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/own_tuple_struct_ops.hpp>
#include <kelvra_reflect/kinds/declared_variants.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <string_view>

namespace kelvra_pbr::wireframe {

// Entity cloning goes through the component's copy constructor, so the clone holds a handle to the
// same material asset.
kelvra_ecs::ComponentCloneBehavior Mesh3dWireframe::clone_behavior() noexcept {
  return kelvra_ecs::clone_behavior_via_clone<Mesh3dWireframe>();
}

namespace material_reflect {

namespace {

using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::ReflectTable;
using kelvra_reflect::usize;

// Supplies what the generic struct operations need to know about the type: its table and its debug
// name.
struct WireframeConfigOwn {
  // The table is defined further down and is itself built from the operations that use this
  // struct. Binding a reference needs only the table's address, which breaks the circle.
  static constexpr const ReflectTable& TABLE = WIREFRAME_CONFIG_TABLE;
  static std::string_view debug_name() { return "WireframeConfig"; }
};
using WireframeConfigOps = kelvra_reflect::OwnStructOps<WireframeConfig, WireframeConfigOwn>;

struct WireframeMaterialOwn {
  static constexpr const ReflectTable& TABLE = WIREFRAME_MATERIAL_TABLE;
  // Debug text shows the full type path here, unlike the configuration, which prints its bare
  // name; changing either alters the printed output.
  static std::string_view debug_name() { return kelvra_reflect::TypePath<WireframeMaterial>::type_path(); }
};
using WireframeMaterialOps = kelvra_reflect::OwnStructOps<WireframeMaterial, WireframeMaterialOwn>;

// The handle printed in parentheses after the full type path.
struct Mesh3dWireframeOps : kelvra_reflect::OwnTupleStructBase<Mesh3dWireframe, Mesh3dWireframeOps> {
  using Base = kelvra_reflect::OwnTupleStructBase<Mesh3dWireframe, Mesh3dWireframeOps>;
  // Bound to the table before its definition, as for the two struct types above.
  static constexpr const ReflectTable& TABLE = MESH3D_WIREFRAME_TABLE;
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return kelvra_reflect::tuple_struct_defaults::debug_fields(
        Base::tuple_struct_ref(p), kelvra_reflect::TypePath<Mesh3dWireframe>::type_path(), f);
  }
};

// One cell per type, filled by that type's type_info(). Being constinit, the cells are ready
// before any dynamic initialiser runs, which matters because these types are registered at
// start-up.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> wireframe_config_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> wireframe_material_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> mesh3d_wireframe_type_info_cell;

}  // namespace

// Constant initialisation is enforced for the tables too, so start-up code in another translation
// unit cannot meet one half built.
constinit const ReflectTable WIREFRAME_CONFIG_TABLE =
    kelvra_reflect::make_reflect_table<WireframeConfigOps>();
constinit const ReflectTable WIREFRAME_MATERIAL_TABLE =
    kelvra_reflect::make_reflect_table<WireframeMaterialOps>();
constinit const ReflectTable MESH3D_WIREFRAME_TABLE =
    kelvra_reflect::make_reflect_table<Mesh3dWireframeOps>();

namespace {

// The default value, then each same-named field of a struct source that converts; none for a
// source that is no struct.
template <class T, class Ops>
std::optional<T> struct_from_reflect(PartialReflectRef value) {
  const std::optional<kelvra_reflect::StructRef> source = kelvra_reflect::as_struct(value);
  if (!source) return std::nullopt;
  // Dereferenced without a check, so T must be declared as a plain struct. That holds for the
  // configuration and the material; the tuple struct Mesh3dWireframe has its own conversion below.
  const kelvra_reflect::StructInfo& info = *kelvra_reflect::Typed<T>::type_info().as_struct();
  // Index i selects both the name and the declared type, so NAMES and the type info must list the
  // fields in the same order. The source is searched by name, so its own field order does not
  // matter: one that carries a single matching field changes that field and leaves the others at
  // their defaults.
  return Ops::from_fields([&](usize i) {
    return kelvra_reflect::checked_field(kelvra_reflect::TypePath<T>::type_path(), Ops::NAMES[i],
                                         info.field_at(i)->type_info(), source->field(Ops::NAMES[i]));
  });
}

// The default handle, then field 0 of a tuple-struct source when it converts; further fields are
// passed over.
std::optional<Mesh3dWireframe> mesh3d_wireframe_from_reflect(PartialReflectRef value) {
  const std::optional<kelvra_reflect::TupleStructRef> source = kelvra_reflect::as_tuple_struct(value);
  if (!source) return std::nullopt;
  // The name "0" and the handle type are fixed whatever i is, which fits a type with one field; a
  // second field would need both chosen by index.
  return Mesh3dWireframeOps::from_fields([&](usize i) {
    return kelvra_reflect::checked_field(
        kelvra_reflect::TypePath<Mesh3dWireframe>::type_path(), "0",
        &kelvra_reflect::Typed<kelvra_asset::Handle<WireframeMaterial>>::type_info(), source->field(i));
  });
}

}  // namespace

}  // namespace material_reflect

}  // namespace kelvra_pbr::wireframe

namespace kelvra_reflect {

using kelvra_pbr::wireframe::Mesh3dWireframe;
using kelvra_pbr::wireframe::WireframeConfig;
using kelvra_pbr::wireframe::WireframeMaterial;
namespace wireframe_material_reflect = kelvra_pbr::wireframe::material_reflect;

// ---- WireframeConfig: the resource; registers bool and Color ----

const TypeInfo& Typed<WireframeConfig>::type_info() {
  // The cell must belong to this type alone, since it holds the info of a single type.
  return declared_type_info<WireframeConfig>(wireframe_material_reflect::wireframe_config_type_info_cell);
}
// Gives none only when the source is no struct; a field that does not convert costs just that
// field.
std::optional<WireframeConfig> FromReflect<WireframeConfig>::from_reflect(PartialReflectRef value) {
  return wireframe_material_reflect::struct_from_reflect<WireframeConfig,
                                                         wireframe_material_reflect::WireframeConfigOps>(
      value);
}
// Built by hand, because the configuration is a resource and needs the resource type data in place
// of the component registration that Mesh3dWireframe gets.
TypeRegistration GetTypeRegistration<WireframeConfig>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<WireframeConfig>();
  registration.insert(ReflectFromPtr::from_type<WireframeConfig>());
  registration.insert(ReflectFromReflect::from_type<WireframeConfig>());
  registration.insert(kelvra_ecs::reflect::ReflectResource::from_type<WireframeConfig>());
  // Offers the default value through reflection, the same starting point the conversion uses for
  // fields it cannot read.
  registration.insert(ReflectDefault::from_type<WireframeConfig>());
  return registration;
}
void GetTypeRegistration<WireframeConfig>::register_type_dependencies(TypeRegistry& registry) {
  DeclaredRegistration<WireframeConfig>::register_type_dependencies(registry);
}

// ---- WireframeMaterial: no asset or handle type data; registers Color ----

const TypeInfo& Typed<WireframeMaterial>::type_info() {
  return declared_type_info<WireframeMaterial>(wireframe_material_reflect::wireframe_material_type_info_cell);
}
std::optional<WireframeMaterial> FromReflect<WireframeMaterial>::from_reflect(PartialReflectRef value) {
  return wireframe_material_reflect::struct_from_reflect<WireframeMaterial,
                                                         wireframe_material_reflect::WireframeMaterialOps>(
      value);
}
// Takes the declared registration unchanged; the material is neither a component nor a resource,
// so no world access data is added.
TypeRegistration GetTypeRegistration<WireframeMaterial>::get_type_registration() {
  return DeclaredRegistration<WireframeMaterial>::get_type_registration();
}
void GetTypeRegistration<WireframeMaterial>::register_type_dependencies(TypeRegistry& registry) {
  DeclaredRegistration<WireframeMaterial>::register_type_dependencies(registry);
}

// ---- Mesh3dWireframe: the component; registers Handle<WireframeMaterial> ----

const TypeInfo& Typed<Mesh3dWireframe>::type_info() {
  return declared_type_info<Mesh3dWireframe>(wireframe_material_reflect::mesh3d_wireframe_type_info_cell);
}
// A plain struct source is refused even if it holds a suitable handle, because only the
// tuple-struct form is read.
std::optional<Mesh3dWireframe> FromReflect<Mesh3dWireframe>::from_reflect(PartialReflectRef value) {
  return wireframe_material_reflect::mesh3d_wireframe_from_reflect(value);
}
// The same component registration as the wireframe markers and colour use.
TypeRegistration GetTypeRegistration<Mesh3dWireframe>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<Mesh3dWireframe>();
}
// Registering the component brings in its handle type as well, so the field can be looked up in
// the registry.
void GetTypeRegistration<Mesh3dWireframe>::register_type_dependencies(TypeRegistry& registry) {
  DeclaredRegistration<Mesh3dWireframe>::register_type_dependencies(registry);
}

}  // namespace kelvra_reflect

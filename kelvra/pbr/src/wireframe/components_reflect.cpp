// The reflection of the wireframe components: the struct operations with the markers' own equality
// and bare-ident debug text, the colour component's guarded conversion, and the clone functions
// that copy the components on entity clone.

#include "kelvra_pbr/wireframe/components_reflect.hpp"

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/kinds/declared_variants.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <string_view>

namespace kelvra_pbr::wireframe {

kelvra_ecs::ComponentCloneBehavior Wireframe::clone_behavior() noexcept {
  return kelvra_ecs::clone_behavior_via_clone<Wireframe>();
}
kelvra_ecs::ComponentCloneBehavior NoWireframe::clone_behavior() noexcept {
  return kelvra_ecs::clone_behavior_via_clone<NoWireframe>();
}
kelvra_ecs::ComponentCloneBehavior WireframeColor::clone_behavior() noexcept {
  return kelvra_ecs::clone_behavior_via_clone<WireframeColor>();
}

namespace components_reflect {

namespace {

using kelvra_reflect::ReflectTable;

// Printed under the type's ident alone, the same for the markers (no fields) and the colour.
template <class T, const ReflectTable& Table>
struct WireframeComponentOwn {
  static constexpr const ReflectTable& TABLE = Table;
  static std::string_view debug_name() { return kelvra_reflect::TypePath<T>::short_type_path(); }
};

using WireframeOps =
    kelvra_reflect::OwnStructOps<Wireframe, WireframeComponentOwn<Wireframe, WIREFRAME_TABLE>>;
using NoWireframeOps =
    kelvra_reflect::OwnStructOps<NoWireframe, WireframeComponentOwn<NoWireframe, NO_WIREFRAME_TABLE>>;
using WireframeColorOps =
    kelvra_reflect::OwnStructOps<WireframeColor,
                                 WireframeComponentOwn<WireframeColor, WIREFRAME_COLOR_TABLE>>;

constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> wireframe_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> no_wireframe_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> wireframe_color_type_info_cell;

}  // namespace

constinit const ReflectTable WIREFRAME_TABLE = kelvra_reflect::make_reflect_table<WireframeOps>();
constinit const ReflectTable NO_WIREFRAME_TABLE = kelvra_reflect::make_reflect_table<NoWireframeOps>();
constinit const ReflectTable WIREFRAME_COLOR_TABLE = kelvra_reflect::make_reflect_table<WireframeColorOps>();

namespace {

// The default white, then "color" when it converts; a colour naming an undeclared variant keeps the
// white, said once. None for a source that is no struct.
std::optional<WireframeColor> wireframe_color_from_reflect(kelvra_reflect::PartialReflectRef value) {
  const std::optional<kelvra_reflect::StructRef> source = kelvra_reflect::as_struct(value);
  if (!source) return std::nullopt;
  return WireframeColorOps::from_fields([&](kelvra_reflect::usize) {
    return kelvra_reflect::checked_field(kelvra_reflect::TypePath<WireframeColor>::type_path(), "color",
                                         &kelvra_reflect::Typed<kelvra_color::Color>::type_info(),
                                         source->field("color"));
  });
}

}  // namespace

}  // namespace components_reflect

}  // namespace kelvra_pbr::wireframe

namespace kelvra_reflect {

using kelvra_pbr::wireframe::NoWireframe;
using kelvra_pbr::wireframe::Wireframe;
using kelvra_pbr::wireframe::WireframeColor;
namespace wireframe_components_reflect = kelvra_pbr::wireframe::components_reflect;

// ---- Wireframe, NoWireframe: the marker from any struct; no dependencies ----

const TypeInfo& Typed<Wireframe>::type_info() {
  return declared_type_info<Wireframe>(wireframe_components_reflect::wireframe_type_info_cell);
}
std::optional<Wireframe> FromReflect<Wireframe>::from_reflect(PartialReflectRef value) {
  return wireframe_components_reflect::WireframeOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<Wireframe>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<Wireframe>();
}
void GetTypeRegistration<Wireframe>::register_type_dependencies(TypeRegistry&) {}

const TypeInfo& Typed<NoWireframe>::type_info() {
  return declared_type_info<NoWireframe>(wireframe_components_reflect::no_wireframe_type_info_cell);
}
std::optional<NoWireframe> FromReflect<NoWireframe>::from_reflect(PartialReflectRef value) {
  return wireframe_components_reflect::NoWireframeOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<NoWireframe>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<NoWireframe>();
}
void GetTypeRegistration<NoWireframe>::register_type_dependencies(TypeRegistry&) {}

// ---- WireframeColor: registers Color ----

const TypeInfo& Typed<WireframeColor>::type_info() {
  return declared_type_info<WireframeColor>(wireframe_components_reflect::wireframe_color_type_info_cell);
}
std::optional<WireframeColor> FromReflect<WireframeColor>::from_reflect(PartialReflectRef value) {
  return wireframe_components_reflect::wireframe_color_from_reflect(value);
}
TypeRegistration GetTypeRegistration<WireframeColor>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<WireframeColor>();
}
void GetTypeRegistration<WireframeColor>::register_type_dependencies(TypeRegistry& registry) {
  DeclaredRegistration<WireframeColor>::register_type_dependencies(registry);
}

}  // namespace kelvra_reflect

// The reflection of the distance fog settings (see kelvra_pbr/reflect/fog.hpp).

#include "kelvra_pbr/reflect/fog.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/variant_enum_ops.hpp>
#include <kelvra_reflect/kinds/declared_variants.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <tuple>

namespace kelvra_pbr::fog::fog_reflect {

namespace {

using Form = kelvra_reflect::EnumForm;
using kelvra_reflect::field;
using kelvra_reflect::struct_variant;

// Compile-time description of the falloff, from which VariantEnumOps generates the type
// information, the conversion and the table used further down. A new variant has to be listed here
// to become visible to reflection.
struct FogFalloffDesc {
  using Type = FogFalloff;
  // The reference only binds to the table's address, which breaks a circle: the table is built
  // from operations that themselves read this description.
  static constexpr const kelvra_reflect::ReflectTable& TABLE = FOG_FALLOFF_TABLE;
  // Each entry ties a variant name to member pointers, so the quoted names are what reflected data
  // sees. Renaming a C++ member leaves the reflected field name unchanged until its string is
  // edited too.
  static constexpr auto VARIANTS = std::tuple(
      struct_variant("Linear", field("start", &FogFalloff::Linear::start),
                     field("end", &FogFalloff::Linear::end)),
      struct_variant("Exponential", field("density", &FogFalloff::Exponential::density)),
      struct_variant("ExponentialSquared", field("density", &FogFalloff::ExponentialSquared::density)),
      struct_variant("Atmospheric", field("extinction", &FogFalloff::Atmospheric::extinction),
                     field("inscattering", &FogFalloff::Atmospheric::inscattering)));
  static constexpr Form HASH = Form::Reflected;
  static constexpr Form EQUALITY = Form::Reflected;
  static constexpr Form DEBUG = Form::Reflected;
  // No default is declared, and the registration of FogFalloff below accordingly inserts no
  // ReflectDefault record.
  static constexpr bool DEFAULT = false;
};
using FogFalloffOps = kelvra_reflect::VariantEnumOps<FogFalloffDesc>;

// A field in its own reflected debug form.
template <class T>
auto reflected_text(const T& value) {
  // The closure holds a reference, so it must run while the value is alive. DistanceFog::debug
  // meets this by passing its own members and finishing within one expression.
  return [&value](kelvra_reflect::Formatter& inner) {
    return kelvra_reflect::as_partial_reflect(value).debug(inner);
  };
}

}  // namespace

constinit const kelvra_reflect::ReflectTable FOG_FALLOFF_TABLE =
    kelvra_reflect::make_reflect_table<FogFalloffOps>();

// The generated rule over the default, except that a field naming a variant its type does not
// declare counts as a field that does not convert, said once: scene data built in code reaches this
// unchecked, and the falloff's own conversion would stop the program.
std::optional<DistanceFog> distance_fog_from_reflect(kelvra_reflect::PartialReflectRef value) {
  using Ops = kelvra_reflect::StructOps<DistanceFog>;
  const std::optional<kelvra_reflect::StructRef> source = kelvra_reflect::as_struct(value);
  if (!source) return std::nullopt;
  const kelvra_reflect::StructInfo& info = *kelvra_reflect::Typed<DistanceFog>::type_info().as_struct();
  // The index i picks both the name and the declared field information, so the two lists must
  // share one order. The source is searched by name, so its own field order does not matter.
  return Ops::from_fields([&](kelvra_reflect::usize i) -> std::optional<kelvra_reflect::PartialReflectRef> {
    return kelvra_reflect::checked_field(kelvra_reflect::TypePath<DistanceFog>::type_path(), Ops::NAMES[i],
                                         info.field_at(i)->type_info(), source->field(Ops::NAMES[i]));
  });
}

}  // namespace kelvra_pbr::fog::fog_reflect

namespace kelvra_pbr::fog {

kelvra_reflect::FmtResult DistanceFog::debug(kelvra_reflect::Formatter& f) const {
  // The colours and the falloff print in their reflected form, while the exponent is handed to the
  // formatter directly.
  return f.debug_struct("DistanceFog")
      .field_with("color", fog_reflect::reflected_text(color))
      .field_with("directional_light_color", fog_reflect::reflected_text(directional_light_color))
      .field("directional_light_exponent", directional_light_exponent)
      .field_with("falloff", fog_reflect::reflected_text(falloff))
      .finish();
}

}  // namespace kelvra_pbr::fog

namespace kelvra_reflect {

using kelvra_pbr::fog::DistanceFog;
using kelvra_pbr::fog::FogFalloff;

TypeRegistration GetTypeRegistration<DistanceFog>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<DistanceFog>();
}

const TypeInfo& Typed<FogFalloff>::type_info() {
  return kelvra_pbr::fog::fog_reflect::FogFalloffOps::type_info();
}
std::optional<FogFalloff> FromReflect<FogFalloff>::from_reflect(PartialReflectRef value) {
  return kelvra_pbr::fog::fog_reflect::FogFalloffOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<FogFalloff>::get_type_registration() {
  // Built by hand because the falloff is a plain value inside DistanceFog, not a component with a
  // component registration.
  TypeRegistration registration = TypeRegistration::of<FogFalloff>();
  registration.insert(ReflectFromPtr::from_type<FogFalloff>());
  registration.insert(ReflectFromReflect::from_type<FogFalloff>());
  return registration;
}
void GetTypeRegistration<FogFalloff>::register_type_dependencies(TypeRegistry& registry) {
  // Field types of the variants. A variant holding a field of another type needs that type added
  // here.
  registry.register_type<float>();
  registry.register_type<vecmath::Vec3>();
}

}  // namespace kelvra_reflect

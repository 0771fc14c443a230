// The reflection of the shadow settings: the markers' debug texts and registrations, and the enum
// operations of the shadow filtering method.

#include "kelvra_light/reflect/shadow_settings.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <span>
#include <string_view>

namespace kelvra_light {

// The three markers write their bare name with no braces. Nothing else could be shown, since two
// values of a marker do not differ.
kelvra_reflect::FmtResult NotShadowCaster::debug(kelvra_reflect::Formatter& f) const {
  return f.write_str("NotShadowCaster");
}
kelvra_reflect::FmtResult NotShadowReceiver::debug(kelvra_reflect::Formatter& f) const {
  return f.write_str("NotShadowReceiver");
}
kelvra_reflect::FmtResult TransmittedShadowReceiver::debug(kelvra_reflect::Formatter& f) const {
  return f.write_str("TransmittedShadowReceiver");
}

}  // namespace kelvra_light

namespace kelvra_light::shadow_settings_reflect {

namespace {

using kelvra_reflect::EnumForm;

// Own equality (a concrete value of the same variant only) and debug text (the variant name); the
// generic enum hash (type, variant name, unit kind).
struct ShadowFilteringMethodDesc {
  using Type = ShadowFilteringMethod;
  // A view of the enum's own static name array, not a copy. The array's order has to match the
  // enum's values, because the names are how reflection tells the variants apart.
  static constexpr std::span<const std::string_view> NAMES{ShadowFilteringMethod::VARIANT_NAMES};
  // The descriptor refers to the table, and the table below is generated from the descriptor. The
  // circle works because a reference needs only the table's declaration, not its contents.
  static constexpr const kelvra_reflect::ReflectTable& TABLE = SHADOW_FILTERING_METHOD_TABLE;
  static constexpr EnumForm HASH = EnumForm::Reflected;
  static constexpr EnumForm EQUALITY = EnumForm::Own;
  static constexpr EnumForm DEBUG = EnumForm::Own;
  // States that the enum has a default value, in keeping with the default-component registration
  // used for it below.
  static constexpr bool DEFAULT = true;
};

}  // namespace

// `constinit` makes the compiler reject the table if it cannot be initialised statically. It is
// therefore complete before any dynamic initialiser runs, whatever the order of the source files.
constinit const kelvra_reflect::ReflectTable SHADOW_FILTERING_METHOD_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::UnitEnumOps<ShadowFilteringMethodDesc>>();

}  // namespace kelvra_light::shadow_settings_reflect

namespace kelvra_reflect {

using kelvra_light::NotShadowCaster;
using kelvra_light::NotShadowReceiver;
using kelvra_light::ShadowFilteringMethod;
using kelvra_light::TransmittedShadowReceiver;
namespace shadow_settings_reflect = kelvra_light::shadow_settings_reflect;

TypeRegistration GetTypeRegistration<NotShadowCaster>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<NotShadowCaster>();
}
TypeRegistration GetTypeRegistration<NotShadowReceiver>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<NotShadowReceiver>();
}
TypeRegistration GetTypeRegistration<TransmittedShadowReceiver>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<TransmittedShadowReceiver>();
}

// The type info is made from the same descriptor as the table and the conversion below, so all
// three agree on the variant names.
const TypeInfo& Typed<ShadowFilteringMethod>::type_info() {
  return unit_enum_type_info<shadow_settings_reflect::ShadowFilteringMethodDesc>();
}
// None for an unknown name.
std::optional<ShadowFilteringMethod> FromReflect<ShadowFilteringMethod>::from_reflect(PartialReflectRef value) {
  return unit_enum_from_reflect<shadow_settings_reflect::ShadowFilteringMethodDesc>(value);
}
// The filtering method is itself a component, so although it is an enum it is registered with the
// same helper as the markers.
TypeRegistration GetTypeRegistration<ShadowFilteringMethod>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<ShadowFilteringMethod>();
}
// Left empty because the variants carry no fields, so there are no further types to register.
void GetTypeRegistration<ShadowFilteringMethod>::register_type_dependencies(TypeRegistry&) {}

}  // namespace kelvra_reflect

// The reflection of the OIT camera settings: the generated struct operations under the type's own
// debug name, registered without component data.

#include "kelvra_core_pipeline/oit/settings_reflect.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

namespace kelvra_core_pipeline::oit::settings_reflect {

namespace settings_reflect_detail {

// The parts of the struct operations that are particular to the settings. This type refers to
// SETTINGS_TABLE while that table is built from SettingsOps, which is built from this type; the
// circle holds because TABLE is a reference and needs only the table's address, not its contents.
struct SettingsOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = SETTINGS_TABLE;
  static std::string_view debug_name() { return "OrderIndependentTransparencySettings"; }
};
using SettingsOps = kelvra_reflect::OwnStructOps<OrderIndependentTransparencySettings, SettingsOwn>;

// Constant-initialized, so the cell is already valid if the initializer of some other static
// object asks for the type info.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> settings_type_info_cell;

}  // namespace settings_reflect_detail

// With constinit the build fails if the table ever stops being a constant expression, so no code
// can see it half built during start-up.
constinit const kelvra_reflect::ReflectTable SETTINGS_TABLE =
    kelvra_reflect::make_reflect_table<settings_reflect_detail::SettingsOps>();

}  // namespace kelvra_core_pipeline::oit::settings_reflect

namespace kelvra_reflect {

using kelvra_core_pipeline::oit::OrderIndependentTransparencySettings;
namespace settings_reflect = kelvra_core_pipeline::oit::settings_reflect;

// Passes the same cell on each call, which ties the type info to this one static object.
const TypeInfo& Typed<OrderIndependentTransparencySettings>::type_info() {
  return declared_type_info<OrderIndependentTransparencySettings>(
      settings_reflect::settings_reflect_detail::settings_type_info_cell);
}

// From any struct, starting from the default and taking each field that holds its own type.
std::optional<OrderIndependentTransparencySettings> FromReflect<OrderIndependentTransparencySettings>::from_reflect(
    PartialReflectRef value) {
  return settings_reflect::settings_reflect_detail::SettingsOps::from_reflect(value);
}

// Starts from the plain registration of the type and adds the pointer, from-reflect and default
// type data one by one. Code that looks up one of these on the registration depends on its insert
// here.
TypeRegistration GetTypeRegistration<OrderIndependentTransparencySettings>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<OrderIndependentTransparencySettings>();
  registration.insert(ReflectFromPtr::from_type<OrderIndependentTransparencySettings>());
  registration.insert(ReflectFromReflect::from_type<OrderIndependentTransparencySettings>());
  registration.insert(ReflectDefault::from_type<OrderIndependentTransparencySettings>());
  return registration;
}

// Puts the two scalar types into the registry as dependencies of the settings.
void GetTypeRegistration<OrderIndependentTransparencySettings>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<std::int32_t>();
  registry.register_type<float>();
}

}  // namespace kelvra_reflect

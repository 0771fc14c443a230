// The reflection of the atmosphere types: the generated struct operations of the three records and
// the unit-enum operations of the mode, under their full type paths, registered without component
// type data.

#include "kelvra_pbr/atmosphere/atmosphere_reflect.hpp"

#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/vecmath/vec.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kelvra_pbr::atmosphere::atmosphere_reflect {

namespace atmosphere_reflect_detail {

using kelvra_reflect::EnumForm;
using kelvra_reflect::ReflectTable;

// Connects the atmosphere types to the reflection system. Each type has a descriptor that is
// turned into an operations struct, and that struct into one constant `ReflectTable`; the
// `kelvra_reflect` specialisations further down then answer type info, conversion, registration
// and dependencies by forwarding to the same descriptor or operations. The three structs share one
// registration helper, while the mode goes through the enum helpers because it has no default.
// These two strings are the variant names the mode is known by in reflected data, so changing one
// changes which data converts.
constexpr std::array<std::string_view, 2> MODE_NAMES{"LookupTexture", "Raymarched"};

// Generic enum hash and equality (the variant's name and kind), the variant name as debug text, no
// default.
struct AtmosphereModeDesc {
  using Type = AtmosphereMode;
  static constexpr std::span<const std::string_view> NAMES{MODE_NAMES};
  // Descriptor and table refer to each other: the table is built from this struct, and this struct
  // names the table. That works because a reference needs only the table's declaration from the
  // header, not its finished value.
  static constexpr const ReflectTable& TABLE = ATMOSPHERE_MODE_TABLE;
  static constexpr EnumForm HASH = EnumForm::Reflected;
  static constexpr EnumForm EQUALITY = EnumForm::Reflected;
  static constexpr EnumForm DEBUG = EnumForm::Own;
  // With no default to fall back on, a failed conversion yields nothing, and the type that holds
  // the mode has to choose a value.
  static constexpr bool DEFAULT = false;
};

// Debug text under the full type path.
template <class T, const ReflectTable& Table>
struct FullPathOwn {
  // The table is a template argument, so each record's instantiation is tied to its own table. The
  // type and the table passed together must belong to each other; the compiler does not notice a
  // mismatched pair, as the tables all have the same type.
  static constexpr const ReflectTable& TABLE = Table;
  static std::string_view debug_name() { return kelvra_reflect::TypePath<T>::type_path(); }
};

using AtmosphereOps = kelvra_reflect::OwnStructOps<Atmosphere, FullPathOwn<Atmosphere, ATMOSPHERE_TABLE>>;
using AtmosphereSettingsOps =
    kelvra_reflect::OwnStructOps<AtmosphereSettings,
                                 FullPathOwn<AtmosphereSettings, ATMOSPHERE_SETTINGS_TABLE>>;
using GpuAtmosphereSettingsOps =
    kelvra_reflect::OwnStructOps<GpuAtmosphereSettings,
                                 FullPathOwn<GpuAtmosphereSettings, GPU_ATMOSPHERE_SETTINGS_TABLE>>;

// One cell per record, each holding the type info that the matching `type_info` hands out by
// reference. `constinit` has them initialised before any dynamic initialisation runs, so start-up
// code in another translation unit can use them whatever the order of the units.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> atmosphere_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> settings_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> gpu_settings_info_cell;

// Pointer views, conversion and the default: no component operations.
template <class T>
kelvra_reflect::TypeRegistration value_registration() {
  // Starts from the bare registration of `T` and adds three pieces of type data. `ReflectDefault`
  // needs a type with a default value, which is why `AtmosphereMode` is registered by
  // `enum_registration` instead. Code that looks for `ReflectComponent` in a registration made
  // here finds none, so it cannot insert these types as components by that route.
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<T>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<T>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<T>());
  registration.insert(kelvra_reflect::ReflectDefault::from_type<T>());
  return registration;
}

}  // namespace atmosphere_reflect_detail

// The four tables are constant-initialised, like the info cells, so a reference to one is usable
// before dynamic initialisation has reached this translation unit.
constinit const kelvra_reflect::ReflectTable ATMOSPHERE_MODE_TABLE = kelvra_reflect::make_reflect_table<
    kelvra_reflect::UnitEnumOps<atmosphere_reflect_detail::AtmosphereModeDesc>>();
constinit const kelvra_reflect::ReflectTable ATMOSPHERE_TABLE =
    kelvra_reflect::make_reflect_table<atmosphere_reflect_detail::AtmosphereOps>();
constinit const kelvra_reflect::ReflectTable ATMOSPHERE_SETTINGS_TABLE =
    kelvra_reflect::make_reflect_table<atmosphere_reflect_detail::AtmosphereSettingsOps>();
constinit const kelvra_reflect::ReflectTable GPU_ATMOSPHERE_SETTINGS_TABLE =
    kelvra_reflect::make_reflect_table<atmosphere_reflect_detail::GpuAtmosphereSettingsOps>();

}  // namespace kelvra_pbr::atmosphere::atmosphere_reflect

namespace kelvra_reflect {

using kelvra_pbr::atmosphere::Atmosphere;
using kelvra_pbr::atmosphere::AtmosphereMode;
using kelvra_pbr::atmosphere::AtmosphereSettings;
using kelvra_pbr::atmosphere::GpuAtmosphereSettings;
namespace detail_ns = kelvra_pbr::atmosphere::atmosphere_reflect::atmosphere_reflect_detail;

// ---- AtmosphereMode ----

const TypeInfo& Typed<AtmosphereMode>::type_info() {
  return unit_enum_type_info<detail_ns::AtmosphereModeDesc>();
}
// None for a value that is no enum and for a name of neither variant, so that the settings keep
// their default method for it, as the distance fog keeps its default falloff.
std::optional<AtmosphereMode> FromReflect<AtmosphereMode>::from_reflect(PartialReflectRef value) {
  // Two steps can fail: the value may not be an enum, or its variant name may be unknown. Only the
  // name is passed on, not the source's type, so a dynamic enum whose variant is "Raymarched"
  // converts just as an `AtmosphereMode` does, while "raymarched" does not match.
  const std::optional<EnumRef> source = as_enum(value);
  if (!source) return std::nullopt;
  return unit_enum_named<detail_ns::AtmosphereModeDesc>(source->variant_name());
}
TypeRegistration GetTypeRegistration<AtmosphereMode>::get_type_registration() {
  return enum_registration<detail_ns::AtmosphereModeDesc>();
}
// Nothing to register: the variants carry no data and so bring in no further types.
void GetTypeRegistration<AtmosphereMode>::register_type_dependencies(TypeRegistry&) {}

// ---- Atmosphere ----

const TypeInfo& Typed<Atmosphere>::type_info() {
  // The cell must be the one that belongs to this type; a cell shared by two records would give
  // one of them the other's field list.
  return declared_type_info<Atmosphere>(detail_ns::atmosphere_info_cell);
}
std::optional<Atmosphere> FromReflect<Atmosphere>::from_reflect(PartialReflectRef value) {
  // Shares the operations struct that `ATMOSPHERE_TABLE` is built from, so conversion and the
  // table work from one description of the type.
  return detail_ns::AtmosphereOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<Atmosphere>::get_type_registration() {
  return detail_ns::value_registration<Atmosphere>();
}
// The field types are listed by hand. A new field of another type needs its own line here, or
// registering `Atmosphere` alone leaves that type out of the registry.
void GetTypeRegistration<Atmosphere>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<float>();
  registry.register_type<vecmath::Vec3>();
}

// ---- AtmosphereSettings ----

const TypeInfo& Typed<AtmosphereSettings>::type_info() {
  return declared_type_info<AtmosphereSettings>(detail_ns::settings_info_cell);
}
std::optional<AtmosphereSettings> FromReflect<AtmosphereSettings>::from_reflect(PartialReflectRef value) {
  return detail_ns::AtmosphereSettingsOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<AtmosphereSettings>::get_type_registration() {
  return detail_ns::value_registration<AtmosphereSettings>();
}
void GetTypeRegistration<AtmosphereSettings>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<vecmath::UVec2>();
  registry.register_type<vecmath::UVec3>();
  registry.register_type<std::uint32_t>();
  registry.register_type<float>();
  // The settings hold a mode, so registering them brings in the enum as well, even where the enum
  // was not registered by itself.
  registry.register_type<AtmosphereMode>();
}

// ---- GpuAtmosphereSettings ----

const TypeInfo& Typed<GpuAtmosphereSettings>::type_info() {
  return declared_type_info<GpuAtmosphereSettings>(detail_ns::gpu_settings_info_cell);
}
std::optional<GpuAtmosphereSettings> FromReflect<GpuAtmosphereSettings>::from_reflect(
    PartialReflectRef value) {
  return detail_ns::GpuAtmosphereSettingsOps::from_reflect(value);
}
TypeRegistration GetTypeRegistration<GpuAtmosphereSettings>::get_type_registration() {
  return detail_ns::value_registration<GpuAtmosphereSettings>();
}
// The list of `AtmosphereSettings` without `AtmosphereMode`: registering this record alone does
// not bring in the enum.
void GetTypeRegistration<GpuAtmosphereSettings>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<vecmath::UVec2>();
  registry.register_type<vecmath::UVec3>();
  registry.register_type<std::uint32_t>();
  registry.register_type<float>();
}

}  // namespace kelvra_reflect

// The reflection of the two tonemapping settings: one-byte enums of unit variants whose stored value
// is the variant index.

#include "kelvra_core_pipeline/tonemapping/settings_reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <span>
#include <string_view>

namespace kelvra_core_pipeline::tonemapping::settings_reflect {

using kelvra_reflect::EnumForm;
using kelvra_reflect::ReflectTable;

// Own hash (the type and the variant index), own equality (a concrete value of the same type only)
// and own debug text (the variant name), and a reflected default.
struct TonemappingDesc {
  using Type = Tonemapping;
  static constexpr std::span<const std::string_view> NAMES{Tonemapping::VARIANT_NAMES};
  static constexpr const ReflectTable& TABLE = TONEMAPPING_TABLE;
  static constexpr EnumForm HASH = EnumForm::Own;
  static constexpr EnumForm EQUALITY = EnumForm::Own;
  static constexpr EnumForm DEBUG = EnumForm::Own;
  static constexpr bool DEFAULT = true;
};
struct DebandDitherDesc {
  using Type = DebandDither;
  static constexpr std::span<const std::string_view> NAMES{DebandDither::VARIANT_NAMES};
  static constexpr const ReflectTable& TABLE = DEBAND_DITHER_TABLE;
  static constexpr EnumForm HASH = EnumForm::Own;
  static constexpr EnumForm EQUALITY = EnumForm::Own;
  static constexpr EnumForm DEBUG = EnumForm::Own;
  static constexpr bool DEFAULT = true;
};

// None for a value that is no enum or names no variant: unlike the library's helper, an unknown
// name is no reason to stop the program here.
template <class Desc>
std::optional<typename Desc::Type> setting_from_reflect(kelvra_reflect::PartialReflectRef value) {
  const std::optional<kelvra_reflect::EnumRef> source = kelvra_reflect::as_enum(value);
  if (!source) return std::nullopt;
  return kelvra_reflect::unit_enum_named<Desc>(source->variant_name());
}

constinit const ReflectTable TONEMAPPING_TABLE = kelvra_reflect::make_reflect_table<kelvra_reflect::UnitEnumOps<TonemappingDesc>>();
constinit const ReflectTable DEBAND_DITHER_TABLE =
    kelvra_reflect::make_reflect_table<kelvra_reflect::UnitEnumOps<DebandDitherDesc>>();

}  // namespace kelvra_core_pipeline::tonemapping::settings_reflect

namespace kelvra_reflect {

using kelvra_core_pipeline::tonemapping::DebandDither;
using kelvra_core_pipeline::tonemapping::Tonemapping;
namespace settings_reflect = kelvra_core_pipeline::tonemapping::settings_reflect;

// ---- Tonemapping ----

const TypeInfo& Typed<Tonemapping>::type_info() {
  return unit_enum_type_info<settings_reflect::TonemappingDesc>();
}
std::optional<Tonemapping> FromReflect<Tonemapping>::from_reflect(PartialReflectRef value) {
  return settings_reflect::setting_from_reflect<settings_reflect::TonemappingDesc>(value);
}
TypeRegistration GetTypeRegistration<Tonemapping>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<Tonemapping>();
}
void GetTypeRegistration<Tonemapping>::register_type_dependencies(TypeRegistry&) {}

// ---- DebandDither ----

const TypeInfo& Typed<DebandDither>::type_info() {
  return unit_enum_type_info<settings_reflect::DebandDitherDesc>();
}
std::optional<DebandDither> FromReflect<DebandDither>::from_reflect(PartialReflectRef value) {
  return settings_reflect::setting_from_reflect<settings_reflect::DebandDitherDesc>(value);
}
TypeRegistration GetTypeRegistration<DebandDither>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<DebandDither>();
}
void GetTypeRegistration<DebandDither>::register_type_dependencies(TypeRegistry&) {}

}  // namespace kelvra_reflect

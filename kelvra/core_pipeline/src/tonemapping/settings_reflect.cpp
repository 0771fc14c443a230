// The reflection of the two tonemapping settings: one-byte enums of unit variants whose stored value
// is the variant index.

#include "kelvra_core_pipeline/tonemapping/settings_reflect.hpp"

#include "settings_names.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvra_core_pipeline::tonemapping::settings_reflect {

using kelvra_reflect::ReflectTable;

// The variant information of each type: its unit variants by index.
struct TonemappingDesc {
  using Type = Tonemapping;
  static constexpr std::span<const std::string_view> NAMES{settings_names::TONEMAPPING};
  static constexpr const ReflectTable& TABLE = TONEMAPPING_TABLE;
};
struct DebandDitherDesc {
  using Type = DebandDither;
  static constexpr std::span<const std::string_view> NAMES{settings_names::DEBAND_DITHER};
  static constexpr const ReflectTable& TABLE = DEBAND_DITHER_TABLE;
};

// The variant of this exact name, or none.
template <class Desc>
std::optional<typename Desc::Type> setting_named(std::string_view name) {
  using T = typename Desc::Type;
  for (std::size_t i = 0; i < Desc::NAMES.size(); ++i) {
    if (Desc::NAMES[i] == name) return T(static_cast<typename T::Value>(i));
  }
  return std::nullopt;
}

template <class Desc>
struct SettingOps : kelvra_reflect::CopyEnumBase<typename Desc::Type, SettingOps<Desc>> {
  using T = typename Desc::Type;
  using Base = kelvra_reflect::CopyEnumBase<T, SettingOps<Desc>>;
  using Base::as_enum_ref;
  using Base::enum_type_path;
  using Base::self;
  using usize = kelvra_reflect::usize;
  using PartialReflectRef = kelvra_reflect::PartialReflectRef;
  using PartialReflectMut = kelvra_reflect::PartialReflectMut;

  static constexpr const ReflectTable& TABLE = Desc::TABLE;
  static const kelvra_reflect::EnumTable KIND;

  // ---- Enum operations: unit variants have no fields ----

  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static kelvra_reflect::OptionalText name_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectRef> field_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_at_mut(void*, usize) { return std::nullopt; }
  static usize field_len(const void*) { return 0; }
  static std::string_view variant_name(const void* p) { return self(p).name(); }
  static usize variant_index(const void* p) { return self(p).index(); }
  static kelvra_reflect::VariantShape variant_type(const void*) { return kelvra_reflect::VariantShape::Unit; }
  static bool is_variant(const void*, kelvra_reflect::VariantShape shape) {
    return shape == kelvra_reflect::VariantShape::Unit;
  }
  static const kelvra_reflect::EnumInfo* represented_enum_info(const void*) {
    return kelvra_reflect::unit_enum_type_info<Desc>().as_enum();
  }

  // ---- PartialReflect operations ----

  // By the source's variant name; the current name changes nothing, an unknown one nothing either.
  static kelvra_reflect::ApplyResult try_apply(void* p, PartialReflectRef source) {
    const std::optional<kelvra_reflect::EnumRef> from = kelvra_reflect::as_enum(source);
    if (!from) {
      return platform::base::Unexpected(kelvra_reflect::ApplyError::mismatched_kinds(
          source.reflect_kind(), kelvra_reflect::ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    if (name == variant_name(p)) return {};
    const std::optional<T> target = setting_named<Desc>(name);
    if (!target) {
      return platform::base::Unexpected(
          kelvra_reflect::ApplyError::unknown_variant(std::string(enum_type_path()), std::string(name)));
    }
    self(p) = *target;
    return {};
  }
  // The type, then the variant index.
  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) {
    kelvra_reflect::ReflectHasher hasher;
    hasher.write_type_id(kelvra_reflect::type_id_of<T>());
    hasher.write_u64(self(p).index());
    return hasher.finish();
  }
  // A concrete value of the same type and variant only; a dynamic enum is never equal.
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return f.write_str(variant_name(p));
  }
};

template <class Desc>
constexpr kelvra_reflect::EnumTable SettingOps<Desc>::KIND = kelvra_reflect::enum_table<SettingOps<Desc>>();

// None for a value that is no enum or names no variant.
template <class Desc>
std::optional<typename Desc::Type> setting_from_reflect(kelvra_reflect::PartialReflectRef value) {
  const std::optional<kelvra_reflect::EnumRef> source = kelvra_reflect::as_enum(value);
  if (!source) return std::nullopt;
  return setting_named<Desc>(source->variant_name());
}

constinit const ReflectTable TONEMAPPING_TABLE = kelvra_reflect::make_reflect_table<SettingOps<TonemappingDesc>>();
constinit const ReflectTable DEBAND_DITHER_TABLE =
    kelvra_reflect::make_reflect_table<SettingOps<DebandDitherDesc>>();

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

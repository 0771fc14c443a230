// The reflection of the ambient occlusion settings (see kelvra_pbr/reflect/ssao.hpp): the quality
// level written out as an enum, because its C++ value is a kind with the custom counts beside it
// rather than one struct per variant, and the component through the generated struct operations.

#include "kelvra_pbr/reflect/ssao.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/kinds/declared_variants.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_pbr::ssao::ssao_reflect {

namespace ssao_reflect_detail {

using Quality = ScreenSpaceAmbientOcclusionQualityLevel;
using kelvra_reflect::ApplyError;
using kelvra_reflect::ApplyResult;
using kelvra_reflect::EnumRef;
using kelvra_reflect::OptionalText;
using kelvra_reflect::PartialReflectMut;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::usize;
using kelvra_reflect::VariantShape;

// Variant names in index order: the index is the value of `Quality::Kind`.
constexpr std::array<std::string_view, 5> QUALITY_VARIANTS{"Low", "Medium", "High", "Ultra", "Custom"};
// Custom must stay the last variant: type_info treats each index below this one as a unit variant.
// A new preset goes before it, in the name array and in the Kind enumeration alike.
constexpr usize CUSTOM = static_cast<usize>(Quality::Kind::Custom);
// The record fields of `Custom`, in declaration order.
constexpr std::array<std::string_view, 2> CUSTOM_FIELDS{"slice_count", "samples_per_slice_side"};

// Exact, case-sensitive search, so "High" gives 2 and "high" gives nothing. A returned index is
// within the name array and can be cast to a Kind.
std::optional<usize> quality_variant_named(std::string_view name) {
  for (usize i = 0; i < QUALITY_VARIANTS.size(); ++i) {
    if (QUALITY_VARIANTS[i] == name) return i;
  }
  return std::nullopt;
}

// Positions match custom_count: "slice_count" is 0 and "samples_per_slice_side" is 1.
std::optional<usize> custom_field_named(std::string_view name) {
  for (usize i = 0; i < CUSTOM_FIELDS.size(); ++i) {
    if (CUSTOM_FIELDS[i] == name) return i;
  }
  return std::nullopt;
}

// Deducing Q lets one function serve const and mutable values, with the returned reference keeping
// the constness. Each position other than 0 selects the second count, so callers must check the
// range first.
template <class Q>
auto& custom_count(Q& quality, usize at) {
  return at == 0 ? quality.slice_count : quality.samples_per_slice_side;
}

// The variant at `at` built from `source`: a unit variant as is, `Custom` with both counts converted
// from the source's fields of their names, in order. The first missing field or failed conversion
// is the error.
platform::base::Expected<Quality, ApplyError> build_quality(usize at, EnumRef source) {
  // The cast is unchecked, so `at` has to come from quality_variant_named, as it does in both
  // callers.
  Quality out{static_cast<Quality::Kind>(at)};
  // Fields of the source are not looked at for a preset, so surplus ones cause no error.
  if (at != CUSTOM) return out;
  for (usize i = 0; i < CUSTOM_FIELDS.size(); ++i) {
    // Given a slice_count of 4 and no second field, the first pass stores 4 and the second returns
    // the missing-field error. The half-filled value is a local and is dropped.
    const std::optional<PartialReflectRef> from = source.field(CUSTOM_FIELDS[i]);
    if (!from) {
      return platform::base::Unexpected(ApplyError::missing_enum_field(
          std::string(QUALITY_VARIANTS[CUSTOM]), std::string(CUSTOM_FIELDS[i])));
    }
    const std::optional<std::uint32_t> count = kelvra_reflect::FromReflect<std::uint32_t>::from_reflect(*from);
    if (!count) {
      // The source's type path comes first and the expected one second.
      return platform::base::Unexpected(ApplyError::mismatched_types(
          std::string(from->type_path()), std::string(kelvra_reflect::TypePath<std::uint32_t>::type_path())));
    }
    custom_count(out, i) = *count;
  }
  return out;
}

// Type-erased operations on a quality level; each untyped pointer must address a Quality. The
// object has room for both counts whatever its kind, and these functions expose them only while
// the kind is Custom, so that presets behave as variants without fields.
struct QualityLevelOps : kelvra_reflect::CopyEnumBase<Quality, QualityLevelOps> {
  using Base = kelvra_reflect::CopyEnumBase<Quality, QualityLevelOps>;
  using Base::as_enum_ref;
  using Base::enum_type_path;
  using Base::self;

  static constexpr const kelvra_reflect::ReflectTable& TABLE = QUALITY_LEVEL_TABLE;
  static const kelvra_reflect::EnumTable KIND;

  static bool is_custom(const void* p) { return self(p).kind == Quality::Kind::Custom; }

  // ---- Enum: only `Custom` has fields, both named ----
  static std::optional<usize> index_of(const void* p, std::string_view name) {
    return is_custom(p) ? custom_field_named(name) : std::nullopt;
  }
  static OptionalText name_at(const void* p, usize at) {
    // Two conditions guard the access: a preset has no field at any position, and Custom has only
    // positions 0 and 1. The second keeps custom_count from being asked for a position it would
    // misread.
    if (!is_custom(p) || at >= CUSTOM_FIELDS.size()) return std::nullopt;
    return CUSTOM_FIELDS[at];
  }
  static std::optional<PartialReflectRef> field_at(const void* p, usize at) {
    if (!is_custom(p) || at >= CUSTOM_FIELDS.size()) return std::nullopt;
    return kelvra_reflect::as_partial_reflect(custom_count(self(p), at));
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize at) {
    if (!is_custom(p) || at >= CUSTOM_FIELDS.size()) return std::nullopt;
    // Refers to the count inside the object, so a write through it changes the quality level
    // directly. It must not be used after the object is gone or has switched to a preset.
    return kelvra_reflect::as_partial_reflect_mut(custom_count(self(p), at));
  }
  static std::optional<PartialReflectRef> field(const void* p, std::string_view name) {
    // Going through the index reuses the checks of index_of and field_at, so lookups by name and
    // by position cannot disagree.
    const std::optional<usize> at = index_of(p, name);
    return at ? field_at(p, *at) : std::nullopt;
  }
  static std::optional<PartialReflectMut> field_mut(void* p, std::string_view name) {
    const std::optional<usize> at = index_of(p, name);
    return at ? field_at_mut(p, *at) : std::nullopt;
  }
  static usize field_len(const void* p) { return is_custom(p) ? CUSTOM_FIELDS.size() : 0; }
  static usize variant_index(const void* p) { return static_cast<usize>(self(p).kind); }
  // Reads the array without a range check, which relies on the kind holding one of the five
  // declared values.
  static std::string_view variant_name(const void* p) { return QUALITY_VARIANTS[variant_index(p)]; }
  static VariantShape variant_type(const void* p) { return is_custom(p) ? VariantShape::Struct : VariantShape::Unit; }
  static bool is_variant(const void* p, VariantShape shape) { return variant_type(p) == shape; }
  static const kelvra_reflect::EnumInfo* represented_enum_info(const void*) {
    return kelvra_reflect::Typed<Quality>::type_info().as_enum();
  }

  // ---- PartialReflect ----

  // The current variant's name applies the source's fields in place; another known name rebuilds
  // the value, which changes only when the whole variant could be built.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    const std::optional<EnumRef> from = kelvra_reflect::as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), kelvra_reflect::ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    // Custom applied over Custom takes this path and so skips build_quality, which would demand
    // both counts. The table KIND gives the shared code access to the fields of this object.
    if (name == variant_name(p)) {
      return kelvra_reflect::enum_defaults::apply_same_variant(kelvra_reflect::EnumMut(&KIND, p), *from);
    }
    const std::optional<usize> at = quality_variant_named(name);
    if (!at) {
      return platform::base::Unexpected(ApplyError::unknown_variant(std::string(enum_type_path()), std::string(name)));
    }
    // The new value is completed before the old one is touched. Applying a Custom that lacks a
    // count to High returns the error and leaves High in place.
    auto built = build_quality(*at, *from);
    if (!built) return platform::base::Unexpected(std::move(built).error());
    // Replaces the whole object, counts included, so counts set under Custom are not kept for a
    // later return to it.
    self(p) = *built;
    return {};
  }
  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) {
    // Hashing, like the comparison and the debug text below, sees the value only through the enum
    // interface. Counts left beside a preset are hidden there and cannot make two Low values
    // differ.
    return kelvra_reflect::enum_defaults::hash(as_enum_ref(p), kelvra_reflect::type_id_of<Quality>());
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return kelvra_reflect::enum_defaults::partial_eq(as_enum_ref(p), other);
  }
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return kelvra_reflect::enum_debug(as_enum_ref(p), f);
  }
};

// Defined outside the class because enum_table reads the functions of QualityLevelOps, which must
// be a complete type by then.
constexpr kelvra_reflect::EnumTable QualityLevelOps::KIND = kelvra_reflect::enum_table<QualityLevelOps>();

// Makes the component print under its full type path. Its conversion from reflected data is
// written out further down instead of being taken from OwnStructOps.
struct ScreenSpaceAmbientOcclusionOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = SCREEN_SPACE_AMBIENT_OCCLUSION_TABLE;
  static std::string_view debug_name() {
    return kelvra_reflect::TypePath<ScreenSpaceAmbientOcclusion>::type_path();
  }
};
using ScreenSpaceAmbientOcclusionOps =
    kelvra_reflect::OwnStructOps<ScreenSpaceAmbientOcclusion, ScreenSpaceAmbientOcclusionOwn>;

// Separate cells for the component and its quality level, each filled on the first request for
// that type's information.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> ssao_type_info_cell;
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> quality_level_type_info_cell;

}  // namespace ssao_reflect_detail

constinit const kelvra_reflect::ReflectTable QUALITY_LEVEL_TABLE =
    kelvra_reflect::make_reflect_table<ssao_reflect_detail::QualityLevelOps>();
constinit const kelvra_reflect::ReflectTable SCREEN_SPACE_AMBIENT_OCCLUSION_TABLE =
    kelvra_reflect::make_reflect_table<ssao_reflect_detail::ScreenSpaceAmbientOcclusionOps>();

}  // namespace kelvra_pbr::ssao::ssao_reflect

namespace kelvra_reflect {

using kelvra_pbr::ssao::ScreenSpaceAmbientOcclusion;
using kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionQualityLevel;
namespace ssao_reflect = kelvra_pbr::ssao::ssao_reflect;

// ---- The quality level ----

const TypeInfo& Typed<ScreenSpaceAmbientOcclusionQualityLevel>::type_info() {
  using ssao_reflect::ssao_reflect_detail::CUSTOM;
  using ssao_reflect::ssao_reflect_detail::CUSTOM_FIELDS;
  using ssao_reflect::ssao_reflect_detail::QUALITY_VARIANTS;
  // The builder runs only when the cell is empty; later calls return the stored object, so
  // references to it stay valid.
  return ssao_reflect::ssao_reflect_detail::quality_level_type_info_cell.get_or_init([] {
    std::vector<VariantInfo> variants;
    variants.reserve(QUALITY_VARIANTS.size());
    // Adds Low, Medium, High and Ultra. Custom follows after the loop, which keeps the position in
    // this list equal to the variant index.
    for (usize i = 0; i < CUSTOM; ++i) variants.emplace_back(UnitVariantInfo(QUALITY_VARIANTS[i]));
    // The order has to agree with custom_count, because field positions are used for both.
    const std::array<NamedField, 2> counts{NamedField::of<std::uint32_t>(CUSTOM_FIELDS[0]),
                                           NamedField::of<std::uint32_t>(CUSTOM_FIELDS[1])};
    variants.emplace_back(StructVariantInfo(QUALITY_VARIANTS[CUSTOM], counts));
    return TypeInfo(EnumInfo::of<ScreenSpaceAmbientOcclusionQualityLevel>(variants));
  });
}

// From an enum of a known variant name whose `Custom` fields (if that is the name) both convert;
// anything else, an unknown name included, gives nothing: scene data reaches this unchecked.
std::optional<ScreenSpaceAmbientOcclusionQualityLevel> FromReflect<ScreenSpaceAmbientOcclusionQualityLevel>::from_reflect(
    PartialReflectRef value) {
  const std::optional<EnumRef> source = as_enum(value);
  if (!source) return std::nullopt;
  const std::optional<usize> at = ssao_reflect::ssao_reflect_detail::quality_variant_named(source->variant_name());
  if (!at) return std::nullopt;
  // The same builder as in try_apply, but the reason for a failure is dropped here, since the
  // result can only say that there is no value.
  auto built = ssao_reflect::ssao_reflect_detail::build_quality(*at, *source);
  if (!built) return std::nullopt;
  return *built;
}

TypeRegistration GetTypeRegistration<ScreenSpaceAmbientOcclusionQualityLevel>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<ScreenSpaceAmbientOcclusionQualityLevel>();
  registration.insert(ReflectFromPtr::from_type<ScreenSpaceAmbientOcclusionQualityLevel>());
  registration.insert(ReflectFromReflect::from_type<ScreenSpaceAmbientOcclusionQualityLevel>());
  // A default can be created through reflection for this enum, so the type must remain
  // default-constructible.
  registration.insert(ReflectDefault::from_type<ScreenSpaceAmbientOcclusionQualityLevel>());
  return registration;
}

void GetTypeRegistration<ScreenSpaceAmbientOcclusionQualityLevel>::register_type_dependencies(TypeRegistry& registry) {
  registry.register_type<std::uint32_t>();
}

// ---- The component ----

const TypeInfo& Typed<ScreenSpaceAmbientOcclusion>::type_info() {
  return declared_type_info<ScreenSpaceAmbientOcclusion>(ssao_reflect::ssao_reflect_detail::ssao_type_info_cell);
}

// From any struct, starting from the default and taking each field that converts to its type.
std::optional<ScreenSpaceAmbientOcclusion> FromReflect<ScreenSpaceAmbientOcclusion>::from_reflect(
    PartialReflectRef value) {
  const std::optional<StructRef> source = as_struct(value);
  if (!source) return std::nullopt;
  ScreenSpaceAmbientOcclusion out;
  // A quality level that does not convert, such as a Custom without one of its counts, leaves the
  // default level in place and does not stop the thickness from being read.
  if (auto converted = field_from_reflect<ScreenSpaceAmbientOcclusionQualityLevel>(
          TypePath<ScreenSpaceAmbientOcclusion>::type_path(), "quality_level",
          source->field("quality_level"))) {
    out.quality_level = *converted;
  }
  if (const std::optional<PartialReflectRef> thickness = source->field("constant_object_thickness")) {
    // Handled apart from the quality level: a missing or unconvertible thickness keeps its
    // default, and the component is still returned.
    if (const std::optional<float> converted = FromReflect<float>::from_reflect(*thickness)) {
      out.constant_object_thickness = *converted;
    }
  }
  return out;
}

TypeRegistration GetTypeRegistration<ScreenSpaceAmbientOcclusion>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<ScreenSpaceAmbientOcclusion>();
}

void GetTypeRegistration<ScreenSpaceAmbientOcclusion>::register_type_dependencies(TypeRegistry& registry) {
  // The count type is left to the quality level's own dependency list; float is for the thickness.
  registry.register_type<ScreenSpaceAmbientOcclusionQualityLevel>();
  registry.register_type<float>();
}

}  // namespace kelvra_reflect

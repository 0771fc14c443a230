// The reflection of `Msaa` (a unit enum whose stored value is the sample count, not the variant
// index) and of the `Hdr` marker.

#include "kelvra_render/view/msaa_reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/declare/own_struct_ops.hpp>
#include <kelvra_reflect/declare/unit_enum_ops.hpp>
#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvra_render::view::msaa_reflect {

using kelvra_reflect::ReflectTable;

// The order carries meaning: the index is the exponent of the sample count, so "Sample4" at index
// 2 stands for 1 << 2 = 4 samples. msaa_named depends on this.
constexpr std::array<std::string_view, 4> MSAA_VARIANT_NAMES{"Off", "Sample2", "Sample4", "Sample8"};

// The variant information: four unit variants by index.
struct MsaaDesc {
  using Type = Msaa;
  // The array has static storage, so the span stays valid for the whole run.
  static constexpr std::span<const std::string_view> NAMES{MSAA_VARIANT_NAMES};
};

// The variant of this exact name, or none.
std::optional<Msaa> msaa_named(std::string_view name) {
  for (std::uint32_t i = 0; i < MSAA_VARIANT_NAMES.size(); ++i) {
    // Turns the index into the stored count: "Sample8" at index 3 gives 1 << 3 = 8. The comparison
    // is case-sensitive, so "sample8" finds nothing.
    if (MSAA_VARIANT_NAMES[i] == name) return Msaa(static_cast<Msaa::Value>(1U << i));
  }
  return std::nullopt;
}

// The reflection operations of Msaa as static functions over an untyped pointer, which self turns
// back into an Msaa. The pointers passed in must therefore point to a live Msaa.
// make_reflect_table and enum_table collect the functions into the tables defined below.
struct MsaaOps : kelvra_reflect::CopyEnumBase<Msaa, MsaaOps> {
  using Base = kelvra_reflect::CopyEnumBase<Msaa, MsaaOps>;
  using Base::as_enum_ref;
  using Base::enum_type_path;
  using Base::self;
  using usize = kelvra_reflect::usize;
  using PartialReflectRef = kelvra_reflect::PartialReflectRef;
  using PartialReflectMut = kelvra_reflect::PartialReflectMut;

  static constexpr const ReflectTable& TABLE = MSAA_TABLE;
  static const kelvra_reflect::EnumTable KIND;

  // ---- Enum operations: unit variants have no fields ----

  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static kelvra_reflect::OptionalText name_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectRef> field_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_at_mut(void*, usize) { return std::nullopt; }
  // Zero fields, which agrees with the lookups above answering none for whatever name or index
  // they get.
  static usize field_len(const void*) { return 0; }
  // Gives the same spellings as MSAA_VARIANT_NAMES, so a name printed by debug can be found again
  // by msaa_named.
  static std::string_view variant_name(const void* p) { return self(p).name(); }
  static usize variant_index(const void* p) { return self(p).index(); }
  static kelvra_reflect::VariantShape variant_type(const void*) { return kelvra_reflect::VariantShape::Unit; }
  static bool is_variant(const void*, kelvra_reflect::VariantShape shape) {
    return shape == kelvra_reflect::VariantShape::Unit;
  }
  // Uses the same MsaaDesc information as Typed<Msaa>::type_info, so the two agree.
  static const kelvra_reflect::EnumInfo* represented_enum_info(const void*) {
    return kelvra_reflect::unit_enum_type_info<MsaaDesc>().as_enum();
  }

  // ---- PartialReflect operations ----

  // By the source's variant name; the current name changes nothing, an unknown one nothing either.
  static kelvra_reflect::ApplyResult try_apply(void* p, PartialReflectRef source) {
    // A source of another kind is an error that names both kinds. The value is written only at the
    // end, so a failed apply leaves it as it was.
    const std::optional<kelvra_reflect::EnumRef> from = kelvra_reflect::as_enum(source);
    if (!from) {
      return platform::base::Unexpected(kelvra_reflect::ApplyError::mismatched_kinds(
          source.reflect_kind(), kelvra_reflect::ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    if (name == variant_name(p)) return {};
    // Matching goes by name alone: an enum of another type is accepted too if its current variant
    // has one of the four names.
    const std::optional<Msaa> target = msaa_named(name);
    if (!target) {
      // The name is only a view, so the error gets its own copy of the text.
      return platform::base::Unexpected(
          kelvra_reflect::ApplyError::unknown_variant(std::string(enum_type_path()), std::string(name)));
    }
    self(p) = *target;
    return {};
  }
  // The type, then the stored sample count.
  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) {
    kelvra_reflect::ReflectHasher hasher;
    // The type id lets values of other types that feed in the same number hash differently.
    hasher.write_type_id(kelvra_reflect::type_id_of<Msaa>());
    hasher.write_u64(self(p).samples());
    return hasher.finish();
  }
  // Equality is left to the base, which compares the value with whatever other refers to.
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return f.write_str(variant_name(p));
  }
};

// Defined outside the class because enum_table needs MsaaOps to be complete, which it is not yet
// at the declaration of KIND.
constexpr kelvra_reflect::EnumTable MsaaOps::KIND = kelvra_reflect::enum_table<MsaaOps>();

// The marker: built from and applied from any struct, equal only to itself, one hash for every
// value, debug text "Hdr".
struct HdrOwn {
  static constexpr const ReflectTable& TABLE = HDR_TABLE;
  static std::string_view debug_name() { return "Hdr"; }
  // A marker has no content to tell two values apart, so the argument is ignored and the type id
  // alone makes the hash.
  static kelvra_reflect::u64 hash(const Hdr&) {
    kelvra_reflect::ReflectHasher hasher;
    hasher.write_type_id(kelvra_reflect::type_id_of<Hdr>());
    return hasher.finish();
  }
};
struct HdrOps : kelvra_reflect::OwnStructOps<Hdr, HdrOwn> {
  // These functions are static, not virtual: this one takes effect because make_reflect_table is
  // given HdrOps and not its base.
  static kelvra_reflect::FmtResult debug(const void*, kelvra_reflect::Formatter& f) {
    return f.write_str("Hdr");
  }
};

// constinit makes sure that the cell is initialised statically, so type_info does not depend on
// the order in which static objects of different files are set up.
constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> hdr_info_cell;

// MsaaOps::TABLE refers to this object from inside the class, for which an earlier declaration is
// enough.
constinit const ReflectTable MSAA_TABLE = kelvra_reflect::make_reflect_table<MsaaOps>();
constinit const ReflectTable HDR_TABLE = kelvra_reflect::make_reflect_table<HdrOps>();

}  // namespace kelvra_render::view::msaa_reflect

namespace kelvra_reflect {

using kelvra_render::view::Hdr;
using kelvra_render::view::Msaa;
namespace msaa_reflect = kelvra_render::view::msaa_reflect;

// ---- Msaa ----

const TypeInfo& Typed<Msaa>::type_info() { return unit_enum_type_info<msaa_reflect::MsaaDesc>(); }

// None for a value that is no enum or a name the enum lacks.
std::optional<Msaa> FromReflect<Msaa>::from_reflect(PartialReflectRef value) {
  // The same lookup by variant name as in try_apply, but a failure gives none without a reason.
  const std::optional<EnumRef> source = as_enum(value);
  if (!source) return std::nullopt;
  const std::string_view name = source->variant_name();
  return msaa_reflect::msaa_named(name);
}
TypeRegistration GetTypeRegistration<Msaa>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<Msaa>();
}
// Unit variants have no field types, so there is nothing further to register.
void GetTypeRegistration<Msaa>::register_type_dependencies(TypeRegistry&) {}

// ---- Hdr ----

const TypeInfo& Typed<Hdr>::type_info() { return declared_type_info<Hdr>(msaa_reflect::hdr_info_cell); }
std::optional<Hdr> FromReflect<Hdr>::from_reflect(PartialReflectRef value) {
  // Only the kind is tested and the fields are not looked at: a struct with other fields also
  // becomes an Hdr, while an enum gives none.
  if (!as_struct(value)) return std::nullopt;
  return Hdr{};
}
TypeRegistration GetTypeRegistration<Hdr>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<Hdr>();
}
void GetTypeRegistration<Hdr>::register_type_dependencies(TypeRegistry&) {}

}  // namespace kelvra_reflect

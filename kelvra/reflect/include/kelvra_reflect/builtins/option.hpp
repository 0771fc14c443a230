/*
 * Reflects an optional value as a two-variant enum through tables of static functions that take an
 * untyped pointer to the value. Table lookups go through ReflectTableOf to TABLE for the general
 * operations, and KIND adds the enum ones; enum views, and EnumRefs made from a value, carry KIND
 * together with that pointer. Other enums are matched by variant name, not by type or variant
 * index, so a dynamic enum can be applied to, compared with or converted into an optional.
 * FromReflect builds a fresh optional, while try_apply changes an existing one and needs
 * FromReflect for the payload only when an empty target becomes "Some".
 */
#pragma once

// Reflection of std::optional<T> as the enum "std::Option<T>" (short
// "Option<T>", ident "Option") with two variants:
//   0 "None"  unit
//   1 "Some"  tuple, one field of type T
// Everything about the payload is the payload's own reflection; this adds the
// variant logic, the errors and the type information.

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/type/generics.hpp>

#include <platform/base/panic.hpp>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace kelvra_reflect {

inline constexpr NamedPath OPTION_PATH = KELVRA_NAMED_PATH("std", "Option");

template <class T>
struct TypePath<std::optional<T>> : GenericTypePath<std::optional<T>, OPTION_PATH, T> {};

namespace option_detail {

// Declared but not defined here: it serves only as a tag that selects the cell in which the type
// information of all optionals is kept.
struct InfoDefinition;

inline constexpr std::string_view NONE = "None";
inline constexpr std::string_view SOME = "Some";
// is_named compares exactly four bytes, so a variant name of another length must not get past this
// point.
static_assert(NONE.size() == 4 && SOME.size() == 4);

// Whether `name` is the variant name `variant` (NONE or SOME): both are four letters, compared as
// one word.
inline bool is_named(std::string_view name, std::string_view variant) {
  // The size test comes first because memcmp reads four bytes of the name. "Som" and "Some2" fail
  // on length alone, without their bytes being read.
  return name.size() == 4 && std::memcmp(name.data(), variant.data(), 4) == 0;
}

// The stop of try_apply for a struct-like source field without a name.
[[noreturn]] void nameless_struct_field(std::string_view source_path);

}  // namespace option_detail

// Static type information: an EnumInfo with "None" and "Some(T)" and one type
// parameter "T"; one cell for every payload type.
template <class T>
struct Typed<std::optional<T>> {
  static const TypeInfo& type_info() {
    // The tag picks the shared cell and the optional type picks the entry in it, so optionals of
    // different payloads keep separate information.
    return generic_type_info<option_detail::InfoDefinition, std::optional<T>>([] {
      const UnnamedField payload[] = {UnnamedField::of<T>(0)};
      // The order here is the variant index: variant_index must keep answering 0 for "None" and 1
      // for "Some".
      const VariantInfo variants[] = {VariantInfo(UnitVariantInfo(option_detail::NONE)),
                                      VariantInfo(TupleVariantInfo(option_detail::SOME, payload))};
      return TypeInfo(EnumInfo::of<std::optional<T>>(variants).with_generics(
          Generics{GenericInfo{TypeParamInfo::of<T>("T")}}));
    });
  }
};

template <class T>
struct FromReflect;

// The operations of std::optional<T>.
template <class T>
struct OptionOps : ConcreteBase<std::optional<T>, OptionOps<T>> {
  using O = std::optional<T>;
  using Base = ConcreteBase<O, OptionOps<T>>;
  using Base::self;

  static const ReflectTable TABLE;
  static const EnumTable KIND;

  static EnumRef as_enum_ref(const void* p) { return EnumRef(&KIND, p); }

  // ---- Enum operations ----

  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  // Neither variant has named fields, so lookups by name, and from index to name, find nothing
  // whatever the optional holds.
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static OptionalText name_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectRef> field_at(const void* p, usize index) {
    // The emptiness test must precede the dereference below. Index 0 on an empty optional and
    // index 1 on a full one both give nothing, in step with field_len.
    if (index != 0 || !self(p).has_value()) return std::nullopt;
    return as_partial_reflect(*self(p));
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize index) {
    if (index != 0 || !self(p).has_value()) return std::nullopt;
    return as_partial_reflect_mut(*self(p));
  }
  static VariantFieldIter iter_fields(const void* p) { return enum_defaults::iter_fields(as_enum_ref(p)); }
  static usize field_len(const void* p) { return self(p).has_value() ? 1 : 0; }
  static std::string_view variant_name(const void* p) {
    return self(p).has_value() ? option_detail::SOME : option_detail::NONE;
  }
  static usize variant_index(const void* p) { return self(p).has_value() ? 1 : 0; }
  static VariantShape variant_type(const void* p) {
    return self(p).has_value() ? VariantShape::Tuple : VariantShape::Unit;
  }
  static DynamicEnum to_dynamic_enum(const void* p) { return DynamicEnum::from_ref(as_enum_ref(p)); }
  static bool is_variant(const void* p, VariantShape shape) { return variant_type(p) == shape; }
  static std::string variant_path(const void* p) {
    // The variant name follows the full type path, as in "std::Option<T>::Some" with the payload's
    // own path in place of T.
    return std::string(TypePath<O>::type_path()) + "::" + std::string(variant_name(p));
  }
  static const EnumInfo* represented_enum_info(const void*) { return Typed<O>::type_info().as_enum(); }

  // ---- PartialReflect operations ----

  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    std::optional<EnumRef> from = as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Enum));
    }
    O& target = self(p);
    const std::string_view name = from->variant_name();
    // With the variant unchanged, the payload is updated in place through its own try_apply, so
    // whatever the source does not mention can survive. A change of variant, further down,
    // replaces the whole value.
    if (option_detail::is_named(name, variant_name(p))) {
      switch (from->variant_type()) {
        case VariantShape::Tuple:
          // Only the payload, at position 0, has a place to go.
          if (target.has_value()) {
            // A "Some" source without a field 0 leaves the payload as it was and still succeeds;
            // further fields are ignored.
            if (std::optional<PartialReflectRef> payload = from->field_at(0)) {
              // The payload's error is passed on as it is. Nothing is rolled back here, so
              // whatever the payload changed before failing stays changed.
              if (ApplyResult r = as_partial_reflect_mut(*target).try_apply(*payload); !r) return r;
            }
          }
          break;
        case VariantShape::Struct: {
          // No variant has named fields: nothing applies.
          VariantFieldIter fields = from->iter_fields();
          // The walk writes nothing; it only checks that each field has a name.
          while (std::optional<VariantField> item = fields.next()) {
            if (!item->name) option_detail::nameless_struct_field(source.type_path());
          }
          break;
        }
        case VariantShape::Unit:
          break;
      }
      return {};
    }
    // Equal names have returned already, so the target holds a payload here and loses it.
    if (option_detail::is_named(name, option_detail::NONE)) {
      target.reset();
      return {};
    }
    // Here the target is empty. There is no old payload to patch, so a complete one has to be
    // built from field 0, whatever shape the source reports.
    if (option_detail::is_named(name, option_detail::SOME)) {
      std::optional<PartialReflectRef> payload = from->field_at(0);
      // A missing payload is an error here, unlike in the same-variant case, because "Some" cannot
      // exist without a value.
      if (!payload) {
        return platform::base::Unexpected(
            ApplyError::missing_enum_field(std::string(option_detail::SOME), ".0"));
      }
      // Built before the target is touched, so a failed conversion leaves it empty.
      std::optional<T> built = FromReflect<T>::from_reflect(*payload);
      if (!built) {
        // The mismatch is reported for the payload against T, not for the enum against the
        // optional.
        return defaults::mismatched_types(*payload, TypePath<T>::type_path());
      }
      target.emplace(std::move(*built));
      return {};
    }
    return platform::base::Unexpected(
        ApplyError::unknown_variant(std::string(TypePath<O>::type_path()), std::string(name)));
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static ReflectKind kind(const void*) { return ReflectKind::Enum; }
  static ReflectView view(const void* p) { return enum_view(&KIND, p); }
  static ReflectViewMut view_mut(void* p) { return enum_view_mut(&KIND, p); }
  static ReflectViewOwned view_owned(void* p) { return enum_view_owned(&KIND, Base::into_partial(p)); }
  static PartialReflectBox to_dynamic(const void* p) { return enum_defaults::to_dynamic(as_enum_ref(p)); }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    // An empty optional clones even when its payload type cannot be cloned, since no payload is
    // asked.
    if (!self(p).has_value()) return ReflectBox(&TABLE, new O());
    // The new optional is allocated only once the payload's clone has succeeded; otherwise the
    // payload's error is returned.
    auto payload = Base::clone_element(*self(p));
    if (!payload) return platform::base::Unexpected(std::move(payload).error());
    return ReflectBox(&TABLE, new O(std::move(*payload)));
  }
  // The type id, the variant name, the shape and the payload's hash; none
  // when the payload has none.
  static std::optional<u64> reflect_hash(const void* p) {
    return enum_defaults::hash(as_enum_ref(p), type_id_of<O>());
  }
  // Never undecided: a payload that cannot compare makes the values unequal.
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    std::optional<EnumRef> that = as_enum(other);
    if (!that) return false;
    // The other side may be any enum type: name, shape and payload decide, not the type path.
    if (that->variant_name() != variant_name(p)) return false;
    // A "Some" with named fields is unequal to a tuple "Some", even if its first field holds the
    // same value.
    if (!is_variant(p, that->variant_type())) return false;
    // Name and shape already agree, so two empty values are equal without looking at fields.
    if (!self(p).has_value()) return true;
    std::optional<PartialReflectRef> theirs = that->field_at(0);
    if (!theirs) return false;
    // The payload's answer has three states. Comparing it with an engaged true turns both false
    // and undecided into false.
    return theirs->reflect_partial_eq(as_partial_reflect(*self(p))) == std::optional<bool>(true);
  }
  static FmtResult debug(const void* p, Formatter& f) { return enum_debug(as_enum_ref(p), f); }
};

template <class T>
constexpr ReflectTable OptionOps<T>::TABLE = make_reflect_table<OptionOps<T>>();

template <class T>
constexpr EnumTable OptionOps<T>::KIND{
    .partial = &OptionOps<T>::TABLE.partial,
    .field = &OptionOps<T>::field,
    .field_at = &OptionOps<T>::field_at,
    .field_mut = &OptionOps<T>::field_mut,
    .field_at_mut = &OptionOps<T>::field_at_mut,
    .index_of = &OptionOps<T>::index_of,
    .name_at = &OptionOps<T>::name_at,
    .iter_fields = &OptionOps<T>::iter_fields,
    .field_len = &OptionOps<T>::field_len,
    .variant_name = &OptionOps<T>::variant_name,
    .variant_index = &OptionOps<T>::variant_index,
    .variant_type = &OptionOps<T>::variant_type,
    .to_dynamic_enum = &OptionOps<T>::to_dynamic_enum,
    .is_variant = &OptionOps<T>::is_variant,
    .variant_path = &OptionOps<T>::variant_path,
    .get_represented_enum_info = &OptionOps<T>::represented_enum_info,
};

// FromReflect is required besides reflection because try_apply must build a T when an empty target
// receives "Some".
template <class T>
requires Reflected<T> && IsFromReflect<T>
struct ReflectTableOf<std::optional<T>> {
  static constexpr const ReflectTable* get() { return &OptionOps<T>::TABLE; }
};

// An optional value from any enum named "None", or "Some" with a field 0
// that converts; nothing for another kind, an unconvertible payload or any
// other variant name.
template <class T>
requires IsFromReflect<T>
struct FromReflect<std::optional<T>> {
  // The outer optional tells whether the conversion worked, the inner one is the converted value.
  // A source named "None" therefore gives an engaged outer holding an empty inner, while a bare
  // nullopt means failure.
  static std::optional<std::optional<T>> from_reflect(PartialReflectRef value) {
    std::optional<EnumRef> source = as_enum(value);
    if (!source) return std::nullopt;
    const std::string_view name = source->variant_name();
    if (option_detail::is_named(name, option_detail::NONE))
      return std::optional<std::optional<T>>(std::in_place);
    if (option_detail::is_named(name, option_detail::SOME)) {
      std::optional<PartialReflectRef> payload = source->field_at(0);
      if (!payload) return std::nullopt;
      std::optional<T> built = FromReflect<T>::from_reflect(*payload);
      if (!built) return std::nullopt;
      // Constructing in place engages both levels, with the payload moved into the inner one.
      return std::optional<std::optional<T>>(std::in_place, std::move(*built));
    }
    return std::nullopt;
  }
};

}  // namespace kelvra_reflect

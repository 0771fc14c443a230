/*
 * Turns a compile-time description of a std::variant into the function tables that reflection
 * calls through untyped pointers. Reads take the active alternative's index at run time, convert
 * it to a compile-time constant and then walk that alternative's declared fields. Writes either
 * change the fields of the current variant in place or build a complete new variant first and then
 * assign it. The operations keep no state of their own, and everything rests on the description
 * listing its variants in the same order as the alternatives of the std::variant.
 */
#pragma once

// The reflection of a window message enum whose variants all have named fields (`Ime`,
// `FileDragAndDrop`): a std::variant of one struct per variant. A description names the enum's
// table and its variants in alternative order:
//
//   struct ImeDesc {
//     using Type = Ime;
//     static constexpr const ReflectTable& TABLE = IME_TABLE;  // made from RecordEnumOps<ImeDesc>
//     static constexpr auto VARIANTS = std::tuple(struct_variant("Commit", field("window", ...), ...), ...);
//   };
//
// Equality, debug text and copy are the type's own. The hash feeds the type, the variant name, the
// struct shape and each field's hash (`event_field_hash`). `try_apply` and `from_reflect` go by the
// source's variant name; switching builds every field from the source's field of that name with
// the field type's from_reflect, in declaration order, and stores the new variant only when whole.

#include "kelvra_window/reflect/event.hpp"

#include <kelvra_reflect/declare/enum_ops.hpp>
#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/base/panic.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_window::event::event_reflect {

// The hash of one field as the enum hash feeds it. The pre-edit cursor is a pair, and pairs answer
// no reflected hash of their own: it is hashed here from the option's type, its variant name and
// shape and the two positions, so that every `Ime` has a hash.
template <class M>
std::optional<kelvra_reflect::u64> event_field_hash(const M& value) {
  // Empty when the field's type offers no reflected hash, which in turn leaves the whole enum
  // without one.
  return kelvra_reflect::as_partial_reflect(value).reflect_hash();
}
// Overload resolution prefers this plain function to the template above for an exact PreeditCursor
// argument, so reflect_hash needs no special case for the field.
inline std::optional<kelvra_reflect::u64> event_field_hash(const ime::PreeditCursor& cursor) {
  kelvra_reflect::ReflectHasher hasher;
  hasher.write_type_id(kelvra_reflect::type_id_of<ime::PreeditCursor>());
  // An absent cursor feeds the type, "None" and the Unit shape. A cursor of (1, 2) feeds the type,
  // "Some", the Tuple shape, then 1 and 2, so swapping the two positions changes the input.
  if (!cursor) {
    hasher.write_bytes("None");
    hasher.write_u64(static_cast<kelvra_reflect::u64>(kelvra_reflect::VariantShape::Unit));
  } else {
    hasher.write_bytes("Some");
    hasher.write_u64(static_cast<kelvra_reflect::u64>(kelvra_reflect::VariantShape::Tuple));
    hasher.write_u64(static_cast<kelvra_reflect::u64>(std::get<0>(*cursor)));
    hasher.write_u64(static_cast<kelvra_reflect::u64>(std::get<1>(*cursor)));
  }
  // A value is returned on both paths, so this field can never make an Ime unhashable.
  return hasher.finish();
}

// "variant with name `{name}` does not exist on enum `{path}`".
[[noreturn]] void event_unknown_variant_stop(std::string_view name, std::string_view enum_path);

// Static operations for one described enum. Each untyped pointer must point to a live object of
// type T, because self casts it without being able to check. ConcreteBase supplies the shared
// parts, and this struct adds what depends on the variants and their fields.
template <class Desc>
struct RecordEnumOps : kelvra_reflect::ConcreteBase<typename Desc::Type, RecordEnumOps<Desc>> {
  using T = typename Desc::Type;
  using Base = kelvra_reflect::ConcreteBase<T, RecordEnumOps<Desc>>;
  using Base::self;
  using ApplyError = kelvra_reflect::ApplyError;
  using ApplyResult = kelvra_reflect::ApplyResult;
  using EnumRef = kelvra_reflect::EnumRef;
  using EnumMut = kelvra_reflect::EnumMut;
  using OptionalText = kelvra_reflect::OptionalText;
  using PartialReflectRef = kelvra_reflect::PartialReflectRef;
  using PartialReflectMut = kelvra_reflect::PartialReflectMut;
  using VariantShape = kelvra_reflect::VariantShape;
  using usize = kelvra_reflect::usize;

  // A reference to the description's tuple, so the field declarations used below are the very
  // objects the description holds.
  static constexpr auto& VARIANTS = Desc::VARIANTS;
  using Variants = std::remove_cvref_t<decltype(Desc::VARIANTS)>;
  static constexpr usize N = std::tuple_size_v<Variants>;
  template <usize I>
  using VariantAt = std::tuple_element_t<I, Variants>;

  static constexpr const kelvra_reflect::ReflectTable& TABLE = Desc::TABLE;
  // Only declared here; the definition follows the class, where it can take the address of each
  // operation.
  static const kelvra_reflect::EnumTable KIND;

  // Expands the declared variants into an array of names. Entry i belongs to alternative i, which
  // is what allows index(p) to be used as a subscript without a search.
  static constexpr std::array<std::string_view, N> NAMES = []<usize... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, N>{std::get<I>(Desc::VARIANTS).name...};
  }
  (std::make_index_sequence<N>{});
  // Field counts in the same order. For an Ime that holds Commit, with its window and value, the
  // entry is 2.
  static constexpr std::array<usize, N> LENS = []<usize... I>(std::index_sequence<I...>) {
    return std::array<usize, N>{VariantAt<I>::FIELD_COUNT...};
  }
  (std::make_index_sequence<N>{});

  // Pairs the operation table with the object's address. Nothing is copied, so the result is valid
  // only as long as the object.
  static EnumRef as_enum_ref(const void* p) { return EnumRef(&KIND, p); }
  static usize index(const void* p) { return self(p).index(); }
  static std::string_view enum_type_path() { return kelvra_reflect::TypePath<T>::type_path(); }

  // Calls f(index constant) for the variant at `index`.
  template <class F>
  static void on_variant(usize at, F&& f) {
    // The fold over || stops at the first match, so f runs at most once. With index 2 the tests
    // for 0 and 1 are false, the third calls f with the constant 2, and the rest are skipped. An
    // index of N or more calls nothing, and the caller keeps its initial result.
    [&]<usize... I>(std::index_sequence<I...>) {
      (void)((I == at ? (f(std::integral_constant<usize, I>{}), true) : false) || ...);
    }
    (std::make_index_sequence<N>{});
  }
  // Calls f(index constant, field declaration) for each field of variant I.
  template <usize I, class F>
  static void for_each_field(F&& f) {
    // The comma fold visits the fields from left to right and cannot stop early. Callbacks that
    // are finished, or have failed, must therefore test for that themselves and return.
    const auto& fields = std::get<I>(VARIANTS).fields;
    [&]<usize... J>(std::index_sequence<J...>) {
      (f(std::integral_constant<usize, J>{}, std::get<J>(fields)), ...);
    }
    (std::make_index_sequence<VariantAt<I>::FIELD_COUNT>{});
  }

  static std::optional<usize> variant_named(std::string_view name) {
    for (usize i = 0; i < N; ++i) {
      // An exact, case-sensitive match. The position found is also the alternative index, ready
      // for on_variant.
      if (NAMES[i].size() == name.size() && NAMES[i] == name) return i;
    }
    return std::nullopt;
  }

  // ---- Enum operations ----

  static std::optional<usize> index_of(const void* p, std::string_view name) {
    // Searches only the fields of the variant now held, so the same name can have another
    // position, or none, after the variant changes.
    std::optional<usize> out;
    on_variant(index(p), [&](auto i) {
      for_each_field<i.value>([&](auto j, const auto& f) {
        if (!out && f.name == name) out = j.value;
      });
    });
    return out;
  }
  static OptionalText name_at(const void* p, usize at) {
    OptionalText out;
    // Positions count within the active variant. For Commit, 1 gives "value" and 2 matches no
    // field, so the result stays empty.
    on_variant(index(p), [&](auto i) {
      for_each_field<i.value>([&](auto j, const auto& f) {
        if (j.value == at) out = f.name;
      });
    });
    return out;
  }
  static std::optional<PartialReflectRef> field_at(const void* p, usize at) {
    std::optional<PartialReflectRef> out;
    on_variant(index(p), [&](auto i) {
      // std::get is given the index that on_variant has just matched, so the alternative is the
      // active one and the access does not throw. The reference handed out points into the object
      // and must not be kept across a change of variant.
      const auto& value = std::get<i.value>(self(p));
      for_each_field<i.value>([&](auto j, const auto& f) {
        if (j.value == at) out.emplace(kelvra_reflect::as_partial_reflect(f.get(value)));
      });
    });
    return out;
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize at) {
    std::optional<PartialReflectMut> out;
    on_variant(index(p), [&](auto i) {
      // The same walk with write access. Only a field's contents can be changed through the
      // result, not which variant is active.
      auto& value = std::get<i.value>(self(p));
      for_each_field<i.value>([&](auto j, const auto& f) {
        if (j.value == at) out.emplace(kelvra_reflect::as_partial_reflect_mut(f.get(value)));
      });
    });
    return out;
  }
  static std::optional<PartialReflectRef> field(const void* p, std::string_view name) {
    // The name is first turned into a position and then fetched. Asking an Ime that holds Enabled
    // for "value" gives an empty result, since that variant has only a window.
    std::optional<usize> at = index_of(p, name);
    return at ? field_at(p, *at) : std::nullopt;
  }
  static std::optional<PartialReflectMut> field_mut(void* p, std::string_view name) {
    std::optional<usize> at = index_of(p, name);
    return at ? field_at_mut(p, *at) : std::nullopt;
  }
  static kelvra_reflect::VariantFieldIter iter_fields(const void* p) {
    return kelvra_reflect::enum_defaults::iter_fields(as_enum_ref(p));
  }
  static usize field_len(const void* p) { return LENS[index(p)]; }
  static std::string_view variant_name(const void* p) { return NAMES[index(p)]; }
  static usize variant_index(const void* p) { return index(p); }
  // The shape is a constant because this header serves only enums whose variants all have named
  // fields. A unit or tuple variant would make this, is_variant and the shape fed to the hash
  // wrong.
  static VariantShape variant_type(const void*) { return VariantShape::Struct; }
  static kelvra_reflect::DynamicEnum to_dynamic_enum(const void* p) {
    return kelvra_reflect::DynamicEnum::from_ref(as_enum_ref(p));
  }
  static bool is_variant(const void*, VariantShape shape) { return shape == VariantShape::Struct; }
  static std::string variant_path(const void* p) {
    // Joins the type path and the active variant's name, so the text ends in "::Commit" for a
    // commit.
    std::string out(enum_type_path());
    out += "::";
    out += variant_name(p);
    return out;
  }
  static const kelvra_reflect::EnumInfo* represented_enum_info(const void*) {
    return kelvra_reflect::Typed<T>::type_info().as_enum();
  }

  // ---- Building a variant from a reflected enum ----

  // Variant I from the source's fields, fetched by name in declaration order; each is tested for
  // presence and converted before the next is fetched.
  template <usize I>
  static platform::base::Expected<T, ApplyError> build(EnumRef source) {
    // The variant's struct must be default-constructible; it starts with empty fields that are
    // then overwritten one by one.
    typename VariantAt<I>::Type value{};
    std::optional<ApplyError> failed;
    for_each_field<I>([&](auto, const auto& f) {
      // The field walk cannot be left early, so after the first failure the remaining fields are
      // passed over. The error reported is the one for the earliest failing field.
      if (failed) return;
      using M = typename std::remove_cvref_t<decltype(f)>::Type;
      std::optional<PartialReflectRef> from = source.field(f.name);
      // A missing field and a field of the wrong type are different errors: the first names the
      // variant and the field, the second the source type and the wanted type.
      if (!from) {
        failed = ApplyError::missing_enum_field(std::string(NAMES[I]), std::string(f.name));
        return;
      }
      std::optional<M> converted = kelvra_reflect::FromReflect<M>::from_reflect(*from);
      if (!converted) {
        failed = ApplyError::mismatched_types(std::string(from->type_path()),
                                              std::string(kelvra_reflect::TypePath<M>::type_path()));
        return;
      }
      f.get(value) = std::move(*converted);
    });
    if (failed) return platform::base::Unexpected(std::move(*failed));
    return T(std::in_place_index<I>, std::move(value));
  }

  static std::optional<T> from_reflect(PartialReflectRef value) {
    std::optional<EnumRef> source = kelvra_reflect::as_enum(value);
    // A source that is not an enum is an ordinary failure and yields an empty result.
    if (!source) return std::nullopt;
    const std::string_view name = source->variant_name();
    std::optional<usize> target = variant_named(name);
    // An unknown variant name does not return: the called function is noreturn. try_apply answers
    // the same case with an error value, so callers that must go on after a bad name should check
    // it before coming here.
    if (!target) event_unknown_variant_stop(name, enum_type_path());
    std::optional<T> out;
    on_variant(*target, [&](auto i) {
      auto built = build<i.value>(*source);
      // Only success is passed on. The reason for a failed build is dropped, and the caller sees
      // an empty optional.
      if (built) out.emplace(std::move(*built));
    });
    return out;
  }

  // ---- PartialReflect operations ----

  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    std::optional<EnumRef> from = kelvra_reflect::as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), kelvra_reflect::ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    // With the same variant on both sides the existing fields are updated in place, and build is
    // not used.
    if (name == variant_name(p)) {
      return kelvra_reflect::enum_defaults::apply_same_variant(EnumMut(&KIND, p), *from);
    }
    std::optional<usize> target = variant_named(name);
    if (!target) {
      return platform::base::Unexpected(
          ApplyError::unknown_variant(std::string(enum_type_path()), std::string(name)));
    }
    // Starts as success, and is replaced only when the build fails.
    ApplyResult result;
    on_variant(*target, [&](auto i) {
      auto built = build<i.value>(*from);
      if (built) {
        // The assignment comes after the whole variant has been built, so a failed switch leaves
        // the old value as it was. Applying a "Commit" without "value" to an Enabled reports the
        // missing field and the target stays Enabled.
        self(p) = std::move(*built);
      } else {
        result = platform::base::Unexpected(std::move(built).error());
      }
    });
    return result;
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static kelvra_reflect::ReflectKind kind(const void*) { return kelvra_reflect::ReflectKind::Enum; }
  static kelvra_reflect::ReflectView view(const void* p) { return kelvra_reflect::enum_view(&KIND, p); }
  static kelvra_reflect::ReflectViewMut view_mut(void* p) { return kelvra_reflect::enum_view_mut(&KIND, p); }
  static kelvra_reflect::ReflectViewOwned view_owned(void* p) {
    return kelvra_reflect::enum_view_owned(&KIND, Base::into_partial(p));
  }
  static kelvra_reflect::PartialReflectBox to_dynamic(const void* p) {
    return kelvra_reflect::enum_defaults::to_dynamic(as_enum_ref(p));
  }
  static platform::base::Expected<kelvra_reflect::ReflectBox, kelvra_reflect::ReflectCloneError>
  reflect_clone(const void* p) {
    // Makes a copy on the heap and hands it to the box together with the table of its type. The
    // error side of the return type is not used here.
    return kelvra_reflect::ReflectBox(&TABLE, new T(self(p)));
  }
  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) {
    kelvra_reflect::ReflectHasher hasher;
    // The type and variant name go in before the fields, so Enabled and Disabled for the same
    // window feed different input although their only field is equal.
    hasher.write_type_id(kelvra_reflect::type_id_of<T>());
    hasher.write_bytes(variant_name(p));
    hasher.write_u64(static_cast<kelvra_reflect::u64>(VariantShape::Struct));
    bool complete = true;
    on_variant(index(p), [&](auto i) {
      const auto& value = std::get<i.value>(self(p));
      for_each_field<i.value>([&](auto, const auto& f) {
        // One field without a hash makes the result empty. The flag is needed because the walk
        // still visits the fields that follow.
        if (!complete) return;
        std::optional<kelvra_reflect::u64> h = event_field_hash(f.get(value));
        if (h) {
          hasher.write_u64(*h);
        } else {
          complete = false;
        }
      });
    });
    if (!complete) return std::nullopt;
    return hasher.finish();
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return Base::own_debug(p, f);
  }
};

// Defined outside the class template, so one table exists for each description. Its partial entry
// points into the description's own table, which is itself made from these operations; both refer
// to each other by address only.
template <class Desc>
constexpr kelvra_reflect::EnumTable RecordEnumOps<Desc>::KIND{
    .partial = &RecordEnumOps<Desc>::TABLE.partial,
    .field = &RecordEnumOps<Desc>::field,
    .field_at = &RecordEnumOps<Desc>::field_at,
    .field_mut = &RecordEnumOps<Desc>::field_mut,
    .field_at_mut = &RecordEnumOps<Desc>::field_at_mut,
    .index_of = &RecordEnumOps<Desc>::index_of,
    .name_at = &RecordEnumOps<Desc>::name_at,
    .iter_fields = &RecordEnumOps<Desc>::iter_fields,
    .field_len = &RecordEnumOps<Desc>::field_len,
    .variant_name = &RecordEnumOps<Desc>::variant_name,
    .variant_index = &RecordEnumOps<Desc>::variant_index,
    .variant_type = &RecordEnumOps<Desc>::variant_type,
    .to_dynamic_enum = &RecordEnumOps<Desc>::to_dynamic_enum,
    .is_variant = &RecordEnumOps<Desc>::is_variant,
    .variant_path = &RecordEnumOps<Desc>::variant_path,
    .get_represented_enum_info = &RecordEnumOps<Desc>::represented_enum_info,
};

// The enum information: one struct variant per declared variant, its named fields in order.
template <class Desc>
kelvra_reflect::TypeInfo record_enum_type_info() {
  std::vector<kelvra_reflect::VariantInfo> variants;
  // The fold appends in tuple order, so the position of a variant in the type information equals
  // its alternative index.
  std::apply(
      [&](const auto&... v) { (variants.push_back(kelvra_reflect::enum_detail::variant_info(v)), ...); },
      Desc::VARIANTS);
  return kelvra_reflect::TypeInfo(kelvra_reflect::EnumInfo::of<typename Desc::Type>(variants));
}

// The pointer views, then conversion from reflected data.
template <class T>
kelvra_reflect::TypeRegistration event_enum_registration() {
  // No default is inserted, unlike in the registration of CursorIcon, so code that looks for
  // ReflectDefault on these message enums does not find it here.
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<T>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<T>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<T>());
  return registration;
}

}  // namespace kelvra_window::event::event_reflect

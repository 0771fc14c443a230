#pragma once

// The reflection of an enum held as a std::variant of one struct per variant (or a type derived from
// one), whose variants are unit variants or tuple variants. A description names the enum, declares
// its variants in alternative order and picks the form of the equality (see unit_enum_ops.hpp):
//
//   struct WindowRefDesc {
//     using Type = WindowRef;
//     static constexpr const ReflectTable& TABLE = WINDOW_REF_TABLE;  // made from TupleEnumOps<Desc>
//     static constexpr auto VARIANTS =
//     std::tuple(kelvra_reflect::unit_variant<window_ref::Primary>("Primary"),
//                                                 kelvra_reflect::tuple_variant("Entity",
//                                                 &window_ref::Entity::field0));
//     static constexpr Form EQUALITY = Form::Reflected;
//     static constexpr bool DEFAULT = true;
//   };
//
// - Own equality: a concrete value of the same type that the type's `==` finds equal. The hash is
//   the core's generic enum hash (none when a field has none). The debug text is the variant name
//   and, for a tuple variant, the fields' debug texts in parentheses: the value's own text and the
//   core's enum form are the same text.
// - `try_apply`: a source of the current variant's name applies its fields in place, position by
//   position; another known name builds that variant, each field converted from the source's field
//   at its position by the field type's `from_reflect` (MissingEnumField ".i" for a field the source
//   lacks, MismatchedTypes from the source field's path to the field type's for one that does not
//   convert), and stores it only when every field converted; an unknown name is UnknownVariant.
// - `from_reflect` goes by variant name and field position; a missing or unconvertible field gives
//   none, an unknown name stops the program.

#include <kelvra_reflect/declare/unit_enum_ops.hpp>

#include <kelvra_reflect/declare/enum_ops.hpp>

#include <array>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_window::enum_reflect {

using Form = kelvra_reflect::EnumForm;

template <class Desc>
struct TupleEnumOps : kelvra_reflect::ConcreteBase<typename Desc::Type, TupleEnumOps<Desc>> {
  using T = typename Desc::Type;
  using Base = kelvra_reflect::ConcreteBase<T, TupleEnumOps<Desc>>;
  using Base::self;
  using ApplyError = kelvra_reflect::ApplyError;
  using ApplyResult = kelvra_reflect::ApplyResult;
  using DynamicEnum = kelvra_reflect::DynamicEnum;
  using EnumInfo = kelvra_reflect::EnumInfo;
  using EnumMut = kelvra_reflect::EnumMut;
  using EnumRef = kelvra_reflect::EnumRef;
  using EnumTable = kelvra_reflect::EnumTable;
  using FmtResult = kelvra_reflect::FmtResult;
  using Formatter = kelvra_reflect::Formatter;
  using OptionalText = kelvra_reflect::OptionalText;
  using PartialReflectBox = kelvra_reflect::PartialReflectBox;
  using PartialReflectMut = kelvra_reflect::PartialReflectMut;
  using PartialReflectRef = kelvra_reflect::PartialReflectRef;
  using ReflectBox = kelvra_reflect::ReflectBox;
  using ReflectKind = kelvra_reflect::ReflectKind;
  using ReflectView = kelvra_reflect::ReflectView;
  using ReflectViewMut = kelvra_reflect::ReflectViewMut;
  using ReflectViewOwned = kelvra_reflect::ReflectViewOwned;
  using TypeInfo = kelvra_reflect::TypeInfo;
  using VariantFieldIter = kelvra_reflect::VariantFieldIter;
  using VariantShape = kelvra_reflect::VariantShape;
  using usize = kelvra_reflect::usize;
  using u64 = kelvra_reflect::u64;

  using Variants = std::remove_cvref_t<decltype(Desc::VARIANTS)>;
  static constexpr usize N = std::tuple_size_v<Variants>;
  template <usize I>
  using VariantAt = std::tuple_element_t<I, Variants>;

  static_assert(std::variant_size_v<typename T::variant> == N, "one declared variant per alternative");
  static_assert(
      []<usize... I>(std::index_sequence<I...>) {
        return ((std::is_same_v<typename VariantAt<I>::Type,
                                std::variant_alternative_t<I, typename T::variant>> &&
                 VariantAt<I>::SHAPE != VariantShape::Struct) &&
                ...);
      }(std::make_index_sequence<N>{}),
      "the variants are declared in alternative order, as unit or tuple variants");

  static constexpr const kelvra_reflect::ReflectTable& TABLE = Desc::TABLE;
  static const EnumTable KIND;

  static const typename T::variant& alt(const void* p) { return self(p); }
  static typename T::variant& alt(void* p) { return self(p); }
  static EnumRef as_enum_ref(const void* p) { return EnumRef(&KIND, p); }
  static std::string_view enum_type_path() { return kelvra_reflect::TypePath<T>::type_path(); }

  // Calls f(index constant) for the variant at `index`.
  template <class F>
  static void on_variant(usize index, F&& f) {
    [&]<usize... I>(std::index_sequence<I...>) {
      (void)((I == index ? (f(std::integral_constant<usize, I>{}), true) : false) || ...);
    }
    (std::make_index_sequence<N>{});
  }

  static constexpr std::array<std::string_view, N> NAMES = []<usize... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, N>{std::get<I>(Desc::VARIANTS).name...};
  }
  (std::make_index_sequence<N>{});
  static constexpr std::array<usize, N> LENS = []<usize... I>(std::index_sequence<I...>) {
    return std::array<usize, N>{VariantAt<I>::FIELD_COUNT...};
  }
  (std::make_index_sequence<N>{});

  static std::optional<usize> variant_named(std::string_view name) {
    for (usize i = 0; i < N; ++i) {
      if (NAMES[i] == name) return i;
    }
    return std::nullopt;
  }

  // The enum information, built on the first request.
  static const TypeInfo& type_info() {
    static constinit kelvra_reflect::OnceCell<TypeInfo> cell{};
    return cell.get_or_init([] {
      std::vector<kelvra_reflect::VariantInfo> variants;
      variants.reserve(N);
      std::apply(
          [&](const auto&... v) { (variants.push_back(kelvra_reflect::enum_detail::variant_info(v)), ...); },
          Desc::VARIANTS);
      return TypeInfo(EnumInfo::of<T>(variants));
    });
  }

  // ---- Enum operations: no variant has named fields ----

  static std::optional<PartialReflectRef> field(const void*, std::string_view) { return std::nullopt; }
  static std::optional<PartialReflectMut> field_mut(void*, std::string_view) { return std::nullopt; }
  static std::optional<usize> index_of(const void*, std::string_view) { return std::nullopt; }
  static OptionalText name_at(const void*, usize) { return std::nullopt; }
  static std::optional<PartialReflectRef> field_at(const void* p, usize index) {
    std::optional<PartialReflectRef> out;
    on_variant(alt(p).index(), [&](auto i) {
      const auto& value = std::get<i.value>(alt(p));
      kelvra_reflect::enum_detail::for_each_field(
          std::get<i.value>(Desc::VARIANTS).fields, [&](auto j, const auto& f) {
            if (j.value == index) {
              out.emplace(kelvra_reflect::as_partial_reflect(f.get(value)));
            }
          });
    });
    return out;
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize index) {
    std::optional<PartialReflectMut> out;
    on_variant(alt(p).index(), [&](auto i) {
      auto& value = std::get<i.value>(alt(p));
      kelvra_reflect::enum_detail::for_each_field(
          std::get<i.value>(Desc::VARIANTS).fields, [&](auto j, const auto& f) {
            if (j.value == index) out.emplace(kelvra_reflect::as_partial_reflect_mut(f.get(value)));
          });
    });
    return out;
  }
  static VariantFieldIter iter_fields(const void* p) {
    return kelvra_reflect::enum_defaults::iter_fields(as_enum_ref(p));
  }
  static usize field_len(const void* p) { return LENS[alt(p).index()]; }
  static std::string_view variant_name(const void* p) { return NAMES[alt(p).index()]; }
  static usize variant_index(const void* p) { return alt(p).index(); }
  static VariantShape variant_type(const void* p) {
    return LENS[alt(p).index()] == 0 ? VariantShape::Unit : VariantShape::Tuple;
  }
  static DynamicEnum to_dynamic_enum(const void* p) { return DynamicEnum::from_ref(as_enum_ref(p)); }
  static bool is_variant(const void* p, VariantShape shape) { return variant_type(p) == shape; }
  static std::string variant_path(const void* p) {
    std::string out(enum_type_path());
    out += "::";
    out += variant_name(p);
    return out;
  }
  static const EnumInfo* represented_enum_info(const void*) { return type_info().as_enum(); }

  // ---- Building a variant from a source's fields ----

  // Variant I with each field converted from the source's field at its position; on the first
  // missing field or failed conversion, `missing(name, index)` or `mismatch(field, to_path)` is
  // called and none is answered.
  template <usize I, class Missing, class Mismatch>
  static std::optional<T> build(EnumRef source, Missing&& missing, Mismatch&& mismatch) {
    const auto& decl = std::get<I>(Desc::VARIANTS);
    typename VariantAt<I>::Type value{};
    bool complete = true;
    kelvra_reflect::enum_detail::for_each_field(decl.fields, [&](auto j, const auto& f) {
      if (!complete) return;
      using M = typename std::remove_cvref_t<decltype(f)>::Type;
      std::optional<PartialReflectRef> from = source.field_at(j.value);
      if (!from) {
        complete = false;
        missing(decl.name, j.value);
        return;
      }
      std::optional<M> converted = kelvra_reflect::FromReflect<M>::from_reflect(*from);
      if (!converted) {
        complete = false;
        mismatch(*from, kelvra_reflect::TypePath<M>::type_path());
        return;
      }
      f.get(value) = std::move(*converted);
    });
    if (!complete) return std::nullopt;
    return T(std::in_place_index<I>, std::move(value));
  }

  // ---- PartialReflect operations ----

  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    std::optional<EnumRef> from = kelvra_reflect::as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    if (name == variant_name(p)) {
      return kelvra_reflect::enum_defaults::apply_same_variant(EnumMut(&KIND, p), *from);
    }
    std::optional<usize> target = variant_named(name);
    if (!target) {
      return platform::base::Unexpected(
          ApplyError::unknown_variant(std::string(enum_type_path()), std::string(name)));
    }
    ApplyResult result;
    on_variant(*target, [&](auto i) {
      std::optional<T> built = build<i.value>(
          *from,
          [&](std::string_view variant, usize index) {
            result = platform::base::Unexpected(
                ApplyError::missing_enum_field(std::string(variant), "." + std::to_string(index)));
          },
          [&](PartialReflectRef field, std::string_view to_path) {
            result = platform::base::Unexpected(
                ApplyError::mismatched_types(std::string(field.type_path()), std::string(to_path)));
          });
      if (built) self(p) = std::move(*built);
    });
    return result;
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static ReflectKind kind(const void*) { return ReflectKind::Enum; }
  static ReflectView view(const void* p) { return kelvra_reflect::enum_view(&KIND, p); }
  static ReflectViewMut view_mut(void* p) { return kelvra_reflect::enum_view_mut(&KIND, p); }
  static ReflectViewOwned view_owned(void* p) {
    return kelvra_reflect::enum_view_owned(&KIND, Base::into_partial(p));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    return kelvra_reflect::enum_defaults::to_dynamic(as_enum_ref(p));
  }
  static platform::base::Expected<ReflectBox, kelvra_reflect::ReflectCloneError> reflect_clone(
      const void* p) {
    return ReflectBox(&TABLE, new T(self(p)));
  }
  static std::optional<u64> reflect_hash(const void* p) {
    return kelvra_reflect::enum_defaults::hash(as_enum_ref(p), kelvra_reflect::type_id_of<T>());
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    if constexpr (Desc::EQUALITY == Form::Own) {
      return Base::own_eq(p, other);
    } else {
      return kelvra_reflect::enum_defaults::partial_eq(as_enum_ref(p), other);
    }
  }
  static FmtResult debug(const void* p, Formatter& f) {
    return kelvra_reflect::enum_debug(as_enum_ref(p), f);
  }

  // ---- FromReflect ----

  static std::optional<T> from_reflect(PartialReflectRef value) {
    std::optional<EnumRef> source = kelvra_reflect::as_enum(value);
    if (!source) return std::nullopt;
    const std::string_view name = source->variant_name();
    std::optional<usize> index = variant_named(name);
    if (!index) {
      platform::base::panic(
          ApplyError::unknown_variant(std::string(enum_type_path()), std::string(name)).message());
    }
    std::optional<T> out;
    on_variant(*index, [&](auto i) {
      out = build<i.value>(
          *source, [](std::string_view, usize) {}, [](PartialReflectRef, std::string_view) {});
    });
    return out;
  }
};

template <class Desc>
constexpr kelvra_reflect::EnumTable TupleEnumOps<Desc>::KIND{
    .partial = &TupleEnumOps<Desc>::TABLE.partial,
    .field = &TupleEnumOps<Desc>::field,
    .field_at = &TupleEnumOps<Desc>::field_at,
    .field_mut = &TupleEnumOps<Desc>::field_mut,
    .field_at_mut = &TupleEnumOps<Desc>::field_at_mut,
    .index_of = &TupleEnumOps<Desc>::index_of,
    .name_at = &TupleEnumOps<Desc>::name_at,
    .iter_fields = &TupleEnumOps<Desc>::iter_fields,
    .field_len = &TupleEnumOps<Desc>::field_len,
    .variant_name = &TupleEnumOps<Desc>::variant_name,
    .variant_index = &TupleEnumOps<Desc>::variant_index,
    .variant_type = &TupleEnumOps<Desc>::variant_type,
    .to_dynamic_enum = &TupleEnumOps<Desc>::to_dynamic_enum,
    .is_variant = &TupleEnumOps<Desc>::is_variant,
    .variant_path = &TupleEnumOps<Desc>::variant_path,
    .get_represented_enum_info = &TupleEnumOps<Desc>::represented_enum_info,
};

// The pointer views, conversion from reflected data, then the default where the enum has one.
template <class Desc>
kelvra_reflect::TypeRegistration tuple_enum_registration() {
  using T = typename Desc::Type;
  kelvra_reflect::TypeRegistration registration = kelvra_reflect::TypeRegistration::of<T>();
  registration.insert(kelvra_reflect::ReflectFromPtr::from_type<T>());
  registration.insert(kelvra_reflect::ReflectFromReflect::from_type<T>());
  if constexpr (Desc::DEFAULT) registration.insert(kelvra_reflect::ReflectDefault::from_type<T>());
  return registration;
}

}  // namespace kelvra_window::enum_reflect

#pragma once

// The reflection of an enum held as a std::variant of one struct per variant (or a type derived from
// one), whose variants are unit, tuple or struct variants. A description names the enum, declares
// its variants in alternative order and picks the form of the hash, the equality and the debug text
// (see <kelvra_reflect/declare/unit_enum_ops.hpp>) and whether a default is registered:
//
//   struct TargetDesc {
//     using Type = Target;
//     static constexpr const ReflectTable& TABLE = TARGET_TABLE;  // made from VariantEnumOps<Desc>
//     static constexpr auto VARIANTS = std::tuple(unit_variant<target::Screen>("Screen"),
//                                                 tuple_variant("View", &target::View::field0));
//     static constexpr EnumForm HASH = EnumForm::Reflected;
//     static constexpr EnumForm EQUALITY = EnumForm::Reflected;
//     static constexpr EnumForm DEBUG = EnumForm::Reflected;
//     static constexpr bool DEFAULT = true;
//   };
//
// - Reflected hash: the core's generic enum hash (none when a field has none). Own hash: the same
//   feed (type, variant name, shape, each field's hash in order), each field hashed by
//   `Desc::field_hash(value)`, for enums with a field type that has no reflected hash of its own;
//   or, when the description has `value_hash(const T&)`, the type, then that hash of the value.
// - Own equality: a concrete value of the same type that the type's `==` finds equal. Own debug
//   text: the type's own. A clone is a copy.
// - `try_apply`: a source of the current variant's name applies its fields in place; another known
//   name builds that variant, each field converted from the source's field (by name for a struct
//   variant, by position for a tuple variant) by the field type's `from_reflect`, in declaration
//   order (MissingEnumField with the field's name, or ".i", for a field the source lacks,
//   MismatchedTypes from the source field's path to the field type's for one that does not
//   convert), and stores it only when every field converted; an unknown name is UnknownVariant.
// - `from_reflect` builds the same way; a missing or unconvertible field, or an unknown name, gives
//   none.

#include "kelvra_reflect/declare/enum_ops.hpp"
#include "kelvra_reflect/declare/unit_enum_ops.hpp"

#include <array>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_reflect {

// The std::variant of the declared variants' structs.
template <class Variants>
struct Alternatives;
template <class... Decls>
struct Alternatives<std::tuple<Decls...>> {
  using type = std::variant<typename Decls::Type...>;
};

template <class Desc>
struct VariantEnumOps : kelvra_reflect::CopyEnumBase<typename Desc::Type, VariantEnumOps<Desc>> {
  using T = typename Desc::Type;
  using Base = kelvra_reflect::CopyEnumBase<T, VariantEnumOps<Desc>>;
  using Base::as_enum_ref;
  using Base::enum_type_path;
  using Base::self;
  using ApplyError = kelvra_reflect::ApplyError;
  using ApplyResult = kelvra_reflect::ApplyResult;
  using EnumForm = kelvra_reflect::EnumForm;
  using EnumInfo = kelvra_reflect::EnumInfo;
  using EnumRef = kelvra_reflect::EnumRef;
  using OptionalText = kelvra_reflect::OptionalText;
  using PartialReflectMut = kelvra_reflect::PartialReflectMut;
  using PartialReflectRef = kelvra_reflect::PartialReflectRef;
  using TypeInfo = kelvra_reflect::TypeInfo;
  using VariantShape = kelvra_reflect::VariantShape;
  using usize = kelvra_reflect::usize;
  using u64 = kelvra_reflect::u64;

  using Variants = std::remove_cvref_t<decltype(Desc::VARIANTS)>;
  static constexpr usize N = std::tuple_size_v<Variants>;
  template <usize I>
  using VariantAt = std::tuple_element_t<I, Variants>;
  using Alt = typename Alternatives<Variants>::type;
  static_assert(std::is_same_v<T, Alt> || std::is_base_of_v<Alt, T>,
                "the variants are declared in alternative order");

  static constexpr const kelvra_reflect::ReflectTable& TABLE = Desc::TABLE;
  static const kelvra_reflect::EnumTable KIND;

  static const Alt& alt(const void* p) { return self(p); }
  static Alt& alt(void* p) { return self(p); }
  static usize index(const void* p) { return alt(p).index(); }

  // Calls f(index constant) for the variant at `at`.
  template <class F>
  static void on_variant(usize at, F&& f) {
    [&]<usize... I>(std::index_sequence<I...>) {
      (void)((I == at ? (f(std::integral_constant<usize, I>{}), true) : false) || ...);
    }
    (std::make_index_sequence<N>{});
  }
  // Calls f(index constant, field declaration) for each field of variant I.
  template <usize I, class F>
  static void for_each_field(F&& f) {
    kelvra_reflect::enum_detail::for_each_field(std::get<I>(Desc::VARIANTS).fields, std::forward<F>(f));
  }

  static constexpr std::array<std::string_view, N> NAMES = []<usize... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, N>{std::get<I>(Desc::VARIANTS).name...};
  }
  (std::make_index_sequence<N>{});
  static constexpr std::array<VariantShape, N> SHAPES = []<usize... I>(std::index_sequence<I...>) {
    return std::array<VariantShape, N>{VariantAt<I>::SHAPE...};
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

  // ---- Enum operations: only struct variants have named fields ----

  static std::optional<usize> index_of(const void* p, std::string_view name) {
    std::optional<usize> out;
    on_variant(index(p), [&](auto i) {
      if constexpr (VariantAt<i.value>::SHAPE == VariantShape::Struct) {
        for_each_field<i.value>([&](auto j, const auto& f) {
          if (!out && f.name == name) out = j.value;
        });
      }
    });
    return out;
  }
  static OptionalText name_at(const void* p, usize at) {
    OptionalText out;
    on_variant(index(p), [&](auto i) {
      if constexpr (VariantAt<i.value>::SHAPE == VariantShape::Struct) {
        for_each_field<i.value>([&](auto j, const auto& f) {
          if (j.value == at) out = f.name;
        });
      }
    });
    return out;
  }
  static std::optional<PartialReflectRef> field_at(const void* p, usize at) {
    std::optional<PartialReflectRef> out;
    on_variant(index(p), [&](auto i) {
      const auto& value = std::get<i.value>(alt(p));
      for_each_field<i.value>([&](auto j, const auto& f) {
        if (j.value == at) out.emplace(kelvra_reflect::as_partial_reflect(f.get(value)));
      });
    });
    return out;
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize at) {
    std::optional<PartialReflectMut> out;
    on_variant(index(p), [&](auto i) {
      auto& value = std::get<i.value>(alt(p));
      for_each_field<i.value>([&](auto j, const auto& f) {
        if (j.value == at) out.emplace(kelvra_reflect::as_partial_reflect_mut(f.get(value)));
      });
    });
    return out;
  }
  static std::optional<PartialReflectRef> field(const void* p, std::string_view name) {
    std::optional<usize> at = index_of(p, name);
    return at ? field_at(p, *at) : std::nullopt;
  }
  static std::optional<PartialReflectMut> field_mut(void* p, std::string_view name) {
    std::optional<usize> at = index_of(p, name);
    return at ? field_at_mut(p, *at) : std::nullopt;
  }
  static usize field_len(const void* p) { return LENS[index(p)]; }
  static std::string_view variant_name(const void* p) { return NAMES[index(p)]; }
  static usize variant_index(const void* p) { return index(p); }
  static VariantShape variant_type(const void* p) { return SHAPES[index(p)]; }
  static bool is_variant(const void* p, VariantShape shape) { return variant_type(p) == shape; }
  static const EnumInfo* represented_enum_info(const void*) { return type_info().as_enum(); }

  // ---- Building a variant from a reflected enum ----

  // Variant I with each field converted from the source's field of its name (struct variant) or
  // position (tuple variant), in declaration order; each is tested for presence and converted
  // before the next is fetched. The first missing field or failed conversion is the error.
  template <usize I>
  static platform::base::Expected<T, ApplyError> build(EnumRef source) {
    const auto& decl = std::get<I>(Desc::VARIANTS);
    typename VariantAt<I>::Type value{};
    std::optional<ApplyError> failed;
    for_each_field<I>([&](auto j, const auto& f) {
      if (failed) return;
      using M = typename std::remove_cvref_t<decltype(f)>::Type;
      constexpr bool NAMED = VariantAt<I>::SHAPE == VariantShape::Struct;
      std::optional<PartialReflectRef> from = NAMED ? source.field(f.name) : source.field_at(j.value);
      if (!from) {
        failed = ApplyError::missing_enum_field(
            std::string(decl.name),
            NAMED ? std::string(f.name) : enum_detail::positional_field_name(j.value));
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

  // ---- PartialReflect operations ----

  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    std::optional<EnumRef> from = kelvra_reflect::as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), kelvra_reflect::ReflectKind::Enum));
    }
    const std::string_view name = from->variant_name();
    if (name == variant_name(p)) {
      return kelvra_reflect::enum_defaults::apply_same_variant(kelvra_reflect::EnumMut(&KIND, p), *from);
    }
    std::optional<usize> target = variant_named(name);
    if (!target) {
      return platform::base::Unexpected(
          ApplyError::unknown_variant(std::string(enum_type_path()), std::string(name)));
    }
    ApplyResult result;
    on_variant(*target, [&](auto i) {
      auto built = build<i.value>(*from);
      if (built) {
        self(p) = std::move(*built);
      } else {
        result = platform::base::Unexpected(std::move(built).error());
      }
    });
    return result;
  }
  static std::optional<u64> reflect_hash(const void* p) {
    if constexpr (requires(const T& value) { Desc::value_hash(value); }) {
      kelvra_reflect::ReflectHasher hasher;
      hasher.write_type_id(kelvra_reflect::type_id_of<T>());
      hasher.write_u64(Desc::value_hash(self(p)));
      return hasher.finish();
    } else if constexpr (Desc::HASH == EnumForm::Own) {
      kelvra_reflect::ReflectHasher hasher;
      hasher.write_type_id(kelvra_reflect::type_id_of<T>());
      hasher.write_bytes(variant_name(p));
      hasher.write_u64(static_cast<u64>(variant_type(p)));
      bool complete = true;
      on_variant(index(p), [&](auto i) {
        const auto& value = std::get<i.value>(alt(p));
        for_each_field<i.value>([&](auto, const auto& f) {
          if (!complete) return;
          std::optional<u64> h = Desc::field_hash(f.get(value));
          if (h) {
            hasher.write_u64(*h);
          } else {
            complete = false;
          }
        });
      });
      if (!complete) return std::nullopt;
      return hasher.finish();
    } else {
      return kelvra_reflect::enum_defaults::hash(as_enum_ref(p), kelvra_reflect::type_id_of<T>());
    }
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    if constexpr (Desc::EQUALITY == EnumForm::Own) {
      return Base::own_eq(p, other);
    } else {
      return kelvra_reflect::enum_defaults::partial_eq(as_enum_ref(p), other);
    }
  }
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    if constexpr (Desc::DEBUG == EnumForm::Own) {
      return Base::own_debug(p, f);
    } else {
      return kelvra_reflect::enum_debug(as_enum_ref(p), f);
    }
  }

  // ---- FromReflect ----

  static std::optional<T> from_reflect(PartialReflectRef value) {
    std::optional<EnumRef> source = kelvra_reflect::as_enum(value);
    if (!source) return std::nullopt;
    const std::string_view name = source->variant_name();
    std::optional<usize> target = variant_named(name);
    if (!target) return std::nullopt;
    std::optional<T> out;
    on_variant(*target, [&](auto i) {
      auto built = build<i.value>(*source);
      if (built) out.emplace(std::move(*built));
    });
    return out;
  }
};

template <class Desc>
constexpr kelvra_reflect::EnumTable VariantEnumOps<Desc>::KIND =
    kelvra_reflect::enum_table<VariantEnumOps<Desc>>();

}  // namespace kelvra_reflect

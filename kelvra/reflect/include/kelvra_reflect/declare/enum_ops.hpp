/*
 * Turns one compile-time declaration of a std::variant-based enum into its reflection: type path,
 * type information, field access, applying, cloning and construction from other reflected enums.
 * The macro defines a function whose result ENUM_DECLARATION<T> keeps as a constant, and the
 * specialisations for declared enums read their data from it. At run time an operation receives a
 * type-erased pointer, views it as the std::variant and turns the active index into a compile-time
 * constant, so std::get can reach the alternative and its field declarations. Applying and
 * converting match the source's variant by name first, then its fields by name or position.
 */
#pragma once

// Reflection of concrete enums declared with KELVRA_REFLECT_ENUM: a concrete
// enum is a std::variant of one struct per variant (or a type derived from
// one), each alternative declared as a unit, tuple or struct variant:
//
//   struct Idle {};
//   struct Walk { f32 speed = 0; };
//   struct Jump { f32 height = 0; u32 count = 0; };
//   struct Motion : std::variant<Idle, Walk, Jump> { using variant::variant; };
//   KELVRA_REFLECT_ENUM(Motion, KELVRA_NAMED_PATH("game", "Motion"), Traits::None,
//                       unit_variant<Idle>("Idle"), tuple_variant("Walk", &Walk::speed),
//                       struct_variant("Jump", field("height", &Jump::height), field("count", &Jump::count)))
//
// The variants are declared in the order of the alternatives; the variant
// index is the alternative's index. Variant structs must be
// default-constructible: switching variants and building from reflected data
// start from a default value and fill its fields.

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/kinds/sequence_ops.hpp>

#include <array>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace kelvra_reflect {

// One declared variant: its struct, shape, name and reflected fields (the
// field names are empty for a tuple variant).
template <class V, VariantShape S, class... Fields>
struct VariantDecl {
  using Type = V;
  static constexpr VariantShape SHAPE = S;
  // Counts the declared fields, not the struct's members: a member left out of the declaration is
  // invisible to reflection.
  static constexpr usize FIELD_COUNT = sizeof...(Fields);
  // Only a view, so the text must outlive the declaration; string literals do.
  std::string_view name;
  std::tuple<Fields...> fields;
};

// V has to be written out, as in unit_variant<Idle>("Idle"), because no argument carries the
// struct type.
template <class V>
constexpr VariantDecl<V, VariantShape::Unit> unit_variant(std::string_view name) {
  return {name, {}};
}

// V and the field types are deduced from the member pointers, so all pointers must belong to the
// same struct. The order of the arguments becomes the field positions.
template <class V, class... Ms>
constexpr VariantDecl<V, VariantShape::Tuple, FieldDecl<V, Ms>...> tuple_variant(std::string_view name,
                                                                                 Ms V::*... members) {
  // The pack expands to one nameless FieldDecl per pointer: &Walk::speed gives FieldDecl<Walk,
  // f32>{"", &Walk::speed}, which is field 0.
  return {name, std::tuple<FieldDecl<V, Ms>...>(FieldDecl<V, Ms>{"", members}...)};
}

// Each field arrives already paired with its name by field(), and all of them must name the same
// struct V. Argument order still matters, since index access works on struct variants too.
template <class V, class... Ms>
constexpr VariantDecl<V, VariantShape::Struct, FieldDecl<V, Ms>...> struct_variant(
    std::string_view name, FieldDecl<V, Ms>... fields) {
  return {name, std::tuple<FieldDecl<V, Ms>...>(fields...)};
}

// Everything an enum declares about its reflection.
template <class T, class... Variants>
struct EnumDeclaration {
  using Type = T;
  using Alternatives = std::variant<typename Variants::Type...>;
  PathDecl path;
  Traits traits;
  // Position in this tuple equals the alternative's index in the std::variant; lookups by index
  // use one number for both.
  std::tuple<Variants...> variants;
  static constexpr usize VARIANT_COUNT = sizeof...(Variants);
  [[nodiscard]] constexpr bool has(Traits trait) const { return has_trait(traits, trait); }
};

template <class T, class... Variants>
constexpr EnumDeclaration<T, Variants...> make_enum_declaration(PathDecl path, Traits traits,
                                                                Variants... variants) {
  using Alternatives = std::variant<typename Variants::Type...>;
  // Compares the whole alternative list, so a missing, extra or reordered variant stops
  // compilation instead of pairing names with the wrong structs. The second test admits a type
  // that derives from the variant, such as Motion.
  static_assert(std::is_same_v<T, Alternatives> || std::is_base_of_v<Alternatives, T>,
                "an enum is a std::variant of its variant structs, declared in the same order");
  static_assert((std::is_default_constructible_v<typename Variants::Type> && ...),
                "variant structs must be default-constructible");
  return EnumDeclaration<T, Variants...>{path, traits, std::tuple<Variants...>(variants...)};
}

// Unqualified lookup from this namespace stops at this declaration, and a function without
// parameters can't match the one-argument calls below. The real declarations are therefore found
// through the namespaces associated with DeclTag<T>, which include T's own, so the macro belongs
// in the namespace of the enum.
void kelvra_reflect_enum_declaration() = delete;

template <class T>
concept DeclaredEnum = requires {
  kelvra_reflect_enum_declaration(DeclTag<T>{});
};

// A constexpr variable forces the declaration to be evaluated at compile time, so its names,
// shapes and traits can be used in if constexpr and static_assert. It is also one object per T,
// which lets other code hold references into it.
template <DeclaredEnum T>
inline constexpr auto ENUM_DECLARATION = kelvra_reflect_enum_declaration(DeclTag<T>{});

// The names an enum declaration may use unqualified.
namespace enum_declaration_names {
using ::kelvra_reflect::field;
using ::kelvra_reflect::FixedPath;
using ::kelvra_reflect::NamedPath;
using ::kelvra_reflect::struct_variant;
using ::kelvra_reflect::Traits;
using ::kelvra_reflect::tuple_variant;
using ::kelvra_reflect::unit_variant;
}  // namespace enum_declaration_names

// Declares an enum with its variants in alternative order (see the top of
// this file). The path is a KELVRA_NAMED_PATH or a FixedPath.
#define KELVRA_REFLECT_ENUM(TYPE, PATH, TRAITS, ...)                                           \
  template <class KelvraDeclared>                                                              \
  requires std::is_same_v<KelvraDeclared, TYPE>                                                \
  constexpr auto kelvra_reflect_enum_declaration(::kelvra_reflect::DeclTag<KelvraDeclared>) {  \
    using namespace ::kelvra_reflect::enum_declaration_names;                                  \
    return ::kelvra_reflect::make_enum_declaration<KelvraDeclared>(PATH, TRAITS, __VA_ARGS__); \
  }

template <DeclaredEnum T>
struct TypePath<T> {
  static constexpr const PathDecl& decl() { return ENUM_DECLARATION<T>.path; }
  // Picks which half of the path declaration the functions below read; the assertion that follows
  // leaves no enum with the inheriting form.
  static constexpr bool NAMED = ENUM_DECLARATION<T>.path.form == PathDecl::Form::Named;
  static_assert(ENUM_DECLARATION<T>.path.form != PathDecl::Form::Inherit, "an enum names its path");
  static std::string_view type_path() { return NAMED ? decl().named.full : decl().fixed.full; }
  static std::string_view short_type_path() { return NAMED ? decl().named.ident : decl().fixed.short_path; }
  static OptionalText type_ident() { return NAMED ? OptionalText(decl().named.ident) : decl().fixed.ident; }
  static OptionalText crate_name() {
    // A named path gives no separate crate: it is derived from the module. A fixed path states its
    // own.
    return NAMED ? OptionalText(crate_of(decl().named.module)) : decl().fixed.crate;
  }
  static OptionalText module_path() {
    return NAMED ? OptionalText(decl().named.module) : decl().fixed.module;
  }
};

namespace enum_detail {

// ".0", ".1", ...: how errors name a tuple variant's field. Appended, not `"." + text`, which GCC 12
// at -O3 misreads as an overlapping copy (-Wrestrict).
inline std::string positional_field_name(usize index) {
  std::string name = ".";
  name += std::to_string(index);
  return name;
}

// Calls f(index constant, field declaration) for each field of a variant.
template <class Fields, class F>
constexpr void for_each_field(const Fields& fields, F&& f) {
  // The comma fold visits fields from first to last and has no early exit, so a callback that
  // wants to stop must keep a flag and return at once on later calls. An empty tuple makes no
  // calls, which is how unit variants pass through the same code.
  [&]<usize... I>(std::index_sequence<I...>) {
    (f(std::integral_constant<usize, I>{}, std::get<I>(fields)), ...);
  }
  (std::make_index_sequence<std::tuple_size_v<Fields>>{});
}

// Builds the run-time description of one variant. The shape is a compile-time constant, so only
// the matching branch is instantiated.
template <class VD>
VariantInfo variant_info(const VD& variant) {
  if constexpr (VD::SHAPE == VariantShape::Unit) {
    return UnitVariantInfo(variant.name);
  } else if constexpr (VD::SHAPE == VariantShape::Tuple) {
    std::vector<UnnamedField> fields;
    for_each_field(variant.fields, [&](auto i, const auto& f) {
      // The lambda sees only a generic declaration, so the field's type is recovered from its Type
      // alias. For Walk this records an f32 at position 0.
      fields.push_back(UnnamedField::of<typename std::remove_cvref_t<decltype(f)>::Type>(i.value));
    });
    return TupleVariantInfo(variant.name, fields);
  } else {
    std::vector<NamedField> fields;
    for_each_field(variant.fields, [&](auto, const auto& f) {
      fields.push_back(NamedField::of<typename std::remove_cvref_t<decltype(f)>::Type>(f.name));
    });
    return StructVariantInfo(variant.name, fields);
  }
}

}  // namespace enum_detail

// Static type information of a declared enum, built once in its own cell.
template <DeclaredEnum T>
struct Typed<T> {
  static const TypeInfo& type_info() {
    return CELL.get_or_init([] {
      std::vector<VariantInfo> variants;
      // Pushes in declaration order, so an entry's position in the vector is the variant index.
      std::apply([&](const auto&... v) { (variants.push_back(enum_detail::variant_info(v)), ...); },
                 ENUM_DECLARATION<T>.variants);
      return TypeInfo(EnumInfo::of<T>(variants));
    });
  }

 private:
  // constinit guarantees constant initialisation, so the cell is ready even when another static
  // initialiser asks for the type information first.
  static constinit inline OnceCell<TypeInfo> CELL{};
};

// The generated operations of a declared enum.
template <DeclaredEnum T>
struct EnumOps : ConcreteBase<T, EnumOps<T>> {
  using Base = ConcreteBase<T, EnumOps<T>>;
  using Base::self;
  using Path = TypePath<T>;
  static constexpr auto& DECL = ENUM_DECLARATION<T>;
  using Decl = std::remove_cvref_t<decltype(DECL)>;
  using Alt = typename Decl::Alternatives;
  using Variants = std::remove_cvref_t<decltype(DECL.variants)>;
  static constexpr usize N = Decl::VARIANT_COUNT;
  template <usize I>
  using VariantAt = std::tuple_element_t<I, Variants>;

  // Both tables are defined after the class, because their initialisers take the addresses of its
  // members and need the complete type.
  static const ReflectTable TABLE;
  static const EnumTable KIND;

  // The cast gives the plain std::variant whether T is that variant itself or derives from it.
  static const Alt& alt(const void* p) { return static_cast<const Alt&>(self(p)); }
  static Alt& alt(void* p) { return static_cast<Alt&>(self(p)); }

  // Calls f(index constant) for the variant at `index`.
  template <class F>
  static void on_variant(usize index, F&& f) {
    // Tests each index in turn and stops at the match, since the true result short-circuits the
    // fold. With index 2 of Motion, f gets integral_constant 2 and can use it as a template
    // argument. An index of N or more calls nothing, so callers keep whatever result they started
    // with. f is instantiated for every variant and must compile for all of them.
    [&]<usize... I>(std::index_sequence<I...>) {
      (void)((I == index ? (f(std::integral_constant<usize, I>{}), true) : false) || ...);
    }
    (std::make_index_sequence<N>{});
  }
  template <class F>
  static void on_current(const void* p, F&& f) {
    on_variant(alt(p).index(), std::forward<F>(f));
  }

  // NAMES, SHAPES and LENS are flat copies of the declaration, indexed by variant, so the plain
  // getters need no dispatch. For Motion they hold Idle, Walk, Jump; Unit, Tuple, Struct; and 0,
  // 1, 2.
  static constexpr std::array<std::string_view, N> NAMES = []<usize... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, N>{std::get<I>(DECL.variants).name...};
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

  // Exact, case-sensitive match; if two variants share a name, the first one is found.
  static std::optional<usize> variant_named(std::string_view name) {
    for (usize i = 0; i < N; ++i) {
      if (NAMES[i] == name) return i;
    }
    return std::nullopt;
  }

  // ---- Enum operations ----

  static std::optional<usize> index_of(const void* p, std::string_view name) {
    std::optional<usize> out;
    on_current(p, [&](auto i) {
      // Tuple fields carry empty names, so the check keeps a lookup of "" from matching one. Tuple
      // and unit variants answer nullopt for every name.
      if constexpr (VariantAt<i.value>::SHAPE == VariantShape::Struct) {
        enum_detail::for_each_field(std::get<i.value>(DECL.variants).fields, [&](auto j, const auto& f) {
          // The !out test keeps the first match when a name is declared twice.
          if (!out && f.name == name) out = j.value;
        });
      }
    });
    return out;
  }
  // The reverse of index_of: it stays empty for tuple and unit variants and for an index past the
  // last field.
  static OptionalText name_at(const void* p, usize index) {
    OptionalText out;
    on_current(p, [&](auto i) {
      if constexpr (VariantAt<i.value>::SHAPE == VariantShape::Struct) {
        enum_detail::for_each_field(std::get<i.value>(DECL.variants).fields, [&](auto j, const auto& f) {
          if (j.value == index) out = f.name;
        });
      }
    });
    return out;
  }
  // Works for tuple and struct variants alike; a unit variant or an index out of range gives
  // nullopt. The result refers into the object, so it is valid only while the same variant stays
  // active: a switch to another variant destroys the field.
  static std::optional<PartialReflectRef> field_at(const void* p, usize index) {
    std::optional<PartialReflectRef> out;
    on_current(p, [&](auto i) {
      const auto& value = std::get<i.value>(alt(p));
      enum_detail::for_each_field(std::get<i.value>(DECL.variants).fields, [&](auto j, const auto& f) {
        // The comparison happens at run time because each field has its own type, and only inside
        // this callback is that type known.
        if (j.value == index) out.emplace(as_partial_reflect(f.get(value)));
      });
    });
    return out;
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize index) {
    std::optional<PartialReflectMut> out;
    on_current(p, [&](auto i) {
      auto& value = std::get<i.value>(alt(p));
      enum_detail::for_each_field(std::get<i.value>(DECL.variants).fields, [&](auto j, const auto& f) {
        if (j.value == index) out.emplace(as_partial_reflect_mut(f.get(value)));
      });
    });
    return out;
  }
  // Goes through index_of, so only struct variants have fields by name; with a Jump, "count"
  // becomes index 1 and then field_at(p, 1).
  static std::optional<PartialReflectRef> field(const void* p, std::string_view name) {
    std::optional<usize> index = index_of(p, name);
    return index ? field_at(p, *index) : std::nullopt;
  }
  static std::optional<PartialReflectMut> field_mut(void* p, std::string_view name) {
    std::optional<usize> index = index_of(p, name);
    return index ? field_at_mut(p, *index) : std::nullopt;
  }
  // The shared defaults get the object as an EnumRef over KIND, so they work without knowing T.
  static VariantFieldIter iter_fields(const void* p) { return enum_defaults::iter_fields(EnumRef(&KIND, p)); }
  static usize field_len(const void* p) { return LENS[alt(p).index()]; }
  static std::string_view variant_name(const void* p) { return NAMES[alt(p).index()]; }
  static usize variant_index(const void* p) { return alt(p).index(); }
  static VariantShape variant_type(const void* p) { return SHAPES[alt(p).index()]; }
  static DynamicEnum to_dynamic_enum(const void* p) {
    return enum_defaults::to_dynamic_enum(EnumRef(&KIND, p));
  }
  static bool is_variant(const void* p, VariantShape shape) {
    return enum_defaults::is_variant(EnumRef(&KIND, p), shape);
  }
  static std::string variant_path(const void* p) { return enum_defaults::variant_path(EnumRef(&KIND, p)); }
  static const EnumInfo* represented_enum_info(const void*) { return Typed<T>::type_info().as_enum(); }

  // ---- PartialReflect operations ----

  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }

  // The variant at `index` filled from the source's fields (by name for a
  // struct variant, by position for a tuple variant); stored only when every
  // field applies.
  template <usize I>
  static ApplyResult switch_to(void* p, EnumRef source) {
    const auto& decl = std::get<I>(DECL.variants);
    // Built on the side, so a failure halfway leaves the target as it was. Members that aren't
    // declared as fields keep their default values.
    typename VariantAt<I>::Type next{};
    ApplyResult result;
    enum_detail::for_each_field(decl.fields, [&](auto j, const auto& f) {
      // Once a field has failed, the rest are skipped and the first error is the one returned.
      if (!result) return;
      std::optional<PartialReflectRef> from;
      std::string field_name;
      if constexpr (VariantAt<I>::SHAPE == VariantShape::Struct) {
        from = source.field(f.name);
        field_name = std::string(f.name);
      } else {
        from = source.field_at(j.value);
        // Only used in the error text: a missing first field of Walk is reported as ".0", a
        // missing field of Jump by its name.
        field_name = enum_detail::positional_field_name(j.value);
      }
      if (!from) {
        result =
            platform::base::Unexpected(ApplyError::missing_enum_field(std::string(decl.name), field_name));
        return;
      }
      // A nested apply that fails after changing part of this field touches only next, which is
      // then discarded.
      result = as_partial_reflect_mut(f.get(next)).try_apply(*from);
    });
    if (result) alt(p).template emplace<I>(std::move(next));
    return result;
  }
  // Source and target variants are compared by name, so the source may be a different type with
  // another variant order. The same name updates fields in place; another name replaces the whole
  // alternative.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    std::optional<EnumRef> from = as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Enum));
    }
    // Must come before the switch: fields missing from the source are errors in switch_to, and a
    // rebuilt value would lose the current state of members that aren't declared.
    if (from->variant_name() == variant_name(p)) {
      return enum_defaults::apply_same_variant(EnumMut(&KIND, p), *from);
    }
    std::optional<usize> target = variant_named(from->variant_name());
    if (!target) {
      return platform::base::Unexpected(
          ApplyError::unknown_variant(std::string(Path::type_path()), std::string(from->variant_name())));
    }
    ApplyResult result;
    // on_variant makes the run-time index a template argument. The target came from variant_named,
    // so it is below N and switch_to does run.
    on_variant(*target, [&](auto i) { result = switch_to<i.value>(p, *from); });
    return result;
  }
  static ReflectKind kind(const void*) { return ReflectKind::Enum; }
  static ReflectView view(const void* p) { return enum_view(&KIND, p); }
  static ReflectViewMut view_mut(void* p) { return enum_view_mut(&KIND, p); }
  static ReflectViewOwned view_owned(void* p) { return enum_view_owned(&KIND, Base::into_partial(p)); }
  static PartialReflectBox to_dynamic(const void* p) { return enum_defaults::to_dynamic(EnumRef(&KIND, p)); }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    if constexpr (DECL.has(Traits::Clone)) {
      // With the Clone trait the copy constructor is used, so undeclared members are copied as
      // well.
      return ReflectBox(&TABLE, new T(self(p)));
    } else {
      // Field by field: each field cloned and taken as its own type; the first
      // failure is answered.
      std::optional<ReflectCloneError> failed;
      // Stays null until every field has been cloned, so a failure leaves nothing allocated for
      // the result.
      std::unique_ptr<T> out;
      on_current(p, [&](auto i) {
        const auto& value = std::get<i.value>(alt(p));
        // Starts from defaults and receives only the declared fields; other members of the struct
        // keep their default values in the clone.
        typename VariantAt<i.value>::Type copy{};
        enum_detail::for_each_field(std::get<i.value>(DECL.variants).fields, [&](auto, const auto& f) {
          if (failed) return;
          using M = typename std::remove_cvref_t<decltype(f)>::Type;
          auto clone = reflect_clone_and_take<M>(as_partial_reflect(f.get(value)));
          if (clone) {
            // Assignment through the member pointer, so on this path a field's type must be
            // assignable from an rvalue of itself.
            f.get(copy) = std::move(*clone);
          } else {
            failed.emplace(std::move(clone).error());
          }
        });
        // Choosing by index works even when two alternatives have the same type. T must accept the
        // std::variant constructors, which a derived enum gets from using variant::variant.
        if (!failed) out = std::make_unique<T>(std::in_place_index<i.value>, std::move(copy));
      });
      if (failed) return platform::base::Unexpected(std::move(*failed));
      // Ownership passes from the unique_ptr to the box here.
      return ReflectBox(&TABLE, out.release());
    }
  }
  static std::optional<u64> reflect_hash(const void* p) {
    // The trait test is a constant, so a call to T's own operation is instantiated only when the
    // trait is declared. Without it, the structural default works through KIND. The equality and
    // debug operations below follow the same pattern.
    if constexpr (DECL.has(Traits::Hash)) return Base::own_hash(p);
    return enum_defaults::hash(EnumRef(&KIND, p), type_id_of<T>());
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    if constexpr (DECL.has(Traits::PartialEq)) return Base::own_eq(p, other);
    return enum_defaults::partial_eq(EnumRef(&KIND, p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) {
    if constexpr (DECL.has(Traits::Debug)) return Base::own_debug(p, f);
    return enum_debug(EnumRef(&KIND, p), f);
  }
};

template <DeclaredEnum T>
constexpr ReflectTable EnumOps<T>::TABLE = make_reflect_table<EnumOps<T>>();

// The function table behind every EnumRef and EnumMut to a T. Its partial entry points into TABLE,
// which ties the enum view to the general operations of the same type.
template <DeclaredEnum T>
constexpr EnumTable EnumOps<T>::KIND{
    .partial = &EnumOps<T>::TABLE.partial,
    .field = &EnumOps<T>::field,
    .field_at = &EnumOps<T>::field_at,
    .field_mut = &EnumOps<T>::field_mut,
    .field_at_mut = &EnumOps<T>::field_at_mut,
    .index_of = &EnumOps<T>::index_of,
    .name_at = &EnumOps<T>::name_at,
    .iter_fields = &EnumOps<T>::iter_fields,
    .field_len = &EnumOps<T>::field_len,
    .variant_name = &EnumOps<T>::variant_name,
    .variant_index = &EnumOps<T>::variant_index,
    .variant_type = &EnumOps<T>::variant_type,
    .to_dynamic_enum = &EnumOps<T>::to_dynamic_enum,
    .is_variant = &EnumOps<T>::is_variant,
    .variant_path = &EnumOps<T>::variant_path,
    .get_represented_enum_info = &EnumOps<T>::represented_enum_info,
};

template <DeclaredEnum T>
struct ReflectTableOf<T> {
  static constexpr const ReflectTable* get() { return &EnumOps<T>::TABLE; }
};

// A declared enum from any enum whose variant name is one of the type's and
// whose fields of that variant all convert (by name for a struct variant, by
// position for a tuple variant); further source fields are ignored.
template <DeclaredEnum T>
struct FromReflect<T> {
  using Ops = EnumOps<T>;

  // Builds a T holding alternative I, or nothing at all. Unlike switch_to, it converts each field
  // to its exact type and reports no reason for a failure.
  template <usize I>
  static std::optional<T> build(EnumRef source) {
    const auto& decl = std::get<I>(Ops::DECL.variants);
    typename Ops::template VariantAt<I>::Type value{};
    bool complete = true;
    enum_detail::for_each_field(decl.fields, [&](auto j, const auto& f) {
      if (!complete) return;
      using M = typename std::remove_cvref_t<decltype(f)>::Type;
      std::optional<PartialReflectRef> from;
      if constexpr (Ops::template VariantAt<I>::SHAPE == VariantShape::Struct) {
        from = source.field(f.name);
      } else {
        from = source.field_at(j.value);
      }
      // Empty covers both a field missing from the source and one that won't convert; either way
      // the whole build fails. A Jump source with height but no count therefore gives nullopt, not
      // a count of 0.
      std::optional<M> converted;
      if (from) converted = FromReflect<M>::from_reflect(*from);
      if (converted) {
        f.get(value) = std::move(*converted);
      } else {
        complete = false;
      }
    });
    if (!complete) return std::nullopt;
    // Needs the same in-place constructor of T as the field-by-field clone.
    return T(std::in_place_index<I>, std::move(value));
  }

  // Gives nullopt when the value isn't an enum, when its variant name is unknown to T, or when
  // build fails. Only names are compared, so the source's own variant index plays no part.
  static std::optional<T> from_reflect(PartialReflectRef value) {
    std::optional<EnumRef> source = as_enum(value);
    if (!source) return std::nullopt;
    std::optional<usize> index = Ops::variant_named(source->variant_name());
    if (!index) return std::nullopt;
    std::optional<T> out;
    Ops::on_variant(*index, [&](auto i) { out = build<i.value>(*source); });
    return out;
  }
};

}  // namespace kelvra_reflect

/*
 * Builds, at compile time, the function tables through which a declared struct or tuple struct is
 * read, patched, cloned, compared and rebuilt when only an untyped pointer to it is at hand.
 * FieldsBase turns the declaration into arrays of accessors indexed by field position; StructOps
 * puts a search by name in front of them, while TupleStructOps uses the position alone. The kind
 * table points back at the whole-value table, and the shared default routines receive that kind
 * table paired with the object pointer, so they need not know T. FromReflect runs the other way:
 * it wraps a source view in a lookup by index and hands it to from_fields. The only shared state
 * is constant.
 */
#pragma once

// The generated operations of structs declared with KELVRA_REFLECT_STRUCT and
// tuple structs declared with KELVRA_REFLECT_TUPLE_STRUCT: their
// PartialReflect, Reflect and kind tables and FromReflect by fields.

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>

#include <array>
#include <memory>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kelvra_reflect {

namespace struct_detail {

// Warns (target "kelvra_reflect", kinds/declared_variants.hpp) when field `index` of `type_path`,
// named `field` (a tuple struct's by its position), keeps its default because `from` names a
// variant that its type (`field_info`, at any depth of its declared fields) lacks; nothing for any
// other failed conversion.
void warn_unknown_variant_kept_default(std::string_view type_path, std::string_view field, usize index,
                                       const TypeInfo& field_info, PartialReflectRef from);

}  // namespace struct_detail

// The second half is checked only once Declared<T> holds, so asking this about an undeclared type
// answers false and never touches its DECLARATION.
template <class T>
concept DeclaredStruct = Declared<T> &&(DECLARATION<T>.shape == Shape::Struct);
template <class T>
concept DeclaredTupleStruct = Declared<T> &&(DECLARATION<T>.shape == Shape::TupleStruct);

// What structs and tuple structs share: the field accessors in declaration
// order and the operations that go field by field. `Ops` supplies TABLE,
// the kind's own operations and `fields_eq`, the kind's equality.
template <class T, class Ops>
struct FieldsBase : ConcreteBase<T, Ops> {
  using Base = ConcreteBase<T, Ops>;
  using Base::as_partial;
  using Base::self;
  static constexpr auto& DECL = DECLARATION<T>;
  // N may be zero; the arrays below are then empty and the range checks in field_at and
  // field_at_mut turn away any index.
  static constexpr usize N = DECL.FIELD_COUNT;
  using Fields = std::remove_cvref_t<decltype(DECL.fields)>;
  template <usize I>
  using FieldType = typename std::tuple_element_t<I, Fields>::Type;
  // The declared field names in order (empty ones for a tuple struct).
  static constexpr std::array<std::string_view, N> NAMES = []<usize... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, N>{std::get<I>(DECL.fields).name...};
  }
  (std::make_index_sequence<N>{});

  template <usize I>
  static PartialReflectRef field_ref(const void* p) {
    // The result refers to the field inside the object at p, so it must not be used after that
    // object is gone.
    return as_partial_reflect(std::get<I>(DECL.fields).get(self(p)));
  }
  template <usize I>
  static PartialReflectMut field_mut_ref(void* p) {
    return as_partial_reflect_mut(std::get<I>(DECL.fields).get(self(p)));
  }

  // One accessor is instantiated per field, which lets a run-time index choose a compile-time one.
  // NAMES, REFS and MUTS expand the same index sequence, so slot i means the same field in all
  // three. Indexing them does no range check: callers must have i below N first.
  static constexpr std::array<PartialReflectRef (*)(const void*), N> REFS =
      []<usize... I>(std::index_sequence<I...>) {
    return std::array<PartialReflectRef (*)(const void*), N>{&field_ref<I>...};
  }
  (std::make_index_sequence<N>{});
  static constexpr std::array<PartialReflectMut (*)(void*), N> MUTS =
      []<usize... I>(std::index_sequence<I...>) {
    return std::array<PartialReflectMut (*)(void*), N>{&field_mut_ref<I>...};
  }
  (std::make_index_sequence<N>{});

  static std::optional<PartialReflectRef> field_at(const void* p, usize i) {
    // With three fields, index 2 is the last one answered and index 3 gives nothing.
    if (i >= N) return std::nullopt;
    return REFS[i](p);
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize i) {
    if (i >= N) return std::nullopt;
    return MUTS[i](p);
  }
  static usize field_len(const void*) { return N; }

  // Returns nothing, so a caller that wants to handle a failed patch has to use try_apply instead.
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static PartialReflectBox to_dynamic(const void* p) { return defaults::to_dynamic(as_partial(p)); }

  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    // A declared Clone copies the whole value at once. The other branches are discarded or chosen
    // at compile time, so a type without Clone needs no copy constructor of its own here.
    if constexpr (DECL.has(Traits::Clone)) {
      return ReflectBox(&Ops::TABLE, new T(self(p)));
    } else if constexpr (std::is_default_constructible_v<T>) {
      // Field by field: each field cloned and taken as its own type; the
      // first failure is answered and the clones made so far are dropped.
      auto out = std::make_unique<T>();
      // Kept outside the fold because a fold over commas cannot stop early. If field 1 of four
      // fails, the steps for fields 2 and 3 still run but return at once, so the error reported is
      // the one from the lowest failing position.
      std::optional<ReflectCloneError> failed;
      [&]<usize... I>(std::index_sequence<I...>) {
        (
            [&] {
              if (failed) return;
              auto clone = reflect_clone_and_take<FieldType<I>>(REFS[I](p));
              if (!clone) {
                failed.emplace(std::move(clone).error());
              } else {
                // The clone is moved over the default value already in the field, so a field type
                // used here must be move-assignable.
                std::get<I>(DECL.fields).get(*out) = std::move(*clone);
              }
            }(),
            ...);
      }
      (std::make_index_sequence<N>{});
      if (failed) return platform::base::Unexpected(std::move(*failed));
      // Ownership passes to the box only now that each field has succeeded; on the error return
      // above, the unique_ptr still owns the partly filled value and deletes it.
      return ReflectBox(&Ops::TABLE, out.release());
    } else {
      return defaults::reflect_clone(as_partial(p));
    }
  }
  static std::optional<u64> reflect_hash(const void* p) {
    if constexpr (DECL.has(Traits::Hash)) return Base::own_hash(p);
    return defaults::reflect_hash(p);
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    // The return after this one is not in an else branch, so it is compiled even when PartialEq is
    // declared. Ops must therefore define fields_eq in either case.
    if constexpr (DECL.has(Traits::PartialEq)) return Base::own_eq(p, other);
    return Ops::fields_eq(p, other);
  }
  static FmtResult debug(const void* p, Formatter& f) {
    if constexpr (DECL.has(Traits::Debug)) return Base::own_debug(p, f);
    return defaults::debug(as_partial(p), f);
  }

  // A value built from another's fields: `source(I)` gives the optional
  // value for field I. With a declared default, missing or unconvertible
  // fields keep the default; without one, every field must convert. A type
  // that cannot be made empty is made from its converted fields in order.
  template <class Source>
  static std::optional<T> from_fields(const Source& source) {
    // Without a default constructor there is no object to fill in, so the converted fields wait in
    // a tuple of optionals until they are known to be complete.
    if constexpr (!std::is_default_constructible_v<T>) {
      return [&]<usize... I>(std::index_sequence<I...>)->std::optional<T> {
        std::tuple<std::optional<FieldType<I>>...> parts;
        // The index travels as an integral_constant argument so that J can be deduced as a
        // constant, which std::get and FieldType need.
        const auto convert = [&]<usize J>(std::integral_constant<usize, J>) {
          std::get<J>(parts) = convert_field<FieldType<J>>(source(J));
        };
        (convert(std::integral_constant<usize, I>{}), ...);
        // Fields are converted in order and none is skipped after a failure; the check comes
        // afterwards. If the first of two converts and the second is missing, the first is dropped
        // and nothing is returned.
        if (!(std::get<I>(parts).has_value() && ...)) return std::nullopt;
        // The braces match parts to T by position, so the declaration must list the fields in the
        // order T takes them. Two neighbouring fields of the same type listed the wrong way round
        // would still compile, with their values exchanged.
        return T{std::move(*std::get<I>(parts))...};
      }
      (std::make_index_sequence<N>{});
    } else {
      return from_fields_into_default(source);
    }
  }

 private:
  template <class F>
  static std::optional<F> convert_field(std::optional<PartialReflectRef> from) {
    // A missing field and one that does not convert both come out empty, as from_fields treats
    // them alike.
    if (!from) return std::nullopt;
    return FromReflect<F>::from_reflect(*from);
  }

  template <class Source>
  static std::optional<T> from_fields_into_default(const Source& source) {
    T out{};
    bool complete = true;
    [&]<usize... I>(std::index_sequence<I...>) {
      (
          [&] {
            using F = FieldType<I>;
            // Held apart from the converted value so that a field the source lacks can be told
            // from one it has but that did not convert; only the latter may lead to a warning.
            std::optional<PartialReflectRef> from = source(I);
            std::optional<F> converted;
            if (from) converted = FromReflect<F>::from_reflect(*from);
            if (converted) {
              std::get<I>(DECL.fields).get(out) = std::move(*converted);
            } else {
              complete = false;
              // A default is kept only when Default is declared. Without it the whole conversion
              // fails below, and a warning about a kept default would be untrue.
              if constexpr (DECL.has(Traits::Default)) {
                if (from) {
                  struct_detail::warn_unknown_variant_kept_default(TypePath<T>::type_path(), NAMES[I], I,
                                                                   type_info<F>(), *from);
                }
              }
            }
          }(),
          ...);
    }
    (std::make_index_sequence<N>{});
    // Suppose a defaults to 1 and b to 2, and the source holds only b = 5. With Default declared
    // the result is a = 1, b = 5; without it the missing a clears complete and nothing is
    // returned.
    if (!complete && !DECL.has(Traits::Default)) return std::nullopt;
    return out;
  }
};

// Declared ahead of its definition so that ReflectTableOf can name it; the body of get is
// instantiated only on use, when StructOps must be complete.
template <DeclaredStruct T>
struct StructOps;

template <DeclaredStruct T>
struct ReflectTableOf<T> {
  static constexpr const ReflectTable* get() { return &StructOps<T>::TABLE; }
};

// Passes itself to FieldsBase as Ops, which is how the base reaches TABLE and fields_eq defined
// here without virtual calls.
template <DeclaredStruct T>
struct StructOps : FieldsBase<T, StructOps<T>> {
  using Base = FieldsBase<T, StructOps<T>>;
  using Base::DECL;
  using Base::field_at;
  using Base::field_at_mut;
  using Base::field_len;
  using Base::into_partial;
  using Base::MUTS;
  using Base::N;
  using Base::NAMES;
  using Base::REFS;

  // Declared names are compared in turn (length, then bytes); no hashing.
  static std::optional<usize> index_of(std::string_view name) {
    // The answer is always below N, so field and field_mut index the accessor arrays with it
    // unchecked. Case matters: for fields position and scale, "scale" gives 1 and "Scale" gives
    // nothing.
    for (usize i = 0; i < N; ++i) {
      if (NAMES[i].size() == name.size() && NAMES[i] == name) return i;
    }
    return std::nullopt;
  }

  // ---- Struct ----
  static std::optional<PartialReflectRef> field(const void* p, std::string_view name) {
    if (std::optional<usize> i = index_of(name)) return REFS[*i](p);
    return std::nullopt;
  }
  static std::optional<PartialReflectMut> field_mut(void* p, std::string_view name) {
    if (std::optional<usize> i = index_of(name)) return MUTS[*i](p);
    return std::nullopt;
  }
  static OptionalText name_at(const void*, usize i) {
    if (i >= N) return std::nullopt;
    return NAMES[i];
  }
  static FieldIter iter_fields(const void* p) { return FieldIter(StructRef(&STRUCT_TABLE, p)); }
  static DynamicStruct to_dynamic_struct(const void* p) {
    return struct_defaults::to_dynamic_struct(StructRef(&STRUCT_TABLE, p));
  }
  static const StructInfo* represented_struct_info(const void*) { return Typed<T>::type_info().as_struct(); }

  // ---- PartialReflect ----
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return struct_defaults::try_apply(StructMut(&STRUCT_TABLE, p), source);
  }
  static ReflectKind kind(const void*) { return ReflectKind::Struct; }
  static ReflectView view(const void* p) {
    // The alternative is picked by its place in the variant: 0 for a struct, 1 for a tuple struct
    // further down. These numbers, the order of the alternatives and the answer of kind must stay
    // in step.
    return ReflectView(
        ReflectView::VariantType(std::in_place_index<0>, KindRef<StructTable>{&STRUCT_TABLE, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(
        ReflectViewMut::VariantType(std::in_place_index<0>, KindMut<StructTable>{&STRUCT_TABLE, p}));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(
        std::in_place_index<0>, KindBox<StructTable>{&STRUCT_TABLE, into_partial(p)}));
  }
  // Reached from FieldsBase::reflect_partial_eq when the type declares no PartialEq of its own.
  static std::optional<bool> fields_eq(const void* p, PartialReflectRef other) {
    return struct_defaults::partial_eq(StructRef(&STRUCT_TABLE, p), other);
  }

  // Only declared here, because make_reflect_table needs the finished class. STRUCT_TABLE can
  // still be initialised inside the class, since it takes just the address of a part of TABLE and
  // not its value.
  static const ReflectTable TABLE;

  static constexpr StructTable STRUCT_TABLE{
      .partial = &TABLE.partial,
      .field = &field,
      .field_mut = &field_mut,
      .field_at = &field_at,
      .field_at_mut = &field_at_mut,
      .name_at = &name_at,
      .field_len = &field_len,
      .iter_fields = &iter_fields,
      .to_dynamic_struct = &to_dynamic_struct,
      .get_represented_struct_info = &represented_struct_info,
  };
};

// Being constexpr, the table is filled in before any run-time initialisation, so other static
// objects may use it in whatever order they are built.
template <DeclaredStruct T>
constexpr ReflectTable StructOps<T>::TABLE = make_reflect_table<StructOps<T>>();

template <DeclaredTupleStruct T>
struct TupleStructOps;

template <DeclaredTupleStruct T>
struct ReflectTableOf<T> {
  static constexpr const ReflectTable* get() { return &TupleStructOps<T>::TABLE; }
};

template <DeclaredTupleStruct T>
struct TupleStructOps : FieldsBase<T, TupleStructOps<T>> {
  using Base = FieldsBase<T, TupleStructOps<T>>;
  using Base::field_at;
  using Base::field_at_mut;
  using Base::field_len;
  using Base::into_partial;

  // ---- TupleStruct ----
  static TupleStructFieldIter iter_fields(const void* p) {
    return TupleStructFieldIter(TupleStructRef(&TUPLE_STRUCT_TABLE, p));
  }
  static DynamicTupleStruct to_dynamic_tuple_struct(const void* p) {
    return tuple_struct_defaults::to_dynamic_tuple_struct(TupleStructRef(&TUPLE_STRUCT_TABLE, p));
  }
  static const TupleStructInfo* represented_tuple_struct_info(const void*) {
    return Typed<T>::type_info().as_tuple_struct();
  }

  // ---- PartialReflect ----
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return tuple_struct_defaults::try_apply(TupleStructMut(&TUPLE_STRUCT_TABLE, p), source);
  }
  static ReflectKind kind(const void*) { return ReflectKind::TupleStruct; }
  static ReflectView view(const void* p) {
    return ReflectView(ReflectView::VariantType(std::in_place_index<1>,
                                                KindRef<TupleStructTable>{&TUPLE_STRUCT_TABLE, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<1>,
                                                      KindMut<TupleStructTable>{&TUPLE_STRUCT_TABLE, p}));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(
        std::in_place_index<1>, KindBox<TupleStructTable>{&TUPLE_STRUCT_TABLE, into_partial(p)}));
  }
  static std::optional<bool> fields_eq(const void* p, PartialReflectRef other) {
    return tuple_struct_defaults::partial_eq(TupleStructRef(&TUPLE_STRUCT_TABLE, p), other);
  }

  static const ReflectTable TABLE;

  // Fields of a tuple struct are looked up by index, so the base's range-checked accessors serve
  // directly as field and field_mut, and no name lookup is needed.
  static constexpr TupleStructTable TUPLE_STRUCT_TABLE{
      .partial = &TABLE.partial,
      .field = &field_at,
      .field_mut = &field_at_mut,
      .field_len = &field_len,
      .iter_fields = &iter_fields,
      .to_dynamic_tuple_struct = &to_dynamic_tuple_struct,
      .get_represented_tuple_struct_info = &represented_tuple_struct_info,
  };
};

template <DeclaredTupleStruct T>
constexpr ReflectTable TupleStructOps<T>::TABLE = make_reflect_table<TupleStructOps<T>>();

// A struct is built from any Struct view, each field looked up by name; one that cannot be made
// empty is built from all its fields in order.
template <DeclaredStruct T>
requires std::is_default_constructible_v<T> || std::is_aggregate_v<T>
struct FromReflect<T> {
  static std::optional<T> from_reflect(PartialReflectRef value) {
    std::optional<StructRef> from = as_struct(value);
    if (!from) return std::nullopt;
    // The lookup is driven by T's own names, so the source's order does not matter and its extra
    // fields are never asked for. For T with x and y and a source holding y = 2, z = 9, x = 1,
    // index 0 finds 1, index 1 finds 2, and z is ignored.
    return StructOps<T>::from_fields([&](usize i) { return from->field(StructOps<T>::NAMES[i]); });
  }
};

// A tuple struct is built from any TupleStruct view, field by position.
template <DeclaredTupleStruct T>
requires std::is_default_constructible_v<T>
struct FromReflect<T> {
  static std::optional<T> from_reflect(PartialReflectRef value) {
    std::optional<TupleStructRef> from = as_tuple_struct(value);
    if (!from) return std::nullopt;
    // Only positions below T's field count are asked for: a source of three fields fills a T of
    // two from its first two. As T is default constructible here, from_fields takes its
    // default-filling path, so in a shorter source the missing positions keep their defaults if
    // Default is declared and fail the conversion otherwise.
    return TupleStructOps<T>::from_fields([&](usize i) { return from->field(i); });
  }
};

}  // namespace kelvra_reflect

/*
 * Builds, at compile time, the type-erased function tables of a declared struct, so that a caller
 * holding a bare pointer and a table can reach its fields by name or index. The declaration's
 * field tuple is unrolled into parallel arrays of names and accessors sharing one index. Cloning,
 * hashing, comparing and printing use the type's own operations where the declaration has the
 * matching trait, and a general fallback otherwise. FromReflect works in the opposite direction,
 * looking up the same names in a source value to fill a new T.
 */
#pragma once

// The generated operations of a struct declared with KELVRA_REFLECT_STRUCT:
// its PartialReflect, Reflect and Struct tables and FromReflect by fields.

#include <kelvra_reflect/declare.hpp>
#include <kelvra_reflect/dynamic_struct.hpp>
#include <kelvra_reflect/struct_trait.hpp>

#include <array>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kelvra_reflect {

// The conjunction is checked left to right, so the shape is read just for types that have a
// declaration.
template <class T>
concept DeclaredStruct = Declared<T> &&(DECLARATION<T>.shape == Shape::Struct);

// Declared ahead because ReflectTableOf names its table before the definition below.
template <DeclaredStruct T>
struct StructOps;

template <DeclaredStruct T>
struct ReflectTableOf<T> {
  static constexpr const ReflectTable* get() { return &StructOps<T>::TABLE; }
};

template <DeclaredStruct T>
struct StructOps {
  static constexpr auto& DECL = DECLARATION<T>;
  static constexpr usize N = DECL.FIELD_COUNT;
  using Path = TypePath<T>;
  using Fields = std::remove_cvref_t<decltype(DECL.fields)>;
  template <usize I>
  using FieldType = typename std::tuple_element_t<I, Fields>::Type;

  // The tables carry untyped pointers; p must point to a live T, as nothing here checks it.
  static const T& self(const void* p) { return *static_cast<const T*>(p); }
  static T& self(void* p) { return *static_cast<T*>(p); }

  // One function per field, all with the same signature, so that a run-time index can select among
  // them through REFS.
  template <usize I>
  static PartialReflectRef field_ref(const void* p) {
    return as_partial_reflect(std::get<I>(DECL.fields).get(self(p)));
  }
  template <usize I>
  static PartialReflectMut field_mut_ref(void* p) {
    return as_partial_reflect_mut(std::get<I>(DECL.fields).get(self(p)));
  }

  // In declaration order. NAMES, REFS and MUTS must keep the same order, since an index found in
  // one is used in the others.
  static constexpr std::array<std::string_view, N> NAMES = []<usize... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, N>{std::get<I>(DECL.fields).name...};
  }
  (std::make_index_sequence<N>{});
  // For fields x and y this holds field_ref<0> and field_ref<1>, so REFS[1](p) views y.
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

  // Declared names are compared in turn (length, then bytes); no hashing.
  static std::optional<usize> index_of(std::string_view name) {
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
  static std::optional<PartialReflectRef> field_at(const void* p, usize i) {
    // An index equal to N already answers none; the arrays themselves do no bounds check.
    if (i >= N) return std::nullopt;
    return REFS[i](p);
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize i) {
    if (i >= N) return std::nullopt;
    return MUTS[i](p);
  }
  static OptionalText name_at(const void*, usize i) {
    if (i >= N) return std::nullopt;
    return NAMES[i];
  }
  static usize field_len(const void*) { return N; }
  static FieldIter iter_fields(const void* p) { return FieldIter(StructRef(&STRUCT_TABLE, p)); }
  static DynamicStruct to_dynamic_struct(const void* p) {
    return struct_defaults::to_dynamic_struct(StructRef(&STRUCT_TABLE, p));
  }
  static const StructInfo* represented_struct_info(const void*) { return Typed<T>::type_info().as_struct(); }

  // ---- PartialReflect ----
  static std::string_view type_path(const void*) { return Path::type_path(); }
  static std::string_view short_type_path(const void*) { return Path::short_type_path(); }
  static OptionalText type_ident(const void*) { return Path::type_ident(); }
  static OptionalText crate_name(const void*) { return Path::crate_name(); }
  static OptionalText module_path(const void*) { return Path::module_path(); }
  static const TypeInfo* represented(const void*) { return &Typed<T>::type_info(); }
  // Wraps the same pointer without copying the value; the box takes it over, while the two views
  // below merely borrow it.
  static PartialReflectBox into_partial(void* p) { return PartialReflectBox(&TABLE.partial, p); }
  static PartialReflectRef as_partial(const void* p) { return PartialReflectRef(&TABLE.partial, p); }
  static PartialReflectMut as_partial_mut(void* p) { return PartialReflectMut(&TABLE.partial, p); }
  // A declared struct has a full Reflect table, so this succeeds every time and the error side
  // stays unused.
  static platform::base::Expected<ReflectBox, PartialReflectBox> try_into_reflect(void* p) {
    return ReflectBox(&TABLE, p);
  }
  static std::optional<ReflectRef> try_as_reflect(const void* p) { return ReflectRef(&TABLE, p); }
  static std::optional<ReflectMut> try_as_reflect_mut(void* p) { return ReflectMut(&TABLE, p); }
  static void apply(void* p, PartialReflectRef source) { defaults::apply(TABLE.partial, p, source); }
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return struct_defaults::try_apply(StructMut(&STRUCT_TABLE, p), source);
  }
  static ReflectKind kind(const void*) { return ReflectKind::Struct; }
  // Alternative 0 is the struct one, in agreement with kind(). The view pairs the pointer with
  // STRUCT_TABLE, which opens the field operations.
  static ReflectView view(const void* p) {
    return ReflectView(
        ReflectView::VariantType(std::in_place_index<0>, KindRef<StructTable>{&STRUCT_TABLE, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(
        ReflectViewMut::VariantType(std::in_place_index<0>, KindMut<StructTable>{&STRUCT_TABLE, p}));
  }
  // The struct table travels beside a box rather than a bare pointer, so ownership of the value
  // goes with the view.
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(
        std::in_place_index<0>, KindBox<StructTable>{&STRUCT_TABLE, into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) { return defaults::to_dynamic(as_partial(p)); }

  // Picks the copy constructor if Clone is declared, else a clone by fields, else the general
  // fallback. The choice is made with if constexpr, so a T that cannot be copied still compiles as
  // long as it does not declare Clone.
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    if constexpr (DECL.has(Traits::Clone)) {
      return ReflectBox(&TABLE, new T(self(p)));
    } else if constexpr (std::is_default_constructible_v<T>) {
      // Field by field: each field cloned and taken as its own type; the
      // first failure is answered and the clones made so far are dropped.
      auto out = std::make_unique<T>();
      std::optional<ReflectCloneError> failed;
      // The comma fold visits the fields in declaration order. A fold cannot be left early, so
      // after a failure the remaining steps return at once.
      [&]<usize... I>(std::index_sequence<I...>) {
        (
            [&] {
              if (failed) return;
              auto clone = reflect_clone_and_take<FieldType<I>>(REFS[I](p));
              if (!clone) {
                failed.emplace(std::move(clone).error());
              } else {
                // The clone is assigned over the default-made member, so each field type must be
                // assignable from an rvalue.
                std::get<I>(DECL.fields).get(*out) = std::move(*clone);
              }
            }(),
            ...);
      }
      (std::make_index_sequence<N>{});
      if (failed) return platform::base::Unexpected(std::move(*failed));
      // Ownership leaves the unique_ptr just on success; on the error return above it frees the
      // partly filled value.
      return ReflectBox(&TABLE, out.release());
    } else {
      return defaults::reflect_clone(as_partial(p));
    }
  }
  // The type id goes in first, so two types whose fields feed the same data still give the hasher
  // different input.
  static std::optional<u64> reflect_hash(const void* p) {
    if constexpr (DECL.has(Traits::Hash)) {
      ReflectHasher hasher;
      hasher.write_type_id(type_id_of<T>());
      feed_hash(hasher, self(p));
      return hasher.finish();
    } else {
      return defaults::reflect_hash(p);
    }
  }
  // With PartialEq declared, the other side must really be a T: a value without a Reflect view, or
  // of another type, answers false rather than none. Without the trait, the struct fallback
  // compares through the field view instead.
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    if constexpr (DECL.has(Traits::PartialEq)) {
      std::optional<ReflectRef> reflect = other.try_as_reflect();
      if (!reflect) return false;
      const T* value = reflect->as_any().template downcast<T>();
      if (value == nullptr) return false;
      return static_cast<bool>(self(p) == *value);
    } else {
      return struct_defaults::partial_eq(StructRef(&STRUCT_TABLE, p), other);
    }
  }
  static FmtResult debug(const void* p, Formatter& f) {
    if constexpr (DECL.has(Traits::Debug)) {
      return write_debug(f, self(p));
    } else {
      return defaults::debug(as_partial(p), f);
    }
  }
  // Deletes as T, so p must come from new T, as the pointers made in reflect_clone do.
  static void destroy(void* p) { delete static_cast<T*>(p); }

  // ---- Reflect ----
  static const TypeInfo& reflect_type_info(const void*) { return Typed<T>::type_info(); }
  static TypeId type_id(const void*) { return type_id_of<T>(); }
  // The any box carries its own deleter, since it knows the value by type id and pointer alone.
  static AnyBox into_any(void* p) { return AnyBox(type_id_of<T>(), p, &destroy); }
  static AnyRef as_any(const void* p) { return AnyRef(type_id_of<T>(), p); }
  static AnyMut as_any_mut(void* p) { return AnyMut(type_id_of<T>(), p); }
  static ReflectBox into_reflect(void* p) { return ReflectBox(&TABLE, p); }
  static ReflectRef as_reflect(const void* p) { return ReflectRef(&TABLE, p); }
  static ReflectMut as_reflect_mut(void* p) { return ReflectMut(&TABLE, p); }
  // The box is consumed. When it does not hold a T it comes back as the error and the target keeps
  // its old value.
  static platform::base::Expected<void, ReflectBox> set(void* p, ReflectBox value) {
    auto taken = take<T>(std::move(value));
    if (!taken) return platform::base::Unexpected(std::move(taken).error());
    self(p) = std::move(*taken);
    return {};
  }

  // Defined after the class, because building it needs StructOps<T> complete. STRUCT_TABLE can
  // already point into it, as taking the address does not need the contents.
  static const ReflectTable TABLE;

  // Designated initialisers must follow the member order of StructTable.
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

// Constant-initialised, so code running during static initialisation can already use it.
template <DeclaredStruct T>
constexpr ReflectTable StructOps<T>::TABLE = make_reflect_table<StructOps<T>>();

// A struct is built from any Struct view field by field: with a declared
// default, from the default with each present, convertible field replaced;
// without one, only when every field is present and converts.
template <DeclaredStruct T>
requires std::is_default_constructible_v<T>
struct FromReflect<T> {
  static std::optional<T> from_reflect(PartialReflectRef value) {
    constexpr bool KEEP_DEFAULTS = DECLARATION<T>.has(Traits::Default);
    // None for a value that is not viewed as a struct, which ends the conversion before a T is
    // made.
    std::optional<StructRef> from = as_struct(value);
    if (!from) return std::nullopt;
    T out{};
    bool complete = true;
    [&]<usize... I>(std::index_sequence<I...>) {
      (
          [&] {
            using F = typename StructOps<T>::template FieldType<I>;
            // Matched by name, so the source may order its fields differently or have extra ones.
            std::optional<PartialReflectRef> source = from->field(StructOps<T>::NAMES[I]);
            std::optional<F> converted;
            if (source) converted = FromReflect<F>::from_reflect(*source);
            // A missing field and one that fails to convert are treated alike: the member keeps
            // its initial value and the result is marked incomplete.
            if (converted) {
              std::get<I>(DECLARATION<T>.fields).get(out) = std::move(*converted);
            } else {
              complete = false;
            }
          }(),
          ...);
    }
    (std::make_index_sequence<StructOps<T>::N>{});
    // If the source has x but not y, a T declared with Default comes back with the new x and the
    // default y; without that trait the answer is none.
    if (!complete && !KEEP_DEFAULTS) return std::nullopt;
    return out;
  }
};

}  // namespace kelvra_reflect

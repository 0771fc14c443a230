/*
 * Builds the reflection tables for the library's own types from their field declarations.
 * Instantiating OwnTypeReflection<T> fills its TABLE from OpsOf<T>, which picks the struct or the
 * tuple-struct operations by declared shape. Those operations take a bare pointer to the value and
 * pair it with a second table for the kind, whose partial entry points back into TABLE, so code
 * holding either view can reach the general operations. Both tables are constant-initialised,
 * while the type information is built on first use. The specialisations have to be declared before
 * the tables that take their addresses.
 */
#pragma once

// The operations behind OwnTypeReflection (kelvra_ecs/reflect/name.hpp): the
// generated struct and tuple-struct operations of the reflection core, bound
// to the library's one table per type, with each type's own debug form (and
// hash) defined by the source that instantiates it:
//   template <> FmtResult StructValueOps<T>::debug(const void*, Formatter&);
//   template <> FmtResult TupleStructValueOps<T>::debug(const void*, Formatter&);
// A type without a default value (ChildOf) specialises `from_reflect` too.
// Only name.cpp, hierarchy.cpp and lifecycle.cpp include this header.

#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/reflect/hierarchy.hpp"
#include "kelvra_ecs/reflect/lifecycle.hpp"
#include "kelvra_ecs/reflect/name.hpp"

#include <kelvra_reflect/cell.hpp>
#include <kelvra_reflect/declare/declare.hpp>

#include <fmt/format.h>

#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace kelvra_ecs::reflect::own_type_detail {

namespace kr = kelvra_reflect;

// Passes itself to FieldsBase so the base can work with these operations. The base supplies access
// by index; this struct adds access by name and the entries a struct table needs. The methods are
// static and trust p to point at a T.
template <class T>
struct StructValueOps : kr::FieldsBase<T, StructValueOps<T>> {
  using Base = kr::FieldsBase<T, StructValueOps<T>>;
  using Base::DECL;
  using Base::field_at;
  using Base::field_at_mut;
  using Base::field_len;
  using Base::into_partial;
  using Base::MUTS;
  using Base::N;
  using Base::REFS;

  // A reference, so only the address of the table is needed here. That lets the table be built
  // from this struct while the struct refers to the table.
  static constexpr const kr::ReflectTable& TABLE = OwnTypeReflection<T>::TABLE;
  // Declared here and defined below the struct, where its initialiser can take the addresses of
  // the finished members.
  static const kr::StructTable STRUCT_TABLE;

  // Collected at compile time in declaration order, so NAMES[i] belongs to the same field as
  // REFS[i] and MUTS[i]. The lookups below depend on that match.
  static constexpr std::array<std::string_view, N> NAMES = []<kr::usize... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, N>{std::get<I>(DECL.fields).name...};
  }
  (std::make_index_sequence<N>{});

  // Names are compared exactly: length, then bytes.
  static std::optional<kr::usize> index_of(std::string_view name) {
    // A linear scan that stops at the first match; a name that matches no field falls through to
    // nullopt.
    for (kr::usize i = 0; i < N; ++i) {
      if (NAMES[i] == name) return i;
    }
    return std::nullopt;
  }

  static std::optional<kr::PartialReflectRef> field(const void* p, std::string_view name) {
    // Turns the name into an index, then calls that field's accessor on p. With fields "a" and
    // "b", asking for "b" gives index 1 and so REFS[1](p); an unknown name gives nullopt and p is
    // not touched.
    if (std::optional<kr::usize> i = index_of(name)) return REFS[*i](p);
    return std::nullopt;
  }
  static std::optional<kr::PartialReflectMut> field_mut(void* p, std::string_view name) {
    if (std::optional<kr::usize> i = index_of(name)) return MUTS[*i](p);
    return std::nullopt;
  }
  static kr::OptionalText name_at(const void*, kr::usize i) {
    // Valid indexes are 0 to N - 1, so i == N already gives no name instead of reading past the
    // array.
    if (i >= N) return std::nullopt;
    return NAMES[i];
  }
  // The iterator works on p through the table and does not copy the struct, so the value has to
  // outlive it.
  static kr::FieldIter iter_fields(const void* p) { return kr::FieldIter(kr::StructRef(&STRUCT_TABLE, p)); }
  static kr::DynamicStruct to_dynamic_struct(const void* p) {
    return kr::struct_defaults::to_dynamic_struct(kr::StructRef(&STRUCT_TABLE, p));
  }
  static const kr::StructInfo* represented_struct_info(const void*) {
    return OwnTypeReflection<T>::type_info().as_struct();
  }

  // The shared code does the patching and reaches the fields of p through STRUCT_TABLE, so this
  // writes into the existing value.
  static kr::ApplyResult try_apply(void* p, kr::PartialReflectRef source) {
    return kr::struct_defaults::try_apply(kr::StructMut(&STRUCT_TABLE, p), source);
  }
  static kr::ReflectKind kind(const void*) { return kr::ReflectKind::Struct; }
  static kr::ReflectView view(const void* p) {
    // The alternative is chosen by position: 0 is the struct kind and 1, used further down, the
    // tuple struct. The position has to agree with what kind() reports.
    return kr::ReflectView(
        kr::ReflectView::VariantType(std::in_place_index<0>, kr::KindRef<kr::StructTable>{&STRUCT_TABLE, p}));
  }
  static kr::ReflectViewMut view_mut(void* p) {
    return kr::ReflectViewMut(kr::ReflectViewMut::VariantType(
        std::in_place_index<0>, kr::KindMut<kr::StructTable>{&STRUCT_TABLE, p}));
  }
  static kr::ReflectViewOwned view_owned(void* p) {
    // Unlike the two borrowed views, this one carries the result of into_partial(p) and not the
    // bare pointer, so the view holds the value itself.
    return kr::ReflectViewOwned(kr::ReflectViewOwned::VariantType(
        std::in_place_index<0>, kr::KindBox<kr::StructTable>{&STRUCT_TABLE, into_partial(p)}));
  }
  static std::optional<bool> fields_eq(const void* p, kr::PartialReflectRef other) {
    return kr::struct_defaults::partial_eq(kr::StructRef(&STRUCT_TABLE, p), other);
  }

  // There is no generic body, so a type whose table is instantiated without its own specialisation
  // fails at link time.
  static kr::FmtResult debug(const void* p, kr::Formatter& f);
  static std::optional<kr::u64> reflect_hash(const void* p) { return Base::reflect_hash(p); }

  // From any struct, each field looked up by name.
  static std::optional<T> from_reflect(kr::PartialReflectRef value) {
    // Any struct will do as a source, not just a T; a value of another kind gives nullopt.
    std::optional<kr::StructRef> from = kr::as_struct(value);
    if (!from) return std::nullopt;
    // Because field i is asked for as NAMES[i], the source may hold its fields in another order.
    return Base::from_fields([&](kr::usize i) { return from->field(NAMES[i]); });
  }
};

// constinit makes the compiler reject a table that needs run-time initialisation, so it can be
// used during the start-up of other globals.
template <class T>
constinit const kr::StructTable StructValueOps<T>::STRUCT_TABLE{
    .partial = &OwnTypeReflection<T>::TABLE.partial,
    .field = &StructValueOps<T>::field,
    .field_mut = &StructValueOps<T>::field_mut,
    .field_at = &StructValueOps<T>::field_at,
    .field_at_mut = &StructValueOps<T>::field_at_mut,
    .name_at = &StructValueOps<T>::name_at,
    .field_len = &StructValueOps<T>::field_len,
    .iter_fields = &StructValueOps<T>::iter_fields,
    .to_dynamic_struct = &StructValueOps<T>::to_dynamic_struct,
    .get_represented_struct_info = &StructValueOps<T>::represented_struct_info,
};

// The counterpart for types with unnamed fields. It needs no name array or lookup, since the
// base's access by index is already the whole interface.
template <class T>
struct TupleStructValueOps : kr::FieldsBase<T, TupleStructValueOps<T>> {
  using Base = kr::FieldsBase<T, TupleStructValueOps<T>>;
  using Base::field_at;
  using Base::field_at_mut;
  using Base::field_len;
  using Base::into_partial;

  static constexpr const kr::ReflectTable& TABLE = OwnTypeReflection<T>::TABLE;
  static const kr::TupleStructTable TUPLE_STRUCT_TABLE;

  static kr::TupleStructFieldIter iter_fields(const void* p) {
    return kr::TupleStructFieldIter(kr::TupleStructRef(&TUPLE_STRUCT_TABLE, p));
  }
  static kr::DynamicTupleStruct to_dynamic_tuple_struct(const void* p) {
    return kr::tuple_struct_defaults::to_dynamic_tuple_struct(kr::TupleStructRef(&TUPLE_STRUCT_TABLE, p));
  }
  static const kr::TupleStructInfo* represented_tuple_struct_info(const void*) {
    return OwnTypeReflection<T>::type_info().as_tuple_struct();
  }

  static kr::ApplyResult try_apply(void* p, kr::PartialReflectRef source) {
    return kr::tuple_struct_defaults::try_apply(kr::TupleStructMut(&TUPLE_STRUCT_TABLE, p), source);
  }
  static kr::ReflectKind kind(const void*) { return kr::ReflectKind::TupleStruct; }
  static kr::ReflectView view(const void* p) {
    return kr::ReflectView(kr::ReflectView::VariantType(
        std::in_place_index<1>, kr::KindRef<kr::TupleStructTable>{&TUPLE_STRUCT_TABLE, p}));
  }
  static kr::ReflectViewMut view_mut(void* p) {
    return kr::ReflectViewMut(kr::ReflectViewMut::VariantType(
        std::in_place_index<1>, kr::KindMut<kr::TupleStructTable>{&TUPLE_STRUCT_TABLE, p}));
  }
  static kr::ReflectViewOwned view_owned(void* p) {
    return kr::ReflectViewOwned(kr::ReflectViewOwned::VariantType(
        std::in_place_index<1>, kr::KindBox<kr::TupleStructTable>{&TUPLE_STRUCT_TABLE, into_partial(p)}));
  }
  static std::optional<bool> fields_eq(const void* p, kr::PartialReflectRef other) {
    return kr::tuple_struct_defaults::partial_eq(kr::TupleStructRef(&TUPLE_STRUCT_TABLE, p), other);
  }

  static kr::FmtResult debug(const void* p, kr::Formatter& f);
  static std::optional<kr::u64> reflect_hash(const void* p) { return Base::reflect_hash(p); }

  // From any tuple struct, field by position.
  static std::optional<T> from_reflect(kr::PartialReflectRef value) {
    std::optional<kr::TupleStructRef> from = kr::as_tuple_struct(value);
    if (!from) return std::nullopt;
    // Position i of the source feeds field i of T, so here, unlike in the struct form, the order
    // of the source's fields matters.
    return Base::from_fields([&](kr::usize i) { return from->field(i); });
  }
};

// The field entries point straight at the base's index accessors, with no wrapper between them.
template <class T>
constinit const kr::TupleStructTable TupleStructValueOps<T>::TUPLE_STRUCT_TABLE{
    .partial = &OwnTypeReflection<T>::TABLE.partial,
    .field = &TupleStructValueOps<T>::field_at,
    .field_mut = &TupleStructValueOps<T>::field_at_mut,
    .field_len = &TupleStructValueOps<T>::field_len,
    .iter_fields = &TupleStructValueOps<T>::iter_fields,
    .to_dynamic_tuple_struct = &TupleStructValueOps<T>::to_dynamic_tuple_struct,
    .get_represented_tuple_struct_info = &TupleStructValueOps<T>::represented_tuple_struct_info,
};

// Any shape other than Struct takes the tuple-struct operations. Naming both templates here does
// not instantiate them, so the one not chosen is never compiled for T.
template <class T>
using OpsOf = std::conditional_t<kr::DECLARATION<T>.shape == kr::Shape::Struct, StructValueOps<T>,
                                 TupleStructValueOps<T>>;

// An entity as its debug text shows it: "PLACEHOLDER" or "5v1".
inline kr::FmtResult write_entity(kr::Formatter& f, Entity entity) {
  // The entity is formatted to a complete string first, so pad gets the whole text at once and not
  // its parts.
  return f.pad(fmt::format("{}", entity));
}

// Entities in list form: "[3v0, 4v0]".
inline kr::FmtResult write_entity_list(kr::Formatter& f, std::span<const Entity> entities) {
  kr::DebugList list = f.debug_list();
  for (const Entity entity : entities) {
    // The lambda takes the entity by value and goes through write_entity, so an entity in a list
    // reads the same as one on its own.
    list.entry_with([entity](kr::Formatter& inner) { return write_entity(inner, entity); });
  }
  return list.finish();
}

// Each type's own operations, defined in its source. They are declared here,
// ahead of every table, since the sources may be compiled as one unit: a
// table instantiated first would otherwise take the generic member.
template <>
kr::FmtResult StructValueOps<Name>::debug(const void* p, kr::Formatter& f);
// Name alone in this list replaces the hash; the other types keep the generic member, which
// forwards to the base.
template <>
std::optional<kr::u64> StructValueOps<Name>::reflect_hash(const void* p);
template <>
kr::FmtResult TupleStructValueOps<ChildOf>::debug(const void* p, kr::Formatter& f);
// The one conversion replaced in this list. The static from_reflect at the end of this header
// reaches it through OpsOf<ChildOf>.
template <>
std::optional<ChildOf> TupleStructValueOps<ChildOf>::from_reflect(kr::PartialReflectRef value);
template <>
kr::FmtResult TupleStructValueOps<Children>::debug(const void* p, kr::Formatter& f);
template <>
kr::FmtResult TupleStructValueOps<ObservedBy>::debug(const void* p, kr::Formatter& f);
template <>
kr::FmtResult StructValueOps<Add>::debug(const void* p, kr::Formatter& f);
template <>
kr::FmtResult StructValueOps<Insert>::debug(const void* p, kr::Formatter& f);
template <>
kr::FmtResult StructValueOps<Replace>::debug(const void* p, kr::Formatter& f);
template <>
kr::FmtResult StructValueOps<Remove>::debug(const void* p, kr::Formatter& f);
template <>
kr::FmtResult StructValueOps<Despawn>::debug(const void* p, kr::Formatter& f);
template <>
kr::FmtResult TupleStructValueOps<RemovedComponentEntity>::debug(const void* p, kr::Formatter& f);

}  // namespace kelvra_ecs::reflect::own_type_detail

// Comes after the declarations above so that the addresses it collects are those of the
// specialised members.
template <class T>
constinit const kelvra_reflect::ReflectTable kelvra_ecs::reflect::OwnTypeReflection<T>::TABLE =
    kelvra_reflect::make_reflect_table<own_type_detail::OpsOf<T>>();

template <class T>
const kelvra_reflect::TypeInfo& kelvra_ecs::reflect::OwnTypeReflection<T>::type_info() {
  // The cell itself is constant-initialised and is filled by the first call. Later calls return
  // the same object, so the pointer that represented_struct_info hands out stays valid.
  static constinit kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo> cell{};
  return cell.get_or_init([] { return kelvra_reflect::declare_detail::build_type_info<T>(); });
}

template <class T>
std::optional<T> kelvra_ecs::reflect::OwnTypeReflection<T>::from_reflect(
    kelvra_reflect::PartialReflectRef value) {
  return own_type_detail::OpsOf<T>::from_reflect(value);
}

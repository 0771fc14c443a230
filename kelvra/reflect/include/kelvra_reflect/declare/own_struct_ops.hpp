#pragma once

// Struct operations for a declared struct whose Reflect table is named by its own public header
// (so that the header can point at it without the generated operations): the generated struct
// operations of its declaration, with that table, its own debug name and, where it has one, its
// own hash.

#include <kelvra_reflect/declare/struct_ops.hpp>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace kelvra_reflect {

// `Own` supplies `TABLE` (a reference to the table the header declares),
// `debug_name()` (the name the struct debug form starts with), for a
// hashed type `hash(const T&)`, and for a type whose own debug text is not
// the fields' reflected texts `debug(const T&, Formatter&)`.
template <class T, class Own>
struct OwnStructOps : kelvra_reflect::FieldsBase<T, OwnStructOps<T, Own>> {
  using Base = kelvra_reflect::FieldsBase<T, OwnStructOps<T, Own>>;
  using Base::DECL;
  using Base::field_at;
  using Base::field_at_mut;
  using Base::field_len;
  using Base::into_partial;
  using Base::MUTS;
  using Base::N;
  using Base::NAMES;
  using Base::REFS;
  using Base::self;

  using PartialReflectRef = kelvra_reflect::PartialReflectRef;
  using PartialReflectMut = kelvra_reflect::PartialReflectMut;
  using StructTable = kelvra_reflect::StructTable;
  using StructRef = kelvra_reflect::StructRef;
  using StructMut = kelvra_reflect::StructMut;
  using usize = kelvra_reflect::usize;

  static constexpr const kelvra_reflect::ReflectTable& TABLE = Own::TABLE;

  // Length first, then bytes.
  static std::optional<usize> index_of(std::string_view name) {
    for (usize i = 0; i < NAMES.size(); ++i) {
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
  static kelvra_reflect::OptionalText name_at(const void*, usize i) {
    if (i >= NAMES.size()) return std::nullopt;
    return NAMES[i];
  }
  static kelvra_reflect::FieldIter iter_fields(const void* p) {
    return kelvra_reflect::FieldIter(StructRef(&STRUCT_TABLE, p));
  }
  static kelvra_reflect::DynamicStruct to_dynamic_struct(const void* p) {
    return kelvra_reflect::struct_defaults::to_dynamic_struct(StructRef(&STRUCT_TABLE, p));
  }
  static const kelvra_reflect::StructInfo* represented_struct_info(const void*) {
    return kelvra_reflect::Typed<T>::type_info().as_struct();
  }

  // ---- PartialReflect ----
  static kelvra_reflect::ApplyResult try_apply(void* p, PartialReflectRef source) {
    return kelvra_reflect::struct_defaults::try_apply(StructMut(&STRUCT_TABLE, p), source);
  }
  static kelvra_reflect::ReflectKind kind(const void*) { return kelvra_reflect::ReflectKind::Struct; }
  static kelvra_reflect::ReflectView view(const void* p) {
    return kelvra_reflect::ReflectView(kelvra_reflect::ReflectView::VariantType(
        std::in_place_index<0>, kelvra_reflect::KindRef<StructTable>{&STRUCT_TABLE, p}));
  }
  static kelvra_reflect::ReflectViewMut view_mut(void* p) {
    return kelvra_reflect::ReflectViewMut(kelvra_reflect::ReflectViewMut::VariantType(
        std::in_place_index<0>, kelvra_reflect::KindMut<StructTable>{&STRUCT_TABLE, p}));
  }
  static kelvra_reflect::ReflectViewOwned view_owned(void* p) {
    return kelvra_reflect::ReflectViewOwned(kelvra_reflect::ReflectViewOwned::VariantType(
        std::in_place_index<0>, kelvra_reflect::KindBox<StructTable>{&STRUCT_TABLE, into_partial(p)}));
  }
  static std::optional<bool> fields_eq(const void* p, PartialReflectRef other) {
    return kelvra_reflect::struct_defaults::partial_eq(StructRef(&STRUCT_TABLE, p), other);
  }
  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) {
    if constexpr (requires(const T& value) { Own::hash(value); }) {
      return Own::hash(self(p));
    } else {
      return std::nullopt;
    }
  }
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    if constexpr (requires(const T& value, kelvra_reflect::Formatter& out) { Own::debug(value, out); }) {
      return Own::debug(self(p), f);
    } else {
      return kelvra_reflect::struct_defaults::debug_fields(StructRef(&STRUCT_TABLE, p), Own::debug_name(), f);
    }
  }

  // ---- FromReflect: from any struct view, each field looked up by name ----
  static std::optional<T> from_reflect(PartialReflectRef value) {
    std::optional<StructRef> from = kelvra_reflect::as_struct(value);
    if (!from) return std::nullopt;
    return Base::from_fields([&](usize i) { return from->field(NAMES[i]); });
  }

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

// The `Own` of a struct whose header links its table (KELVRA_REFLECT_LINK): that table, and debug
// text under the short type path. A type with its own hash or debug text derives from it.
template <class T>
struct DefaultOwn {
  static constexpr const kelvra_reflect::ReflectTable& TABLE = *kelvra_reflect::ReflectTableOf<T>::get();
  static std::string_view debug_name() { return kelvra_reflect::TypePath<T>::short_type_path(); }
};

// The type information of a declared type, built once in `cell`.
template <class T>
const kelvra_reflect::TypeInfo& declared_type_info(kelvra_reflect::OnceCell<kelvra_reflect::TypeInfo>& cell) {
  return cell.get_or_init([] { return kelvra_reflect::declare_detail::build_type_info<T>(); });
}

}  // namespace kelvra_reflect

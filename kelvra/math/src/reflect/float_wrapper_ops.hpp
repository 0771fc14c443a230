#pragma once

// The tuple-struct operations of the math types that wrap one f32 (FloatOrd,
// AspectRatio): the generated operations of their declarations, with the
// Reflect table their public header names, equality by the type's own
// operator== against a concrete value of the type only, the debug text
// "Name(<float>)" and the hash the type chooses.

#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>

#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

namespace kelvra_math::float_wrapper_reflect {

// `Own` supplies `TABLE` (a reference to the table the header declares),
// `NAME` (the debug name) and `hash(const T&)` (an optional 64-bit hash).
template <class T, class Own>
struct FloatWrapperOps : kelvra_reflect::FieldsBase<T, FloatWrapperOps<T, Own>> {
  using Base = kelvra_reflect::FieldsBase<T, FloatWrapperOps<T, Own>>;
  using Base::DECL;
  using Base::field_at;
  using Base::field_at_mut;
  using Base::field_len;
  using Base::into_partial;
  using Base::self;

  using PartialReflectRef = kelvra_reflect::PartialReflectRef;
  using TupleStructTable = kelvra_reflect::TupleStructTable;
  using TupleStructRef = kelvra_reflect::TupleStructRef;

  static constexpr const kelvra_reflect::ReflectTable& TABLE = Own::TABLE;

  static float stored(const void* p) { return std::get<0>(DECL.fields).get(self(p)); }

  // ---- TupleStruct ----
  static kelvra_reflect::TupleStructFieldIter iter_fields(const void* p) {
    return kelvra_reflect::TupleStructFieldIter(TupleStructRef(&TUPLE_STRUCT_TABLE, p));
  }
  static kelvra_reflect::DynamicTupleStruct to_dynamic_tuple_struct(const void* p) {
    return kelvra_reflect::tuple_struct_defaults::to_dynamic_tuple_struct(
        TupleStructRef(&TUPLE_STRUCT_TABLE, p));
  }
  static const kelvra_reflect::TupleStructInfo* represented_tuple_struct_info(const void*) {
    return kelvra_reflect::Typed<T>::type_info().as_tuple_struct();
  }

  // ---- PartialReflect ----
  // The source's field 0 applies to the float with f32's rule; further fields are passed over.
  static kelvra_reflect::ApplyResult try_apply(void* p, PartialReflectRef source) {
    return kelvra_reflect::tuple_struct_defaults::try_apply(
        kelvra_reflect::TupleStructMut(&TUPLE_STRUCT_TABLE, p), source);
  }
  static kelvra_reflect::ReflectKind kind(const void*) { return kelvra_reflect::ReflectKind::TupleStruct; }
  static kelvra_reflect::ReflectView view(const void* p) {
    return kelvra_reflect::ReflectView(kelvra_reflect::ReflectView::VariantType(
        std::in_place_index<1>, kelvra_reflect::KindRef<TupleStructTable>{&TUPLE_STRUCT_TABLE, p}));
  }
  static kelvra_reflect::ReflectViewMut view_mut(void* p) {
    return kelvra_reflect::ReflectViewMut(kelvra_reflect::ReflectViewMut::VariantType(
        std::in_place_index<1>, kelvra_reflect::KindMut<TupleStructTable>{&TUPLE_STRUCT_TABLE, p}));
  }
  static kelvra_reflect::ReflectViewOwned view_owned(void* p) {
    return kelvra_reflect::ReflectViewOwned(kelvra_reflect::ReflectViewOwned::VariantType(
        std::in_place_index<1>,
        kelvra_reflect::KindBox<TupleStructTable>{&TUPLE_STRUCT_TABLE, into_partial(p)}));
  }
  static std::optional<bool> fields_eq(const void* p, PartialReflectRef other) {
    return kelvra_reflect::tuple_struct_defaults::partial_eq(TupleStructRef(&TUPLE_STRUCT_TABLE, p), other);
  }
  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) { return Own::hash(self(p)); }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return Base::own_eq(p, other);
  }
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return f.debug_tuple(Own::NAME).field(stored(p)).finish();
  }

  // A value from any tuple struct whose field 0 converts as an f32; `make` wraps the float.
  template <class Make>
  static std::optional<T> from_reflect(PartialReflectRef value, Make make) {
    std::optional<TupleStructRef> from = kelvra_reflect::as_tuple_struct(value);
    if (!from) return std::nullopt;
    std::optional<PartialReflectRef> first = from->field(0);
    if (!first) return std::nullopt;
    std::optional<float> converted = kelvra_reflect::FromReflect<float>::from_reflect(*first);
    if (!converted) return std::nullopt;
    return make(*converted);
  }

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

}  // namespace kelvra_math::float_wrapper_reflect

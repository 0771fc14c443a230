#pragma once

// Tuple-struct operations for a declared tuple struct whose Reflect table is named by its own public
// header and that writes some operations of its own (typically the hash and the debug text): the
// generated tuple-struct operations of its declaration over that table. `Ops` derives from
// `OwnTupleStructBase<T, Ops>`, names `TABLE` (a reference to the table the header declares) and
// defines the operations it writes itself, which hide the generated ones.

#include <kelvra_reflect/declare/struct_ops.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>

#include <optional>
#include <utility>

namespace kelvra_reflect {

template <class T, class Ops>
struct OwnTupleStructBase : FieldsBase<T, Ops> {
  using Base = FieldsBase<T, Ops>;
  using Base::field_at;
  using Base::field_at_mut;
  using Base::field_len;
  using Base::into_partial;
  using Base::self;

  static TupleStructRef tuple_struct_ref(const void* p) { return TupleStructRef(&TUPLE_STRUCT_TABLE, p); }

  // ---- TupleStruct ----
  static TupleStructFieldIter iter_fields(const void* p) { return TupleStructFieldIter(tuple_struct_ref(p)); }
  static DynamicTupleStruct to_dynamic_tuple_struct(const void* p) {
    return tuple_struct_defaults::to_dynamic_tuple_struct(tuple_struct_ref(p));
  }
  static const TupleStructInfo* represented_tuple_struct_info(const void*) {
    return Typed<T>::type_info().as_tuple_struct();
  }

  // ---- PartialReflect ----
  // The source's fields apply by position; further fields are passed over.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return tuple_struct_defaults::try_apply(TupleStructMut(&TUPLE_STRUCT_TABLE, p), source);
  }
  static ReflectKind kind(const void*) { return ReflectKind::TupleStruct; }
  static ReflectView view(const void* p) {
    return ReflectView(
        ReflectView::VariantType(std::in_place_index<1>, KindRef<TupleStructTable>{&TUPLE_STRUCT_TABLE, p}));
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
    return tuple_struct_defaults::partial_eq(tuple_struct_ref(p), other);
  }

  static constexpr TupleStructTable TUPLE_STRUCT_TABLE{
      .partial = &Ops::TABLE.partial,
      .field = &field_at,
      .field_mut = &field_at_mut,
      .field_len = &field_len,
      .iter_fields = &iter_fields,
      .to_dynamic_tuple_struct = &to_dynamic_tuple_struct,
      .get_represented_tuple_struct_info = &represented_tuple_struct_info,
  };
};

}  // namespace kelvra_reflect

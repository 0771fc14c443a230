#pragma once

// The operations of a tuple struct of one field that wraps another reflected value (a hash set or
// hash map inside the named type that holds it). Field 0 is the inner value; the source's field 0
// applies to it and further fields are passed over; a clone clones the inner value as its own type;
// equal to a tuple struct of exactly one field that the inner value equals; the debug text is the
// type path and the field in parentheses; no hash. A description names the type, the inner type,
// the table the type's header declares, and the way to the inner value:
//
//   struct HashSetDesc {
//     using Type = EntityHashSet;
//     using Inner = EntitySet;
//     static constexpr const ReflectTable& TABLE = HASH_SET_TABLE;
//     static const EntitySet& inner(const EntityHashSet& value) { return value; }
//     static EntitySet& inner(EntityHashSet& value) { return value; }
//   };

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>

#include <memory>
#include <optional>
#include <utility>

namespace kelvra_reflect {

template <class Desc>
struct WrapperTupleStructOps : ConcreteBase<typename Desc::Type, WrapperTupleStructOps<Desc>> {
  using T = typename Desc::Type;
  using Inner = typename Desc::Inner;
  using Base = ConcreteBase<T, WrapperTupleStructOps<Desc>>;
  using Base::self;

  static constexpr const ReflectTable& TABLE = Desc::TABLE;
  static const TupleStructTable KIND;

  static const Inner& inner(const void* p) { return Desc::inner(self(p)); }
  static Inner& inner(void* p) { return Desc::inner(self(p)); }
  static TupleStructRef fields(const void* p) { return TupleStructRef(&KIND, p); }

  // ---- TupleStruct ----
  static std::optional<PartialReflectRef> field(const void* p, usize index) {
    if (index != 0) return std::nullopt;
    return as_partial_reflect(inner(p));
  }
  static std::optional<PartialReflectMut> field_mut(void* p, usize index) {
    if (index != 0) return std::nullopt;
    return as_partial_reflect_mut(inner(p));
  }
  static usize field_len(const void*) { return 1; }
  static TupleStructFieldIter iter_fields(const void* p) { return TupleStructFieldIter(fields(p)); }
  static DynamicTupleStruct to_dynamic_tuple_struct(const void* p) {
    return tuple_struct_defaults::to_dynamic_tuple_struct(fields(p));
  }
  static const TupleStructInfo* represented_tuple_struct_info(const void*) {
    return Typed<T>::type_info().as_tuple_struct();
  }

  // ---- PartialReflect ----
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return tuple_struct_defaults::try_apply(TupleStructMut(&KIND, p), source);
  }
  static void apply(void* p, PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static ReflectKind kind(const void*) { return ReflectKind::TupleStruct; }
  static ReflectView view(const void* p) {
    return ReflectView(ReflectView::VariantType(std::in_place_index<1>, KindRef<TupleStructTable>{&KIND, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(
        ReflectViewMut::VariantType(std::in_place_index<1>, KindMut<TupleStructTable>{&KIND, p}));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(
        std::in_place_index<1>, KindBox<TupleStructTable>{&KIND, Base::into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) { return to_dynamic_tuple_struct(p).into_box(); }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    auto cloned = reflect_clone_and_take<Inner>(as_partial_reflect(inner(p)));
    if (!cloned) return platform::base::Unexpected(std::move(cloned).error());
    auto out = std::make_unique<T>();
    Desc::inner(*out) = std::move(*cloned);
    return ReflectBox(&TABLE, out.release());
  }
  static std::optional<u64> reflect_hash(const void*) { return std::nullopt; }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    std::optional<TupleStructRef> that = as_tuple_struct(other);
    if (!that || that->field_len() != 1) return false;
    std::optional<PartialReflectRef> theirs = that->field(0);
    if (!theirs) return false;
    return as_partial_reflect(inner(p)).reflect_partial_eq(*theirs) == std::optional<bool>(true);
  }
  static FmtResult debug(const void* p, Formatter& f) {
    return tuple_struct_defaults::debug_fields(fields(p), TypePath<T>::type_path(), f);
  }
};

template <class Desc>
constexpr TupleStructTable WrapperTupleStructOps<Desc>::KIND{
    .partial = &TABLE.partial,
    .field = &WrapperTupleStructOps<Desc>::field,
    .field_mut = &WrapperTupleStructOps<Desc>::field_mut,
    .field_len = &WrapperTupleStructOps<Desc>::field_len,
    .iter_fields = &WrapperTupleStructOps<Desc>::iter_fields,
    .to_dynamic_tuple_struct = &WrapperTupleStructOps<Desc>::to_dynamic_tuple_struct,
    .get_represented_tuple_struct_info = &WrapperTupleStructOps<Desc>::represented_tuple_struct_info,
};

}  // namespace kelvra_reflect

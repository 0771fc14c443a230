#pragma once

#include <kelvra_reflect/reflect.hpp>
#include <kelvra_reflect/type/type_info.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace kelvra_reflect {

// The Reflect table of a type whose operations are generated (declare.hpp).
template <class T>
struct ReflectTableOf;

class TupleStructFieldIter;
class DynamicTupleStruct;

// The TupleStruct operations of one type (values with positional fields), in
// table order. `partial` is the same value's PartialReflect table.
struct TupleStructTable {
  const PartialReflectTable* partial;
  std::optional<PartialReflectRef> (*field)(const void*, usize);             // 1
  std::optional<PartialReflectMut> (*field_mut)(void*, usize);               // 2
  usize (*field_len)(const void*);                                           // 3
  TupleStructFieldIter (*iter_fields)(const void*);                          // 4
  DynamicTupleStruct (*to_dynamic_tuple_struct)(const void*);                // 5
  const TupleStructInfo* (*get_represented_tuple_struct_info)(const void*);  // 6
};

class TupleStructRef {
 public:
  TupleStructRef(const TupleStructTable* table, const void* value) : table_(table), value_(value) {}
  TupleStructRef(KindRef<TupleStructTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] const TupleStructTable* table() const { return table_; }
  [[nodiscard]] const void* data() const { return value_; }
  [[nodiscard]] PartialReflectRef as_partial() const { return PartialReflectRef(table_->partial, value_); }
  operator PartialReflectRef() const { return as_partial(); }

  [[nodiscard]] std::optional<PartialReflectRef> field(usize index) const {
    return table_->field(value_, index);
  }
  [[nodiscard]] usize field_len() const { return table_->field_len(value_); }
  [[nodiscard]] TupleStructFieldIter iter_fields() const;
  [[nodiscard]] DynamicTupleStruct to_dynamic_tuple_struct() const;
  [[nodiscard]] const TupleStructInfo* get_represented_tuple_struct_info() const {
    return table_->get_represented_tuple_struct_info(value_);
  }

 private:
  const TupleStructTable* table_;
  const void* value_;
};

class TupleStructMut {
 public:
  TupleStructMut(const TupleStructTable* table, void* value) : table_(table), value_(value) {}
  TupleStructMut(KindMut<TupleStructTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] TupleStructRef as_ref() const { return TupleStructRef(table_, value_); }
  operator TupleStructRef() const { return as_ref(); }
  [[nodiscard]] PartialReflectMut as_partial() const { return PartialReflectMut(table_->partial, value_); }
  [[nodiscard]] std::optional<PartialReflectMut> field_mut(usize index) const {
    return table_->field_mut(value_, index);
  }

 private:
  const TupleStructTable* table_;
  void* value_;
};

// The field values of any tuple struct, in order.
class TupleStructFieldIter {
 public:
  explicit TupleStructFieldIter(TupleStructRef value) : struct_(value) {}

  std::optional<PartialReflectRef> next() {
    std::optional<PartialReflectRef> item = struct_.field(index_);
    if (item) ++index_;
    return item;
  }
  // Lower and upper bound of the values still to come.
  [[nodiscard]] std::pair<usize, std::optional<usize>> size_hint() const {
    const usize len = struct_.field_len();
    const usize left = index_ < len ? len - index_ : 0;
    return {left, left};
  }
  [[nodiscard]] usize index() const { return index_; }

 private:
  TupleStructRef struct_;
  usize index_ = 0;
};

inline TupleStructFieldIter TupleStructRef::iter_fields() const { return table_->iter_fields(value_); }

inline std::optional<TupleStructRef> as_tuple_struct(PartialReflectRef value) {
  ReflectView view = value.reflect_ref();
  if (const auto* s = view.get<ReflectKind::TupleStruct>()) return TupleStructRef(*s);
  return std::nullopt;
}

namespace tuple_struct_defaults {
DynamicTupleStruct to_dynamic_tuple_struct(TupleStructRef self);
}  // namespace tuple_struct_defaults

// A value with positional fields that is of no concrete type; it may name the
// tuple struct type it stands for.
class DynamicTupleStruct {
 public:
  DynamicTupleStruct() = default;
  DynamicTupleStruct(DynamicTupleStruct&&) noexcept = default;
  DynamicTupleStruct& operator=(DynamicTupleStruct&&) noexcept = default;

  // None clears; a tuple struct's info is kept; any other kind stops the
  // program.
  void set_represented_type(const TypeInfo* info);
  [[nodiscard]] const TypeInfo* represented_type() const { return represented_; }

  void insert_boxed(PartialReflectBox value) { fields_.push_back(std::move(value)); }
  template <class T>
  void insert(T value) {
    if constexpr (requires { std::move(value).into_box(); }) {
      insert_boxed(std::move(value).into_box());  // a dynamic value
    } else {
      insert_boxed(ReflectBox(ReflectTableOf<T>::get(), new T(std::move(value))).into_partial_reflect());
    }
  }

  [[nodiscard]] std::optional<PartialReflectRef> field(usize index) const;
  [[nodiscard]] std::optional<PartialReflectMut> field_mut(usize index);
  [[nodiscard]] usize field_len() const { return fields_.size(); }
  [[nodiscard]] TupleStructFieldIter iter_fields() const { return TupleStructFieldIter(as_tuple_struct()); }

  [[nodiscard]] TupleStructRef as_tuple_struct() const { return TupleStructRef(&TUPLE_STRUCT_TABLE, this); }
  [[nodiscard]] TupleStructMut as_tuple_struct_mut() { return TupleStructMut(&TUPLE_STRUCT_TABLE, this); }
  [[nodiscard]] PartialReflectRef as_partial() const { return PartialReflectRef(&PARTIAL_TABLE, this); }
  [[nodiscard]] PartialReflectMut as_partial_mut() { return PartialReflectMut(&PARTIAL_TABLE, this); }
  operator PartialReflectRef() const { return as_partial(); }
  [[nodiscard]] PartialReflectBox into_box() &&;

  FmtResult debug(Formatter& f) const { return as_partial().debug(f); }

  static const PartialReflectTable PARTIAL_TABLE;
  static const TupleStructTable TUPLE_STRUCT_TABLE;

 private:
  // Keeps the copied value's represented type as it is, unchecked.
  friend DynamicTupleStruct tuple_struct_defaults::to_dynamic_tuple_struct(TupleStructRef self);

  const TypeInfo* represented_ = nullptr;
  std::vector<PartialReflectBox> fields_;
};

template <>
struct TypePath<DynamicTupleStruct> {
  static std::string_view type_path() { return "kelvra_reflect::DynamicTupleStruct"; }
  static std::string_view short_type_path() { return "DynamicTupleStruct"; }
  static OptionalText type_ident() { return std::string_view("DynamicTupleStruct"); }
  static OptionalText crate_name() { return std::string_view("kelvra_reflect"); }
  static OptionalText module_path() { return std::string_view("kelvra_reflect"); }
};

inline DynamicTupleStruct TupleStructRef::to_dynamic_tuple_struct() const {
  return table_->to_dynamic_tuple_struct(value_);
}

// What every tuple struct has unless it supplies its own.
namespace tuple_struct_defaults {

// The fields' to_dynamic copies, representing the value's represented type
// as it is (unchecked).
DynamicTupleStruct to_dynamic_tuple_struct(TupleStructRef self);
PartialReflectBox to_dynamic(TupleStructRef self);
const TupleStructInfo* get_represented_tuple_struct_info(PartialReflectRef self);
// Applies source field i onto field i while i is below this value's count.
ApplyResult try_apply(TupleStructMut self, PartialReflectRef source);
// False for a non-tuple-struct or a different count; else the first field
// comparison in order that is not true.
std::optional<bool> partial_eq(TupleStructRef self, PartialReflectRef other);
// Tuple style named `name` with the field values in order.
FmtResult debug_fields(TupleStructRef self, std::string_view name, Formatter& f);

}  // namespace tuple_struct_defaults

}  // namespace kelvra_reflect

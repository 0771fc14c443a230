#pragma once

#include <kelvra_reflect/reflect.hpp>
#include <kelvra_reflect/type/type_info.hpp>

#include <optional>
#include <string_view>

namespace kelvra_reflect {

class FieldIter;
class DynamicStruct;

// The Struct operations of one type (values with named fields), in table
// order. `partial` is the same value's PartialReflect table.
struct StructTable {
  const PartialReflectTable* partial;
  std::optional<PartialReflectRef> (*field)(const void*, std::string_view);  // 1
  std::optional<PartialReflectMut> (*field_mut)(void*, std::string_view);    // 2
  std::optional<PartialReflectRef> (*field_at)(const void*, usize);          // 3
  std::optional<PartialReflectMut> (*field_at_mut)(void*, usize);            // 4
  OptionalText (*name_at)(const void*, usize);                               // 5
  usize (*field_len)(const void*);                                           // 6
  FieldIter (*iter_fields)(const void*);                                     // 7
  DynamicStruct (*to_dynamic_struct)(const void*);                           // 8
  const StructInfo* (*get_represented_struct_info)(const void*);             // 9
};

// A value through its Struct table.
class StructRef {
 public:
  StructRef(const StructTable* table, const void* value) : table_(table), value_(value) {}
  StructRef(KindRef<StructTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] const StructTable* table() const { return table_; }
  [[nodiscard]] const void* data() const { return value_; }
  [[nodiscard]] PartialReflectRef as_partial() const { return PartialReflectRef(table_->partial, value_); }
  operator PartialReflectRef() const { return as_partial(); }

  [[nodiscard]] std::optional<PartialReflectRef> field(std::string_view name) const {
    return table_->field(value_, name);
  }
  [[nodiscard]] std::optional<PartialReflectRef> field_at(usize index) const {
    return table_->field_at(value_, index);
  }
  [[nodiscard]] OptionalText name_at(usize index) const { return table_->name_at(value_, index); }
  [[nodiscard]] usize field_len() const { return table_->field_len(value_); }
  [[nodiscard]] FieldIter iter_fields() const;
  [[nodiscard]] DynamicStruct to_dynamic_struct() const;
  [[nodiscard]] const StructInfo* get_represented_struct_info() const {
    return table_->get_represented_struct_info(value_);
  }

 private:
  const StructTable* table_;
  const void* value_;
};

class StructMut {
 public:
  StructMut(const StructTable* table, void* value) : table_(table), value_(value) {}
  StructMut(KindMut<StructTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] StructRef as_ref() const { return StructRef(table_, value_); }
  operator StructRef() const { return as_ref(); }
  [[nodiscard]] PartialReflectMut as_partial() const { return PartialReflectMut(table_->partial, value_); }

  [[nodiscard]] std::optional<PartialReflectMut> field_mut(std::string_view name) const {
    return table_->field_mut(value_, name);
  }
  [[nodiscard]] std::optional<PartialReflectMut> field_at_mut(usize index) const {
    return table_->field_at_mut(value_, index);
  }

 private:
  const StructTable* table_;
  void* value_;
};

// The field values of any struct, in index order.
class FieldIter {
 public:
  explicit FieldIter(StructRef value) : struct_(value) {}

  // The field at the current position, advancing past it; none at the end
  // (the position then stays).
  std::optional<PartialReflectRef> next() {
    std::optional<PartialReflectRef> item = struct_.field_at(index_);
    if (item) ++index_;
    return item;
  }
  [[nodiscard]] usize index() const { return index_; }

 private:
  StructRef struct_;
  usize index_ = 0;
};

inline FieldIter StructRef::iter_fields() const { return table_->iter_fields(value_); }

// The Struct view of a value, or none for a value of another kind.
inline std::optional<StructRef> as_struct(PartialReflectRef value) {
  ReflectView view = value.reflect_ref();
  if (const auto* s = view.get<ReflectKind::Struct>()) return StructRef(*s);
  return std::nullopt;
}
inline std::optional<StructMut> as_struct_mut(PartialReflectMut value) {
  ReflectViewMut view = value.reflect_mut();
  if (auto* s = view.get<ReflectKind::Struct>()) return StructMut(*s);
  return std::nullopt;
}

// What every struct has unless it supplies its own.
namespace struct_defaults {

// The StructInfo of the represented type when it is a struct's.
const StructInfo* get_represented_struct_info(PartialReflectRef self);

// Copies the source's fields onto the same-named fields of `self`, in the
// source's order; fields only one side has are left alone. A field error is
// answered at once; the fields applied before it keep their new contents.
ApplyResult try_apply(StructMut self, PartialReflectRef source);

// False for a non-struct or a different field count; otherwise the first
// field comparison that is not true (false or none), looked up by name.
std::optional<bool> partial_eq(StructRef self, PartialReflectRef other);

// Struct style named `name`, one entry per field in index order.
FmtResult debug_fields(StructRef self, std::string_view name, Formatter& f);

}  // namespace struct_defaults

}  // namespace kelvra_reflect

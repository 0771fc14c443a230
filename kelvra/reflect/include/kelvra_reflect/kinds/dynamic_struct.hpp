#pragma once

#include <kelvra_reflect/kinds/struct_trait.hpp>

#include <platform/base/hash.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace kelvra_reflect {

// The Reflect table of a type whose operations are generated (declare.hpp).
template <class T>
struct ReflectTableOf;

// A value with named fields that is of no concrete type: its fields are owned
// reflected values in insertion order, and it may name the struct type it
// stands for.
class DynamicStruct {
 public:
  // Defined in the library with the name index's operations.
  DynamicStruct();
  DynamicStruct(DynamicStruct&&) noexcept;
  DynamicStruct& operator=(DynamicStruct&&) noexcept;
  ~DynamicStruct();

  // None clears; a struct's info is kept; any other kind stops the program.
  void set_represented_type(const TypeInfo* info);
  [[nodiscard]] const TypeInfo* represented_type() const { return represented_; }

  // Replaces the field of that name in place, or appends a new one.
  void insert_boxed(std::string_view name, PartialReflectBox value);
  template <class T>
  void insert(std::string_view name, T value) {
    if constexpr (requires { std::move(value).into_box(); }) {
      insert_boxed(name, std::move(value).into_box());  // a dynamic value
    } else {
      insert_boxed(name,
                   ReflectBox(ReflectTableOf<T>::get(), new T(std::move(value))).into_partial_reflect());
    }
  }
  [[nodiscard]] std::optional<usize> index_of(std::string_view name) const;

  [[nodiscard]] std::optional<PartialReflectRef> field(std::string_view name) const;
  [[nodiscard]] std::optional<PartialReflectMut> field_mut(std::string_view name);
  [[nodiscard]] std::optional<PartialReflectRef> field_at(usize index) const {
    if (index >= fields_.size()) return std::nullopt;
    return fields_[index].as_ref();
  }
  [[nodiscard]] std::optional<PartialReflectMut> field_at_mut(usize index) {
    if (index >= fields_.size()) return std::nullopt;
    return fields_[index].as_mut();
  }
  [[nodiscard]] OptionalText name_at(usize index) const {
    if (index >= names_.size()) return std::nullopt;
    return std::string_view(names_[index]);
  }
  [[nodiscard]] usize field_len() const { return fields_.size(); }
  [[nodiscard]] FieldIter iter_fields() const { return FieldIter(as_struct()); }

  [[nodiscard]] StructRef as_struct() const { return StructRef(&STRUCT_TABLE, this); }
  [[nodiscard]] StructMut as_struct_mut() { return StructMut(&STRUCT_TABLE, this); }
  [[nodiscard]] PartialReflectRef as_partial() const { return PartialReflectRef(&PARTIAL_TABLE, this); }
  [[nodiscard]] PartialReflectMut as_partial_mut() { return PartialReflectMut(&PARTIAL_TABLE, this); }
  operator PartialReflectRef() const { return as_partial(); }
  // Moves this value into new storage owned through PartialReflect.
  [[nodiscard]] PartialReflectBox into_box() &&;

  FmtResult debug(Formatter& f) const { return as_partial().debug(f); }

  // The value itself when it is a dynamic struct, read without a call through its table; else null.
  [[nodiscard]] static const DynamicStruct* of(PartialReflectRef value) {
    return value.table() == &PARTIAL_TABLE ? static_cast<const DynamicStruct*>(value.data()) : nullptr;
  }

  static const PartialReflectTable PARTIAL_TABLE;
  static const StructTable STRUCT_TABLE;

 private:
  const TypeInfo* represented_ = nullptr;
  std::vector<PartialReflectBox> fields_;
  std::vector<std::string> names_;
  platform::base::HashMap<std::string, usize> indices_;
};

template <>
struct TypePath<DynamicStruct> {
  static std::string_view type_path() { return "kelvra_reflect::DynamicStruct"; }
  static std::string_view short_type_path() { return "DynamicStruct"; }
  static OptionalText type_ident() { return std::string_view("DynamicStruct"); }
  static OptionalText crate_name() { return std::string_view("kelvra_reflect"); }
  static OptionalText module_path() { return std::string_view("kelvra_reflect"); }
};

inline DynamicStruct StructRef::to_dynamic_struct() const { return table_->to_dynamic_struct(value_); }

namespace struct_defaults {

// A DynamicStruct representing the value's represented type (through
// set_represented_type), with each field's to_dynamic copy under its name.
DynamicStruct to_dynamic_struct(StructRef self);

// to_dynamic of a struct: its to_dynamic_struct copy, owned.
PartialReflectBox to_dynamic(StructRef self);

}  // namespace struct_defaults

}  // namespace kelvra_reflect

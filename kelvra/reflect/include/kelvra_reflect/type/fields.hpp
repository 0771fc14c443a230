#pragma once

#include <kelvra_reflect/type/attributes.hpp>
#include <kelvra_reflect/cell.hpp>
#include <kelvra_reflect/type/type.hpp>

#include <string_view>

namespace kelvra_reflect {

// Yields the static TypeInfo of a member's type; stored, not called, when a
// record is built.
using TypeInfoFn = const TypeInfo* (*)();

// A named field of a struct or struct variant.
class NamedField {
 public:
  template <class F>
  static NamedField of(std::string_view name) {
    return NamedField(name, &maybe_type_info<F>, Type::of<F>());
  }

  [[nodiscard]] std::string_view name() const { return name_; }
  [[nodiscard]] TypeInfoFn type_info_fn() const { return type_info_; }
  [[nodiscard]] const TypeInfo* type_info() const { return type_info_(); }
  [[nodiscard]] const Type& ty() const { return ty_; }
  [[nodiscard]] TypeId type_id() const { return ty_.id(); }
  [[nodiscard]] std::string_view type_path() const { return ty_.path(); }
  [[nodiscard]] const SharedAttributes& custom_attributes() const { return custom_attributes_; }

  FmtResult debug(Formatter& f) const;

 private:
  NamedField(std::string_view name, TypeInfoFn type_info, Type ty)
      : name_(name), type_info_(type_info), ty_(ty), custom_attributes_(fresh_attributes()) {}

  std::string_view name_;
  TypeInfoFn type_info_;
  Type ty_;
  SharedAttributes custom_attributes_;
};

// A positional field of a tuple, tuple struct or tuple variant.
class UnnamedField {
 public:
  template <class F>
  static UnnamedField of(usize index) {
    return UnnamedField(index, &maybe_type_info<F>, Type::of<F>());
  }

  [[nodiscard]] usize index() const { return index_; }
  [[nodiscard]] TypeInfoFn type_info_fn() const { return type_info_; }
  [[nodiscard]] const TypeInfo* type_info() const { return type_info_(); }
  [[nodiscard]] const Type& ty() const { return ty_; }
  [[nodiscard]] TypeId type_id() const { return ty_.id(); }
  [[nodiscard]] std::string_view type_path() const { return ty_.path(); }
  [[nodiscard]] const SharedAttributes& custom_attributes() const { return custom_attributes_; }

  FmtResult debug(Formatter& f) const;

 private:
  UnnamedField(usize index, TypeInfoFn type_info, Type ty)
      : index_(index), type_info_(type_info), ty_(ty), custom_attributes_(fresh_attributes()) {}

  usize index_;
  TypeInfoFn type_info_;
  Type ty_;
  SharedAttributes custom_attributes_;
};

}  // namespace kelvra_reflect

#pragma once

#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace kelvra_reflect {

// The payload of a dynamic enum: none (unit), positional fields (tuple) or
// named fields (struct). Owns what it holds.
class DynamicVariant {
 public:
  DynamicVariant() = default;
  DynamicVariant(DynamicTuple tuple) : value_(std::move(tuple)) {}
  DynamicVariant(DynamicStruct fields) : value_(std::move(fields)) {}
  DynamicVariant(DynamicVariant&&) noexcept = default;
  DynamicVariant& operator=(DynamicVariant&&) noexcept = default;

  [[nodiscard]] VariantShape shape() const;
  [[nodiscard]] const DynamicTuple* as_tuple() const { return std::get_if<DynamicTuple>(&value_); }
  [[nodiscard]] DynamicTuple* as_tuple() { return std::get_if<DynamicTuple>(&value_); }
  [[nodiscard]] const DynamicStruct* as_struct() const { return std::get_if<DynamicStruct>(&value_); }
  [[nodiscard]] DynamicStruct* as_struct() { return std::get_if<DynamicStruct>(&value_); }

 private:
  std::variant<std::monostate, DynamicTuple, DynamicStruct> value_;
};

// An enum value that is of no concrete type: a variant name, a variant index
// and a payload, and perhaps the TypeInfo of the enum it stands for.
class DynamicEnum {
 public:
  // An empty name, the unit payload, index 0 and no represented type.
  DynamicEnum() = default;
  DynamicEnum(std::string_view name, DynamicVariant variant) : name_(name), variant_(std::move(variant)) {}
  DynamicEnum(DynamicEnum&&) noexcept = default;
  DynamicEnum& operator=(DynamicEnum&&) noexcept = default;

  // A copy of any enum: its index, name and the to_dynamic copies of its
  // fields, representing what the value represents.
  static DynamicEnum from_ref(EnumRef value);

  // None clears; an enum's info is kept; any other kind stops the program.
  void set_represented_type(const TypeInfo* info);
  [[nodiscard]] const TypeInfo* represented_type() const { return represented_; }

  // Replaces the name and the payload. When the represented enum has a
  // variant of that name, the index becomes that variant's; otherwise it is
  // left as it was.
  void set_variant(std::string_view name, DynamicVariant variant);
  void set_variant(std::string_view name, DynamicTuple tuple) {
    set_variant(name, DynamicVariant(std::move(tuple)));
  }
  void set_variant(std::string_view name) { set_variant(name, DynamicVariant()); }
  // Sets index, name and payload.
  void set_variant_with_index(usize index, std::string_view name, DynamicVariant variant);

  [[nodiscard]] const DynamicVariant& variant() const { return variant_; }
  [[nodiscard]] DynamicVariant& variant_mut() { return variant_; }
  [[nodiscard]] std::string_view variant_name() const { return name_; }
  [[nodiscard]] usize variant_index() const { return index_; }
  [[nodiscard]] VariantShape variant_type() const { return variant_.shape(); }

  [[nodiscard]] std::optional<PartialReflectRef> field(std::string_view name) const;
  [[nodiscard]] std::optional<PartialReflectMut> field_mut(std::string_view name);
  [[nodiscard]] std::optional<PartialReflectRef> field_at(usize index) const;
  [[nodiscard]] std::optional<PartialReflectMut> field_at_mut(usize index);
  [[nodiscard]] std::optional<usize> index_of(std::string_view name) const;
  [[nodiscard]] OptionalText name_at(usize index) const;
  [[nodiscard]] usize field_len() const;

  [[nodiscard]] EnumRef as_enum() const { return EnumRef(&ENUM_TABLE, this); }
  [[nodiscard]] EnumMut as_enum_mut() { return EnumMut(&ENUM_TABLE, this); }
  [[nodiscard]] PartialReflectRef as_partial() const { return PartialReflectRef(&PARTIAL_TABLE, this); }
  [[nodiscard]] PartialReflectMut as_partial_mut() { return PartialReflectMut(&PARTIAL_TABLE, this); }
  operator PartialReflectRef() const { return as_partial(); }
  // Moves this value into new storage owned through PartialReflect.
  [[nodiscard]] PartialReflectBox into_box() &&;

  FmtResult debug(Formatter& f) const { return as_partial().debug(f); }

  static const PartialReflectTable PARTIAL_TABLE;
  static const EnumTable ENUM_TABLE;

 private:
  std::string name_;
  DynamicVariant variant_;
  const TypeInfo* represented_ = nullptr;
  usize index_ = 0;
};

template <>
struct TypePath<DynamicEnum> {
  static std::string_view type_path() { return "kelvra_reflect::DynamicEnum"; }
  static std::string_view short_type_path() { return "DynamicEnum"; }
  static OptionalText type_ident() { return std::string_view("DynamicEnum"); }
  static OptionalText crate_name() { return std::string_view("kelvra_reflect"); }
  static OptionalText module_path() { return std::string_view("kelvra_reflect"); }
};

inline PartialReflectRef as_partial_reflect(const DynamicEnum& value) { return value.as_partial(); }
inline PartialReflectMut as_partial_reflect_mut(DynamicEnum& value) { return value.as_partial_mut(); }
inline PartialReflectBox partial_reflect_box(DynamicEnum value) { return std::move(value).into_box(); }

inline DynamicEnum EnumRef::to_dynamic_enum() const { return table_->to_dynamic_enum(value_); }

namespace enum_defaults {

// DynamicEnum::from_ref.
DynamicEnum to_dynamic_enum(EnumRef self);
// A payload of the source's current variant built from to_dynamic copies of
// its fields; the payload records represent no type.
DynamicVariant dynamic_variant_of(EnumRef source);

}  // namespace enum_defaults

}  // namespace kelvra_reflect

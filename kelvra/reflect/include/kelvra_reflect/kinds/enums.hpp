#pragma once

#include <kelvra_reflect/reflect.hpp>
#include <kelvra_reflect/type/type_info.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kelvra_reflect {

class DynamicEnum;
class VariantFieldIter;

// The shape of a variant; the numbers are fed to the enum hash.
enum class VariantShape : u8 {
  Struct = 0,  // named fields
  Tuple = 1,   // positional fields
  Unit = 2,    // no fields
};

// "Struct", "Tuple" or "Unit".
std::string_view variant_shape_name(VariantShape shape);

// The Enum operations of one type, after its PartialReflect table. Lookups
// that do not fit the current variant's shape answer none.
struct EnumTable {
  const PartialReflectTable* partial;
  std::optional<PartialReflectRef> (*field)(const void*, std::string_view);  // 1: struct-like only
  std::optional<PartialReflectRef> (*field_at)(const void*, usize);          // 2
  std::optional<PartialReflectMut> (*field_mut)(void*, std::string_view);    // 3: struct-like only
  std::optional<PartialReflectMut> (*field_at_mut)(void*, usize);            // 4
  std::optional<usize> (*index_of)(const void*, std::string_view);           // 5: struct-like only
  OptionalText (*name_at)(const void*, usize);                               // 6: struct-like only
  VariantFieldIter (*iter_fields)(const void*);                              // 7
  usize (*field_len)(const void*);                                           // 8
  std::string_view (*variant_name)(const void*);                             // 9
  usize (*variant_index)(const void*);                                       // 10
  VariantShape (*variant_type)(const void*);                                 // 11
  DynamicEnum (*to_dynamic_enum)(const void*);                               // 12
  bool (*is_variant)(const void*, VariantShape);                             // 13
  std::string (*variant_path)(const void*);                                  // 14
  const EnumInfo* (*get_represented_enum_info)(const void*);                 // 15
};

// Any enum value, read-only.
class EnumRef {
 public:
  EnumRef(const EnumTable* table, const void* value) : table_(table), value_(value) {}
  EnumRef(KindRef<EnumTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] const EnumTable* table() const { return table_; }
  [[nodiscard]] const void* data() const { return value_; }
  [[nodiscard]] PartialReflectRef as_partial() const { return PartialReflectRef(table_->partial, value_); }
  operator PartialReflectRef() const { return as_partial(); }

  [[nodiscard]] std::optional<PartialReflectRef> field(std::string_view name) const {
    return table_->field(value_, name);
  }
  [[nodiscard]] std::optional<PartialReflectRef> field_at(usize index) const {
    return table_->field_at(value_, index);
  }
  [[nodiscard]] std::optional<usize> index_of(std::string_view name) const {
    return table_->index_of(value_, name);
  }
  [[nodiscard]] OptionalText name_at(usize index) const { return table_->name_at(value_, index); }
  [[nodiscard]] VariantFieldIter iter_fields() const;
  [[nodiscard]] usize field_len() const { return table_->field_len(value_); }
  [[nodiscard]] std::string_view variant_name() const { return table_->variant_name(value_); }
  [[nodiscard]] usize variant_index() const { return table_->variant_index(value_); }
  [[nodiscard]] VariantShape variant_type() const { return table_->variant_type(value_); }
  [[nodiscard]] DynamicEnum to_dynamic_enum() const;
  [[nodiscard]] bool is_variant(VariantShape shape) const { return table_->is_variant(value_, shape); }
  [[nodiscard]] std::string variant_path() const { return table_->variant_path(value_); }
  [[nodiscard]] const EnumInfo* get_represented_enum_info() const {
    return table_->get_represented_enum_info(value_);
  }

 private:
  const EnumTable* table_;
  const void* value_;
};

// Any enum value, mutable.
class EnumMut {
 public:
  EnumMut(const EnumTable* table, void* value) : table_(table), value_(value) {}
  EnumMut(KindMut<EnumTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] EnumRef as_ref() const { return EnumRef(table_, value_); }
  operator EnumRef() const { return as_ref(); }
  [[nodiscard]] PartialReflectMut as_partial() const { return PartialReflectMut(table_->partial, value_); }

  [[nodiscard]] std::optional<PartialReflectMut> field_mut(std::string_view name) const {
    return table_->field_mut(value_, name);
  }
  [[nodiscard]] std::optional<PartialReflectMut> field_at_mut(usize index) const {
    return table_->field_at_mut(value_, index);
  }

 private:
  const EnumTable* table_;
  void* value_;
};

// One field of a variant: its name for a struct-like variant, none for a
// tuple-like one.
struct VariantField {
  OptionalText name;
  PartialReflectRef value;
};

// The fields of an enum's current variant, in order.
class VariantFieldIter {
 public:
  explicit VariantFieldIter(EnumRef value) : enum_(value) {}

  // The next field, advancing past it; none at the end (the position then
  // stays).
  std::optional<VariantField> next();
  [[nodiscard]] usize index() const { return index_; }

 private:
  EnumRef enum_;
  usize index_ = 0;
};

inline VariantFieldIter EnumRef::iter_fields() const { return table_->iter_fields(value_); }

namespace enum_detail {
// The dynamic enum's tables, set beside it, so that its enum view needs no call.
extern const PartialReflectTable* const DYNAMIC_ENUM_PARTIAL;
extern const EnumTable* const DYNAMIC_ENUM_KIND;
}  // namespace enum_detail

// The Enum view of a value, or none for a value of another kind.
inline std::optional<EnumRef> as_enum(PartialReflectRef value) {
  if (value.table() == enum_detail::DYNAMIC_ENUM_PARTIAL)
    return EnumRef(enum_detail::DYNAMIC_ENUM_KIND, value.data());
  ReflectView view = value.reflect_ref();
  if (const auto* e = view.get<ReflectKind::Enum>()) return EnumRef(*e);
  return std::nullopt;
}
inline std::optional<EnumMut> as_enum_mut(PartialReflectMut value) {
  ReflectViewMut view = value.reflect_mut();
  if (auto* e = view.get<ReflectKind::Enum>()) return EnumMut(*e);
  return std::nullopt;
}

// The enum case of a value's borrowed, mutable and owned views, for hand-written enum operations:
// `kind` is the value's enum table, `owned` the value itself as an owned box.
ReflectView enum_view(const EnumTable* kind, const void* value);
ReflectViewMut enum_view_mut(const EnumTable* kind, void* value);
ReflectViewOwned enum_view_owned(const EnumTable* kind, PartialReflectBox owned);

// Renders any enum by its variant's shape: struct style named after the
// variant, tuple style named after the variant, or the variant name alone.
FmtResult enum_debug(EnumRef value, Formatter& f);

// What every enum has unless it supplies its own.
namespace enum_defaults {

VariantFieldIter iter_fields(EnumRef self);
bool is_variant(EnumRef self, VariantShape shape);
// The value's own type path, "::" and the variant name.
std::string variant_path(EnumRef self);
// The EnumInfo of the represented type when it is an enum's.
const EnumInfo* get_represented_enum_info(PartialReflectRef self);

// For a source in the same variant as `self`: a struct-like source's fields
// onto the same-named fields (names `self` lacks are skipped), a tuple-like
// source's onto the same positions. The first field error is answered; fields
// applied before it keep their new contents.
ApplyResult apply_same_variant(EnumMut self, EnumRef source);

// False for a non-enum, another variant name or shape, or any of this value's
// fields the other lacks or does not compare true against (undecided counts as
// false). Only this value's fields take part.
bool partial_eq(EnumRef self, PartialReflectRef other);

// The reflection hasher fed `owner`, the variant name, the shape number and
// each field's hash; none when a field has no hash.
std::optional<u64> hash(EnumRef self, TypeId owner);

// to_dynamic of an enum: its to_dynamic_enum copy, owned.
PartialReflectBox to_dynamic(EnumRef self);

}  // namespace enum_defaults

}  // namespace kelvra_reflect

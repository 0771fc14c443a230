#pragma once

// Reflected values a game builds in code can name enum variants their types do not declare: the
// text readers refuse those, but a value made by hand reaches the conversions unchecked. One rule
// holds for every conversion of a record from a reflected value, declared or written by hand: a
// field whose value names such a variant keeps its default, and the conversion says so once,
// naming the record's type, the field and the variant (target "kelvra_reflect"):
//
//   "`{type}` field `{field}`: `{enum}` has no variant `{variant}`; the field keeps its default"
//
// The declared records' conversions apply it themselves (declare/struct_ops.hpp); a conversion
// written by hand takes each field through `field_from_reflect`, or through `checked_field` before
// it converts the field its own way:
//
//   out.quality_level = field_from_reflect<QualityLevel>(TYPE_PATH, "quality_level",
//                                                        source->field("quality_level"))
//                           .value_or(out.quality_level);

#include <kelvra_reflect/cell.hpp>
#include <kelvra_reflect/reflect.hpp>
#include <kelvra_reflect/type/type_info.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kelvra_reflect {

// An enum value naming a variant its type does not declare: the enum's type path and the name.
struct UndeclaredVariant {
  std::string_view enum_path;
  std::string variant;
};

// The first enum value within `value`, down through the fields `declared` describes, that names a
// variant its enum type does not declare; none when every one does. Values of another kind than
// declared pass (their conversion refuses them itself); a value nested more than 32 levels deep
// counts as undeclared, named by the type at that depth.
[[nodiscard]] std::optional<UndeclaredVariant> undeclared_variant(const TypeInfo& declared,
                                                                  PartialReflectRef value);

// Logs the rule's warning for field `field` of `type_path`.
void warn_field_keeps_default(std::string_view type_path, std::string_view field,
                              const UndeclaredVariant& undeclared);

// Whether `value` may go to the conversion of field `field` (of type `declared`) of `type_path`:
// false, with the rule's warning, when it names an undeclared variant.
[[nodiscard]] bool field_takes_value(std::string_view type_path, std::string_view field,
                                     const TypeInfo& declared, PartialReflectRef value);

// `value` of field `field` (of type `declared`) of `type_path`, when it may go to that type's
// conversion: when absent, of unknown type, or naming only declared variants. None, with the rule's
// warning, when it names an undeclared variant. For the sources of a record's `from_fields`.
[[nodiscard]] std::optional<PartialReflectRef> checked_field(std::string_view type_path,
                                                             std::string_view field, const TypeInfo* declared,
                                                             std::optional<PartialReflectRef> value);

// Field `field` of `type_path` converted to F: none when `value` is absent, names an undeclared
// variant (said once, as above) or does not convert.
template <class F>
[[nodiscard]] std::optional<F> field_from_reflect(std::string_view type_path, std::string_view field,
                                                  std::optional<PartialReflectRef> value) {
  const std::optional<PartialReflectRef> checked = checked_field(type_path, field, &type_info<F>(), value);
  if (!checked) return std::nullopt;
  return FromReflect<F>::from_reflect(*checked);
}

}  // namespace kelvra_reflect

/*
 * Walks a value alongside its declared type and finds the first enum variant that the declaration
 * does not have. `within` and `in_field` call each other, one handling a type and the other
 * stepping into a field, and the result travels back up unchanged. The public functions build on
 * that search: one returns the finding, and the others log it and tell the caller whether the
 * field may take the value.
 */
#include "kelvra_reflect/kinds/declared_variants.hpp"

#include "kelvra_reflect/kinds/enums.hpp"
#include "kelvra_reflect/kinds/struct_trait.hpp"
#include "kelvra_reflect/kinds/tuple_struct.hpp"

#include <platform/log/escaped.hpp>
#include <platform/log/log.hpp>

namespace kelvra_reflect {

namespace {

// Deeper than any declared type holds; a deeper value is refused rather than walked.
constexpr usize MAX_DEPTH = 32;

// Declared ahead because `in_field` and `within` are mutually recursive.
std::optional<UndeclaredVariant> within(const TypeInfo& declared, PartialReflectRef value, usize depth);

// A declared field's check; a field whose type information is unknown passes.
template <class Field>
std::optional<UndeclaredVariant> in_field(const Field* field, std::optional<PartialReflectRef> value,
                                          usize depth) {
  if (field == nullptr || !value) return std::nullopt;
  const TypeInfo* info = field->type_info();
  // The only place where depth grows, so it counts the fields entered below the root.
  return info == nullptr ? std::nullopt : within(*info, *value, depth + 1);
}

std::optional<UndeclaredVariant> within(const TypeInfo& declared, PartialReflectRef value, usize depth) {
  // The root has depth 0, so depth 32 is still examined and 33 is refused. The refusal is reported
  // as an undeclared variant with a placeholder name, which makes callers reject the value like
  // any other finding.
  if (depth > MAX_DEPTH) return UndeclaredVariant{declared.type_path(), "(nested too deep)"};
  if (const EnumInfo* info = declared.as_enum()) {
    const std::optional<EnumRef> source = as_enum(value);
    // A value that is not an enum passes: this search reports unknown variants, not kind
    // mismatches. Structs and tuple structs below follow the same rule.
    if (!source) return std::nullopt;
    // Looked up by name; the source's variant index plays no part.
    const VariantInfo* variant = info->variant(source->variant_name());
    if (variant == nullptr)
      return UndeclaredVariant{declared.type_path(), std::string(source->variant_name())};
    if (const TupleVariantInfo* tuple = variant->as_tuple()) {
      for (usize i = 0; i < tuple->field_len(); ++i) {
        if (auto found = in_field(tuple->field_at(i), source->field_at(i), depth)) return found;
      }
    } else if (const StructVariantInfo* named = variant->as_struct()) {
      // Tuple fields pair up by position and named fields by name. The loop follows the
      // declaration, so an extra field in the value is not visited and a missing one passes.
      for (const NamedField& field : named->fields()) {
        if (auto found = in_field(&field, source->field(field.name()), depth)) return found;
      }
    }
    return std::nullopt;
  }
  if (const StructInfo* info = declared.as_struct()) {
    const std::optional<StructRef> source = as_struct(value);
    if (!source) return std::nullopt;
    for (const NamedField& field : info->fields()) {
      if (auto found = in_field(&field, source->field(field.name()), depth)) return found;
    }
    return std::nullopt;
  }
  if (const TupleStructInfo* info = declared.as_tuple_struct()) {
    const std::optional<TupleStructRef> source = as_tuple_struct(value);
    if (!source) return std::nullopt;
    for (usize i = 0; i < info->field_len(); ++i) {
      if (auto found = in_field(info->field_at(i), source->field(i), depth)) return found;
    }
  }
  // Declared types other than enums, structs and tuple structs end here too and pass without their
  // contents being walked.
  return std::nullopt;
}

}  // namespace

std::optional<UndeclaredVariant> undeclared_variant(const TypeInfo& declared, PartialReflectRef value) {
  return within(declared, value, 0);
}

void warn_field_keeps_default(std::string_view type_path, std::string_view field,
                              const UndeclaredVariant& undeclared) {
  // The variant name comes from the incoming value rather than from a declaration, so it is
  // escaped before it enters the log.
  platform::log::warn("kelvra_reflect",
                      "`{}` field `{}`: `{}` has no variant `{}`; the field keeps its default", type_path,
                      field, undeclared.enum_path, platform::log::escaped(undeclared.variant));
}

// True means the caller may assign the value. False has already logged the warning, so the caller
// need not log again.
bool field_takes_value(std::string_view type_path, std::string_view field, const TypeInfo& declared,
                       PartialReflectRef value) {
  const std::optional<UndeclaredVariant> undeclared = undeclared_variant(declared, value);
  if (!undeclared) return true;
  warn_field_keeps_default(type_path, field, *undeclared);
  return false;
}

std::optional<PartialReflectRef> checked_field(std::string_view type_path, std::string_view field,
                                               const TypeInfo* declared,
                                               std::optional<PartialReflectRef> value) {
  // The order of the tests matters: both dereferences happen only after the null and empty checks.
  // With no declared type the value passes unchecked, and an empty result means either that no
  // value was given or that it was refused.
  if (!value || declared == nullptr || field_takes_value(type_path, field, *declared, *value)) return value;
  return std::nullopt;
}

}  // namespace kelvra_reflect

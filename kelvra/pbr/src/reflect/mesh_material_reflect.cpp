// The check that keeps reflected values built in code (not read from text) away from the enum
// conversions that stop the program on an undeclared variant name.

#include "kelvra_pbr/reflect/mesh_material.hpp"

#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>

namespace kelvra_pbr::mesh_material::mesh_material_reflect {

namespace {

using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::TypeInfo;
using kelvra_reflect::usize;

// Deeper than any declared type the materials hold; a deeper value is refused rather than walked.
constexpr usize MAX_CHECK_DEPTH = 32;

bool declared_variants_within(const TypeInfo& declared, PartialReflectRef value, usize depth);

// A declared field's check; a field whose type information is unknown passes.
template <class Field>
bool field_declares(const Field* field, std::optional<PartialReflectRef> value, usize depth) {
  if (field == nullptr || !value) return true;
  const TypeInfo* info = field->type_info();
  return info == nullptr || declared_variants_within(*info, *value, depth + 1);
}

bool declared_variants_within(const TypeInfo& declared, PartialReflectRef value, usize depth) {
  if (depth > MAX_CHECK_DEPTH) return false;
  if (const kelvra_reflect::EnumInfo* info = declared.as_enum()) {
    const std::optional<kelvra_reflect::EnumRef> source = kelvra_reflect::as_enum(value);
    if (!source) return true;
    const kelvra_reflect::VariantInfo* variant = info->variant(source->variant_name());
    if (variant == nullptr) return false;
    if (const kelvra_reflect::TupleVariantInfo* tuple = variant->as_tuple()) {
      for (usize i = 0; i < tuple->field_len(); ++i) {
        if (!field_declares(tuple->field_at(i), source->field_at(i), depth)) return false;
      }
    } else if (const kelvra_reflect::StructVariantInfo* named = variant->as_struct()) {
      for (const kelvra_reflect::NamedField& field : named->fields()) {
        if (!field_declares(&field, source->field(field.name()), depth)) return false;
      }
    }
    return true;
  }
  if (const kelvra_reflect::StructInfo* info = declared.as_struct()) {
    const std::optional<kelvra_reflect::StructRef> source = kelvra_reflect::as_struct(value);
    if (!source) return true;
    for (const kelvra_reflect::NamedField& field : info->fields()) {
      if (!field_declares(&field, source->field(field.name()), depth)) return false;
    }
    return true;
  }
  if (const kelvra_reflect::TupleStructInfo* info = declared.as_tuple_struct()) {
    const std::optional<kelvra_reflect::TupleStructRef> source = kelvra_reflect::as_tuple_struct(value);
    if (!source) return true;
    for (usize i = 0; i < info->field_len(); ++i) {
      if (!field_declares(info->field_at(i), source->field(i), depth)) return false;
    }
    return true;
  }
  return true;
}

}  // namespace

bool names_declared_variants(const TypeInfo& declared, PartialReflectRef value) {
  return declared_variants_within(declared, value, 0);
}

}  // namespace kelvra_pbr::mesh_material::mesh_material_reflect

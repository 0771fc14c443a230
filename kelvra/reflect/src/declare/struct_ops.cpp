/*
 * Logs a warning when a field's incoming value holds an enum variant that its declared type lacks,
 * and stays silent otherwise.
 */
#include "kelvra_reflect/declare/struct_ops.hpp"

#include "kelvra_reflect/kinds/declared_variants.hpp"

#include <string>

namespace kelvra_reflect::struct_detail {

void warn_unknown_variant_kept_default(std::string_view type_path, std::string_view field, usize index,
                                       const TypeInfo& field_info, PartialReflectRef from) {
  const std::optional<UndeclaredVariant> undeclared = undeclared_variant(field_info, from);
  if (!undeclared) return;
  // Filled only for a nameless field, so index 2 is reported as "2"; it must outlive the view made
  // from it below.
  const std::string position = field.empty() ? std::to_string(index) : std::string();
  warn_field_keeps_default(type_path, field.empty() ? std::string_view(position) : field, *undeclared);
}

}  // namespace kelvra_reflect::struct_detail

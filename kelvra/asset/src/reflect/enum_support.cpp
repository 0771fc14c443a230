/*
 * Carries out the steps of applying or building a reflected enum that need only its table of
 * variants. begin_apply and begin_from_reflect find the source's variant by name and return its
 * index, and fetch_field then reads that variant's fields one at a time.
 */
#include "reflect/enum_support.hpp"


namespace kelvra_asset::asset_enum_support {

// The index returned is a position in `variants`; the first match wins.
std::optional<usize> variant_named(std::span<const VariantDesc> variants, std::string_view name) {
  for (usize i = 0; i < variants.size(); ++i) {
    if (variants[i].name == name) return i;
  }
  return std::nullopt;
}

platform::base::Expected<PartialReflectRef, ApplyError> fetch_field(EnumRef from, const VariantDesc& variant,
                                                                    usize i) {
  if (variant.shape == VariantShape::Struct) {
    // `i` is not checked here and must be below the number of the variant's fields.
    const std::string_view name = variant.fields[i].name;
    if (std::optional<PartialReflectRef> field = from.field(name)) return *field;
    return platform::base::Unexpected(
        ApplyError::missing_enum_field(std::string(variant.name), std::string(name)));
  }
  if (std::optional<PartialReflectRef> field = from.field_at(i)) return *field;
  return platform::base::Unexpected(
      ApplyError::missing_enum_field(std::string(variant.name), "." + std::to_string(i)));
}

ApplyStep begin_apply(kelvra_reflect::EnumMut self, PartialReflectRef source,
                      std::span<const VariantDesc> variants, std::string_view type_path) {
  ApplyStep step;
  std::optional<EnumRef> from = kelvra_reflect::as_enum(source);
  if (!from) {
    step.result = platform::base::Unexpected(
        ApplyError::mismatched_kinds(source.reflect_kind(), kelvra_reflect::ReflectKind::Enum));
    return step;
  }
  const std::string_view name = from->variant_name();
  // Tested before the table is searched, so a source naming the current variant updates `self` in
  // place.
  if (name == self.as_ref().variant_name()) {
    step.result = kelvra_reflect::enum_defaults::apply_same_variant(self, *from);
    return step;
  }
  std::optional<usize> target = variant_named(variants, name);
  if (!target) {
    step.result =
        platform::base::Unexpected(ApplyError::unknown_variant(std::string(type_path), std::string(name)));
    return step;
  }
  // Here `self` is still unchanged and `result` is empty, which tells the caller that the switch
  // to `target` is left to it.
  step.from = from;
  step.target = *target;
  return step;
}

std::optional<BuildStep> begin_from_reflect(PartialReflectRef value, std::span<const VariantDesc> variants,
                                            std::string_view type_path) {
  std::optional<EnumRef> from = kelvra_reflect::as_enum(value);
  if (!from) return std::nullopt;
  // A variant name the enum lacks converts to nothing, as a value of another kind does.
  (void)type_path;
  std::optional<usize> variant = variant_named(variants, from->variant_name());
  // Unlike begin_apply, this gives no reason for a failure.
  if (!variant) return std::nullopt;
  return BuildStep{*from, *variant};
}

}  // namespace kelvra_asset::asset_enum_support

#pragma once

// What the reflection of the four asset enums (the typed and untyped ids and
// handles) shares: their variants' shapes, fetching and building a variant's
// fields from another enum, and the steps of try_apply and from_reflect that
// do not depend on the type.

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/enums.hpp>

#include <platform/base/expected.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvra_asset::asset_enum_support {

using kelvra_reflect::ApplyError;
using kelvra_reflect::ApplyResult;
using kelvra_reflect::EnumRef;
using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::usize;
using kelvra_reflect::VariantShape;

// One field of a variant: its name (empty for a tuple variant) and its type's full path.
struct FieldDesc {
  std::string_view name;
  std::string_view (*type_path)();
};

struct VariantDesc {
  std::string_view name;
  VariantShape shape;
  std::span<const FieldDesc> fields;
};

// The variant of this name, or none.
std::optional<usize> variant_named(std::span<const VariantDesc> variants, std::string_view name);

// Field `i` of `variant` in `from`, whatever `from`'s own shape: by position for a tuple variant,
// by name for a struct variant; `MissingEnumField` {variant name, ".i" or the field name} when absent.
platform::base::Expected<PartialReflectRef, ApplyError> fetch_field(EnumRef from, const VariantDesc& variant,
                                                                    usize i);

// Field `i` built with F's from_reflect; `MismatchedTypes` {the field's path, F's path} when it
// does not convert.
template <class F>
platform::base::Expected<F, ApplyError> build_field(EnumRef from, const VariantDesc& variant, usize i) {
  platform::base::Expected<PartialReflectRef, ApplyError> field = fetch_field(from, variant, i);
  if (!field) return platform::base::Unexpected(std::move(field).error());
  std::optional<F> value = kelvra_reflect::FromReflect<F>::from_reflect(*field);
  if (!value) {
    return platform::base::Unexpected(ApplyError::mismatched_types(
        std::string(field->type_path()), std::string(variant.fields[i].type_path())));
  }
  return std::move(*value);
}

// The first steps of try_apply: `MismatchedKinds` for a value that is no enum; the update in
// place when it names the current variant; `UnknownVariant` for a name `variants` lacks. When these
// settle it, `result` holds the answer; else `target` is the variant to switch to, read from `from`.
struct ApplyStep {
  std::optional<ApplyResult> result;
  std::optional<EnumRef> from;
  usize target = 0;
};
ApplyStep begin_apply(kelvra_reflect::EnumMut self, PartialReflectRef source,
                      std::span<const VariantDesc> variants, std::string_view type_path);

// The enum view and the variant a from_reflect builds: none for a value that is no enum and for a
// variant name `variants` lacks (`type_path` is kept for the callers' symmetry with begin_apply).
struct BuildStep {
  EnumRef from;
  usize variant;
};
std::optional<BuildStep> begin_from_reflect(PartialReflectRef value, std::span<const VariantDesc> variants,
                                            std::string_view type_path);

}  // namespace kelvra_asset::asset_enum_support

#include "kelvra_reflect/declare/struct_ops.hpp"

#include <platform/log/log.hpp>

#include <string>

namespace kelvra_reflect::struct_detail {

namespace {

constexpr std::string_view TARGET = "kelvra_reflect";

}  // namespace

void warn_unknown_variant_kept_default(std::string_view type_path, std::string_view field, usize index,
                                       const TypeInfo& field_info, PartialReflectRef from) {
  const EnumInfo* declared = field_info.as_enum();
  if (declared == nullptr) return;
  const std::optional<EnumRef> source = as_enum(from);
  if (!source) return;
  const std::string_view variant = source->variant_name();
  if (declared->index_of(variant)) return;
  const std::string position = field.empty() ? std::to_string(index) : std::string();
  platform::log::warn(TARGET, "`{}` field `{}`: `{}` has no variant `{}`; the field keeps its default",
                      type_path, field.empty() ? std::string_view(position) : field, declared->ty().path(),
                      variant);
}

}  // namespace kelvra_reflect::struct_detail

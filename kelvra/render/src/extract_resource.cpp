/*
 * Logs an error naming the resource type when the render app is absent, at most once per
 * `once_flag`, even with several threads calling.
 */
#include "kelvra_render/extract_resource.hpp"

#include <platform/log/log.hpp>

namespace kelvra_render::extract_resource::detail {

void report_missing_render_app(std::string_view type_path, std::once_flag& once) {
  std::call_once(once, [&] {
    platform::log::error("kelvra_render::extract_resource",
                         "Render app did not exist when trying to add `extract_resource` for <{}>.",
                         type_path);
  });
}

}  // namespace kelvra_render::extract_resource::detail

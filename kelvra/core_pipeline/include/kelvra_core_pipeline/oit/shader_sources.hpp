#pragma once

#include <string_view>

namespace kelvra_core_pipeline::oit {

// The texts of the order-independent transparency shader files.
[[nodiscard]] std::string_view oit_draw_shader_source() noexcept;     // "oit_draw.wgsl", module kelvra_core_pipeline::oit
[[nodiscard]] std::string_view oit_resolve_shader_source() noexcept;  // "oit_resolve.wgsl"

}  // namespace kelvra_core_pipeline::oit

#pragma once

// The shader library `kelvra_pbr::mesh_view_types`: the records of the per-view buffers the mesh
// view bind groups hold. Its cascade and directional-light counts come from the shader
// definitions MAX_CASCADES_PER_LIGHT and MAX_DIRECTIONAL_LIGHTS; the cluster tables are runtime
// arrays when AVAILABLE_STORAGE_BUFFER_BINDINGS is at least 3, fixed uniform arrays otherwise.

#include <cstdint>
#include <string_view>

namespace kelvra_pbr::render::mesh_view_types {

inline constexpr std::uint32_t MAX_CASCADES_PER_LIGHT = 4;
inline constexpr std::uint32_t MAX_DIRECTIONAL_LIGHTS = 10;

// The text of "mesh_view_types.wgsl".
[[nodiscard]] std::string_view mesh_view_types_shader_source() noexcept;

}  // namespace kelvra_pbr::render::mesh_view_types

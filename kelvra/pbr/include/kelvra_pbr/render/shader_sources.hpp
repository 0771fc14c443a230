#pragma once

// The texts of the mesh pipeline's shader libraries, as the mesh render plugin embeds them:
// "mesh_types.wgsl" (`kelvra_pbr::mesh_types`: the `Mesh` record, the skin and morph uniform
// records, the mesh flag constants) and "morph.wgsl" (`kelvra_pbr::morph`: the morph weight and
// target bindings of group 2 and their readers, all under MORPH_TARGETS).

#include <string_view>

namespace kelvra_pbr::render {

[[nodiscard]] std::string_view mesh_types_shader_source() noexcept;
[[nodiscard]] std::string_view morph_shader_source() noexcept;

}  // namespace kelvra_pbr::render

#pragma once

// The shader library of module kelvra_pbr::lightmap: "lightmap.wgsl", import path
// `kelvra_pbr::lightmap`, which samples a mesh's lightmap from its slot in the bound slab.

#include <string_view>

namespace kelvra_pbr::lightmap {

// The text of "lightmap.wgsl", embedded under kelvra_pbr at "lightmap/lightmap.wgsl".
[[nodiscard]] std::string_view lightmap_shader_source() noexcept;

}  // namespace kelvra_pbr::lightmap

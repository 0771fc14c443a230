#pragma once

// The texts of the mesh pipeline's shader libraries, as the mesh render plugin embeds them:
// "forward_io.wgsl" (`kelvra_pbr::forward_io`: the vertex input and output and the fragment output),
// "mesh_types.wgsl" (`kelvra_pbr::mesh_types`: the `Mesh` record, the skin and morph uniform
// records, the mesh flag constants), "mesh_bindings.wgsl" (`kelvra_pbr::mesh_bindings`: the mesh
// records at group 2, binding 0, a uniform batch of PER_OBJECT_BUFFER_BATCH_SIZE records or a
// storage array), "skinning.wgsl" (`kelvra_pbr::skinning`: the joint bindings and the skinning
// functions, under SKINNED, uniform windows with SKINS_USE_UNIFORM_BUFFERS) and "morph.wgsl"
// (`kelvra_pbr::morph`: the morph weight and target bindings of group 2 and their readers, under
// MORPH_TARGETS).

#include <string_view>

namespace kelvra_pbr::render {

[[nodiscard]] std::string_view mesh_types_shader_source() noexcept;
[[nodiscard]] std::string_view morph_shader_source() noexcept;
[[nodiscard]] std::string_view mesh_bindings_shader_source() noexcept;
[[nodiscard]] std::string_view skinning_shader_source() noexcept;
[[nodiscard]] std::string_view forward_io_shader_source() noexcept;

}  // namespace kelvra_pbr::render

#pragma once

// The prepass shader files compiled into the program, module kelvra_pbr::prepass. The plugin
// places them in the embedded source under "kelvra_pbr/prepass/":
// - "prepass.wgsl": the default prepass shader (entry points `vertex` and `fragment`);
// - "prepass_io.wgsl" (`kelvra_pbr::prepass_io`): the stage interfaces `Vertex`, `VertexOutput`
//   and `FragmentOutput`;
// - "prepass_utils.wgsl" (`kelvra_pbr::prepass_utils`): the main pass's readers of the prepass
//   textures;
// - "prepass_bindings.wgsl" (`kelvra_pbr::prepass_bindings`), whose text is
//   `kelvra_pbr::render::prepass_bindings_shader_source`: the previous frame's view matrices.

#include <string_view>

namespace kelvra_pbr::prepass {

[[nodiscard]] std::string_view prepass_shader_source() noexcept;
[[nodiscard]] std::string_view prepass_io_shader_source() noexcept;
[[nodiscard]] std::string_view prepass_utils_shader_source() noexcept;

}  // namespace kelvra_pbr::prepass

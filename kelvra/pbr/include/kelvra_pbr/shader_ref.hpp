#pragma once

// How materials name the renderer's embedded shaders.

#include <kelvra_shader/shader.hpp>

#include <string>

namespace kelvra_pbr {

// The reference to the embedded asset at `path` ("kelvra_pbr/render/pbr.wgsl" names
// "embedded://kelvra_pbr/render/pbr.wgsl"), with no label. The path's text is copied.
[[nodiscard]] kelvra_shader::ShaderRef shader_ref(std::string path);

}  // namespace kelvra_pbr

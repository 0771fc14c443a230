#pragma once

// The three shader libraries compiled into the program: `kelvra_render::maths` (constants, matrix
// helpers and fast trigonometry), `kelvra_render::color_operations` (RGB and HSV) and
// `kelvra_render::bindless` (the binding arrays of bindless materials, under the def `BINDLESS`).

#include <span>
#include <string_view>

namespace kelvra_render {

struct CoreShaderLibrary {
  // The file name under the module's embedded folder ("maths.wgsl").
  std::string_view file_name;
  // The WGSL text with its composer directives; static data.
  std::string_view source;
};

// Maths, colour operations and bindless, in the order the render plugin loads them.
[[nodiscard]] std::span<const CoreShaderLibrary> core_shader_libraries() noexcept;

}  // namespace kelvra_render

#pragma once

// The atmosphere's embedded shaders, below kelvra_pbr/atmosphere/: four libraries and the entry
// shaders of the four lookup-table passes, the sky pass and the environment probes.

#include <array>
#include <string_view>

namespace kelvra_pbr::atmosphere {

// The libraries, each with its import path.
inline constexpr std::string_view TYPES_SHADER_FILE = "types.wgsl";        // kelvra_pbr::atmosphere::types
inline constexpr std::string_view BINDINGS_SHADER_FILE = "bindings.wgsl";  // kelvra_pbr::atmosphere::bindings
inline constexpr std::string_view MORVANE_FUNCTIONS_SHADER_FILE =
    "morvane_functions.wgsl";  // kelvra_pbr::atmosphere::morvane_functions
inline constexpr std::string_view FUNCTIONS_SHADER_FILE =
    "functions.wgsl";  // kelvra_pbr::atmosphere::functions

// The entry shaders: compute `main` for the four tables and the probes, fragment `main` for the
// sky, which tests "MULTISAMPLED" and "DUAL_SOURCE_BLENDING".
inline constexpr std::string_view TRANSMITTANCE_LUT_SHADER_FILE = "transmittance_lut.wgsl";
inline constexpr std::string_view MULTISCATTERING_LUT_SHADER_FILE = "multiscattering_lut.wgsl";
inline constexpr std::string_view SKY_VIEW_LUT_SHADER_FILE = "sky_view_lut.wgsl";
inline constexpr std::string_view AERIAL_VIEW_LUT_SHADER_FILE = "aerial_view_lut.wgsl";
inline constexpr std::string_view RENDER_SKY_SHADER_FILE = "render_sky.wgsl";
inline constexpr std::string_view ENVIRONMENT_SHADER_FILE = "environment.wgsl";

struct ShaderFile {
  std::string_view file_name;
  std::string_view source;
};

// The four libraries in the order of their imports: types, bindings, morvane_functions, functions.
[[nodiscard]] std::array<ShaderFile, 4> atmosphere_library_shaders() noexcept;

// The text of one of the ten files above; empty for any other name.
[[nodiscard]] std::string_view atmosphere_shader_source(std::string_view file_name) noexcept;

}  // namespace kelvra_pbr::atmosphere

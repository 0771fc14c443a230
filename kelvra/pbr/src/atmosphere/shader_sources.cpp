/*
 * Serves the WGSL text of the atmosphere shaders from byte arrays that the included headers embed
 * in the program. One function returns the four shaders shared as a library, the other looks up
 * one of ten sources by file name. Both build small tables of views on each call and share no
 * mutable state, so they can be called in any order.
 */
#include "kelvra_pbr/atmosphere/shaders.hpp"

#include "atmosphere/aerial_view_lut.wgsl.hpp"
#include "atmosphere/bindings.wgsl.hpp"
#include "atmosphere/environment.wgsl.hpp"
#include "atmosphere/functions.wgsl.hpp"
#include "atmosphere/morvane_functions.wgsl.hpp"
#include "atmosphere/multiscattering_lut.wgsl.hpp"
#include "atmosphere/render_sky.wgsl.hpp"
#include "atmosphere/sky_view_lut.wgsl.hpp"
#include "atmosphere/transmittance_lut.wgsl.hpp"
#include "atmosphere/types.wgsl.hpp"

#include <cstddef>
#include <cstdint>

namespace kelvra_pbr::atmosphere {
namespace {

template <std::size_t N>
std::string_view text_of(const std::array<std::uint8_t, N>& bytes) noexcept {
  // The length comes from the array type, so the bytes need no terminating zero. Nothing is
  // copied: the view points into the embedded array.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::array<ShaderFile, 4> atmosphere_library_shaders() noexcept {
  return {{
      {TYPES_SHADER_FILE, text_of(kestry_embedded::atmosphere_types_wgsl)},
      {BINDINGS_SHADER_FILE, text_of(kestry_embedded::atmosphere_bindings_wgsl)},
      {MORVANE_FUNCTIONS_SHADER_FILE, text_of(kestry_embedded::atmosphere_morvane_functions_wgsl)},
      {FUNCTIONS_SHADER_FILE, text_of(kestry_embedded::atmosphere_functions_wgsl)},
  }};
}

// The first four rows repeat the library list above, and nothing ties the two together, so a
// change to one has to be made in the other. Names are compared exactly, including case.
std::string_view atmosphere_shader_source(std::string_view file_name) noexcept {
  const std::array<ShaderFile, 10> files{{
      {TYPES_SHADER_FILE, text_of(kestry_embedded::atmosphere_types_wgsl)},
      {BINDINGS_SHADER_FILE, text_of(kestry_embedded::atmosphere_bindings_wgsl)},
      {MORVANE_FUNCTIONS_SHADER_FILE, text_of(kestry_embedded::atmosphere_morvane_functions_wgsl)},
      {FUNCTIONS_SHADER_FILE, text_of(kestry_embedded::atmosphere_functions_wgsl)},
      {TRANSMITTANCE_LUT_SHADER_FILE, text_of(kestry_embedded::atmosphere_transmittance_lut_wgsl)},
      {MULTISCATTERING_LUT_SHADER_FILE, text_of(kestry_embedded::atmosphere_multiscattering_lut_wgsl)},
      {SKY_VIEW_LUT_SHADER_FILE, text_of(kestry_embedded::atmosphere_sky_view_lut_wgsl)},
      {AERIAL_VIEW_LUT_SHADER_FILE, text_of(kestry_embedded::atmosphere_aerial_view_lut_wgsl)},
      {RENDER_SKY_SHADER_FILE, text_of(kestry_embedded::atmosphere_render_sky_wgsl)},
      {ENVIRONMENT_SHADER_FILE, text_of(kestry_embedded::atmosphere_environment_wgsl)},
  }};
  for (const ShaderFile& file : files) {
    if (file.file_name == file_name) return file.source;
  }
  // An unknown name yields an empty view, which callers can test with empty().
  return {};
}

}  // namespace kelvra_pbr::atmosphere

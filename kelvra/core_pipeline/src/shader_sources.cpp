// The texts of the module's shader files, compiled into the program.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "blit/blit.wgsl.hpp"
#include "fullscreen_vertex_shader/fullscreen.wgsl.hpp"
#include "kelvra_core_pipeline/blit.hpp"
#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/oit/shader_sources.hpp"
#include "kelvra_core_pipeline/tonemapping/plugin.hpp"
#include "oit/oit_draw.wgsl.hpp"
#include "oit/resolve/oit_resolve.wgsl.hpp"
#include "tonemapping/lut_bindings.wgsl.hpp"
#include "tonemapping/tonemapping.wgsl.hpp"
#include "tonemapping/tonemapping_shared.wgsl.hpp"

namespace kelvra_core_pipeline {

namespace shader_sources_detail {

// Looks at the embedded bytes as text without copying them, so the array has to outlive the view.
// The length is the array's own N: no terminating zero is needed, and the result must not be
// passed on as a C string. Reading the bytes through a char pointer is allowed by the aliasing
// rules.
template <std::size_t N>
std::string_view text_of(const std::array<std::uint8_t, N>& bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace shader_sources_detail

// The qualified name defines a function already declared in its header, here and in the getters
// below, so a name or signature that differs from the header fails to compile.
std::string_view fullscreen_vertex_shader::fullscreen_shader_source() noexcept {
  return shader_sources_detail::text_of(kestry_embedded::fullscreen_vertex_shader_fullscreen_wgsl);
}

std::string_view blit::blit_shader_source() noexcept { return shader_sources_detail::text_of(kestry_embedded::blit_blit_wgsl); }

// The three tonemapping texts are handed out separately; nothing here joins them or resolves what
// one takes from another.
std::string_view tonemapping::tonemapping_shared_shader_source() noexcept {
  return shader_sources_detail::text_of(kestry_embedded::tonemapping_tonemapping_shared_wgsl);
}

std::string_view tonemapping::lut_bindings_shader_source() noexcept {
  return shader_sources_detail::text_of(kestry_embedded::tonemapping_lut_bindings_wgsl);
}

std::string_view tonemapping::tonemapping_shader_source() noexcept {
  return shader_sources_detail::text_of(kestry_embedded::tonemapping_tonemapping_wgsl);
}

std::string_view oit::oit_draw_shader_source() noexcept {
  return shader_sources_detail::text_of(kestry_embedded::oit_oit_draw_wgsl);
}

std::string_view oit::oit_resolve_shader_source() noexcept {
  return shader_sources_detail::text_of(kestry_embedded::oit_resolve_oit_resolve_wgsl);
}

}  // namespace kelvra_core_pipeline

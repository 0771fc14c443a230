/*
 * Exposes three embedded shader sources as named text, in a static table built on the first call,
 * so the returned span stays valid afterwards.
 */
#include "kelvra_render/core_shader_libraries.hpp"

#include <array>
#include <cstdint>

#include "bindless.wgsl.hpp"
#include "color_operations.wgsl.hpp"
#include "maths.wgsl.hpp"

namespace kelvra_render {

namespace {

// The length is the array's size, so no terminator is needed and none is promised.
template <std::size_t N>
constexpr std::string_view text_of(const std::array<std::uint8_t, N>& bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), N};
}

}  // namespace

std::span<const CoreShaderLibrary> core_shader_libraries() noexcept {
  static const std::array<CoreShaderLibrary, 3> LIBRARIES = {{
      {"maths.wgsl", text_of(kestry_embedded::maths_wgsl)},
      {"color_operations.wgsl", text_of(kestry_embedded::color_operations_wgsl)},
      {"bindless.wgsl", text_of(kestry_embedded::bindless_wgsl)},
  }};
  return LIBRARIES;
}

}  // namespace kelvra_render

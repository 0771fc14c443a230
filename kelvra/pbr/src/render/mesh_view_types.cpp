/*
 * Returns the embedded bytes of one shader source as a text view, without copying them or checking
 * their contents.
 */
#include "kelvra_pbr/render/mesh_view_types.hpp"

#include "render/mesh_view_types.wgsl.hpp"

namespace kelvra_pbr::render::mesh_view_types {

std::string_view mesh_view_types_shader_source() noexcept {
  const auto& bytes = kestry_embedded::render_mesh_view_types_wgsl;
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace kelvra_pbr::render::mesh_view_types

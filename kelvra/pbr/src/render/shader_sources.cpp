#include "kelvra_pbr/render/shader_sources.hpp"

#include "render/mesh_types.wgsl.hpp"
#include "render/forward_io.wgsl.hpp"
#include "render/mesh_bindings.wgsl.hpp"
#include "render/morph.wgsl.hpp"
#include "render/skinning.wgsl.hpp"
#include "render/mesh_view_bindings.wgsl.hpp"
#include "render/mesh_functions.wgsl.hpp"
#include "render/mesh.wgsl.hpp"
#include "render/occlusion_culling.wgsl.hpp"
#include "render/pbr_ambient.wgsl.hpp"
#include "render/pbr_bindings.wgsl.hpp"
#include "render/pbr_lighting.wgsl.hpp"
#include "render/pbr_types.wgsl.hpp"

namespace kelvra_pbr::render {

namespace {
template <class Bytes>
std::string_view text_of(const Bytes& bytes) noexcept {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
}  // namespace

std::string_view mesh_types_shader_source() noexcept { return text_of(kestry_embedded::render_mesh_types_wgsl); }
std::string_view morph_shader_source() noexcept { return text_of(kestry_embedded::render_morph_wgsl); }
std::string_view mesh_bindings_shader_source() noexcept {
  return text_of(kestry_embedded::render_mesh_bindings_wgsl);
}
std::string_view skinning_shader_source() noexcept { return text_of(kestry_embedded::render_skinning_wgsl); }
std::string_view forward_io_shader_source() noexcept { return text_of(kestry_embedded::render_forward_io_wgsl); }
std::string_view mesh_view_bindings_shader_source() noexcept {
  return text_of(kestry_embedded::render_mesh_view_bindings_wgsl);
}
std::string_view mesh_functions_shader_source() noexcept {
  return text_of(kestry_embedded::render_mesh_functions_wgsl);
}
std::string_view mesh_shader_source() noexcept { return text_of(kestry_embedded::render_mesh_wgsl); }
std::string_view occlusion_culling_shader_source() noexcept {
  return text_of(kestry_embedded::render_occlusion_culling_wgsl);
}

std::string_view pbr_types_shader_source() noexcept { return text_of(kestry_embedded::render_pbr_types_wgsl); }
std::string_view pbr_bindings_shader_source() noexcept { return text_of(kestry_embedded::render_pbr_bindings_wgsl); }
std::string_view pbr_lighting_shader_source() noexcept { return text_of(kestry_embedded::render_pbr_lighting_wgsl); }
std::string_view pbr_ambient_shader_source() noexcept { return text_of(kestry_embedded::render_pbr_ambient_wgsl); }

}  // namespace kelvra_pbr::render

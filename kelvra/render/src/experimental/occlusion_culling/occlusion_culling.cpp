#include "kelvra_render/experimental/occlusion_culling.hpp"
#include "kelvra_render/shader_assets.hpp"

#include <cstdint>
#include <span>

#include <kelvra_app/app.hpp>
#include <kelvra_shader/shader.hpp>

#include "experimental/occlusion_culling/mesh_preprocess_types.wgsl.hpp"

namespace kelvra_render::experimental::occlusion_culling {

namespace occlusion_culling_detail {

// Embedded under this module's package and this file's folder below `src`
// ("kelvra_render/experimental/occlusion_culling/mesh_preprocess_types.wgsl").
constexpr std::string_view NAMESPACE = "kelvra_render::experimental::occlusion_culling";
constexpr std::string_view FILE_NAME = "mesh_preprocess_types.wgsl";

// Main-world resource: the strong handle of the library, held so that it stays loaded (and
// importable) for the whole run.
struct MeshPreprocessTypesShaderHandle {
  kelvra_asset::Handle<kelvra_shader::Shader> handle;
};

}  // namespace occlusion_culling_detail

std::string_view mesh_preprocess_types_shader_source() noexcept {
  const auto& bytes = kestry_embedded::experimental_occlusion_culling_mesh_preprocess_types_wgsl;
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void OcclusionCullingPlugin::build(kelvra_app::App& app) {
  namespace detail = occlusion_culling_detail;
  app.world().insert_resource(detail::MeshPreprocessTypesShaderHandle{
      embed_and_load_shader(app, detail::NAMESPACE, detail::FILE_NAME, mesh_preprocess_types_shader_source())});
}

}  // namespace kelvra_render::experimental::occlusion_culling

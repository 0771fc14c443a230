/*
 * Embeds the shared fullscreen vertex shader and hands out a handle from which passes build their
 * vertex state.
 */
#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"

#include <string_view>

#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/shader_assets.hpp>

namespace kelvra_core_pipeline::fullscreen_vertex_shader {

namespace fullscreen_vertex_shader_detail {

// Registration and loading both build the asset path from this pair, so the two cannot drift
// apart.
constexpr std::string_view NAMESPACE = "kelvra_core_pipeline::fullscreen_vertex_shader";
constexpr std::string_view FILE_NAME = "fullscreen.wgsl";
// Must equal the name of the vertex function in the WGSL source.
constexpr const char* ENTRY_POINT = "fullscreen_vertex_shader";

}  // namespace fullscreen_vertex_shader_detail

namespace fd = fullscreen_vertex_shader_detail;

void embed_fullscreen_shader(kelvra_app::App& app) {
  kelvra_render::embed_shader(app, fd::NAMESPACE, fd::FILE_NAME, fullscreen_shader_source());
}

// Loads by embedded path, so embed_fullscreen_shader has to register the source for the load to
// resolve.
FullscreenShader FullscreenShader::from_world(kelvra_ecs::World& world) {
  const auto& asset_server = world.resource<kelvra_asset::AssetServer>();
  return FullscreenShader{asset_server.load<kelvra_shader::Shader>(
      kelvra_asset::io::embedded::embedded_asset_path(fd::NAMESPACE, fd::FILE_NAME))};
}

// Sets only shader and entry point; the other fields keep their defaults.
kelvra_render::render_resource::VertexState FullscreenShader::to_vertex_state() const {
  kelvra_render::render_resource::VertexState state;
  state.shader = shader;
  state.entry_point = fd::ENTRY_POINT;
  return state;
}

}  // namespace kelvra_core_pipeline::fullscreen_vertex_shader

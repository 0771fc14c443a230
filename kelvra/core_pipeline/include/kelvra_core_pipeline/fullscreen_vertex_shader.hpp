#pragma once

// The vertex shader every fullscreen pass shares: one triangle from vertex indices 0, 1 and 2 and no
// vertex buffer, covering the visible square exactly once, with uv (0, 0) at its top-left corner and
// (1, 1) at its bottom-right. Its text lives in "fullscreen.wgsl" (import path
// `kelvra_core_pipeline::fullscreen_vertex_shader`, which exports `FullscreenVertexOutput`).

#include <string_view>

#include <kelvra_asset/handle.hpp>
#include <kelvra_shader/shader.hpp>

namespace kelvra_app {
class App;
}
namespace kelvra_ecs {
class World;
}
namespace kelvra_render::render_resource {
struct VertexState;
}

namespace kelvra_core_pipeline::fullscreen_vertex_shader {

// The text of "fullscreen.wgsl".
[[nodiscard]] std::string_view fullscreen_shader_source() noexcept;

// Stores "fullscreen.wgsl" in the main world's `EmbeddedAssetRegistry` at
// "kelvra_core_pipeline/fullscreen_vertex_shader/fullscreen.wgsl" (replacing an entry there).
// A main world without the registry stops the program with the missing-resource message.
void embed_fullscreen_shader(kelvra_app::App& app);

// Render-world resource: the handle of the fullscreen vertex shader. A strong handle keeps the shader
// loaded while the resource lives.
struct FullscreenShader {
  kelvra_asset::Handle<kelvra_shader::Shader> shader;

  // Starts loading "fullscreen.wgsl" from the "embedded" source through `world`'s `AssetServer`
  // (missing: the missing-resource stop) and holds the handle.
  [[nodiscard]] static FullscreenShader from_world(kelvra_ecs::World& world);

  // A pipeline's vertex stage: a clone of the handle, no shader definitions, entry point
  // "fullscreen_vertex_shader", no vertex buffers.
  [[nodiscard]] kelvra_render::render_resource::VertexState to_vertex_state() const;
};

}  // namespace kelvra_core_pipeline::fullscreen_vertex_shader

namespace kelvra_core_pipeline {
using fullscreen_vertex_shader::FullscreenShader;
}  // namespace kelvra_core_pipeline

#pragma once

// The two render-world systems of the lighting-pass id copy.

#include <tuple>

#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>

#include <kelvra_asset/handle.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_shader/shader.hpp>

#include "kelvra_core_pipeline/prepass/markers.hpp"

namespace kelvra_asset {
class AssetServer;
}  // namespace kelvra_asset
namespace kelvra_render::camera {
struct ExtractedCamera;
}  // namespace kelvra_render::camera
namespace kelvra_render::render_resource {
class PipelineCache;
struct RenderPipelineDescriptor;
}  // namespace kelvra_render::render_resource
namespace kelvra_render::renderer {
class RenderDevice;
}  // namespace kelvra_render::renderer
namespace kelvra_render::texture::texture_cache {
class TextureCache;
}  // namespace kelvra_render::texture::texture_cache

namespace kelvra_core_pipeline::fullscreen_vertex_shader {
struct FullscreenShader;
}  // namespace kelvra_core_pipeline::fullscreen_vertex_shader

namespace kelvra_core_pipeline::deferred::copy_lighting_id {

// "copy_deferred_lighting_id_pipeline" over `layout`: the fullscreen vertex stage, `fragment_shader`
// with no definitions and no entry point named, no colour targets, `Depth16Unorm` written with the
// comparison Always and no stencil, default primitive state, one sample.
[[nodiscard]] kelvra_render::render_resource::RenderPipelineDescriptor
copy_deferred_lighting_id_pipeline_descriptor(
    const kelvra_render::render_resource::BindGroupLayout& layout,
    const fullscreen_vertex_shader::FullscreenShader& fullscreen_shader,
    kelvra_asset::Handle<kelvra_shader::Shader> fragment_shader);

// `RenderStartup`: makes the layout, queues "copy_deferred_lighting_id_pipeline" (the fullscreen
// vertex stage, the embedded fragment shader, no colour targets, `Depth16Unorm` written with the
// comparison Always, no stencil, one sample) and queues the insertion of
// `CopyDeferredLightingIdPipeline`.
void init_copy_deferred_lighting_id_pipeline(
    kelvra_ecs::Commands commands, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Res<fullscreen_vertex_shader::FullscreenShader> fullscreen_shader,
    kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server,
    kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache);

// `Render`, `RenderSystems::PrepareResources`: every view with `DeferredPrepass` whose camera has a
// physical target size gets a new `DeferredLightingIdDepthTexture` of that size from the texture
// cache (one texture per view); a view without a size keeps what it had.
void prepare_deferred_lighting_id_textures(
    kelvra_ecs::Commands commands,
    kelvra_ecs::ResMut<kelvra_render::texture::texture_cache::TextureCache> texture_cache,
    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> render_device,
    kelvra_ecs::Query<std::tuple<kelvra_ecs::Entity, const kelvra_render::camera::ExtractedCamera&>,
                      kelvra_ecs::With<prepass::DeferredPrepass>>
        views);

}  // namespace kelvra_core_pipeline::deferred::copy_lighting_id

#pragma once

// The copy of the deferred lighting-pass id, module
// `kelvra_core_pipeline::deferred::copy_lighting_id`: once per frame and deferred view, a fullscreen
// pass turns the view's `R8Uint` lighting-pass id attachment into a 16-bit depth texture holding
// id / 255, which the deferred lighting pass tests with an equal comparison.
//
// - `CopyDeferredLightingIdPlugin`: embeds "copy_deferred_lighting_id.wgsl" (at
//   kelvra_core_pipeline/deferred/copy_deferred_lighting_id.wgsl) and, with a render sub-app, adds
//   `init_copy_deferred_lighting_id_pipeline` to `RenderStartup` and
//   `prepare_deferred_lighting_id_textures` to `Render` (`RenderSystems::PrepareResources`); the
//   systems are in copy_lighting_id_systems.hpp. The core 3D plugin adds the node
//   (copy_lighting_id_node.hpp) under `Node3d::CopyDeferredLightingId`.
// - `CopyDeferredLightingIdPipeline`: render-world resource made once at render start-up.
// - `DeferredLightingIdDepthTexture`: the per-view depth texture, from the texture cache.

#include <string_view>

#include <kelvra_app/plugin.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <platform/gpu/format.hpp>

namespace kelvra_core_pipeline::deferred::copy_lighting_id {

// The format of the per-view id depth texture and of the copy pipeline's depth state.
inline constexpr platform::gpu::TextureFormat DEFERRED_LIGHTING_PASS_ID_DEPTH_FORMAT =
    platform::gpu::TextureFormat::Depth16Unorm;

// The text of "copy_deferred_lighting_id.wgsl".
[[nodiscard]] std::string_view copy_deferred_lighting_id_shader_source() noexcept;

struct CopyDeferredLightingIdPipeline {
  // "copy_deferred_lighting_id_bind_group_layout": binding 0, fragment stage, a 2D unsigned-integer
  // texture, not multisampled. The pipeline's only group layout.
  kelvra_render::render_resource::BindGroupLayout layout;
  // "copy_deferred_lighting_id_pipeline" in the pipeline cache.
  kelvra_render::render_resource::CachedRenderPipelineId pipeline_id;
};

// Render-world component of a deferred view: "deferred_lighting_id_depth_texture_a", the camera's
// physical target size, one mip and sample, `Depth16Unorm`, render attachment and copy source.
// Replaced every frame the view has a target size; never removed.
struct DeferredLightingIdDepthTexture {
  kelvra_render::texture::CachedTexture texture;
};

struct CopyDeferredLightingIdPlugin : kelvra_app::PluginBase<CopyDeferredLightingIdPlugin> {
  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_core_pipeline::deferred::copy_lighting_id

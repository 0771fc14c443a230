#pragma once

// The render-world objects of the atmosphere's lookup-table and sky passes, module
// kelvra_pbr::atmosphere. Made once when the atmosphere plugin finishes: the four table layouts
// (`AtmosphereBindGroupLayouts`), the sky pass's two layouts and shaders
// (`RenderSkyBindGroupLayouts`), the four table samplers (`AtmosphereSamplers`) and the four
// table pipelines (`AtmosphereLutPipelines`). Per atmosphere view and frame: the four tables
// (`AtmosphereTextures`), the five bind groups (`AtmosphereBindGroups`) and the sky pipeline's id
// (`RenderSkyPipelineId`, for the view's `RenderSkyPipelineKey`).
//
// The tables, in the order used everywhere: transmittance, multiscattering, sky view, aerial view.

#include <kelvra_asset/handle.hpp>
#include <kelvra_core_pipeline/fullscreen_vertex_shader.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_render/texture/texture_cache.hpp>
#include <kelvra_shader/shader.hpp>

#include <cstdint>
#include <string_view>

namespace kelvra_pbr::atmosphere {

// The module path of the embedded shaders: they lie at "kelvra_pbr/atmosphere/<file name>" of the
// "embedded" asset source.
inline constexpr std::string_view SHADER_NAMESPACE = "kelvra_pbr::atmosphere";

// Render-world resource: the bind group layouts of the four table passes.
struct AtmosphereBindGroupLayouts {
  kelvra_render::render_resource::BindGroupLayout transmittance_lut;
  kelvra_render::render_resource::BindGroupLayout multiscattering_lut;
  kelvra_render::render_resource::BindGroupLayout sky_view_lut;
  kelvra_render::render_resource::BindGroupLayout aerial_view_lut;
};

// Render-world resource: the sky pass's shaders and its two layouts, for single-sampled and
// multisampled views.
struct RenderSkyBindGroupLayouts {
  kelvra_core_pipeline::fullscreen_vertex_shader::FullscreenShader fullscreen_shader;
  kelvra_asset::Handle<kelvra_shader::Shader> fragment_shader;
  kelvra_render::render_resource::BindGroupLayout render_sky;
  kelvra_render::render_resource::BindGroupLayout render_sky_msaa;
};

// Render-world resource: the samplers the passes read the tables with.
struct AtmosphereSamplers {
  kelvra_render::render_resource::Sampler transmittance_lut;
  kelvra_render::render_resource::Sampler multiscattering_lut;
  kelvra_render::render_resource::Sampler sky_view_lut;
  kelvra_render::render_resource::Sampler aerial_view_lut;
};

// Render-world resource: the four table pipelines in the pipeline cache.
struct AtmosphereLutPipelines {
  kelvra_render::render_resource::CachedComputePipelineId transmittance_lut;
  kelvra_render::render_resource::CachedComputePipelineId multiscattering_lut;
  kelvra_render::render_resource::CachedComputePipelineId sky_view_lut;
  kelvra_render::render_resource::CachedComputePipelineId aerial_view_lut;
};

// Render-world component of an atmosphere view: its four tables this frame.
struct AtmosphereTextures {
  kelvra_render::texture::texture_cache::CachedTexture transmittance_lut;
  kelvra_render::texture::texture_cache::CachedTexture multiscattering_lut;
  kelvra_render::texture::texture_cache::CachedTexture sky_view_lut;
  kelvra_render::texture::texture_cache::CachedTexture aerial_view_lut;
};

// Render-world component of a 3D atmosphere view: the bind groups of its four table passes and of
// its sky pass.
struct AtmosphereBindGroups {
  kelvra_render::render_resource::BindGroup transmittance_lut;
  kelvra_render::render_resource::BindGroup multiscattering_lut;
  kelvra_render::render_resource::BindGroup sky_view_lut;
  kelvra_render::render_resource::BindGroup aerial_view_lut;
  kelvra_render::render_resource::BindGroup render_sky;
};

// What a sky pipeline is specialised for.
struct RenderSkyPipelineKey {
  // The view's `Msaa` sample count: 1, 2, 4 or 8.
  std::uint32_t msaa_samples = 1;
  // The device offers dual-source blending.
  bool dual_source_blending = false;

  friend constexpr bool operator==(RenderSkyPipelineKey, RenderSkyPipelineKey) noexcept = default;
};

// Render-world component of an atmosphere view: its sky pipeline.
struct RenderSkyPipelineId {
  kelvra_render::render_resource::CachedRenderPipelineId id;
};

}  // namespace kelvra_pbr::atmosphere

#pragma once

// The render-world set-up of ambient occlusion: the capability checks of the plugin's finish step,
// the lookup table of the main pass's noise, the layouts, samplers and the two fixed compute
// pipelines (`SsaoPipelines`), and the specialisation of the main pass per quality and jitter.

#include "kelvra_pbr/ssao.hpp"

#include <kelvra_asset/handle.hpp>
#include <kelvra_render/render_resource/bind_group_layout.hpp>
#include <kelvra_render/render_resource/pipeline_id.hpp>
#include <kelvra_render/render_resource/texture.hpp>
#include <kelvra_shader/shader.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs
namespace kelvra_render::render_resource {
struct ComputePipelineDescriptor;
}  // namespace kelvra_render::render_resource
namespace platform::gpu {
struct Limits;
struct TextureFormatFeatures;
}  // namespace platform::gpu

namespace kelvra_pbr::ssao {

// Embedded files below "kelvra_pbr/ssao/".
inline constexpr std::string_view SHADER_NAMESPACE = "kelvra_pbr::ssao";
inline constexpr std::string_view UTILS_SHADER_FILE = "ssao_utils.wgsl";
inline constexpr std::string_view PREPROCESS_DEPTH_SHADER_FILE = "preprocess_depth.wgsl";
inline constexpr std::string_view SSAO_SHADER_FILE = "ssao.wgsl";
inline constexpr std::string_view SPATIAL_DENOISE_SHADER_FILE = "spatial_denoise.wgsl";

// The shader sources compiled into the library.
[[nodiscard]] std::string_view preprocess_depth_shader_source() noexcept;
[[nodiscard]] std::string_view ssao_shader_source() noexcept;
[[nodiscard]] std::string_view spatial_denoise_shader_source() noexcept;

// Depth preprocessing writes five storage textures from one stage.
inline constexpr std::uint32_t REQUIRED_STORAGE_TEXTURES = 5;

// The warning the plugin logs when the GPU cannot run the passes, in the order of the checks
// (r16float storage first, then the storage-texture limit); none when it can.
[[nodiscard]] std::optional<std::string_view> ssao_unsupported_reason(
    const platform::gpu::TextureFormatFeatures& r16float, const platform::gpu::Limits& limits) noexcept;

// Main-world resource: the strong handle of "ssao_utils.wgsl", so that `kelvra_pbr::ssao_utils`
// stays importable by the lighting shaders.
struct SsaoUtilsShader {
  kelvra_asset::Handle<kelvra_shader::Shader> handle;
};

inline constexpr std::uint32_t HILBERT_WIDTH = 64;

// The Hilbert-curve index of the table entry at row `x`, column `y` (0 <= x, y < 64).
[[nodiscard]] std::uint16_t hilbert_index(std::uint32_t x, std::uint32_t y) noexcept;
// The whole 64 x 64 table, row after row: a permutation of 0 ... 4095.
[[nodiscard]] std::array<std::uint16_t, HILBERT_WIDTH * HILBERT_WIDTH> hilbert_index_table() noexcept;

// The specialisation key of the main pass.
struct SsaoPipelineKey {
  ScreenSpaceAmbientOcclusionQualityLevel quality_level{};
  // The view's projection is jittered every frame.
  bool temporal_jitter = false;

  [[nodiscard]] constexpr std::uint64_t fixed_hash() const noexcept {
    return quality_level.fixed_hash() * 2 + (temporal_jitter ? 1 : 0);
  }
  friend constexpr bool operator==(const SsaoPipelineKey&, const SsaoPipelineKey&) noexcept = default;
};

// The sample counts the main pass is built with: the preset's, with `Custom` counts clamped to at
// least one slice and one to sixteen samples per side (32 sectors per slice). A clamp is warned
// about once per program.
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> specialized_sample_counts(
    const ScreenSpaceAmbientOcclusionQualityLevel& quality);

// Render-world resource made by the plugin's finish step on capable GPUs.
struct SsaoPipelines {
  using Key = SsaoPipelineKey;

  kelvra_render::render_resource::CachedComputePipelineId preprocess_depth_pipeline{};
  kelvra_render::render_resource::CachedComputePipelineId spatial_denoise_pipeline{};
  kelvra_render::render_resource::BindGroupLayout common_bind_group_layout;
  kelvra_render::render_resource::BindGroupLayout preprocess_depth_bind_group_layout;
  kelvra_render::render_resource::BindGroupLayout ssao_bind_group_layout;
  kelvra_render::render_resource::BindGroupLayout spatial_denoise_bind_group_layout;
  kelvra_render::render_resource::TextureView hilbert_index_lut;
  kelvra_render::render_resource::Sampler point_clamp_sampler;
  kelvra_render::render_resource::Sampler linear_clamp_sampler;
  kelvra_asset::Handle<kelvra_shader::Shader> shader;

  // Built from the render world: needs `RenderDevice`, `RenderQueue`, `PipelineCache` and the
  // asset server; queues the two fixed pipelines.
  [[nodiscard]] static SsaoPipelines from_world(kelvra_ecs::World& world);

  // "ssao_ssao_pipeline": ssao and common layouts, defs SLICE_COUNT and SAMPLES_PER_SLICE_SIDE
  // (signed), then TEMPORAL_JITTER when the key asks for it.
  [[nodiscard]] kelvra_render::render_resource::ComputePipelineDescriptor specialize(const Key& key) const;
};

}  // namespace kelvra_pbr::ssao

#pragma once

// Screen-space ambient occlusion, module kelvra_pbr::ssao: the camera settings component and its
// quality presets, and the per-view working textures whose final occlusion texture the mesh view
// bind groups bind (a view without them binds a fallback). The plugin's render-world pipelines are
// in kelvra_pbr/ssao/pipelines.hpp, the per-frame systems in kelvra_pbr/ssao/prepare.hpp and the
// render node in kelvra_pbr/ssao/node.hpp.

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_render/render_resource/buffer.hpp>
#include <kelvra_render/texture/texture_cache.hpp>

#include <cstdint>
#include <utility>

namespace kelvra_ecs {
class RequiredComponentsRegistrar;
}  // namespace kelvra_ecs

namespace kelvra_pbr::ssao {

// How many slice directions and how many depth samples per slice side the occlusion pass takes
// for each pixel (two depths per step, one on each side).
struct ScreenSpaceAmbientOcclusionQualityLevel {
  enum class Kind : std::uint8_t { Low, Medium, High, Ultra, Custom };

  Kind kind = Kind::High;
  // Used by `Custom` only.
  std::uint32_t slice_count = 0;
  std::uint32_t samples_per_slice_side = 0;

  [[nodiscard]] static constexpr ScreenSpaceAmbientOcclusionQualityLevel low() noexcept { return {Kind::Low}; }
  [[nodiscard]] static constexpr ScreenSpaceAmbientOcclusionQualityLevel medium() noexcept { return {Kind::Medium}; }
  [[nodiscard]] static constexpr ScreenSpaceAmbientOcclusionQualityLevel high() noexcept { return {Kind::High}; }
  [[nodiscard]] static constexpr ScreenSpaceAmbientOcclusionQualityLevel ultra() noexcept { return {Kind::Ultra}; }
  [[nodiscard]] static constexpr ScreenSpaceAmbientOcclusionQualityLevel custom(
      std::uint32_t slices, std::uint32_t samples_per_side) noexcept {
    return {Kind::Custom, slices, samples_per_side};
  }

  // (slices, samples per slice side): Low 1/2, Medium 2/2, High 3/3, Ultra 9/3, Custom its fields
  // unchanged (the pipeline clamps them).
  [[nodiscard]] constexpr std::pair<std::uint32_t, std::uint32_t> sample_counts() const noexcept {
    switch (kind) {
      case Kind::Low: return {1, 2};
      case Kind::Medium: return {2, 2};
      case Kind::High: return {3, 3};
      case Kind::Ultra: return {9, 3};
      case Kind::Custom: return {slice_count, samples_per_slice_side};
    }
    return {3, 3};
  }

  // The variant first; the counts only for `Custom`.
  [[nodiscard]] constexpr std::uint64_t fixed_hash() const noexcept {
    std::uint64_t hash = static_cast<std::uint64_t>(kind);
    if (kind == Kind::Custom) {
      hash = hash * 0x9E3779B97F4A7C15ULL + slice_count;
      hash = hash * 0x9E3779B97F4A7C15ULL + samples_per_slice_side;
    }
    return hash;
  }

  friend constexpr bool operator==(const ScreenSpaceAmbientOcclusionQualityLevel& a,
                                   const ScreenSpaceAmbientOcclusionQualityLevel& b) noexcept {
    if (a.kind != b.kind) return false;
    return a.kind != Kind::Custom ||
           (a.slice_count == b.slice_count && a.samples_per_slice_side == b.samples_per_slice_side);
  }
};

// Camera component: switches ambient occlusion on for a 3D camera with multisampling off. Brings
// `DepthPrepass` and `NormalPrepass` along when the camera lacks them.
struct ScreenSpaceAmbientOcclusion {
  ScreenSpaceAmbientOcclusionQualityLevel quality_level{};
  // View-space thickness assumed behind every depth sample.
  float constant_object_thickness = 0.25F;

  friend constexpr bool operator==(const ScreenSpaceAmbientOcclusion&,
                                   const ScreenSpaceAmbientOcclusion&) noexcept = default;

  static void register_required_components(kelvra_ecs::RequiredComponentsRegistrar& registrar);
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept;
};

// Render-world component of a view with ambient occlusion, replaced every frame: the textures of
// the three passes, as wide and high as the view's physical viewport, from the texture cache, and
// the view's thickness uniform.
struct ScreenSpaceAmbientOcclusionResources {
  // "ssao_preprocessed_depth_texture": r16float, five levels, written one level at a time by the
  // depth preprocessing and read whole by the main pass.
  kelvra_render::texture::CachedTexture preprocessed_depth_texture;
  // "ssao_noisy_texture": r16float, the main pass's occlusion before denoising.
  kelvra_render::texture::CachedTexture ssao_noisy_texture;
  // "ssao_texture": r16float, the denoised occlusion the main pass's lighting reads.
  kelvra_render::texture::CachedTexture screen_space_ambient_occlusion_texture;
  // "ssao_depth_differences_texture": r32uint, the packed edge weights the denoiser reads.
  kelvra_render::texture::CachedTexture depth_differences_texture;
  // "thickness_buffer": `constant_object_thickness` as 4 little-endian bytes.
  kelvra_render::render_resource::Buffer thickness_buffer;
};

}  // namespace kelvra_pbr::ssao

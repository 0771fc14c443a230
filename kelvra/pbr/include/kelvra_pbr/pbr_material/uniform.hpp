#pragma once

// The 192-byte per-material block the GPU reads of a standard material, module
// kelvra_pbr::pbr_material: laid out as the shader's `StandardMaterial` structure of
// `kelvra_pbr::pbr_types` under the uniform layout rules.

#include <array>
#include <cstddef>
#include <cstdint>

#include <kelvra_image/image.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/texture/gpu_image.hpp>

#include "kelvra_pbr/pbr_material/standard_material.hpp"

namespace kelvra_pbr::pbr_material {

// The bits of the uniform's flag word. Bits 10 to 12 and 14 to 19 name textures the record does
// not have and are never set.
namespace standard_material_flags {
inline constexpr std::uint32_t BASE_COLOR_TEXTURE = 1U << 0;
inline constexpr std::uint32_t EMISSIVE_TEXTURE = 1U << 1;
inline constexpr std::uint32_t METALLIC_ROUGHNESS_TEXTURE = 1U << 2;
inline constexpr std::uint32_t OCCLUSION_TEXTURE = 1U << 3;
inline constexpr std::uint32_t DOUBLE_SIDED = 1U << 4;
inline constexpr std::uint32_t UNLIT = 1U << 5;
inline constexpr std::uint32_t TWO_COMPONENT_NORMAL_MAP = 1U << 6;
inline constexpr std::uint32_t FLIP_NORMAL_MAP_Y = 1U << 7;
inline constexpr std::uint32_t FOG_ENABLED = 1U << 8;
inline constexpr std::uint32_t DEPTH_MAP = 1U << 9;
inline constexpr std::uint32_t SPECULAR_TRANSMISSION_TEXTURE = 1U << 10;
inline constexpr std::uint32_t THICKNESS_TEXTURE = 1U << 11;
inline constexpr std::uint32_t DIFFUSE_TRANSMISSION_TEXTURE = 1U << 12;
inline constexpr std::uint32_t ATTENUATION_ENABLED = 1U << 13;
inline constexpr std::uint32_t CLEARCOAT_TEXTURE = 1U << 14;
inline constexpr std::uint32_t CLEARCOAT_ROUGHNESS_TEXTURE = 1U << 15;
inline constexpr std::uint32_t CLEARCOAT_NORMAL_TEXTURE = 1U << 16;
inline constexpr std::uint32_t ANISOTROPY_TEXTURE = 1U << 17;
inline constexpr std::uint32_t SPECULAR_TEXTURE = 1U << 18;
inline constexpr std::uint32_t SPECULAR_TINT_TEXTURE = 1U << 19;
// The alpha-mode code in bits 29 to 31; its order is not `AlphaMode`'s.
inline constexpr std::uint32_t ALPHA_MODE_RESERVED_BITS = 7U << 29;
inline constexpr std::uint32_t ALPHA_MODE_OPAQUE = 0U << 29;
inline constexpr std::uint32_t ALPHA_MODE_MASK = 1U << 29;
inline constexpr std::uint32_t ALPHA_MODE_BLEND = 2U << 29;
inline constexpr std::uint32_t ALPHA_MODE_PREMULTIPLIED = 3U << 29;
inline constexpr std::uint32_t ALPHA_MODE_ADD = 4U << 29;
inline constexpr std::uint32_t ALPHA_MODE_MULTIPLY = 5U << 29;
inline constexpr std::uint32_t ALPHA_MODE_ALPHA_TO_COVERAGE = 6U << 29;
}  // namespace standard_material_flags

// The GPU block, byte for byte: vectors are float arrays, the three columns of the UV transform
// are padded to 16 bytes, and every gap is zero.
struct StandardMaterialUniform {
  std::array<float, 4> base_color{};
  // Red, green, blue of the emissive colour; the fourth component is the exposure weight.
  std::array<float, 4> emissive{};
  std::array<float, 4> attenuation_color{};
  std::array<std::array<float, 4>, 3> uv_transform{};
  std::array<float, 3> reflectance{};
  float perceptual_roughness = 0.0F;
  float metallic = 0.0F;
  float diffuse_transmission = 0.0F;
  float specular_transmission = 0.0F;
  float thickness = 0.0F;
  float ior = 0.0F;
  float attenuation_distance = 0.0F;
  float clearcoat = 0.0F;
  float clearcoat_perceptual_roughness = 0.0F;
  float anisotropy_strength = 0.0F;
  std::uint32_t padding_anisotropy = 0;
  // (cos, sin) of the rotation.
  std::array<float, 2> anisotropy_rotation{};
  std::uint32_t flags = 0;
  float alpha_cutoff = 0.0F;
  float parallax_depth_scale = 0.0F;
  float max_parallax_layer_count = 0.0F;
  float lightmap_exposure = 0.0F;
  std::uint32_t max_relief_mapping_search_steps = 0;
  std::uint32_t deferred_lighting_pass_id = 0;
  std::uint32_t padding_tail = 0;

  static constexpr std::size_t SIZE = 192;

  // The 192 bytes the shader reads.
  [[nodiscard]] std::array<std::uint8_t, SIZE> to_bytes() const noexcept;
};

static_assert(sizeof(StandardMaterialUniform) == StandardMaterialUniform::SIZE);
static_assert(offsetof(StandardMaterialUniform, uv_transform) == 48);
static_assert(offsetof(StandardMaterialUniform, reflectance) == 96);
static_assert(offsetof(StandardMaterialUniform, anisotropy_rotation) == 152);
static_assert(offsetof(StandardMaterialUniform, flags) == 160);
static_assert(offsetof(StandardMaterialUniform, deferred_lighting_pass_id) == 184);

using PreparedImages = kelvra_render::render_asset::RenderAssets<kelvra_render::texture::GpuImage>;

// The uniform of `material`; `images` is read only for the normal map's texture format. Never fails.
[[nodiscard]] StandardMaterialUniform standard_material_uniform(const StandardMaterial& material,
                                                                const PreparedImages& images);

// Whether a normal map in `format` has two channels (the shader rebuilds the third).
[[nodiscard]] bool is_two_component_normal_map_format(platform::gpu::TextureFormat format) noexcept;

}  // namespace kelvra_pbr::pbr_material

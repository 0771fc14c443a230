/*
 * Packs a standard material into the fixed-size block of bytes the shaders read. Switches, texture
 * presence and the alpha mode are gathered in one flag word, colours are converted to linear, and
 * the remaining values are copied or derived. The prepared images are consulted just for the
 * normal map's format, so the result depends on that image as well as on the material. to_bytes
 * then copies the finished struct as it lies in memory, which makes its field order and padding
 * part of the shader interface.
 */
#include "kelvra_pbr/pbr_material/uniform.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <variant>

#include <platform/base/hash.hpp>

namespace kelvra_pbr::pbr_material {

namespace {

namespace flags = standard_material_flags;

std::array<float, 4> rgba(const kelvra_color::LinearRgba& c) { return {c.red, c.green, c.blue, c.alpha}; }

// The alpha code and the cut-off written with it.
std::pair<std::uint32_t, float> alpha_bits(const kelvra_render::AlphaMode& mode) {
  using kelvra_render::AlphaMode;
  constexpr float DEFAULT_CUTOFF = 0.5F;
  // The cases follow the order of the alternatives in AlphaMode, so reordering those would change
  // the meaning here. Only Mask carries its own cut-off; a Mask of 0.3 gives 0.3, while the others
  // get 0.5. Index 0 falls to the default and is opaque.
  switch (mode.index()) {
    case 1: return {flags::ALPHA_MODE_MASK, std::get<AlphaMode::Mask>(mode).field0};
    case 2: return {flags::ALPHA_MODE_BLEND, DEFAULT_CUTOFF};
    case 3: return {flags::ALPHA_MODE_PREMULTIPLIED, DEFAULT_CUTOFF};
    case 4: return {flags::ALPHA_MODE_ALPHA_TO_COVERAGE, DEFAULT_CUTOFF};
    case 5: return {flags::ALPHA_MODE_ADD, DEFAULT_CUTOFF};
    case 6: return {flags::ALPHA_MODE_MULTIPLY, DEFAULT_CUTOFF};
    default: return {flags::ALPHA_MODE_OPAQUE, DEFAULT_CUTOFF};
  }
}

}  // namespace

std::array<std::uint8_t, StandardMaterialUniform::SIZE> StandardMaterialUniform::to_bytes() const noexcept {
  std::array<std::uint8_t, SIZE> out{};
  // A raw copy, so the struct must stay trivially copyable and at least SIZE bytes long.
  std::memcpy(out.data(), this, SIZE);
  return out;
}

// Lists formats that store just red and green, so the normal's third component is not in the
// texture.
bool is_two_component_normal_map_format(platform::gpu::TextureFormat format) noexcept {
  using platform::gpu::TextureFormat;
  return format == TextureFormat::Rg8Unorm || format == TextureFormat::Rg16Unorm ||
         format == TextureFormat::Bc5RgUnorm || format == TextureFormat::EacRg11Unorm;
}

StandardMaterialUniform standard_material_uniform(const StandardMaterial& material, const PreparedImages& images) {
  std::uint32_t word = 0;
  if (material.base_color_texture) word |= flags::BASE_COLOR_TEXTURE;
  if (material.emissive_texture) word |= flags::EMISSIVE_TEXTURE;
  if (material.metallic_roughness_texture) word |= flags::METALLIC_ROUGHNESS_TEXTURE;
  if (material.occlusion_texture) word |= flags::OCCLUSION_TEXTURE;
  if (material.double_sided) word |= flags::DOUBLE_SIDED;
  if (material.unlit) word |= flags::UNLIT;
  if (material.fog_enabled) word |= flags::FOG_ENABLED;
  if (material.depth_map) word |= flags::DEPTH_MAP;
  if (material.normal_map_texture) {
    const auto* image = images.get(material.normal_map_texture->id());
    // A normal map whose image is not prepared leaves the two-component flag clear instead of
    // failing; the flip flag below does not depend on the image.
    if (image != nullptr && is_two_component_normal_map_format(image->texture_format)) {
      word |= flags::TWO_COMPONENT_NORMAL_MAP;
    }
    if (material.flip_normal_map_y) word |= flags::FLIP_NORMAL_MAP_Y;
  }
  const auto [alpha_code, cutoff] = alpha_bits(material.alpha_mode);
  // The alpha code shares the word with the switches, so its bits must not overlap theirs.
  word |= alpha_code;
  // An infinite distance means no attenuation and leaves the flag clear, as does NaN. The distance
  // itself is still written to the uniform unchanged.
  if (std::isfinite(material.attenuation_distance)) word |= flags::ATTENUATION_ENABLED;

  StandardMaterialUniform uniform;
  uniform.base_color = rgba(material.base_color.to_linear());
  const kelvra_color::LinearRgba& emissive = material.emissive;
  // Emissive is already linear and needs no conversion. Its alpha is dropped, and the fourth slot
  // carries the exposure weight instead.
  uniform.emissive = {emissive.red, emissive.green, emissive.blue, material.emissive_exposure_weight};
  uniform.attenuation_color = rgba(material.attenuation_color.to_linear());
  const auto& uv = material.uv_transform;
  // Three matrix columns, each padded to four floats as uniform layout rules require. An identity
  // matrix with translation (0.5, 0.25) gives (1, 0, 0, 0), (0, 1, 0, 0) and (0.5, 0.25, 1, 0).
  uniform.uv_transform = {{{uv.matrix2.x_axis.x, uv.matrix2.x_axis.y, 0.0F, 0.0F},
                           {uv.matrix2.y_axis.x, uv.matrix2.y_axis.y, 0.0F, 0.0F},
                           {uv.translation.x, uv.translation.y, 1.0F, 0.0F}}};
  const kelvra_color::LinearRgba tint = material.specular_tint.to_linear();
  // The tint scales reflectance per channel after conversion to linear: a linear red of 0.5 with
  // reflectance 0.5 gives 0.25. The tint's alpha is not used.
  uniform.reflectance = {tint.red * material.reflectance, tint.green * material.reflectance,
                         tint.blue * material.reflectance};
  uniform.perceptual_roughness = material.perceptual_roughness;
  uniform.metallic = material.metallic;
  uniform.diffuse_transmission = material.diffuse_transmission;
  uniform.specular_transmission = material.specular_transmission;
  uniform.thickness = material.thickness;
  uniform.ior = material.ior;
  uniform.attenuation_distance = material.attenuation_distance;
  uniform.clearcoat = material.clearcoat;
  uniform.clearcoat_perceptual_roughness = material.clearcoat_perceptual_roughness;
  uniform.anisotropy_strength = material.anisotropy_strength;
  // The angle, in radians, is stored as a unit direction: 0 gives (1, 0), and a quarter turn gives
  // about (0, 1).
  uniform.anisotropy_rotation = {std::cos(material.anisotropy_rotation), std::sin(material.anisotropy_rotation)};
  uniform.flags = word;
  uniform.alpha_cutoff = cutoff;
  uniform.parallax_depth_scale = material.parallax_depth_scale;
  uniform.max_parallax_layer_count = material.max_parallax_layer_count;
  uniform.lightmap_exposure = material.lightmap_exposure;
  uniform.max_relief_mapping_search_steps = material.parallax_mapping_method.max_relief_steps();
  uniform.deferred_lighting_pass_id = material.deferred_lighting_pass_id;
  return uniform;
}

}  // namespace kelvra_pbr::pbr_material

/*
 * Condenses a material into a 64-bit key that holds what affects its pipeline: culling, optional
 * features, UV channels and depth bias. Flags are collected by OR, and the bias is shifted into
 * its own field, so two materials with the same bits can share a pipeline variant. The hash
 * depends on those bits alone.
 */
#include "kelvra_pbr/pbr_material/key.hpp"

#include <cmath>
#include <limits>
#include <variant>

#include <platform/base/hash.hpp>

#include "kelvra_pbr/pbr_material/standard_material.hpp"

namespace kelvra_pbr::pbr_material {

namespace {

// Truncated toward zero, saturated to the 32-bit range; NaN gives 0.
std::int32_t saturating_i32(float value) noexcept {
  // The range tests below are false for NaN, so without this line it would reach the cast, which
  // is undefined for it.
  if (std::isnan(value)) return 0;
  // The limit is 2^31 because 2147483647 has no exact float form; the largest float below it still
  // fits.
  if (value >= 2147483648.0F) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0F) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::uint64_t StandardMaterialKey::fixed_hash() const noexcept { return platform::base::hash_u64(bits); }

StandardMaterialKey standard_material_key(const StandardMaterial& material) noexcept {
  using K = StandardMaterialKey;
  std::uint64_t bits = 0;
  // With no cull mode neither bit is set, and specialize reads that as culling turned off.
  if (material.cull_mode == platform::gpu::Face::Front) bits |= K::CULLS_FRONT_FACES;
  if (material.cull_mode == platform::gpu::Face::Back) bits |= K::CULLS_BACK_FACES;
  if (material.normal_map_texture) bits |= K::HAS_NORMAL_MAP;
  if (std::holds_alternative<parallax::ParallaxMappingMethod::Relief>(material.parallax_mapping_method)) {
    bits |= K::USES_RELIEF_MAPPING;
  }
  // Ordered comparisons: NaN is not above 0.
  if (material.diffuse_transmission > 0.0F) bits |= K::HAS_DIFFUSE_TRANSMISSION;
  if (material.specular_transmission > 0.0F) bits |= K::HAS_SPECULAR_TRANSMISSION;
  if (material.clearcoat > 0.0F) bits |= K::HAS_CLEARCOAT;
  if (material.anisotropy_strength > 0.0F) bits |= K::HAS_ANISOTROPY;
  if (material.base_color_channel == UvChannel::Uv1) bits |= K::BASE_COLOR_ON_UV1;
  if (material.emissive_channel == UvChannel::Uv1) bits |= K::EMISSIVE_ON_UV1;
  if (material.metallic_roughness_channel == UvChannel::Uv1) bits |= K::METALLIC_ROUGHNESS_ON_UV1;
  if (material.occlusion_channel == UvChannel::Uv1) bits |= K::OCCLUSION_ON_UV1;
  if (material.normal_map_channel == UvChannel::Uv1) bits |= K::NORMAL_MAP_ON_UV1;
  // Fractions are dropped and negative values keep their two's complement bits: -2.7 becomes -2,
  // stored as 0xFFFFFFFE. Biases of 1.2 and 1.9 thus give the same key bits.
  const auto bias = static_cast<std::uint32_t>(saturating_i32(material.depth_bias));
  bits |= std::uint64_t{bias} << K::DEPTH_BIAS_SHIFT;
  return K{bits};
}

}  // namespace kelvra_pbr::pbr_material

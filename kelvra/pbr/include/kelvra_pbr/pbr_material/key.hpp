#pragma once

// The pipeline key of a standard material, module kelvra_pbr::pbr_material: 64 bits, flags in the
// low word and the depth bias (a signed integer) in the high word. It is the material's bind-group
// data and selects its shader definitions, face culling and depth bias.

#include <cstdint>

namespace kelvra_pbr::pbr_material {

struct StandardMaterial;

struct StandardMaterialKey {
  std::uint64_t bits = 0;

  static constexpr std::uint64_t CULLS_FRONT_FACES = 1ULL << 0;
  static constexpr std::uint64_t CULLS_BACK_FACES = 1ULL << 1;
  static constexpr std::uint64_t HAS_NORMAL_MAP = 1ULL << 2;
  static constexpr std::uint64_t USES_RELIEF_MAPPING = 1ULL << 3;
  static constexpr std::uint64_t HAS_DIFFUSE_TRANSMISSION = 1ULL << 4;
  static constexpr std::uint64_t HAS_SPECULAR_TRANSMISSION = 1ULL << 5;
  static constexpr std::uint64_t HAS_CLEARCOAT = 1ULL << 6;
  static constexpr std::uint64_t HAS_ANISOTROPY = 1ULL << 8;
  static constexpr std::uint64_t BASE_COLOR_ON_UV1 = 1ULL << 9;
  static constexpr std::uint64_t EMISSIVE_ON_UV1 = 1ULL << 10;
  static constexpr std::uint64_t METALLIC_ROUGHNESS_ON_UV1 = 1ULL << 11;
  static constexpr std::uint64_t OCCLUSION_ON_UV1 = 1ULL << 12;
  static constexpr std::uint64_t NORMAL_MAP_ON_UV1 = 1ULL << 16;
  static constexpr unsigned DEPTH_BIAS_SHIFT = 32;

  [[nodiscard]] constexpr bool contains(std::uint64_t mask) const noexcept { return (bits & mask) != 0; }
  // The high word as a signed integer.
  [[nodiscard]] constexpr std::int32_t depth_bias() const noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> DEPTH_BIAS_SHIFT));
  }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept;

  friend constexpr bool operator==(const StandardMaterialKey&, const StandardMaterialKey&) = default;
};

// The key of `material`: reads only the culling, normal map, parallax, transmission, clearcoat,
// anisotropy, UV channel and depth bias fields.
[[nodiscard]] StandardMaterialKey standard_material_key(const StandardMaterial& material) noexcept;

}  // namespace kelvra_pbr::pbr_material

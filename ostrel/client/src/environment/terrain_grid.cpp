#include "ostrel_client/environment/terrain_grid.hpp"

#include "ostrel_client/environment/terrain_manifest.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace ostrel_client::environment {

static_assert(std::endian::native == std::endian::little, "the grids and the texels are little-endian");

platform::base::Expected<std::vector<std::uint8_t>, std::string> terrain_grid_texels(
    std::span<const std::uint8_t> heights, std::span<const std::uint8_t> validity) {
  if (heights.size() != TERRAIN_HEIGHT_BYTES || validity.size() != TERRAIN_VALIDITY_BYTES)
    return platform::base::Unexpected(std::string("Unexpected terrain grid dimensions"));
  std::vector<std::uint8_t> texels(TERRAIN_TEXEL_BYTES);
  const std::uint8_t* height = heights.data();
  std::uint8_t* out = texels.data();
  for (std::size_t cell = 0; cell < TERRAIN_GRID_CELLS; ++cell) {
    float h = 0.0F;
    std::memcpy(&h, height + cell * 4, 4);
    const bool finite = std::isfinite(h);
    const std::uint8_t code = validity[cell];
    const float texel[2] = {finite ? h : 0.0F, finite && code >= 1 && code <= 3 ? 1.0F : 0.0F};
    std::memcpy(out + cell * 8, texel, 8);
  }
  return texels;
}

platform::base::Expected<std::vector<std::uint8_t>, std::string> read_terrain_grids(
    const std::filesystem::path& root) {
  auto heights = read_terrain_file(root / TERRAIN_HEIGHT_FILE);
  if (!heights) return platform::base::Unexpected(std::move(heights.error()));
  auto validity = read_terrain_file(root / TERRAIN_VALIDITY_FILE);
  if (!validity) return platform::base::Unexpected(std::move(validity.error()));
  return terrain_grid_texels(*heights, *validity);
}

}  // namespace ostrel_client::environment

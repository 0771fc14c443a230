/*
 * Merges two terrain grid files, one of 32-bit float heights and one of one-byte validity codes,
 * into a single buffer of two-float texels for the water. The merge itself works on bytes alone
 * and knows no paths; the reading function around it adds the path of the file at fault to each
 * error.
 */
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
  // The loop indexes both inputs by cell with no further check, so it relies on these exact sizes.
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
    // A height of 1.5 with code 2 gives (1.5, 1), with code 0 it gives (1.5, 0), and a NaN height
    // gives (0, 0) whatever its code, so no non-finite value reaches the texture.
    const float texel[2] = {finite ? h : 0.0F, finite && code >= 1 && code <= 3 ? 1.0F : 0.0F};
    std::memcpy(out + cell * 8, texel, 8);
  }
  return texels;
}

platform::base::Expected<std::vector<std::uint8_t>, std::string> read_terrain_grids(
    const std::filesystem::path& root) {
  const std::filesystem::path height_path = root / TERRAIN_HEIGHT_FILE;
  const std::filesystem::path validity_path = root / TERRAIN_VALIDITY_FILE;
  auto heights = read_terrain_file(height_path);
  if (!heights) return platform::base::Unexpected(terrain_unreadable(height_path, heights.error()));
  auto validity = read_terrain_file(validity_path);
  if (!validity) return platform::base::Unexpected(terrain_unreadable(validity_path, validity.error()));
  auto texels = terrain_grid_texels(*heights, *validity);
  if (!texels) {
    // The file whose size is off, the height file when both are.
    const bool heights_off = heights->size() != TERRAIN_HEIGHT_BYTES;
    return platform::base::Unexpected(
        terrain_refused(heights_off ? height_path : validity_path, texels.error()));
  }
  return texels;
}

}  // namespace ostrel_client::environment

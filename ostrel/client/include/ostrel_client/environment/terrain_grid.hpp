#pragma once

// The site's height and validity grids ("terrain/bathymetry/height.bin" and "validity.bin" below
// the asset root): 1025 rows of 1537 cells, row-major, no header. They become the water
// material's grid image, two 32-bit floats per cell: the height (0 where it is not finite) and 1.0
// where the cell is valid (a finite height with code 1, 2 or 3), else 0.0.

#include <platform/base/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel_client::environment {

inline constexpr std::string_view TERRAIN_HEIGHT_FILE = "terrain/bathymetry/height.bin";
inline constexpr std::string_view TERRAIN_VALIDITY_FILE = "terrain/bathymetry/validity.bin";
inline constexpr std::uint32_t TERRAIN_GRID_ROWS = 1025;
inline constexpr std::uint32_t TERRAIN_GRID_COLUMNS = 1537;
inline constexpr std::size_t TERRAIN_GRID_CELLS = std::size_t{TERRAIN_GRID_ROWS} * TERRAIN_GRID_COLUMNS;
// Bytes of the height file, the validity file and the texel buffer.
inline constexpr std::size_t TERRAIN_HEIGHT_BYTES = TERRAIN_GRID_CELLS * 4;
inline constexpr std::size_t TERRAIN_VALIDITY_BYTES = TERRAIN_GRID_CELLS;
inline constexpr std::size_t TERRAIN_TEXEL_BYTES = TERRAIN_GRID_CELLS * 8;

// The texel buffer of the two grids' bytes (little-endian floats, one code byte per cell), or
// "Unexpected terrain grid dimensions" unless both have exactly their sizes.
[[nodiscard]] platform::base::Expected<std::vector<std::uint8_t>, std::string> terrain_grid_texels(
    std::span<const std::uint8_t> heights, std::span<const std::uint8_t> validity);

// Both grid files below `root`, the height file first, turned into the texel buffer. A file that
// cannot be read gives "cannot read <path>: <file system's text>"; sizes that are off give
// "<path>: Unexpected terrain grid dimensions" with the file whose size is off (the height file
// when both are).
[[nodiscard]] platform::base::Expected<std::vector<std::uint8_t>, std::string> read_terrain_grids(
    const std::filesystem::path& root);

}  // namespace ostrel_client::environment

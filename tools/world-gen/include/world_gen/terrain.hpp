#pragma once

// The ground of the world: the height function every data file and mesh of the terrain samples,
// the bathymetry grids of the water, and the 96 terrain tiles with their road scenes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "world_gen/site.hpp"

namespace world_gen {

// Height of the ground at world (x, z), metres above the water datum. The full set is a bayou:
// mostly shallow water with winding deeper channels, low islands and banks rising above the
// water, dry land under the lobby and causeways under the roads. The small set is flat at
// SMALL_SET_HEIGHT. Defined everywhere (also off the site) and smooth; a pure function of its
// arguments, computed in double precision without library transcendentals and rounded once.
[[nodiscard]] float terrain_height(double x, double z, WorldSet set = WorldSet::Full) noexcept;

inline constexpr float SMALL_SET_HEIGHT = -0.5f;

// Validity codes of the bathymetry grid.
inline constexpr std::uint8_t CELL_UNSURVEYED = 0;  // invalid: the site's edge and survey gaps
inline constexpr std::uint8_t CELL_DEEP = 1;        // water deeper than DEEP_WATER below the datum
inline constexpr std::uint8_t CELL_SHALLOW = 2;     // water down to DEEP_WATER
inline constexpr std::uint8_t CELL_DRY = 3;         // ground at or above the datum
inline constexpr float DEEP_WATER = -1.5f;

// The code of the grid cell at (column, row) whose height is `height`.
[[nodiscard]] std::uint8_t validity_code(std::int64_t column, std::int64_t row, float height) noexcept;

// The heights of the grid's cells, GRID_ROWS x GRID_COLUMNS, row 0 first and column 0 first
// within a row: terrain_height at each cell's point.
[[nodiscard]] std::vector<float> grid_heights(WorldSet set);

// "terrain/bathymetry/height.bin": the heights as little-endian 32-bit floats, and
// "terrain/bathymetry/validity.bin": one validity code per cell, both in the order of `heights`
// (which holds one height per cell).
[[nodiscard]] std::vector<std::uint8_t> height_file(std::span<const float> heights);
[[nodiscard]] std::vector<std::uint8_t> validity_file(std::span<const float> heights);

// One terrain tile. Its ground scene "tiles/<id>.glb" and its road scenes "roads/<id>_<k>.glb"
// (k = 0, 1 in the order of `roads`) are all placed at `origin()`, the tile's minimum corner at
// height 0: the meshes hold their vertices relative to that corner, with y the absolute height.
struct Tile {
  std::string id;  // "t_c<column>_r<row>", two digits each, as in "t_c03_r05"
  int column;      // 0 .. TILE_COLUMNS - 1, along +x
  int row;         // 0 .. TILE_ROWS - 1, along +z
  AreaXZ bounds;
  std::vector<std::size_t> roads;  // indices into road_network() of the roads touching the tile

  [[nodiscard]] std::string file() const;                  // relative to terrain/
  [[nodiscard]] std::string road_file(std::size_t k) const;  // relative to terrain/
};

// The most road scenes one tile carries; the road network is laid out to stay within it.
inline constexpr std::size_t MAX_TILE_ROADS = 2;

// The 96 tiles, row 0 first, column 0 first within a row.
[[nodiscard]] std::vector<Tile> terrain_tiles();

// "terrain/manifest.json" (the same in both sets). Throws std::logic_error if a tile has more than
// MAX_TILE_ROADS roads.
[[nodiscard]] std::string terrain_manifest();

}  // namespace world_gen

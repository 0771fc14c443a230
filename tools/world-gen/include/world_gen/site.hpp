#pragma once

// The site every data file of the world shares: the bathymetry grid, the tile layout and the
// places the world set-up of the client fixes (the lobby, its deck and the walker's start).
// World x is site x, world z is site y, Y is up; the water datum is at height 0.

#include <cstdint>

namespace world_gen {

// Which files the generator writes: the full world, or a small one for quick runs (the same files,
// flat terrain and a dozen trees).
enum class WorldSet : std::uint8_t { Full, Small };

// The bathymetry grid: row r lies at z = GRID_ORIGIN_Z + GRID_SPACING * r, column c at
// x = GRID_ORIGIN_X + GRID_SPACING * c.
inline constexpr std::int64_t GRID_ROWS = 1025;
inline constexpr std::int64_t GRID_COLUMNS = 1537;
inline constexpr std::int64_t GRID_ORIGIN_X = -768;
inline constexpr std::int64_t GRID_ORIGIN_Z = -1536;
inline constexpr std::int64_t GRID_SPACING = 2;
inline constexpr std::int64_t WATER_DATUM = 0;

// The terrain tiles: TILE_COLUMNS x TILE_ROWS squares of TILE_SIZE metres from the grid origin,
// covering x -768 .. 2304 and z -1536 .. 512.
inline constexpr std::int64_t TILE_SIZE = 256;
inline constexpr std::int64_t TILE_COLUMNS = 12;
inline constexpr std::int64_t TILE_ROWS = 8;
inline constexpr std::int64_t TILE_COUNT = TILE_COLUMNS * TILE_ROWS;
inline constexpr double SITE_MIN_X = -768.0;
inline constexpr double SITE_MIN_Z = -1536.0;
inline constexpr double SITE_MAX_X = SITE_MIN_X + TILE_SIZE * TILE_COLUMNS;  // 2304
inline constexpr double SITE_MAX_Z = SITE_MIN_Z + TILE_SIZE * TILE_ROWS;     // 512

// The revision text the manifest and the planting file carry.
inline constexpr const char* WORLD_REVISION = "did12-E-plus05-roads";

// An axis-aligned rectangle in world x / z.
struct AreaXZ {
  double min_x;
  double min_z;
  double max_x;
  double max_z;

  [[nodiscard]] constexpr bool contains(double x, double z) const noexcept {
    return x >= min_x && x <= max_x && z >= min_z && z <= max_z;
  }
};

// The lobby, its deck and the door the walker starts behind (camera at (0, 10.57, -344), the lobby
// scenes placed at (0, -0.24, -369.5)), with a margin: nothing is planted inside, and the terrain
// under it is dry land.
inline constexpr AreaXZ LOBBY_AREA{-32.0, -412.0, 32.0, -308.0};

}  // namespace world_gen

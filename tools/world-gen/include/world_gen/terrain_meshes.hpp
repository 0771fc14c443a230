#pragma once

// The terrain tiles' ground and road scenes. Both are placed at the tile's minimum corner at height
// 0 and hold their vertices relative to it in x and z, with y the absolute height: the ground's
// vertices are the bathymetry grid's points every GROUND_STEP metres (the small set: the tile's
// four corners), each at terrain_height there, so the grid and the meshes agree at every vertex.

#include "world_gen/site.hpp"
#include "world_gen/terrain.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace world_gen {

// Metres between ground vertices in the full set: a multiple of the grid spacing.
inline constexpr std::int64_t GROUND_STEP = 8;
// How far a road's surface lies above the ground under its centreline.
inline constexpr float ROAD_LIFT = 0.12F;

// `heights` is the set's grid (grid_heights), from which the vertices take their heights.
[[nodiscard]] std::vector<std::uint8_t> tile_ground_glb(const Tile& tile, WorldSet set, std::span<const float> heights);
// The tile's road scene `k` (0 or 1, of `tile.roads`): the road's strip where it crosses the tile.
[[nodiscard]] std::vector<std::uint8_t> tile_road_glb(const Tile& tile, std::size_t k, WorldSet set);

}  // namespace world_gen

#pragma once

// The swamp's planted trees: where they stand and the planting file the client reads.

#include <cstdint>
#include <string>
#include <vector>

#include "world_gen/site.hpp"

namespace world_gen {

struct TreePlacement {
  float x;
  float y;  // terrain_height(x, z) of the set
  float z;
  std::uint32_t variant;  // 0 .. TREE_VARIANTS - 1
  float yaw;              // radians about +Y, -pi .. pi
  float scale;            // MIN_TREE_SCALE .. MAX_TREE_SCALE
};

inline constexpr std::uint32_t TREE_VARIANTS = 3;
inline constexpr std::size_t MAX_TREES = 4096;
inline constexpr float MIN_TREE_SCALE = 0.75f;
inline constexpr float MAX_TREE_SCALE = 1.45f;
// Ground a tree may stand on: shallows from this depth up to low banks.
inline constexpr float TREE_MIN_HEIGHT = -1.1f;
inline constexpr float TREE_MAX_HEIGHT = 4.0f;
// Space kept between a trunk and the edge of a road.
inline constexpr double TREE_ROAD_MARGIN = 3.0;

// Whether a tree may stand at (x, z) on ground of height `height`: on shallows or low land, off
// every road by TREE_ROAD_MARGIN and outside LOBBY_AREA.
[[nodiscard]] bool tree_site_allowed(double x, double z, float height) noexcept;

// The planting of a set: a jittered grid with rejection, in grid order, at most MAX_TREES (the full
// set) or a dozen (the small set, around the lobby).
[[nodiscard]] std::vector<TreePlacement> plant_trees(WorldSet set);

// "swamp-trees/did12-placements.json" for `trees`.
[[nodiscard]] std::string planting_file(const std::vector<TreePlacement>& trees);

}  // namespace world_gen

#pragma once

// The road network: a few polylines on the ground of the world, each with one width. The terrain
// height function raises causeways under them, the tree planting keeps clear of them, the manifest
// gives each tile one road scene per road that touches it, and the road meshes are built from them.

#include <cstddef>
#include <span>
#include <string_view>

#include "world_gen/site.hpp"

namespace world_gen {

struct RoadPoint {
  double x;
  double z;
};

struct Road {
  std::string_view name;  // short lower-case word, as in "causeway"
  double width;           // metres, the full width of the paved strip
  std::span<const RoadPoint> points;  // the centreline, 2 or more points, world x / z
};

// Every road of the world, in a fixed order (the order of a tile's road scenes follows it).
[[nodiscard]] std::span<const Road> road_network() noexcept;

// Distance from (x, z) to the road's centreline.
[[nodiscard]] double distance_to_centreline(const Road& road, double x, double z) noexcept;

// The least distance from (x, z) to the edge of any road's strip (distance to the centreline minus
// half the width), negative on a road.
[[nodiscard]] double road_clearance(double x, double z) noexcept;
// The same, or `limit` where that is less: cheaper, as far roads are skipped.
[[nodiscard]] double road_clearance_below(double x, double z, double limit) noexcept;

// Whether any part of the road's strip (its centreline widened by half its width) reaches into
// `area`, edges included.
[[nodiscard]] bool road_touches(const Road& road, const AreaXZ& area) noexcept;

}  // namespace world_gen

#include "world_gen/roads.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace world_gen {

namespace {

// The causeway leaves the lobby's door (z -328) towards +z and runs east across the site; the
// south track branches from it near x 700 and the west track near the lobby.
constexpr std::array<RoadPoint, 10> CAUSEWAY{{
    {0.0, -322.0}, {6.0, -250.0}, {40.0, -140.0}, {150.0, 0.0}, {380.0, 110.0},
    {700.0, 160.0}, {1050.0, 120.0}, {1420.0, 200.0}, {1820.0, 180.0}, {2300.0, 240.0},
}};
constexpr std::array<RoadPoint, 6> SOUTH_TRACK{{
    {700.0, 160.0}, {760.0, -150.0}, {880.0, -560.0}, {1040.0, -980.0}, {1180.0, -1400.0}, {1230.0, -1534.0},
}};
constexpr std::array<RoadPoint, 4> WEST_TRACK{{
    {6.0, -250.0}, {-180.0, -215.0}, {-460.0, -160.0}, {-766.0, -90.0},
}};

constexpr std::array<Road, 3> ROADS{{
    {"causeway", 6.0, CAUSEWAY},
    {"south", 4.0, SOUTH_TRACK},
    {"west", 4.0, WEST_TRACK},
}};

double segment_distance(RoadPoint a, RoadPoint b, double x, double z) noexcept {
  const double dx = b.x - a.x;
  const double dz = b.z - a.z;
  const double length2 = dx * dx + dz * dz;
  double t = length2 > 0.0 ? ((x - a.x) * dx + (z - a.z) * dz) / length2 : 0.0;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  const double px = a.x + dx * t - x;
  const double pz = a.z + dz * t - z;
  return std::sqrt(px * px + pz * pz);
}

}  // namespace

std::span<const Road> road_network() noexcept { return ROADS; }

double distance_to_centreline(const Road& road, double x, double z) noexcept {
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i < road.points.size(); ++i) {
    const double d = segment_distance(road.points[i - 1], road.points[i], x, z);
    if (d < best) best = d;
  }
  return best;
}

double road_clearance_below(double x, double z, double limit) noexcept {
  double best = limit;
  for (const Road& road : ROADS) {
    const double half_width = road.width * 0.5;
    for (std::size_t i = 1; i < road.points.size(); ++i) {
      const RoadPoint a = road.points[i - 1];
      const RoadPoint b = road.points[i];
      // A segment whose bounding box is farther than the best so far cannot be nearer.
      const double gap_x = x < a.x && x < b.x ? (a.x < b.x ? a.x : b.x) - x
                           : (x > a.x && x > b.x ? x - (a.x > b.x ? a.x : b.x) : 0.0);
      const double gap_z = z < a.z && z < b.z ? (a.z < b.z ? a.z : b.z) - z
                           : (z > a.z && z > b.z ? z - (a.z > b.z ? a.z : b.z) : 0.0);
      const double bound = (gap_x > gap_z ? gap_x : gap_z) - half_width;
      if (bound >= best) continue;
      const double d = segment_distance(a, b, x, z) - half_width;
      if (d < best) best = d;
    }
  }
  return best;
}

double road_clearance(double x, double z) noexcept {
  return road_clearance_below(x, z, std::numeric_limits<double>::infinity());
}

bool road_touches(const Road& road, const AreaXZ& area) noexcept {
  // The strip reaches the rectangle exactly when the centreline comes within half the width of it:
  // the distance from a segment to a rectangle is 0 if they cross, else it is reached at an end of
  // the segment or at a corner of the rectangle.
  const double reach = road.width * 0.5;
  const auto outside = [&](double x, double z) {
    const double dx = x < area.min_x ? area.min_x - x : (x > area.max_x ? x - area.max_x : 0.0);
    const double dz = z < area.min_z ? area.min_z - z : (z > area.max_z ? z - area.max_z : 0.0);
    return std::sqrt(dx * dx + dz * dz);
  };
  const std::array<RoadPoint, 4> corners{{{area.min_x, area.min_z}, {area.max_x, area.min_z},
                                          {area.max_x, area.max_z}, {area.min_x, area.max_z}}};
  for (std::size_t i = 1; i < road.points.size(); ++i) {
    const RoadPoint a = road.points[i - 1];
    const RoadPoint b = road.points[i];
    if (outside(a.x, a.z) <= reach || outside(b.x, b.z) <= reach) return true;
    for (const RoadPoint& corner : corners) {
      if (segment_distance(a, b, corner.x, corner.z) <= reach) return true;
    }
    // Both ends are off the rectangle and no corner is near: the segment can still cross it
    // from one side to the other. Clip it against the slab of each axis.
    double t0 = 0.0;
    double t1 = 1.0;
    const auto clip = [&](double p, double q) {
      if (p == 0.0) return q >= 0.0;
      const double t = q / p;
      if (p < 0.0) {
        if (t > t1) return false;
        if (t > t0) t0 = t;
      } else {
        if (t < t0) return false;
        if (t < t1) t1 = t;
      }
      return true;
    };
    const double dx = b.x - a.x;
    const double dz = b.z - a.z;
    if (clip(-dx, a.x - area.min_x) && clip(dx, area.max_x - a.x) && clip(-dz, a.z - area.min_z) &&
        clip(dz, area.max_z - a.z)) {
      return true;
    }
  }
  return false;
}

}  // namespace world_gen

#include "world_gen/trees.hpp"

#include <array>
#include <string_view>

#include <platform/json/writer.hpp>

#include "angles.hpp"
#include "world_gen/noise.hpp"
#include "world_gen/random.hpp"
#include "world_gen/roads.hpp"
#include "world_gen/terrain.hpp"

namespace world_gen {

namespace {

constexpr std::uint64_t SEED_TREES = 0xD1D12'0101;
constexpr std::uint64_t SEED_GROVES = 0xD1D12'0102;

// A jittered grid: one tree slot per cell, tried up to `attempts` times before the cell stays empty.
struct PlantingGrid {
  double min_x;
  double min_z;
  double cell;
  int columns;
  int rows;
  int attempts;
  std::size_t max_trees;
  bool groves;  // thin the planting outside groves of a low-frequency field
};

// The whole site, 8 m in from its edges; about one tree per 900 m² where groves grow.
constexpr PlantingGrid FULL_GRID{SITE_MIN_X + 8.0, SITE_MIN_Z + 8.0, 30.0, 101, 67, 1, MAX_TREES, true};
// Four by three cells around the lobby, each tried until a tree stands.
constexpr PlantingGrid SMALL_GRID{-150.0, -470.0, 75.0, 4, 3, 16, 12, false};

bool in_grove(double x, double z) noexcept {
  return fractal_noise(x / 260.0, z / 260.0, SEED_GROVES, 3) > -0.15;
}

}  // namespace

bool tree_site_allowed(double x, double z, float height) noexcept {
  if (height < TREE_MIN_HEIGHT || height > TREE_MAX_HEIGHT) return false;
  if (LOBBY_AREA.contains(x, z)) return false;
  return road_clearance(x, z) > TREE_ROAD_MARGIN;
}

std::vector<TreePlacement> plant_trees(WorldSet set) {
  const PlantingGrid& grid = set == WorldSet::Small ? SMALL_GRID : FULL_GRID;
  std::vector<TreePlacement> trees;
  for (int row = 0; row < grid.rows && trees.size() < grid.max_trees; ++row) {
    for (int column = 0; column < grid.columns && trees.size() < grid.max_trees; ++column) {
      Rng rng(hash_point(SEED_TREES, column, row));
      for (int attempt = 0; attempt < grid.attempts; ++attempt) {
        // Positions are rounded to 32 bits first: the height is that of the point the file names.
        const auto x = static_cast<float>(grid.min_x + grid.cell * (column + rng.next_unit()));
        const auto z = static_cast<float>(grid.min_z + grid.cell * (row + rng.next_unit()));
        const std::uint32_t variant = rng.below(TREE_VARIANTS);
        const auto yaw = static_cast<float>(rng.uniform(-angles::PI, angles::PI));
        const auto scale = static_cast<float>(rng.uniform(MIN_TREE_SCALE, MAX_TREE_SCALE));
        const bool thinned = grid.groves && (!in_grove(x, z) || rng.next_unit() < 0.2);
        const float y = terrain_height(x, z, set);
        if (thinned || !tree_site_allowed(x, z, y)) continue;
        trees.push_back({x, y, z, variant, yaw, scale});
        break;
      }
    }
  }
  return trees;
}

std::string planting_file(const std::vector<TreePlacement>& trees) {
  platform::json::Writer out;
  out.reserve(80 * trees.size() + 128);
  out.begin_object();
  out.key("revision").string(WORLD_REVISION);
  out.key("units").string("metres");
  out.key("frame").string("world-Y-up");
  out.key("trees").begin_array();
  for (const TreePlacement& tree : trees) {
    out.begin_object();
    out.key("position").begin_array().float32(tree.x).float32(tree.y).float32(tree.z).end_array();
    out.key("variant").unsigned_integer(tree.variant);
    out.key("yaw").float32(tree.yaw);
    out.key("scale").float32(tree.scale);
    out.end_object();
  }
  out.end_array();
  out.end_object();
  std::string text = out.take();
  text.push_back('\n');
  return text;
}

}  // namespace world_gen

#include "world_gen/terrain_meshes.hpp"

#include "glb_check.hpp"
#include "test_files.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace world_gen::terrain_meshes_test {

using test_files::file_of;
using test_files::full_set;
using test_files::small_set;

float grid_height(const std::vector<std::uint8_t>& height_bin, double x, double z) {
  const auto column = static_cast<std::size_t>((x - static_cast<double>(GRID_ORIGIN_X)) / GRID_SPACING);
  const auto row = static_cast<std::size_t>((z - static_cast<double>(GRID_ORIGIN_Z)) / GRID_SPACING);
  float value = 0;
  std::memcpy(&value, height_bin.data() + 4 * (row * GRID_COLUMNS + column), 4);
  return value;
}

// Every vertex of every ground mesh lies on a grid point, at the height the grid file holds there
// (the tile scene is placed at the tile's minimum corner, height 0); the small set's tiles are two
// flat triangles.
TEST(WorldGenTerrainMeshes, GroundVerticesAreTheGridsHeights) {
  for (const WorldSet set : {WorldSet::Full, WorldSet::Small}) {
    const std::vector<OutputFile>& files = set == WorldSet::Full ? full_set() : small_set();
    const std::vector<std::uint8_t>& heights = file_of(files, "terrain/bathymetry/height.bin").bytes;
    ASSERT_EQ(heights.size(), std::size_t{6301700});
    std::size_t vertices = 0;
    for (const Tile& tile : terrain_tiles()) {
      const glb_check::Glb glb = glb_check::read(file_of(files, "terrain/" + tile.file()).bytes);
      if (set == WorldSet::Small) {
        EXPECT_EQ(glb.triangles.size(), 2U);
      }
      for (const auto& triangle : glb.triangles) {
        for (const auto& corner : triangle) {
          const double x = tile.bounds.min_x + corner[0];
          const double z = tile.bounds.min_z + corner[2];
          ASSERT_EQ(std::fmod(x - static_cast<double>(GRID_ORIGIN_X), 2.0), 0.0);
          ASSERT_EQ(std::fmod(z - static_cast<double>(GRID_ORIGIN_Z), 2.0), 0.0);
          ASSERT_GE(corner[0], 0.0F);
          ASSERT_LE(corner[0], 256.0F);
          ASSERT_EQ(corner[1], grid_height(heights, x, z)) << tile.id << " " << x << " " << z;
          ++vertices;
        }
      }
    }
    EXPECT_GT(vertices, 0U);
  }
}

// Every scene the manifest names is among the files, every road scene holds a strip lying just
// above the ground, and every scene file keeps the container's rules.
TEST(WorldGenTerrainMeshes, ManifestScenesExistAndRoadsLieOnTheGround) {
  std::set<std::string> paths;
  for (const OutputFile& file : full_set()) paths.insert(file.path);
  std::size_t roads = 0;
  for (const Tile& tile : terrain_tiles()) {
    EXPECT_EQ(paths.count("terrain/" + tile.file()), 1U);
    for (std::size_t k = 0; k < tile.roads.size(); ++k) {
      EXPECT_EQ(paths.count("terrain/" + tile.road_file(k)), 1U);
      const glb_check::Glb glb = glb_check::read(file_of(full_set(), "terrain/" + tile.road_file(k)).bytes);
      ASSERT_FALSE(glb.triangles.empty()) << tile.id;
      for (const auto& triangle : glb.triangles) {
        for (const auto& corner : triangle) {
          const float ground = terrain_height(tile.bounds.min_x + corner[0], tile.bounds.min_z + corner[2]);
          EXPECT_NEAR(corner[1], ground + ROAD_LIFT, 0.5F) << tile.id;
        }
      }
      ++roads;
    }
  }
  EXPECT_GT(roads, 0U);
  for (const OutputFile& file : full_set()) {
    if (file.path.size() > 4 && file.path.compare(file.path.size() - 4, 4, ".glb") == 0) {
      SCOPED_TRACE(file.path);
      (void)glb_check::read(file.bytes);
    }
  }
}

}  // namespace world_gen::terrain_meshes_test

/*
 * Checks the generated tree planting of both sets and the rule that decides where a tree may
 * stand. The first test parses the placement file, narrows its numbers to 32 bits and compares
 * each tree with the terrain height, the road clearance and the lobby's rectangle. The second
 * calls the rule directly with chosen points and heights.
 */
#include "world_gen/trees.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <platform/json/value.hpp>

#include "test_files.hpp"
#include "world_gen/roads.hpp"
#include "world_gen/terrain.hpp"

namespace world_gen::trees_test {

using platform::json::NumberKind;
using platform::json::Value;
using test_files::file_of;
using test_files::full_set;
using test_files::small_set;
using test_files::text_of;

// A number of the file as the client takes it: rounded to 32 bits, finite.
bool finite_f32(const Value* v, float& out) {
  if (v == nullptr) return false;
  const auto n = v->as_number();
  if (!n) return false;
  // Finiteness is tested after narrowing, because a value such as 1e300 is finite as a double but
  // beyond the range of a float.
  out = static_cast<float>(n->d);
  return std::isfinite(out);
}

TEST(WorldGenTrees, PlantingFilePassesEveryCheckAndKeepsClearOfLobbyAndRoads) {
  struct Set {
    const std::vector<OutputFile>* files;
    WorldSet set;
    std::size_t least;
    std::size_t most;
  };
  for (const Set& s : {Set{&full_set(), WorldSet::Full, 1000, 4096}, Set{&small_set(), WorldSet::Small, 12, 12}}) {
    const auto parsed = platform::json::parse(text_of(file_of(*s.files, "swamp-trees/did12-placements.json")));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(test_files::string_of(parsed->find("revision")), "did12-E-plus05-roads");
    EXPECT_EQ(test_files::string_of(parsed->find("units")), "metres");
    EXPECT_EQ(test_files::string_of(parsed->find("frame")), "world-Y-up");
    const auto trees = parsed->find("trees")->as_array();
    ASSERT_TRUE(trees);
    EXPECT_GE(trees->size(), s.least);
    EXPECT_LE(trees->size(), s.most);
    std::size_t variants[3] = {};
    for (std::size_t i = 0; i < trees->size(); ++i) {
      const Value& tree = (*trees)[i];
      const auto position = tree.find("position")->as_array();
      ASSERT_TRUE(position && position->size() == 3) << i;
      const auto variant = tree.find("variant")->as_number();
      // The variant indexes the three counters below, so this has to stop the test on a value
      // above 2.
      ASSERT_TRUE(variant && variant->kind == NumberKind::Unsigned && variant->u <= 2) << i;
      ++variants[variant->u];
      float x = 0.0f, y = 0.0f, z = 0.0f, yaw = 0.0f, scale = 0.0f;
      ASSERT_TRUE(finite_f32(&(*position)[0], x) && finite_f32(&(*position)[1], y) &&
                  finite_f32(&(*position)[2], z) && finite_f32(tree.find("yaw"), yaw) &&
                  finite_f32(tree.find("scale"), scale))
          << i;
      EXPECT_TRUE(scale > 0.0f && scale <= 3.0f) << i;
      EXPECT_TRUE(yaw >= -3.1416f && yaw <= 3.1416f) << i;
      // Exact equality: the height must match the one computed from x and z after rounding to 32
      // bits, not from an unrounded position.
      EXPECT_EQ(y, terrain_height(x, z, s.set)) << i;
      EXPECT_FALSE(x >= -20.0f && x <= 20.0f && z >= -400.0f && z <= -320.0f) << i << " in the lobby";
      EXPECT_GT(road_clearance(x, z), 2.0) << i << " on a road";
      EXPECT_TRUE(x > SITE_MIN_X && x < SITE_MAX_X && z > SITE_MIN_Z && z < SITE_MAX_Z) << i;
    }
    if (s.set == WorldSet::Full) {
      // With 1000 trees, each of the three variants needs more than 200.
      for (const std::size_t count : variants) EXPECT_GT(count, trees->size() / 5);
    }
  }
}

// The height is an argument, so one point can be tried as bank, shallows and channel. The last
// three cases share the height 0.35 and differ only in z, so the distance from the road decides
// them.
TEST(WorldGenTrees, SitesAreRefusedOnRoadsInTheLobbyAndInDeepWater) {
  struct Case {
    const char* name;
    double x;
    double z;
    float height;
    bool allowed;
  };
  const Case cases[] = {
      {"open shallows", 1500.0, -700.0, -0.5f, true},
      {"low bank", 1500.0, -700.0, 1.0f, true},
      {"deep channel", 1500.0, -700.0, -2.0f, false},
      {"lobby deck", 0.0, -344.0, 0.6f, false},
      {"lobby edge", 19.9, -399.9, 0.6f, false},
      {"causeway centreline", 380.0, 110.0, 0.35f, false},
      {"beside the causeway inside the margin", 380.0, 115.0, 0.35f, false},
      {"beside the causeway past the margin", 380.0, 125.0, 0.35f, true},
  };
  for (const Case& c : cases) EXPECT_EQ(tree_site_allowed(c.x, c.z, c.height), c.allowed) << c.name;
}

}  // namespace world_gen::trees_test

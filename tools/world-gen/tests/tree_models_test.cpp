/*
 * Builds the tree models, three variants at three levels of detail, reads each back with the GLB
 * checker and measures its triangles.
 */
#include "world_gen/tree_models.hpp"

#include "glb_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tree_models_test {

// Every model keeps the file rules and stands on its origin; a finer level has more triangles.
TEST(WorldGenTreeModels, NineModelsOnTheirOrigin) {
  EXPECT_EQ(world_gen::tree_model_path(1, 2), "swamp-trees/models/cypress_02_lod2.glb");
  for (int variant = 0; variant < 3; ++variant) {
    // Levels run from 2, the coarsest, down to 0, so each count is compared with the one before;
    // starting at 0 lets the first comparison pass for a non-empty model.
    std::size_t coarser = 0;
    for (int level = 2; level >= 0; --level) {
      SCOPED_TRACE(world_gen::tree_model_path(variant, level));
      const std::vector<std::uint8_t> file = world_gen::tree_model_glb(variant, level);
      const glb_check::Glb glb = glb_check::read(file);
      ASSERT_FALSE(glb.triangles.empty());
      float low = 1e9F, high = -1e9F;
      for (const auto& triangle : glb.triangles) {
        for (const auto& corner : triangle) {
          low = std::min(low, corner[1]);
          high = std::max(high, corner[1]);
        }
      }
      EXPECT_EQ(low, 0.0F);
      EXPECT_GT(high, 8.0F);
      EXPECT_GT(glb.triangles.size(), coarser);
      coarser = glb.triangles.size();
      // Building twice must give identical bytes.
      EXPECT_EQ(world_gen::tree_model_glb(variant, level), file);
    }
  }
}

}  // namespace tree_models_test

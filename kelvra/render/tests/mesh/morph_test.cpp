/*
 * Builds a small hierarchy of models and meshes, runs app updates over it and checks which
 * entities take on their parent's morph weights, and in which frames. The fixture spawns the
 * entities and registers a probe system that refills `changed` at each update; the tests then call
 * `app.update()` themselves and compare `changed` or the stored weights. Every entity still has
 * its spawned weights until the first update.
 */
#include "kelvra_render/mesh/morph.hpp"

#include <gtest/gtest.h>

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <algorithm>
#include <tuple>
#include <vector>

namespace kelvra_render::mesh::morph_test {

using kelvra_ecs::ChildOf;
using kelvra_ecs::Entity;
using kelvra_mesh::Mesh3d;
using kelvra_mesh::MeshMorphWeights;
using kelvra_mesh::MorphWeights;

// Both sides of a comparison are sorted with this, so the order in which the query visits entities
// does not matter. The entities compared live in one world, so no two share an index.
bool by_bits(Entity a, Entity b) { return a.index() < b.index(); }

// A model with weights [0.2, 0.8]: two mesh children, a child without Mesh3d, a mesh grandchild;
// and a second model that draws a mesh itself, with a mesh child. A probe in `Last` lists the
// entities whose mesh weights changed since it last ran.
class RenderMorphWeights : public ::testing::Test {
 protected:
  RenderMorphWeights() {
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, MorphPlugin{});
    app.add_systems(
        kelvra_app::Last{},
        kelvra_ecs::into_system([this](kelvra_ecs::Query<Entity, kelvra_ecs::Changed<MeshMorphWeights>> q) {
          // Cleared at each run, so the list holds one frame's changes and not a running total.
          changed.clear();
          for (const Entity entity : q.iter()) changed.push_back(entity);
          std::sort(changed.begin(), changed.end(), by_bits);
        }));
    kelvra_ecs::World& world = app.world();
    // Five weights against the model's two: a skipped entity keeps length 5, a reached one ends
    // with length 2.
    const std::vector<float> five = {1, 2, 3, 4, 5};
    model = world.spawn(MorphWeights{{0.2F, 0.8F}, std::nullopt}).id();
    first = world.spawn(std::tuple{Mesh3d{}, MeshMorphWeights{five}, ChildOf(model)}).id();
    second = world.spawn(std::tuple{Mesh3d{}, MeshMorphWeights{five}, ChildOf(model)}).id();
    not_a_mesh = world.spawn(std::tuple{MeshMorphWeights{five}, ChildOf(model)}).id();
    grandchild = world.spawn(std::tuple{Mesh3d{}, MeshMorphWeights{five}, ChildOf(first)}).id();
    drawn_model = world.spawn(std::tuple{Mesh3d{}, MorphWeights{{0.9F}, std::nullopt}}).id();
    below_drawn = world.spawn(std::tuple{Mesh3d{}, MeshMorphWeights{five}, ChildOf(drawn_model)}).id();
  }

  [[nodiscard]] std::vector<float> weights(Entity entity) {
    return app.world().get<MeshMorphWeights>(entity)->weights;
  }

  kelvra_app::App app;
  std::vector<Entity> changed;
  Entity model, first, second, not_a_mesh, grandchild, drawn_model, below_drawn;
};

TEST_F(RenderMorphWeights, ModelWeightsReachOnlyTheMeshesDirectlyBelowIt) {
  app.update();
  const std::vector<float> model_weights = {0.2F, 0.8F};
  const std::vector<float> five = {1, 2, 3, 4, 5};
  EXPECT_EQ(weights(first), model_weights);
  EXPECT_EQ(weights(second), model_weights);
  EXPECT_EQ(weights(not_a_mesh), five);
  EXPECT_EQ(weights(grandchild), five);
  EXPECT_EQ(weights(below_drawn), five);
}

TEST_F(RenderMorphWeights, ChildrenAreTouchedOnlyInFramesWhereTheModelsWeightsChanged) {
  app.update();
  // The first update still counts the freshly spawned weights as changed; the second must find
  // nothing new.
  app.update();
  EXPECT_TRUE(changed.empty());
  app.world().get_mut<MorphWeights>(model)->weights = {0.2F, 0.8F};  // the same values, marked changed
  app.update();
  std::vector<Entity> expected = {first, second};
  std::sort(expected.begin(), expected.end(), by_bits);
  EXPECT_EQ(changed, expected);
}

}  // namespace kelvra_render::mesh::morph_test

/*
 * Checks how trees are streamed around a walker, from the arithmetic up to a running app. The
 * first tests call the steps directly: selection picks trees by ground distance, wanted_level
 * picks a detail level, and plan_pass yields the roots to spawn, replace or drop, with apply
 * carrying a plan into the next pass. Another test runs the stream system once on a hand-built
 * world to pin its timing and conditions. The parameterised test loads real models through
 * VegetationApp; there the models must be loaded before the walker is spawned, because the
 * expected count per pass assumes every scene is ready.
 */
#include "ostrel_client/environment/vegetation.hpp"

#include "environment/vegetation/vegetation_systems.hpp"
#include "idle_asset_server.hpp"
#include "scene_app.hpp"

#include <kelvra_animation/animation_plugin.hpp>
#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_gltf/gltf_plugin.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/shadow_settings.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/reflect/mesh_material.hpp>
#include <kelvra_pbr/reflect/standard_material.hpp>
#include <kelvra_scene/components.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_scene/scene_plugin.hpp>
#include <kelvra_transform/plugins.hpp>
#include <platform/base/duration.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/wait.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vegetation_stream_test {

using namespace ostrel_client::environment;
using namespace ostrel_client::environment::vegetation;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_transform::Transform;

// A variant 0 tree on the ground at (x, z).
Tree tree_at(float x, float z, std::uint64_t variant = 0) { return Tree{variant, {x, 7.0F, z}, 0.0F, 1.0F}; }

std::vector<std::uint64_t> indices(const std::vector<Selected>& selected) {
  std::vector<std::uint64_t> out;
  for (const Selected& s : selected) out.push_back(s.index);
  return out;
}

TEST(ClientVegetationStream, SelectionIsInclusiveNearestFirstAndTiesGoToTheSmallerIndex) {
  // The radius counts; the height does not; the walker's x and z do.
  const std::vector<Tree> edge{tree_at(450.001F, 0.0F), tree_at(0.0F, -450.0F), tree_at(13.0F, -16.0F),
                               tree_at(-600.0F, 0.0F)};
  // Tree 2 is sqrt(13² + 16²) = sqrt(425) m away; its height of 7 m would make that sqrt(474) if
  // it counted. Tree 1 at exactly 450 m is kept, while tree 0, a millimetre further out, is
  // dropped.
  EXPECT_EQ(selection(edge, 0.0F, 0.0F), (std::vector<Selected>{{2, std::sqrt(425.0F)}, {1, 450.0F}}));
  // Seen from (10, -20) the same tree is 3 m off in x and 4 m in z, hence 5 m.
  EXPECT_EQ(selection(edge, 10.0F, -20.0F).front(), (Selected{2, 5.0F}));

  // 255 trees at 10 m (indices 45 to 299) and 45 at 20 m compete for 256 places: the last goes to
  // index 0, the smallest of the farther ones.
  std::vector<Tree> crowd;
  // The farther trees get the small indices on purpose, so that a selection which filled its
  // places in index order would fail.
  for (int i = 0; i < 300; ++i) crowd.push_back(i < 45 ? tree_at(0.0F, 20.0F) : tree_at(-10.0F, 0.0F));
  const std::vector<Selected> chosen = selection(crowd, 0.0F, 0.0F);
  ASSERT_EQ(chosen.size(), SELECTION_CAP);
  std::vector<std::uint64_t> expected;
  for (std::uint64_t i = 45; i < 300; ++i) expected.push_back(i);
  expected.push_back(0);
  EXPECT_EQ(indices(chosen), expected);
  // The one place left after the 255 near trees goes to a tree at 20 m, so distance ranks before
  // index and the index decides between equals only.
  EXPECT_EQ(chosen.back().distance, 20.0F);
}

// A new tree changes level at 22 m and 60 m. A standing tree has to pass a boundary by a margin, 4
// m around the first and 8 m around the second, so a walker hovering near a boundary does not make
// it flip back and forth.
TEST(ClientVegetationStream, LevelsFollowTheDistanceBandsWithHysteresis) {
  struct Row {
    std::optional<std::uint64_t> current;
    float distance;
    std::uint64_t level;
  };
  const std::optional<std::uint64_t> fresh;
  // The margin belongs to the step between neighbouring levels. A level 0 tree holds until 26 m
  // but goes straight to level 2 at 60 m, not 68 m, and a level 2 tree goes straight to level 0
  // below 22 m, not 18 m. The edges differ as well: level 1 is kept at exactly 18 m, whereas level
  // 2 is given up at exactly 52 m.
  const Row rows[] = {
      {fresh, 21.99F, 0}, {fresh, 22.0F, 1}, {fresh, 59.99F, 1}, {fresh, 60.0F, 2}, {fresh, 449.0F, 2},
      {0U, 25.9F, 0},     {0U, 26.0F, 1},    {0U, 59.99F, 1},    {0U, 60.0F, 2},    {0U, 0.0F, 0},
      {1U, 18.0F, 1},     {1U, 17.99F, 0},   {1U, 67.99F, 1},    {1U, 68.0F, 2},    {1U, 40.0F, 1},
      {2U, 52.01F, 2},    {2U, 52.0F, 1},    {2U, 22.0F, 1},     {2U, 21.99F, 0},   {2U, 300.0F, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("at level {} at {} m", row.current ? std::to_string(*row.current) : "none",
                             row.distance));
    EXPECT_EQ(wanted_level(row.distance, row.current), row.level);
  }
}

// Indexed by variant, then level, so loaded[1][2] stands for variant 1 at level 2.
constexpr LoadedModels ALL_LOADED{{{true, true, true}, {true, true, true}, {true, true, true}}};

// Applies a pass to the spawned-tree map the way `stream` does, with fresh entities of `world`.
void apply(World& world, Vegetation& vegetation, const PassPlan& plan) {
  // Leaving trees are erased, while a replaced tree keeps its key and has its entity and level
  // overwritten below. The old entities stay in the world, which does not matter to plan_pass
  // because it is given the map and not the world.
  for (const auto& [index, entity] : plan.leaving) vegetation.spawned.erase(index);
  for (const PassPlan::Spawn& spawn : plan.spawns)
    vegetation.spawned.insert_or_assign(spawn.index, std::pair{world.spawn_empty().id(), spawn.level});
}

TEST(ClientVegetationStream, PassSpawnsAtMostEightNearestFirst) {
  World world;
  Vegetation vegetation;
  // 20 trees from 30 m to 49 m, listed farthest first.
  for (int i = 0; i < 20; ++i) vegetation.trees.push_back(tree_at(49.0F - static_cast<float>(i), 0.0F));

  std::vector<std::vector<std::uint64_t>> passes;
  // Tree i stands at 49 - i metres, so index 19 is the nearest at 30 m. The 20 trees take passes
  // of 8, 8 and 4, and the fourth pass shows that trees already standing at their level are not
  // planned again.
  for (int pass = 0; pass < 4; ++pass) {
    const PassPlan plan = plan_pass(vegetation, 0.0F, 0.0F, ALL_LOADED);
    EXPECT_TRUE(plan.leaving.empty());
    std::vector<std::uint64_t> spawned;
    for (const PassPlan::Spawn& spawn : plan.spawns) {
      // All distances from 30 m to 49 m fall in the 22 m to 60 m band, hence level 1 for each.
      EXPECT_EQ(spawn.level, 1U);
      EXPECT_FALSE(spawn.replaces.has_value());
      spawned.push_back(spawn.index);
    }
    passes.push_back(spawned);
    // Without this step every pass would see an empty map and plan the same eight trees.
    apply(world, vegetation, plan);
  }
  EXPECT_EQ(passes, (std::vector<std::vector<std::uint64_t>>{
                        {19, 18, 17, 16, 15, 14, 13, 12}, {11, 10, 9, 8, 7, 6, 5, 4}, {3, 2, 1, 0}, {}}));
}

TEST(ClientVegetationStream, PassLeavesTreesWhoseSceneIsNotLoadedOutsideTheCap) {
  World world;
  Vegetation vegetation;
  // Tree 0 (variant 1) stands at level 1 and has moved out to 70 m; tree 1 (variant 1) is new at
  // 80 m; nine variant 0 trees are new at 100 m; tree 11 (variant 2) at 30 m stands at level 0.
  vegetation.trees.push_back(tree_at(70.0F, 0.0F, 1));
  vegetation.trees.push_back(tree_at(80.0F, 0.0F, 1));
  for (int i = 0; i < 9; ++i) vegetation.trees.push_back(tree_at(0.0F, 100.0F));
  vegetation.trees.push_back(tree_at(0.0F, -30.0F, 2));
  // Two trees that left the selection: one beyond the radius, one index past the planting.
  vegetation.trees.push_back(tree_at(451.0F, 0.0F));
  const Entity standing = world.spawn_empty().id();
  const Entity near = world.spawn_empty().id();
  const Entity far = world.spawn_empty().id();
  const Entity stray = world.spawn_empty().id();
  // Tree 0 stands at level 1, which it keeps until 68 m, so at 70 m it is due for level 2. Tree 11
  // stands at level 0, which ends at 26 m, so at 30 m it is due for level 1.
  vegetation.spawned.insert_or_assign(0, std::pair{standing, 1U});
  vegetation.spawned.insert_or_assign(11, std::pair{near, 0U});
  vegetation.spawned.insert_or_assign(12, std::pair{far, 2U});
  vegetation.spawned.insert_or_assign(5000, std::pair{stray, 2U});

  LoadedModels loaded = ALL_LOADED;
  // Trees 0 and 1 both want exactly this scene, one as a replacement and one as a new tree.
  loaded[1][2] = false;
  const PassPlan plan = plan_pass(vegetation, 0.0F, 0.0F, loaded);

  auto leaving = plan.leaving;
  // Sorted by index so that the comparison does not depend on the order in which the plan lists
  // the leaving trees.
  std::ranges::sort(leaving, {}, [](const auto& entry) { return entry.first; });
  // Tree 0 must not appear here: while its next scene is missing, its old root stays standing.
  EXPECT_EQ(leaving, (std::vector<std::pair<std::uint64_t, Entity>>{{12, far}, {5000, stray}}));
  // Nearest first: tree 11 replaced at level 1, then seven of the nine at 100 m; trees 0 and 1
  // wait for their scene and take no place.
  ASSERT_EQ(plan.spawns.size(), SPAWN_CAP);
  EXPECT_EQ(plan.spawns[0].index, 11U);
  EXPECT_EQ(plan.spawns[0].level, 1U);
  EXPECT_EQ(plan.spawns[0].replaces, std::optional(near));
  for (std::size_t i = 1; i < plan.spawns.size(); ++i) {
    // Places 1 to 7 hold trees 2 to 8. They are all 100 m away, so the smaller index wins and
    // trees 9 and 10 are left for the next pass.
    EXPECT_EQ(plan.spawns[i].index, i + 1);
    EXPECT_EQ(plan.spawns[i].level, 2U);
    EXPECT_FALSE(plan.spawns[i].replaces.has_value());
  }

  // Once the scene is there, tree 0 is replaced by a level 2 root and tree 1 comes in, before the
  // last two at 100 m.
  apply(world, vegetation, plan);
  const PassPlan next = plan_pass(vegetation, 0.0F, 0.0F, ALL_LOADED);
  // Trees 0, 1, 9 and 10 remain. Tree 11 is now recorded at level 1, which is right for 30 m, so
  // it is not planned a second time.
  ASSERT_EQ(next.spawns.size(), 4U);
  EXPECT_EQ(next.spawns[0].index, 0U);
  EXPECT_EQ(next.spawns[0].level, 2U);
  // The root from before the first pass is still the recorded one, which shows that waiting did
  // not lose track of it.
  EXPECT_EQ(next.spawns[0].replaces, std::optional(standing));
  EXPECT_EQ(next.spawns[1].index, 1U);
  EXPECT_EQ(next.spawns[2].index, 9U);
  EXPECT_EQ(next.spawns[3].index, 10U);
}

// `stream` on a world whose server loads nothing: trees already present stay or go, none arrives.
TEST(ClientVegetationStream, PassesComeEveryQuarterSecondAndNeedExactlyOneWalker) {
  struct Case {
    const char* name;
    bool planted;
    float countdown;
    int walkers;
    float walker_x;
    bool despawned;
    // The clock moves 0.1 s, so 0.3 becomes 0.2 and no pass is due. A countdown of 0.05 runs out
    // and restarts at the full 0.25, without subtracting the 0.05 s overshoot.
    float countdown_after;
    // The first root was despawned by something else before the pass.
    bool first_gone = false;
  };
  // With no walker or two walkers the countdown still restarts, but the trees are left alone. With
  // vegetation off it just runs down to -0.1 and nothing is removed, even though the walker is
  // 1000 m away.
  const Case cases[] = {
      {"far walker", true, 0.0F, 1, 1000.0F, true, 0.25F},
      {"near walker", true, 0.05F, 1, 0.0F, false, 0.25F},
      {"pass not due", true, 0.3F, 1, 1000.0F, false, 0.2F},
      {"no walker", true, 0.0F, 0, 1000.0F, false, 0.25F},
      {"two walkers", true, 0.0F, 2, 1000.0F, false, 0.25F},
      {"vegetation off", false, 0.0F, 1, 1000.0F, false, -0.1F},
      {"a root already gone", true, 0.0F, 1, 1000.0F, true, 0.25F, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.insert_resource(ostrel_client::idle_assets::idle_asset_server());
    kelvra_time::Time<> time;
    time.advance_clock(platform::base::Duration::from_millis(100));
    world.insert_resource(time);
    Vegetation vegetation;
    vegetation.trees = {tree_at(0.0F, 30.0F), tree_at(0.0F, -30.0F)};
    // An empty models list is what the "vegetation off" case means. The default handles used
    // otherwise refer to nothing loaded, so a pass can remove roots but has no scene to spawn.
    if (c.planted)
      vegetation.models.assign(VARIANTS,
                               std::vector<kelvra_asset::Handle<kelvra_scene::scene::Scene>>(LEVELS));
    vegetation.countdown = c.countdown;
    const Entity first = world.spawn(Transform{}).id();
    const Entity second = world.spawn(Transform{}).id();
    vegetation.spawned.insert_or_assign(0, std::pair{first, 1U});
    vegetation.spawned.insert_or_assign(1, std::pair{second, 1U});
    world.insert_resource(std::move(vegetation));
    for (int i = 0; i < c.walkers; ++i)
      world.spawn(kelvra_ecs::bundle(Transform::from_xyz(c.walker_x, 0.0F, 0.0F), ostrel_client::Walker{}));

    // The map still holds this entity's id, so the pass meets a stale entry and must get past it
    // to remove the second root.
    if (c.first_gone) world.despawn(first);

    // Capturing starts after the despawn above, so the count covers just what the system itself
    // causes.
    platform::log::CaptureLogs logs;
    auto system = kelvra_ecs::into_system<&stream>();
    system.initialize(world);
    EXPECT_TRUE(system.run(world));
    // Only a root that was gone already draws the world's warning.
    const auto warnings = std::ranges::count_if(logs.records(), [](const platform::log::Record& record) {
      return record.level == platform::log::Level::Warn && record.target == "kelvra_ecs::world";
    });
    EXPECT_EQ(warnings, c.first_gone ? 1 : 0);

    const Vegetation& after = world.resource<Vegetation>();
    EXPECT_FLOAT_EQ(after.countdown, c.countdown_after);
    EXPECT_EQ(after.spawned.size(), c.despawned ? 0U : 2U);
    // Checked directly after the run: the removal has to be complete by then, without another
    // frame.
    EXPECT_EQ(world.get_entity(first).has_value(), !c.despawned);
    EXPECT_EQ(world.get_entity(second).has_value(), !c.despawned);
  }
}

// A parameter of the suite below: the test name suffix, the asset directory and the number of
// trees its planting must yield.
struct AssetSet {
  const char* name;
  const char* root;
  std::size_t trees;
};

// A headless app over an asset set: task pools, assets, glTF import, scenes, transforms and the
// vegetation, with a clock that moves a quarter second per frame, so every frame is a pass.
struct VegetationApp {
  explicit VegetationApp(const std::string& root) {
    ostrel_client::scene_app::add_scene_plugins(app, root);
    app.world().insert_resource(AssetRoot{root});
    app.add_plugins(VegetationPlugin{});
    app.finish();
    app.cleanup();
  }

  VegetationApp(const VegetationApp&) = delete;
  VegetationApp& operator=(const VegetationApp&) = delete;

  // Advancing the clock belongs to the frame here; calling app.update() directly runs a frame
  // without moving it.
  void update() {
    app.world().resource_mut<kelvra_time::Time<>>().advance_clock(platform::base::Duration::from_millis(250));
    app.update();
  }
  World& world() { return app.world(); }
  const Vegetation& vegetation() { return world().resource<Vegetation>(); }
  const kelvra_asset::AssetServer& server() { return world().resource<kelvra_asset::AssetServer>(); }

  // Every model loaded with its dependencies, or one of them failed.
  bool models_settled() {
    bool all = true;
    for (const auto& levels : vegetation().models) {
      for (const auto& handle : levels) {
        if (server().is_loaded_with_dependencies(handle.id())) continue;
        const auto states = server().get_load_states(handle.id());
        if (states && (states->state.is_failed() || states->rec_deps_state.is_failed())) return true;
        all = false;
      }
    }
    return all;
  }

  // Every tree the walker should see is present and its scene instance hangs below its root.
  bool planted(std::size_t expected) {
    if (vegetation().spawned.size() != expected) return false;
    return std::ranges::all_of(vegetation().spawned, [&](const auto& entry) {
      return world().get<kelvra_ecs::Children>(entry.second.first) != nullptr;
    });
  }

  kelvra_app::App app;
};

// The entities below `root`, at every depth.
std::vector<Entity> descendants(World& world, Entity root) {
  std::vector<Entity> out;
  std::vector<Entity> open{root};
  while (!open.empty()) {
    const Entity at = open.back();
    open.pop_back();
    const auto* children = world.get<kelvra_ecs::Children>(at);
    if (children == nullptr) continue;
    for (const Entity child : *children) {
      out.push_back(child);
      open.push_back(child);
    }
  }
  return out;
}

class ClientVegetationSets : public ::testing::TestWithParam<AssetSet> {};

TEST_P(ClientVegetationSets, EveryTreeModelLoadsAndTheNearestTreesStandWithoutShadows) {
  VegetationApp t(GetParam().root);
  t.update();
  ASSERT_EQ(t.vegetation().trees.size(), GetParam().trees);
  ASSERT_EQ(t.vegetation().models.size(), VARIANTS);
  for (std::size_t variant = 0; variant < VARIANTS; ++variant) {
    ASSERT_EQ(t.vegetation().models[variant].size(), LEVELS);
    for (std::size_t level = 0; level < LEVELS; ++level) {
      const auto* path = t.vegetation().models[variant][level].path();
      ASSERT_NE(path, nullptr);
      // Variants count from 0 in the list but from 1 in the file names, and "#Scene0" is the label
      // of the first scene in a glTF file.
      EXPECT_EQ(path->to_string(), model_path(variant + 1, level) + "#Scene0");
    }
  }
  // The models load on the IO task pool.
  (void)platform::testing::step_until(
      [&] {
        t.app.update();
        // Gives the loading threads time between frames instead of spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      [&] { return t.models_settled(); });
  // The result of the wait was discarded, so this loop is what reports a failed or unfinished
  // load, with the path of the model.
  for (const auto& levels : t.vegetation().models) {
    for (const auto& handle : levels)
      ASSERT_TRUE(t.server().is_loaded_with_dependencies(handle.id())) << handle.path()->to_string();
  }

  // The walker at the first tree: 8 roots a pass until the selection stands.
  const Tree first = t.vegetation().trees[0];
  const Entity walker =
      t.world()
          .spawn(kelvra_ecs::bundle(Transform::from_xyz(first.position[0], 1.7F, first.position[2]),
                                    ostrel_client::Walker{}))
          .id();
  // The walker stands on the first tree, at distance 0, so the selection cannot be empty. The
  // walker's height of 1.7 m plays no part.
  const std::vector<Selected> selected =
      selection(t.vegetation().trees, first.position[0], first.position[2]);
  ASSERT_FALSE(selected.empty());
  // Rounds up: 12 selected trees give (12 + 7) / 8 = 2 passes, and a full selection of 256 gives
  // 32.
  const std::size_t passes = (selected.size() + SPAWN_CAP - 1) / SPAWN_CAP;
  for (std::size_t pass = 0; pass < passes; ++pass) {
    t.update();
    // Each pass must add a full eight until the selection runs out, so 12 trees show up as 8 and
    // then 12.
    EXPECT_EQ(t.vegetation().spawned.size(), std::min(selected.size(), (pass + 1) * SPAWN_CAP));
  }
  ASSERT_TRUE(platform::testing::step_until([&] { t.update(); }, [&] { return t.planted(selected.size()); }));

  World& world = t.world();
  for (const Selected& s : selected) {
    SCOPED_TRACE(s.index);
    const auto found = t.vegetation().spawned.find(s.index);
    ASSERT_NE(found, t.vegetation().spawned.end());
    const auto [root, level] = found->second;
    // The walker has not moved since it was spawned, so each tree still has the level of a new
    // tree and no hysteresis applies.
    EXPECT_EQ(level, wanted_level(s.distance, std::nullopt));
    const Tree& tree = t.vegetation().trees[s.index];
    const auto* name = world.get<kelvra_ecs::Name>(root);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->as_str(), fmt::format("Did12 cypress {}", s.index));
    EXPECT_EQ(world.get<kelvra_scene::SceneRoot>(root)->handle.id(),
              t.vegetation().models[tree.variant][level].id());
    const Transform& at = *world.get<Transform>(root);
    EXPECT_EQ(at.translation, (vecmath::Vec3{tree.position[0], tree.position[1], tree.position[2]}));
    // A turn by yaw about the vertical axis, written as a quaternion with half the angle: a yaw of
    // pi / 2 gives y and w of about 0.707.
    EXPECT_EQ(at.rotation,
              (vecmath::Quat::from_xyzw(0.0F, std::sin(tree.yaw / 2), 0.0F, std::cos(tree.yaw / 2))));
    EXPECT_EQ(at.scale, vecmath::Vec3::splat(tree.scale));
    // The root carries neither marker; the entities of the scene below it do the work. Each of
    // them is barred from casting shadows but can still receive them.
    EXPECT_EQ(world.get<kelvra_light::NotShadowCaster>(root), nullptr);
    EXPECT_EQ(world.get<kelvra_light::NotShadowReceiver>(root), nullptr);
    const std::vector<Entity> below = descendants(world, root);
    // Keeps the loop below from passing without having checked anything.
    ASSERT_FALSE(below.empty());
    for (const Entity e : below) {
      EXPECT_NE(world.get<kelvra_light::NotShadowCaster>(e), nullptr) << e.index();
      EXPECT_EQ(world.get<kelvra_light::NotShadowReceiver>(e), nullptr) << e.index();
    }
  }

  // Far away, one pass takes every tree with its scene instance.
  std::vector<Entity> gone;
  // Collected before the walker moves, because the hierarchy can no longer be walked once the
  // roots are despawned.
  for (const auto& entry : t.vegetation().spawned) {
    gone.push_back(entry.second.first);
    const std::vector<Entity> below = descendants(world, entry.second.first);
    gone.insert(gone.end(), below.begin(), below.end());
  }
  *world.entity_mut(walker).get_mut<Transform>() = Transform::from_xyz(1e6F, 0.0F, 1e6F);
  // A single frame must clear everything, so the limit of eight applies to spawning and not to
  // removal.
  t.update();
  EXPECT_TRUE(t.vegetation().spawned.empty());
  // The ids include the scene entities, so a despawn that took the roots and left their children
  // behind would fail here.
  for (const Entity e : gone) EXPECT_FALSE(world.get_entity(e).has_value()) << e.index();
}

INSTANTIATE_TEST_SUITE_P(AssetSets, ClientVegetationSets,
                         ::testing::Values(AssetSet{"Small", OSTREL_SMALL_ASSETS, 12},
                                           AssetSet{"Full", OSTREL_FULL_ASSETS, 2461}),
                         [](const ::testing::TestParamInfo<AssetSet>& info) {
                           // This becomes part of the test name, so it has to be unique in the
                           // suite and made of characters GoogleTest accepts in names.
                           return std::string(info.param.name);
                         });

}  // namespace vegetation_stream_test

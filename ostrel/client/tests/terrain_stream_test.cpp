#include "ostrel_client/environment/terrain_stream.hpp"
#include "ostrel_client/environment/terrain_setup.hpp"
#include "ostrel_client/environment/water_material.hpp"

#include "idle_asset_server.hpp"

#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_pbr/extended_material.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/bind_group.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_scene/components.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/usages.hpp>
#include <platform/base/concat.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace terrain_stream_test {

using namespace ostrel_client::environment;
using kelvra_ecs::Entity;
using kelvra_transform::Transform;
using WaterOfMesh = kelvra_pbr::mesh_material::MeshMaterial3d<WaterMaterial>;

// A tile of the given id whose square starts at (x, z), with one scene per file.
Tile square(std::string id, float x, float z, std::vector<std::string> files = {}) {
  Tile tile{std::move(id), {}, {x, z, x + 256.0F, z + 256.0F}};
  for (std::string& file : files) tile.scenes.push_back(Placement{std::move(file), {x, 0.0F, z}});
  return tile;
}

std::vector<std::string> ids(const std::vector<Tile>& tiles) {
  std::vector<std::string> out;
  for (const Tile& tile : tiles) out.push_back(tile.id);
  return out;
}

TEST(EnvironmentStream, SelectedNearestFirstWithinRange) {
  const vecmath::Vec2 at{100.0F, 100.0F};
  // x from 800 on: 700 m east of the walker exactly; a hair further is out.
  const std::vector<Tile> tiles{square("east", 800.0F, 0.0F), square("beyond", 800.001F, 0.0F),
                                square("home", 0.0F, 0.0F), square("a9", -456.0F, 0.0F),
                                square("a10", 356.0F, 0.0F)};
  EXPECT_EQ(tile_distance(at, tiles[0]), 700.0F);
  EXPECT_GT(tile_distance(at, tiles[1]), 700.0F);
  EXPECT_EQ(tile_distance(at, tiles[2]), 0.0F);
  // Both 300 m away: a10 comes before a9 in byte order.
  EXPECT_EQ(ids(selected(at, tiles)), (std::vector<std::string>{"home", "a10", "a9", "east"}));

  // Diagonal distance to the nearest corner.
  EXPECT_EQ(tile_distance({-30.0F, -40.0F}, square("corner", 0.0F, 0.0F)), 50.0F);

  // Twenty in range: the sixteen nearest.
  std::vector<Tile> row;
  for (int i = 0; i < 20; ++i) row.push_back(square(platform::base::concat("r", std::to_string(100 + i)), 0.0F, 30.0F * float(i)));
  const std::vector<Tile> kept = selected({-10.0F, 0.0F}, row);
  ASSERT_EQ(kept.size(), 16U);
  EXPECT_EQ(kept.front().id, "r100");
  EXPECT_EQ(kept.back().id, "r115");
  EXPECT_TRUE(selected({5000.0F, 0.0F}, row).empty());
}

// A headless world for `stream_tiles`: an asset server that loads nothing, a clock the test
// advances, the terrain, and walkers the test spawns.
struct StreamWorld {
  explicit StreamWorld(std::vector<Tile> tiles, bool water = true) {
    // The idle server turns every load away at once, but still starts it on the pool.
    kelvra_tasks::IoTaskPool::get_or_init(
        [] { return kelvra_tasks::TaskPoolBuilder().worker_count(1).build(); });
    kelvra_asset::AssetServer server = ostrel_client::idle_assets::idle_asset_server();
    server.register_asset(scenes);
    world.insert_resource(std::move(server));
    world.insert_resource(kelvra_time::Time<>());
    Terrain terrain;
    terrain.tiles = std::move(tiles);
    if (water) {
      terrain.water_material = materials.add(WaterMaterial{});
      terrain.water_mesh = meshes.add(water_plane_mesh());
    }
    world.insert_resource(std::move(terrain));
    system.initialize(world);
  }

  Entity walker(float x, float z) {
    return world.spawn(kelvra_ecs::bundle(Transform::from_xyz(x, 1.7F, z), ostrel_client::Walker{})).id();
  }
  Terrain& terrain() { return world.resource_mut<Terrain>(); }
  void frame(std::uint64_t millis) {
    world.resource_mut<kelvra_time::Time<>>().advance_clock(platform::base::Duration::from_millis(millis));
    EXPECT_TRUE(system.run(world));
  }
  // The ids of the tiles present, sorted.
  std::vector<std::string> present() {
    std::vector<std::string> out;
    for (const auto& [id, entry] : terrain().loaded) out.push_back(id);
    std::ranges::sort(out);
    return out;
  }
  // Marks a tile present without loading anything: its root and the handles given.
  void present_as(const std::string& id,
                  std::vector<kelvra_asset::Handle<kelvra_scene::scene::Scene>> handles) {
    terrain().loaded.insert_or_assign(id, std::pair{world.spawn_empty().id(), std::move(handles)});
  }
  std::vector<Entity> children(Entity parent) {
    std::vector<Entity> out;
    const auto id = world.component_id<kelvra_ecs::ChildOf>();
    if (!id) return out;
    for (const kelvra_ecs::Archetype& archetype : world.archetypes()) {
      if (!archetype.contains(*id)) continue;
      for (const kelvra_ecs::ArchetypeEntity& entry : archetype.entities())
        if (world.get<kelvra_ecs::ChildOf>(entry.entity)->parent() == parent) out.push_back(entry.entity);
    }
    std::ranges::sort(out, {}, [](Entity e) { return e.index(); });
    return out;
  }

  kelvra_asset::Assets<kelvra_scene::scene::Scene> scenes;
  kelvra_asset::Assets<WaterMaterial> materials;
  kelvra_asset::Assets<kelvra_mesh::Mesh> meshes;
  kelvra_ecs::World world;
  decltype(kelvra_ecs::into_system<&stream_tiles>()) system = kelvra_ecs::into_system<&stream_tiles>();
};

// A handle the idle server does not track: neither loaded nor failed, so its tile is loading.
kelvra_asset::Handle<kelvra_scene::scene::Scene> untracked() { return {}; }

TEST(EnvironmentStream, SpawnedTileRootScenesAndWater) {
  StreamWorld t({square("a", 0.0F, 0.0F, {"terrain/a.glb", "terrain/roads/a_0.glb"}),
                 square("b", 256.0F, 0.0F, {"terrain/b.glb"})});
  t.walker(10.0F, 10.0F);
  t.frame(16);
  ASSERT_EQ(t.present(), (std::vector<std::string>{"a", "b"}));

  std::vector<Entity> planes;
  for (const std::string id : {"a", "b"}) {
    SCOPED_TRACE(id);
    const auto& [root, handles] = t.terrain().loaded.at(id);
    EXPECT_EQ(t.world.get<kelvra_ecs::Name>(root)->as_str(), "Did12 " + id);
    EXPECT_EQ(*t.world.get<Transform>(root), Transform{});
    EXPECT_EQ(*t.world.get<kelvra_camera::visibility::Visibility>(root),
              kelvra_camera::visibility::Visibility::Inherited);
    const Tile& tile = *std::ranges::find(t.terrain().tiles, id, &Tile::id);
    const std::vector<Entity> children = t.children(root);
    ASSERT_EQ(children.size(), tile.scenes.size() + 1);
    ASSERT_EQ(handles.size(), tile.scenes.size());
    for (std::size_t i = 0; i < tile.scenes.size(); ++i) {
      const auto* scene = t.world.get<kelvra_scene::SceneRoot>(children[i]);
      ASSERT_NE(scene, nullptr);
      EXPECT_EQ(scene->handle.id(), handles[i].id());
      ASSERT_NE(scene->handle.path(), nullptr);
      EXPECT_EQ(scene->handle.path()->to_string(), tile.scenes[i].file + "#Scene0");
      EXPECT_EQ(*t.world.get<Transform>(children[i]),
                Transform::from_xyz(tile.bounds[0], 0.0F, tile.bounds[1]));
    }
    planes.push_back(children.back());
  }
  // Cell [0, 0, 256, 256] gets its plane at its centre; both planes share the material and mesh.
  EXPECT_EQ(*t.world.get<Transform>(planes[0]), Transform::from_xyz(128.0F, -0.24F, 128.0F));
  EXPECT_EQ(*t.world.get<Transform>(planes[1]), Transform::from_xyz(384.0F, -0.24F, 128.0F));
  for (const Entity plane : planes) {
    EXPECT_EQ(t.world.get<kelvra_ecs::Name>(plane)->as_str(), "Did12 masked bayou water");
    EXPECT_EQ(t.world.get<kelvra_mesh::Mesh3d>(plane)->handle.id(), t.terrain().water_mesh->id());
    EXPECT_EQ(t.world.get<WaterOfMesh>(plane)->handle.id(), t.terrain().water_material->id());
  }
  // The first tile's road scene is its own path: "terrain/roads/a_0.glb#Scene0".
  EXPECT_EQ(t.terrain().loaded.at("a").second[1].path()->to_string(), "terrain/roads/a_0.glb#Scene0");

  // Without both water handles the tiles stream without planes.
  StreamWorld dry({square("c", 0.0F, 0.0F, {"terrain/c.glb"})}, false);
  dry.walker(0.0F, 0.0F);
  dry.frame(16);
  ASSERT_EQ(dry.present(), (std::vector<std::string>{"c"}));
  EXPECT_EQ(dry.children(dry.terrain().loaded.at("c").first).size(), 1U);
}

TEST(EnvironmentStream, BudgetOfTwoLoadingAndDespawns) {
  StreamWorld t({square("a", 0.0F, 0.0F), square("b", 256.0F, 0.0F), square("c", 512.0F, 0.0F),
                 square("far", 5000.0F, 0.0F)});
  t.walker(1.0F, 1.0F);
  t.present_as("a", {untracked()});
  t.present_as("b", {untracked()});
  const Entity far_root = t.world.spawn_empty().id();
  const Entity far_child = t.world.spawn(kelvra_ecs::bundle(kelvra_ecs::ChildOf(far_root))).id();
  t.terrain().loaded.insert_or_assign("far", std::pair{far_root, std::vector{untracked()}});

  // Two loading: nothing spawns, but the tile no longer wanted goes with its descendants.
  t.frame(16);
  EXPECT_EQ(t.present(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(t.world.get_entity(far_root).has_value());
  EXPECT_FALSE(t.world.get_entity(far_child).has_value());

  // One loading (a tile with no scene has nothing left to load): one spawn.
  t.present_as("b", {});
  t.frame(250);
  EXPECT_EQ(t.present(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(EnvironmentStream, OnePassPerPeriodAndNoneWithoutOneWalker) {
  StreamWorld t({square("a", 0.0F, 0.0F), square("b", 256.0F, 0.0F), square("c", 512.0F, 0.0F)});
  // No walker: the countdown restarts, nothing else.
  t.frame(16);
  EXPECT_EQ(t.terrain().countdown, 0.25F);
  EXPECT_TRUE(t.present().empty());
  const Entity one = t.walker(0.0F, 0.0F);
  const Entity two = t.walker(300.0F, 0.0F);
  t.frame(250);
  EXPECT_EQ(t.terrain().countdown, 0.25F);
  EXPECT_TRUE(t.present().empty()) << "two walkers count as none";
  t.world.despawn(two);

  // Between passes only the countdown moves.
  t.frame(100);
  EXPECT_NEAR(t.terrain().countdown, 0.15F, 1e-6F);
  EXPECT_TRUE(t.present().empty());
  // A 3 s frame: one pass, and the countdown starts again at 0.25 s without the overshoot.
  t.frame(3000);
  EXPECT_EQ(t.terrain().countdown, 0.25F);
  EXPECT_EQ(t.present().size(), 2U);
  (void)one;
}

}  // namespace terrain_stream_test

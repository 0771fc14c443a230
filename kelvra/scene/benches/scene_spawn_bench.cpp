#include "kelvra_scene/components.hpp"
#include "kelvra_scene/dynamic_scene.hpp"
#include "kelvra_scene/scene.hpp"
#include "kelvra_scene/scene_plugin.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/entity/name.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/reflect/hierarchy.hpp>
#include <kelvra_ecs/reflect/name.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_transform/transform.hpp>
#include <kelvra_transform/transform_reflect.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <tuple>
#include <vector>

// One scene of 10,000 entities (a transform, a name, and a parent in a tree of fan-out 8) reaching
// an app world: spawned directly with the same bundles, and through a root holder as a `Scene` and
// as a `DynamicScene`. The counter gives the time per entity.
namespace {

using kelvra_ecs::ChildOf;
using kelvra_ecs::Entity;
using kelvra_ecs::Name;
using kelvra_ecs::World;
using kelvra_transform::Transform;

constexpr int ENTITIES = 10'000;
constexpr int FAN_OUT = 8;

Transform placed(int i) { return Transform::from_xyz(static_cast<float>(i % 97), static_cast<float>(i % 13), 1.0f); }
std::string name_of(int i) { return "node " + std::to_string(i); }

// Spawns the tree into `world`; answers the root.
Entity spawn_tree(World& world) {
  std::vector<Entity> entities;
  entities.reserve(ENTITIES);
  entities.push_back(world.spawn(std::tuple{placed(0), Name(name_of(0))}).id());
  for (int i = 1; i < ENTITIES; ++i) {
    entities.push_back(world.spawn(std::tuple{placed(i), Name(name_of(i)), ChildOf(entities[(i - 1) / FAN_OUT])}).id());
  }
  return entities.front();
}

kelvra_scene::DynamicScene dynamic_tree() {
  kelvra_scene::DynamicScene scene;
  scene.entities.reserve(ENTITIES);
  for (int i = 0; i < ENTITIES; ++i) {
    kelvra_scene::DynamicEntity entity{Entity::from_index(static_cast<std::uint32_t>(i + 1)), {}};
    entity.components.push_back(kelvra_reflect::partial_reflect_box(placed(i)));
    entity.components.push_back(kelvra_reflect::partial_reflect_box(Name(name_of(i))));
    if (i > 0) {
      const auto parent = static_cast<std::uint32_t>((i - 1) / FAN_OUT + 1);
      entity.components.push_back(kelvra_reflect::partial_reflect_box(ChildOf(Entity::from_index(parent))));
    }
    scene.entities.push_back(std::move(entity));
  }
  return scene;
}

void per_entity(benchmark::State& state) {
  state.counters["per_entity"] = benchmark::Counter(
      ENTITIES, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SpawnDirectly(benchmark::State& state) {
  World world;
  for (auto _ : state) {
    const Entity root = spawn_tree(world);
    state.PauseTiming();
    world.despawn(root);
    state.ResumeTiming();
  }
  per_entity(state);
}
BENCHMARK(BM_SpawnDirectly)->Unit(benchmark::kMillisecond);

// Spawns a holder of `Root` and runs frames until its instance is written; the holder (and with it
// the instance) is despawned outside the timing.
template <class Root, class Asset>
void spawn_through_root(benchmark::State& state, Asset asset) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{}, kelvra_scene::ScenePlugin{});
  const kelvra_asset::Handle<Asset> handle =
      app.world().resource_mut<kelvra_asset::Assets<Asset>>().add(std::move(asset));
  app.update();
  for (auto _ : state) {
    const Entity holder = app.world().spawn(Root{handle}).id();
    app.update();
    state.PauseTiming();
    if (app.world().get<kelvra_ecs::Children>(holder) == nullptr) state.SkipWithError("the scene was not written");
    app.world().despawn(holder);
    app.update();
    state.ResumeTiming();
  }
  per_entity(state);
}

void BM_SpawnSceneThroughSceneRoot(benchmark::State& state) {
  kelvra_scene::Scene scene;
  spawn_tree(scene.world());
  spawn_through_root<kelvra_scene::SceneRoot>(state, std::move(scene));
}
BENCHMARK(BM_SpawnSceneThroughSceneRoot)->Unit(benchmark::kMillisecond);

void BM_SpawnDynamicSceneThroughDynamicSceneRoot(benchmark::State& state) {
  spawn_through_root<kelvra_scene::DynamicSceneRoot>(state, dynamic_tree());
}
BENCHMARK(BM_SpawnDynamicSceneThroughDynamicSceneRoot)->Unit(benchmark::kMillisecond);

// An empty frame of the same app, for the share of a frame that is not the write.
void BM_EmptyFrame(benchmark::State& state) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{}, kelvra_scene::ScenePlugin{});
  app.update();
  for (auto _ : state) app.update();
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

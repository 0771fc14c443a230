// The avatars' systems. `animate` over 64 avatars in a frame without a switch (half of them walking,
// half idle, each in the state it shows) against a system that reads the same query and each
// avatar's `Locomotion` (each alone, and both in alternating rounds for their ratio); it must write
// nothing. The dressing observer per avatar instance of the
// generated avatar against spawning the same instance without it: batches of 16 roots spawned,
// instantiated in one frame and despawned. The avatar comes from OSTREL_BENCH_ASSETS (by default
// the release build's small set).

#include "../tests/scene_app.hpp"
#include "ostrel_client/avatar_animation.hpp"
#include "ostrel_client/client_app.hpp"
#include "ostrel_client/remotes.hpp"

#include <kelvra_animation/animation_plugin.hpp>
#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_gltf/gltf_plugin.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_pbr/reflect/mesh_material.hpp>
#include <kelvra_pbr/reflect/standard_material.hpp>
#include <kelvra_scene/components.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_scene/scene_plugin.hpp>
#include <kelvra_transform/plugins.hpp>
#include <kelvra_transform/transform.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace avatar_bench {

using namespace ostrel_client::avatar;
using kelvra_animation::player::AnimationPlayer;
using kelvra_animation::transition::AnimationTransitions;
using kelvra_camera::visibility::Visibility;
using kelvra_ecs::Entity;
using platform::base::Duration;
using platform::base::NodeIndex;

constexpr int AVATARS = 64;
constexpr int BATCH = 16;

std::filesystem::path bench_root() {
  const char* root = std::getenv("OSTREL_BENCH_ASSETS");
  return root != nullptr ? std::filesystem::path(root) : std::filesystem::path("build/release/assets-small");
}

// The same parameters as `animate`; reads each actor and its avatar's `Locomotion`, writes nothing.
void animate_reading(kelvra_ecs::Res<kelvra_time::Time<>> time, kelvra_ecs::Res<Animations> animations,
                     kelvra_ecs::Query<const Locomotion&> locomotions, Actors actors) {
  const float now = time->elapsed_secs();
  float sum = static_cast<float>(animations->nodes[0].index);
  actors.for_each([&](const kelvra_ecs::Mut<AnimationPlayer>&, const kelvra_ecs::Mut<AnimationTransitions>&,
                      const kelvra_ecs::Mut<AnimatedActor>& actor) {
    if (auto locomotion = locomotions.get(actor.get().avatar)) sum += now - locomotion->get().moved_at;
  });
  benchmark::DoNotOptimize(sum);
}

// 64 avatar roots with their actors, each actor already in the state its `Locomotion` asks for.
struct ActorWorld {
  kelvra_ecs::World world;
  std::vector<Entity> actors;

  ActorWorld() {
    const NodeIndex idle{1};
    const NodeIndex walk{2};
    world.insert_resource(Animations{{}, {idle, walk}});
    kelvra_time::Time<> time;
    time.advance_clock(Duration::from_secs(10));
    const float now = time.elapsed_secs();
    world.insert_resource(time);
    for (int n = 0; n < AVATARS; ++n) {
      const bool walking = n % 2 == 0;
      const Entity avatar =
          world
              .spawn(kelvra_ecs::bundle(kelvra_transform::Transform{}, ostrel_client::Remote{},
                                        walking ? Locomotion::walking(now) : Locomotion::idle()))
              .id();
      AnimationPlayer player;
      AnimationTransitions transitions;
      transitions.play(player, walking ? walk : idle, Duration::from_millis(0));
      actors.push_back(world
                           .spawn(kelvra_ecs::bundle(std::move(player), std::move(transitions),
                                                     AnimatedActor{avatar, walking}))
                           .id());
    }
  }

  // Whether any actor's components were written since `since`.
  bool written_since(kelvra_ecs::Tick since) {
    for (const Entity actor : actors) {
      auto entity = world.entity(actor);
      if (entity.get_change_ticks<AnimationPlayer>()->changed != since ||
          entity.get_change_ticks<AnimationTransitions>()->changed != since ||
          entity.get_change_ticks<AnimatedActor>()->changed != since)
        return true;
    }
    return false;
  }
};

template <auto System>
void run_actors(benchmark::State& state) {
  ActorWorld actors;
  const kelvra_ecs::Tick spawned =
      actors.world.entity(actors.actors[0]).get_change_ticks<AnimatedActor>()->changed;
  auto system = kelvra_ecs::into_system<System>();
  system.initialize(actors.world);
  for (auto _ : state) {
    auto result = system.run(actors.world);
    benchmark::DoNotOptimize(result);
  }
  if (actors.written_since(spawned)) state.SkipWithError("an actor was written");
  state.SetItemsProcessed(state.iterations() * AVATARS);
}

void BM_AnimateWithoutSwitches(benchmark::State& state) { run_actors<&animate>(state); }
void BM_ReadActorsAndLocomotion(benchmark::State& state) { run_actors<&animate_reading>(state); }

// The two systems above in alternating rounds of 256 runs each, on one world: the counter
// `animate_over_reading` is the ratio of their summed times, which a machine busy with other work
// disturbs far less than two separate figures.
void BM_AnimateOverReading(benchmark::State& state) {
  ActorWorld actors;
  const kelvra_ecs::Tick spawned =
      actors.world.entity(actors.actors[0]).get_change_ticks<AnimatedActor>()->changed;
  auto switching = kelvra_ecs::into_system<&animate>();
  auto reading = kelvra_ecs::into_system<&animate_reading>();
  switching.initialize(actors.world);
  reading.initialize(actors.world);
  using Clock = std::chrono::steady_clock;
  Clock::duration animate_time{};
  Clock::duration reading_time{};
  const auto round = [&](auto& system, Clock::duration& total) {
    const auto start = Clock::now();
    for (int n = 0; n < 256; ++n) {
      auto result = system.run(actors.world);
      benchmark::DoNotOptimize(result);
    }
    total += Clock::now() - start;
  };
  for (auto _ : state) {
    round(switching, animate_time);
    round(reading, reading_time);
  }
  if (actors.written_since(spawned)) state.SkipWithError("an actor was written");
  state.counters["animate_over_reading"] =
      static_cast<double>(animate_time.count()) / static_cast<double>(reading_time.count());
}

// A headless app with the avatar scene loaded: assets, glTF import, scenes, transforms, animation.
struct AvatarSceneApp {
  AvatarSceneApp() {
    ostrel_client::scene_app::add_scene_plugins(app, std::filesystem::absolute(bench_root()));
    app.add_systems(kelvra_app::Startup{}, kelvra_ecs::into_system<&setup_animations>());
    app.finish();
    app.cleanup();
    auto& server = app.world().resource<kelvra_asset::AssetServer>();
    scene =
        server.load<kelvra_scene::scene::Scene>(std::string(ostrel_client::AVATAR_MODEL_FILE) + "#Scene0");
    for (int n = 0; n < 60000 && !server.is_loaded_with_dependencies(scene.id()); ++n) {
      app.update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    loaded = server.is_loaded_with_dependencies(scene.id());
  }

  // A batch of avatar roots as the world sync spawns them, instantiated in one frame, then gone.
  // False when an instance did not end as the observer (or its absence) should leave it.
  bool batch(bool dressed) {
    kelvra_ecs::World& world = app.world();
    std::array<Entity, BATCH> roots{};
    for (Entity& root : roots) {
      auto spawned = world.spawn(
          kelvra_ecs::bundle(kelvra_scene::SceneRoot{scene}, Visibility(Visibility::Hidden),
                             kelvra_transform::Transform{}, ostrel_client::Remote{}, Locomotion::idle()));
      if (dressed) spawned.observe(kelvra_ecs::into_system<&configure_default>());
      root = spawned.id();
    }
    app.update();
    bool ok = true;
    for (const Entity root : roots) {
      ok = ok && (world.get<Visibility>(root)->value == Visibility::Inherited) == dressed &&
           world.get<kelvra_ecs::Children>(root) != nullptr;
      world.despawn(root);
    }
    return ok;
  }

  kelvra_app::App app;
  kelvra_asset::Handle<kelvra_scene::scene::Scene> scene;
  bool loaded = false;
};

void run_instances(benchmark::State& state, bool dressed) {
  AvatarSceneApp t;
  if (!t.loaded) {
    state.SkipWithError("the avatar scene did not load (set OSTREL_BENCH_ASSETS)");
    return;
  }
  for (int n = 0; n < 4; ++n) (void)t.batch(dressed);
  for (auto _ : state) {
    if (!t.batch(dressed)) {
      state.SkipWithError("an instance was not spawned as expected");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * BATCH);
}

void BM_AvatarInstanceDressed(benchmark::State& state) { run_instances(state, true); }
void BM_AvatarInstanceUndressed(benchmark::State& state) { run_instances(state, false); }

BENCHMARK(BM_AnimateWithoutSwitches);
BENCHMARK(BM_ReadActorsAndLocomotion);
BENCHMARK(BM_AnimateOverReading);
BENCHMARK(BM_AvatarInstanceDressed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AvatarInstanceUndressed)->Unit(benchmark::kMicrosecond);

}  // namespace avatar_bench

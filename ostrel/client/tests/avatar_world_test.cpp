#include "ostrel_client/avatar_animation.hpp"
#include "ostrel_client/client_app.hpp"
#include "ostrel_client/world_sync.hpp"
#include "scene_app.hpp"

#include <kelvra_animation/animation_plugin.hpp>
#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_gltf/gltf_plugin.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_pbr/reflect/mesh_material.hpp>
#include <kelvra_pbr/reflect/standard_material.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_scene/scene_plugin.hpp>
#include <kelvra_transform/plugins.hpp>
#include <platform/testing/wait.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace avatar_world_test {

using namespace ostrel_client;
using avatar::AnimatedActor;
using avatar::Locomotion;
using kelvra_camera::visibility::Visibility;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using ostrel_protocol::PlayerState;
using platform::base::Duration;

PlayerState listed(std::string id, float x, float z) {
  PlayerState p;
  p.id = std::move(id);
  p.position = ostrel_protocol::Position{x, 8.76F, z};
  return p;
}

// The client's avatar path on a headless app over the small asset set: task pools, assets, glTF
// import, scenes, transforms and animation, no window or renderer; the avatar scene and its clips
// loading, `setup_animations` in Startup and the world sync then the animation switch in Update;
// the network's state filled in by the test; the clock moves 1/64 s a frame.
struct AvatarWorld {
  AvatarWorld() {
    scene_app::add_scene_plugins(app, OSTREL_SMALL_ASSETS);
    Network network = Network::start("");
    while (!network.state()->lock()->status.starts_with("Offline: "))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state = network.state();
    app.insert_resource(std::move(network));
    app.init_resource<Remotes>();
    app.add_systems(kelvra_app::Startup{}, kelvra_ecs::into_system<&avatar::setup_animations>());
    app.add_systems(kelvra_app::Update{}, kelvra_ecs::group(kelvra_ecs::into_system<&sync_world>(),
                                                            kelvra_ecs::into_system<&avatar::animate>())
                                              .chain());
    app.finish();
    app.cleanup();
    scene = app.world().resource<kelvra_asset::AssetServer>().load<kelvra_scene::scene::Scene>(
        std::string(AVATAR_MODEL_FILE) + "#Scene0");
    app.insert_resource(avatar::AvatarScene{scene});
    app.world().spawn(kelvra_ecs::bundle(kelvra_transform::Transform{}, Walker{}));
    auto locked = state->lock();
    locked->player_id = "me";
  }
  AvatarWorld(const AvatarWorld&) = delete;
  AvatarWorld& operator=(const AvatarWorld&) = delete;
  ~AvatarWorld() {
    // Loads still running when the app goes would write into a gone world.
    (void)run_until([&] { return loaded(); });
  }

  // Frames, 1 ms apart, until `done` holds; false when the wait's time limit passed first. The
  // avatar loads on the IO task pool.
  template <class F>
  bool run_until(F done) {
    const auto step = [&] {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    step();
    return platform::testing::step_until(step, done);
  }

  World& world() { return app.world(); }
  bool loaded() {
    return world().resource<kelvra_asset::AssetServer>().is_loaded_with_dependencies(scene.id());
  }
  void frame() {
    world().resource_mut<kelvra_time::Time<>>().advance_clock(Duration::from_micros(15625));
    app.update();
  }
  void players(std::vector<PlayerState> list) { state->lock()->players = std::move(list); }
  Entity avatar_of(const std::string& id) { return world().resource<Remotes>().by_id.at(id); }
  // The entity below `root` whose player the avatar code animates.
  std::optional<Entity> actor_of(Entity root) {
    std::optional<Entity> found;
    for (const kelvra_ecs::Archetype& archetype : world().archetypes()) {
      for (const kelvra_ecs::ArchetypeEntity& entry : archetype.entities()) {
        const auto* actor = world().get<AnimatedActor>(entry.entity);
        if (actor != nullptr && actor->avatar == root) found = entry.entity;
      }
    }
    return found;
  }
  bool walking(Entity root) {
    const auto actor = actor_of(root);
    return actor && world().get<AnimatedActor>(*actor)->walking;
  }
  std::size_t entity_count() {
    std::size_t count = 0;
    for (const kelvra_ecs::Archetype& archetype : world().archetypes()) count += archetype.entities().size();
    return count;
  }

  kelvra_app::App app;
  std::shared_ptr<Locked<State>> state;
  kelvra_asset::Handle<kelvra_scene::scene::Scene> scene;
};

TEST(ClientAvatarWorld, SnapshotsSpawnDressAnimateAndDespawnAvatars) {
  AvatarWorld t;
  t.players({listed("me", 0.0F, -344.0F), listed("a", -1.5F, -338.0F), listed("b", 1.5F, -338.0F)});
  t.frame();
  const Entity a = t.avatar_of("a");
  const Entity b = t.avatar_of("b");
  // Hidden until dressed, in every frame the avatar's scene takes to load (it may be loaded by the
  // first frame already).
  bool shown_undressed = false;
  const auto dressed = [&] {
    for (const Entity avatar : {a, b}) {
      if (!t.actor_of(avatar) && *t.world().get<Visibility>(avatar) != Visibility::Hidden)
        shown_undressed = true;
    }
    return t.actor_of(a) && t.actor_of(b);
  };
  if (!dressed()) {
    ASSERT_TRUE(t.run_until(dressed));
  }
  EXPECT_FALSE(shown_undressed);

  // Both are dressed and shown once their scene instance is ready: the idle clip selected.
  t.frame();
  EXPECT_EQ(*t.world().get<Visibility>(a), Visibility::Inherited);
  EXPECT_EQ(*t.world().get<Visibility>(b), Visibility::Inherited);
  EXPECT_FALSE(t.walking(a));

  // A 1 m step: the same frame's animation switch sees the world sync's `Walking`.
  t.players({listed("me", 0.0F, -344.0F), listed("a", -1.5F, -337.0F), listed("b", 1.5F, -338.0F)});
  t.frame();
  EXPECT_EQ(t.world().get<Locomotion>(a)->kind, Locomotion::Kind::Walking);
  EXPECT_TRUE(t.walking(a));
  EXPECT_FALSE(t.walking(b));
  // No further step: idle again 0.18 s later (12 frames of 1/64 s).
  for (int i = 0; i < 11; ++i) t.frame();
  EXPECT_TRUE(t.walking(a));
  t.frame();
  EXPECT_FALSE(t.walking(a));

  // "a" leaves: its root and its whole scene instance go in the same frame's commands.
  const std::size_t before = t.entity_count();
  t.players({listed("me", 0.0F, -344.0F), listed("b", 1.5F, -338.0F)});
  t.frame();
  EXPECT_FALSE(t.world().get_entity(a).has_value());
  EXPECT_FALSE(t.actor_of(a).has_value());
  EXPECT_TRUE(t.world().get_entity(b).has_value());
  EXPECT_LT(t.entity_count(), before - 1);
  EXPECT_FALSE(t.world().resource<Remotes>().by_id.contains("a"));
}

}  // namespace avatar_world_test

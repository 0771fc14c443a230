// A light's shadow view entities: the three observers that create and tear down its
// `LightViewEntities`, and the deferred despawn of a list.

#include "kelvra_pbr/render/light/light_view_entities.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace light_view_entities_test {

using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_pbr::render::light::ExtractedDirectionalLight;
using kelvra_pbr::render::light::ExtractedPointLight;
using kelvra_pbr::render::light::LightViewEntities;

// Only the intensity varies, so a test can insert a second, different record on the same light, as
// extraction does for a light that changed.
ExtractedPointLight point_light(float intensity = 1.0F) {
  return ExtractedPointLight{{}, intensity, 1.0F, 0.0F, {}, true, 0.0F, 0.0F, 0.1F, std::nullopt, false, false, true};
}

ExtractedDirectionalLight directional_light() {
  return ExtractedDirectionalLight{{},    1.0F, {}, false, true, std::nullopt, true, 0.0F, 0.0F, {}, {}, {}, {},
                                   false, 0.0F, 1.0F};
}

struct LightWorld {
  // The observers are registered before a test can spawn a light, so no light's first record goes
  // unnoticed.
  LightWorld() { kelvra_pbr::render::light::add_light_view_entity_observers(world); }

  // Gives `light` an entry for a camera view with `count` spawned shadow views.
  std::vector<Entity> add_views(Entity light, std::size_t count) {
    std::vector<Entity> views;
    for (std::size_t i = 0; i < count; ++i) views.push_back(world.spawn_empty().id());
    // The pointer is used unchecked, so the light must already have its `LightViewEntities`:
    // callers spawn it and flush first. The key is a newly spawned entity standing for the camera
    // view, so a second call adds an entry and leaves the first one alone.
    world.entity_mut(light).get_mut<LightViewEntities>()->entities[world.spawn_empty().id()] = views;
    return views;
  }

  // Returns a count and not a yes or no, so a failed check tells how many entities are left.
  [[nodiscard]] std::size_t alive(const std::vector<Entity>& entities) {
    std::size_t n = 0;
    for (const Entity e : entities) n += world.get_entity(e).has_value() ? 1 : 0;
    return n;
  }

  World world;
};

}  // namespace light_view_entities_test

using namespace light_view_entities_test;

TEST(LightViewEntities, AFirstRecordGivesAnEmptyMapThatReExtractionNeverResets) {
  LightWorld f;
  const Entity point = f.world.spawn(point_light()).id();
  const Entity directional = f.world.spawn(directional_light()).id();
  // The flush applies queued commands, so the component is looked up only after it.
  f.world.flush();
  for (const Entity light : {point, directional}) {
    const auto* views = f.world.entity(light).get<LightViewEntities>();
    ASSERT_NE(views, nullptr);
    EXPECT_TRUE(views->entities.empty());
  }
  // Six views, as for the faces of a cube map. If the second insertion below reset the map, they
  // would stay alive with nothing left that refers to them.
  const std::vector<Entity> shadow_views = f.add_views(point, 6);
  f.world.entity_mut(point).insert(point_light(2.0F));
  f.world.flush();
  // The entry count shows that the map was kept, the living views that nothing despawned them on
  // the way.
  EXPECT_EQ(f.world.entity(point).get<LightViewEntities>()->entities.size(), 1U);
  EXPECT_EQ(f.alive(shadow_views), 6U);
}

TEST(LightViewEntities, LosingTheRecordOrTheEntityDespawnsEveryShadowViewOfEveryCamera) {
  LightWorld f;
  const Entity light = f.world.spawn(directional_light()).id();
  f.world.flush();
  // Two calls give two camera entries, 4 + 2 = 6 views in all, so a teardown that stopped at the
  // first entry would leave some alive.
  std::vector<Entity> views = f.add_views(light, 4);
  const std::vector<Entity> second = f.add_views(light, 2);
  views.insert(views.end(), second.begin(), second.end());
  // Only the record goes and the light entity stays, so the observer itself has to take
  // `LightViewEntities` off as well as despawn the views.
  f.world.entity_mut(light).remove<ExtractedDirectionalLight>();
  f.world.flush();
  EXPECT_EQ(f.world.entity(light).get<LightViewEntities>(), nullptr);
  EXPECT_EQ(f.alive(views), 0U);

  // Visible again: it starts over from an empty map.
  f.world.entity_mut(light).insert(directional_light());
  f.world.flush();
  ASSERT_NE(f.world.entity(light).get<LightViewEntities>(), nullptr);
  EXPECT_TRUE(f.world.entity(light).get<LightViewEntities>()->entities.empty());

  // A despawned light takes its shadow views along, and the queued removal reports nothing.
  const std::vector<Entity> faces = f.add_views(light, 3);
  // Capturing starts before the despawn, so a complaint about removing a component from an entity
  // that is already gone would be recorded.
  const platform::log::CaptureLogs logs;
  f.world.despawn(light);
  f.world.flush();
  EXPECT_EQ(f.alive(faces), 0U);
  EXPECT_TRUE(logs.records().empty());
}

// The dead entity sits between two living ones, so `b` is only despawned if the list is carried on
// past the failure.
TEST(LightViewEntities, ADespawnListWarnsOnceForADeadEntityAndDespawnsTheRest) {
  World world;
  const Entity a = world.spawn_empty().id();
  const Entity dead = world.spawn_empty().id();
  const Entity b = world.spawn_empty().id();
  world.despawn(dead);

  // The queue outlives the `Commands` that fill it, and nothing is despawned until `apply`. That
  // lets the log capture start after queuing and still see the warning.
  kelvra_ecs::CommandQueue queue;
  {
    kelvra_ecs::Commands commands(queue, world.entities());
    // An empty list is accepted and must add no warning to the one counted below.
    kelvra_pbr::render::light::despawn_entities(commands, {});
    kelvra_pbr::render::light::despawn_entities(commands, {a, dead, b});
  }
  const platform::log::CaptureLogs logs;
  queue.apply(world);
  EXPECT_FALSE(world.get_entity(a).has_value());
  EXPECT_FALSE(world.get_entity(b).has_value());
  std::size_t warnings = 0;
  for (const auto& record : logs.records()) warnings += record.level == platform::log::Level::Warn ? 1 : 0;
  EXPECT_EQ(warnings, 1U);
}

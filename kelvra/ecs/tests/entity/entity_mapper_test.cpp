#include "kelvra_ecs/entity/entity_mapper.hpp"

#include "kelvra_ecs/world/world.hpp"

#include <platform/base/panic.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kelvra_ecs {
namespace entity_mapper_test {

Entity id(std::uint32_t index, std::uint32_t generation = 0) {
  return Entity::from_index(index, EntityGeneration{generation});
}

template <class F>
std::string panic_message(F&& f) {
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "<no panic>";
}

// Leaves a freed row at the top of the world's free list with generation
// `generation`, so the next allocation (the mapper's dead start) takes it.
Entity free_row_with_generation(World& world, std::uint32_t generation) {
  Entities& entities = world.entities();
  // Generation 0: no freed row, the next allocation makes a fresh one.
  if (generation == 0) return Entity::from_index(static_cast<std::uint32_t>(entities.total_count()));
  const Entity e = entities.alloc();
  EXPECT_TRUE(entities.reserve_generations(e.index(), generation - 1));
  EXPECT_TRUE(entities.free(Entity::from_row(e.row, EntityGeneration{generation - 1})).has_value());
  return Entity::from_row(e.row, EntityGeneration{generation});
}

TEST(EcsSceneEntityMapper, UnmappedIdsGetSuccessiveGenerationsOfTheDeadStart) {
  struct Case {
    const char* name;
    std::uint32_t start_generation;
  };
  // A fresh row, a reused row, and a row whose generations wrap past 2^32.
  for (const Case& c : {Case{"fresh", 0}, Case{"reused", 5}, Case{"wrapping", 0xFFFF'FFFEu}}) {
    SCOPED_TRACE(c.name);
    World world;
    (void)world.spawn_empty();
    const Entity expected_start = free_row_with_generation(world, c.start_generation);

    EntityHashMap<Entity> map;
    SceneEntityMapper mapper(map, world);
    ASSERT_EQ(mapper.dead_start(), expected_start);

    const std::vector<Entity> sources = {id(40), id(41, 3), id(42)};
    std::vector<Entity> dead;
    for (Entity source : sources) dead.push_back(mapper.get_mapped(source));
    for (std::uint32_t i = 0; i < dead.size(); ++i) {
      EXPECT_EQ(dead[i], Entity::from_row(expected_start.row, EntityGeneration{c.start_generation + i}));
      EXPECT_EQ(map.at(sources[i]), dead[i]);
    }
    // Asking again hands out nothing new.
    EXPECT_EQ(mapper.get_mapped(sources[0]), dead[0]);
    EXPECT_EQ(mapper.generations(), 3u);

    mapper.finish(world);
    // The row is free again, past every dead id: the next allocation reuses
    // it with generation g + n + 1.
    const Entity next = world.entities().alloc();
    EXPECT_EQ(next, Entity::from_row(expected_start.row, EntityGeneration{c.start_generation + 4}));
    for (Entity d : dead) EXPECT_FALSE(world.entities().contains(d));
  }
}

TEST(EcsSceneEntityMapper, DeadIdsNeverNameALiveEntity) {
  World world;
  EntityHashMap<Entity> map;
  std::vector<Entity> dead;
  SceneEntityMapper::world_scope(map, world, [&](World&, SceneEntityMapper& mapper) {
    for (std::uint32_t i = 0; i < 5; ++i) dead.push_back(mapper.get_mapped(id(100 + i)));
  });
  // Churn the dead start's row through spawns and despawns: every entity it
  // names is newer than the dead ids.
  for (int round = 0; round < 20; ++round) {
    const Entity e = world.spawn_empty().id();
    for (Entity d : dead) {
      ASSERT_NE(e, d);
      ASSERT_FALSE(world.get_entity(d).has_value());
    }
    if (round % 2 == 0) world.despawn(e);
  }
}

TEST(EcsSceneEntityMapper, SetMappedReplacesAndUsesNoDeadId) {
  World world;
  EntityHashMap<Entity> map = {{id(1), id(9)}};
  SceneEntityMapper mapper(map, world);
  EXPECT_EQ(mapper.get_mapped(id(1)), id(9));

  mapper.set_mapped(id(1), id(7, 2));
  mapper.set_mapped(id(2), id(8));
  EXPECT_EQ(mapper.get_mapped(id(1)), id(7, 2));
  EXPECT_EQ(mapper.get_mapped(id(2)), id(8));
  EXPECT_EQ(mapper.generations(), 0u);

  // An unmapped id that was dead-mapped earlier can be re-pointed too.
  const Entity dead = mapper.get_mapped(id(3));
  EXPECT_EQ(dead, mapper.dead_start());
  mapper.set_mapped(id(3), id(6));
  EXPECT_EQ(mapper.get_mapped(id(3)), id(6));
  mapper.finish(world);
  EXPECT_EQ(map.size(), 3u);
}

TEST(EcsSceneEntityMapper, FinishAbortsOnAStaleDeadStart) {
  World world;
  EntityHashMap<Entity> map;
  SceneEntityMapper mapper(map, world);
  (void)mapper.get_mapped(id(5));
  ASSERT_TRUE(world.entities().free(mapper.dead_start()).has_value());
  EXPECT_EQ(panic_message([&] { mapper.finish(world); }),
            "assertion failed: entities.free(dead_start_).has_value()");
}

TEST(EcsSceneEntityMapper, WorldScopeFlushesRunsAndFinishes) {
  World world;
  // A reservation waiting for a flush: the mapper flushes it first, so it
  // becomes a placed entity and is not the dead start.
  const Entity reserved = world.entities().reserve_entity();
  EntityHashMap<Entity> map;
  Entity dead_start;
  const int result = SceneEntityMapper::world_scope(map, world, [&](World& w, SceneEntityMapper& mapper) {
    EXPECT_EQ(&w, &world);
    dead_start = mapper.dead_start();
    mapper.set_mapped(id(1), reserved);
    (void)mapper.get_mapped(id(2));
    (void)mapper.get_mapped(id(3));
    return 42;
  });
  EXPECT_EQ(result, 42);
  EXPECT_NE(dead_start.row, reserved.row);
  EXPECT_TRUE(world.get_entity(reserved).has_value());
  // The map outlives the mapper with every mapping in it.
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at(id(1)), reserved);
  EXPECT_EQ(world.entities().alloc(),
            Entity::from_row(dead_start.row, dead_start.generation.after_versions(3)));
}

TEST(EcsSceneEntityMapper, WorldScopeFinishesWhenTheFunctionThrows) {
  World world;
  EntityHashMap<Entity> map;
  Entity dead_start;
  EXPECT_THROW(SceneEntityMapper::world_scope(map, world,
                                              [&](World&, SceneEntityMapper& mapper) {
                                                dead_start = mapper.dead_start();
                                                (void)mapper.get_mapped(id(2));
                                                throw std::runtime_error("scene write failed");
                                              }),
               std::runtime_error);
  EXPECT_FALSE(world.entities().contains(map.at(id(2))));
  EXPECT_EQ(world.entities().alloc(),
            Entity::from_row(dead_start.row, dead_start.generation.after_versions(2)));
}

TEST(EcsEntityMapper, ReferenceForwardsBothOperations) {
  World world;
  EntityHashMap<Entity> map;
  SceneEntityMapper inner(map, world);
  EntityMapperRef ref(inner);
  EntityMapper& mapper = ref;

  mapper.set_mapped(id(1), id(10));
  EXPECT_EQ(inner.get_mapped(id(1)), id(10));
  EXPECT_EQ(mapper.get_mapped(id(2)), inner.dead_start());
  EXPECT_EQ(inner.generations(), 1u);
  inner.finish(world);
}

}  // namespace entity_mapper_test
}  // namespace kelvra_ecs

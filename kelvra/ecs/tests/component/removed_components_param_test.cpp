#include "kelvra_ecs/component/removed_components_param.hpp"

#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace kelvra_ecs {
namespace removed_components_param_test {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Tag {
  int value = 0;
};
struct Other {};

// A system that records what its reader yields on each run.
struct Recorder {
  std::vector<Entity> seen;
  auto system() {
    return into_system([this](RemovedComponents<Tag> removed) {
      for (Entity entity : removed.read()) seen.push_back(entity);
    });
  }
  std::vector<Entity> take() { return std::exchange(seen, {}); }
};

TEST(EcsRemovedComponents, EachReaderSeesEveryRemovalOnceOldestFirst) {
  World world;
  const Entity a = world.spawn(std::tuple{Tag{}, Other{}}).id();
  const Entity b = world.spawn(Tag{}).id();
  const Entity c = world.spawn(Tag{}).id();
  Recorder first;
  Recorder second;
  auto first_system = first.system();
  auto second_system = second.system();
  first_system.initialize(world);
  second_system.initialize(world);

  // Nothing removed yet: no buffer exists for the component.
  ASSERT_TRUE(first_system.run(world));
  EXPECT_THAT(first.take(), IsEmpty());

  world.entity_mut(b).remove<Tag>();
  world.entity_mut(a).remove<Other>();  // another component: not reported
  world.despawn(a);
  ASSERT_TRUE(first_system.run(world));
  EXPECT_THAT(first.take(), ElementsAre(b, a));
  ASSERT_TRUE(first_system.run(world));
  EXPECT_THAT(first.take(), IsEmpty());

  // One swap later the older buffer still holds them for a slower reader.
  world.clear_trackers();
  world.despawn(c);
  ASSERT_TRUE(second_system.run(world));
  EXPECT_THAT(second.take(), ElementsAre(b, a, c));
  ASSERT_TRUE(first_system.run(world));
  EXPECT_THAT(first.take(), ElementsAre(c));

  // After two swaps the messages are gone, even for a reader that never read.
  Recorder late;
  auto late_system = late.system();
  late_system.initialize(world);
  world.clear_trackers();
  world.clear_trackers();
  ASSERT_TRUE(late_system.run(world));
  EXPECT_THAT(late.take(), IsEmpty());
}

TEST(EcsRemovedComponents, ReaderSkipsWhatItMissedAndCountsOnAfterClearing) {
  RemovedComponentBuffer buffer;
  RemovedComponentsCursor cursor{};
  const Entity e0 = Entity::from_index(0);
  const Entity e1 = Entity::from_index(1);
  const Entity e2 = Entity::from_index(2);
  buffer.send(e0);
  buffer.update();
  buffer.send(e1);
  buffer.update();  // e0 dropped unread
  RemovedComponents<Tag> reader(&buffer, cursor);
  EXPECT_EQ(reader.len(), 1u);
  std::vector<Entity> seen;
  for (Entity entity : reader.read()) seen.push_back(entity);
  EXPECT_THAT(seen, ElementsAre(e1));
  EXPECT_TRUE(reader.read().empty());
  buffer.clear();
  buffer.send(e2);
  RemovedComponents<Tag> again(&buffer, cursor);
  std::vector<Entity> after;
  for (Entity entity : again.read()) after.push_back(entity);
  EXPECT_THAT(after, ElementsAre(e2));
  EXPECT_TRUE(again.is_empty());
}

}  // namespace removed_components_param_test
}  // namespace kelvra_ecs

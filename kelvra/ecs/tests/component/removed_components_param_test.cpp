#include "kelvra_ecs/component/removed_components_param.hpp"

#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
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

// Many messages, so that the current buffer grows several times, and again
// after the buffers swap: every message keeps its place and its id.
TEST(EcsRemovedComponents, MessagesKeepTheirOrderAndIdsAcrossGrowthAndSwaps) {
  RemovedComponentBuffer buffer;
  const auto entity = [](std::size_t i) { return Entity::from_index(static_cast<std::uint32_t>(i)); };
  for (std::size_t i = 0; i < 100; ++i) buffer.send(entity(i));
  buffer.update();
  for (std::size_t i = 100; i < 137; ++i) buffer.send(entity(i));
  ASSERT_EQ(buffer.previous().size(), 100u);
  ASSERT_EQ(buffer.current().size(), 37u);
  ASSERT_EQ(buffer.oldest_id(), 0u);
  ASSERT_EQ(buffer.message_count(), 137u);
  for (std::size_t id = 0; id < 137; ++id) EXPECT_EQ(buffer.at(id).entity, entity(id)) << id;

  // The swapped-out list is reused: its room must not hide new messages.
  buffer.update();
  for (std::size_t i = 137; i < 300; ++i) buffer.send(entity(i));
  ASSERT_EQ(buffer.oldest_id(), 100u);
  ASSERT_EQ(buffer.message_count(), 300u);
  for (std::size_t id = 100; id < 300; ++id) EXPECT_EQ(buffer.at(id).entity, entity(id)) << id;
}

}  // namespace removed_components_param_test
}  // namespace kelvra_ecs

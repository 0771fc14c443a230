/*
 * Checks the path of asset events from the storage that records them to the message queue that
 * other systems read. Each fixture test changes the storage, runs a PostUpdate schedule once per
 * frame and compares what a reader placed after the event set has collected. Ticks taken from the
 * world show whether a frame touched the storage, the queue or the optional change record. The
 * last test runs the system and its condition without a schedule, in worlds that lack a resource
 * they need.
 */
#include "kelvra_asset/asset_events.hpp"

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/schedule/executor.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_asset::asset_events_test {

struct Mesh {
  std::string name;
};

}  // namespace kelvra_asset::asset_events_test

// The test namespace is closed around this specialization because one for a kelvra_reflect
// template can't be declared inside an unrelated namespace. It must also come before the first use
// that would instantiate the template for Mesh.
template <>
struct kelvra_reflect::TypePath<kelvra_asset::asset_events_test::Mesh> {
  static std::string_view type_path() { return "kelvra_mesh::mesh::Mesh"; }
  static std::string_view short_type_path() { return "Mesh"; }
};

namespace kelvra_asset::asset_events_test {

using Kind = AssetEventKind;
using kelvra_ecs::Tick;

AssetEvent<Mesh> event(Kind kind, AssetId<Mesh> id) { return AssetEvent<Mesh>{kind, id}; }

// A world holding the storage of Mesh and its message queue, with the event
// system in PostUpdate as the asset plugin adds it and a reader ordered after
// its set.
class AssetEventsFixture : public ::testing::Test {
 protected:
  AssetEventsFixture() {
    world.insert_resource(Assets<Mesh>{});
    kelvra_ecs::MessageRegistry::register_message<AssetEvent<Mesh>>(world);
    post_update.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
    post_update.add_systems(kelvra_ecs::into_configs(kelvra_ecs::into_system<&asset_events<Mesh>>())
                                .run_if(kelvra_ecs::into_system<&asset_events_condition<Mesh>>())
                                .in_set(AssetEventSystems{}));
    // The reader captures the fixture and appends to its list. Ordering it after the set lets it
    // see messages in the same run that wrote them; without that order run_frame could miss them.
    post_update.add_systems(
        kelvra_ecs::into_configs(
            kelvra_ecs::into_system([this](kelvra_ecs::MessageReader<AssetEvent<Mesh>> reader) {
              for (const AssetEvent<Mesh>& read : reader.read()) published.push_back(read);
            }))
            .after(AssetEventSystems{}));
  }

  Assets<Mesh>& assets() { return world.resource_mut<Assets<Mesh>>(); }
  // Runs PostUpdate and answers the messages it published.
  std::vector<AssetEvent<Mesh>> run_frame() {
    // Cleared first, so the answer holds this run's messages and not those of earlier frames.
    published.clear();
    post_update.run(world);
    return published;
  }
  std::size_t message_count() {
    // Counts what the queue still holds, not what the last frame added. Nothing in this schedule
    // is seen to empty it, so the tests expect the number to build up over frames.
    return world.resource<kelvra_ecs::Messages<AssetEvent<Mesh>>>().message_count();
  }
  template <class R>
  Tick changed_tick() {
    // The result is dereferenced unchecked, so R must already be a resource of the world.
    return world.get_resource_change_ticks<R>()->changed;
  }

  kelvra_ecs::World world;
  kelvra_ecs::Schedule post_update{kelvra_app::PostUpdate{}};
  std::vector<AssetEvent<Mesh>> published;
};

using AssetEventSystem = AssetEventsFixture;

TEST(AssetEventSets, ShowTheirBareNamesAndEqualThemselves) {
  EXPECT_EQ(AssetEventSystems{}.debug_text(), "AssetEventSystems");
  EXPECT_EQ(AssetTrackingSystems{}.debug_text(), "AssetTrackingSystems");
  EXPECT_EQ(AssetEventSystems{}.intern(), AssetEventSystems{}.intern());
  EXPECT_NE(AssetEventSystems{}.intern(), AssetTrackingSystems{}.intern());
}

TEST_F(AssetEventSystem, AFrameWithoutRecordedEventsRunsNothingAndWritesNothing) {
  // Both ticks are taken before the first run, so a mutable access in either of the two frames
  // would show as a difference. The second frame covers a system that has run before.
  const Tick storage_changed = changed_tick<Assets<Mesh>>();
  const Tick queue_changed = changed_tick<kelvra_ecs::Messages<AssetEvent<Mesh>>>();
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_TRUE(run_frame().empty());
    EXPECT_EQ(message_count(), 0u);
    EXPECT_EQ(changed_tick<Assets<Mesh>>(), storage_changed) << "the event system never took the storage";
    EXPECT_EQ(changed_tick<kelvra_ecs::Messages<AssetEvent<Mesh>>>(), queue_changed);
  }
}

TEST_F(AssetEventSystem, AddThenGetMutInOneFramePublishesAddedThenModified) {
  const Handle<Mesh> handle = assets().add(Mesh{"cube"});
  // Nothing is written through the pointer. Asking for mutable access to a stored value is enough
  // to record Modified.
  ASSERT_NE(assets().get_mut(handle), nullptr);
  const AssetId<Mesh> id = handle;

  EXPECT_EQ(run_frame(), (std::vector{event(Kind::Added, id), event(Kind::Modified, id)}));
  EXPECT_EQ(message_count(), 2u);
  EXPECT_FALSE(world.resource<Assets<Mesh>>().has_pending_events());

  EXPECT_TRUE(run_frame().empty()) << "published events are not published again";
  // Still the two messages of the first frame, as the second one added none.
  EXPECT_EQ(message_count(), 2u);
}

TEST_F(AssetEventSystem, PublishesEverythingSinceItsLastRunInRecordingOrder) {
  const Handle<Mesh> cube = assets().add(Mesh{"cube"});
  const Handle<Mesh> cone = assets().add(Mesh{"cone"});
  const AssetId<Mesh> named(Uuid::from_u128(7));
  ASSERT_TRUE(assets().insert(named, Mesh{"named"}));
  // Events aren't merged or cancelled: cube is gone before the frame runs, yet both its Added and
  // its Removed are published, each at its place in the recorded order.
  ASSERT_TRUE(assets().remove(cube));
  ASSERT_NE(assets().get_mut(cone), nullptr);
  // The id already holds a value, so this second insert counts as Modified and not as another
  // Added.
  ASSERT_TRUE(assets().insert(named, Mesh{"renamed"}));
  EXPECT_EQ(run_frame(), (std::vector{event(Kind::Added, cube), event(Kind::Added, cone),
                                      event(Kind::Added, named), event(Kind::Removed, cube),
                                      event(Kind::Modified, cone), event(Kind::Modified, named)}));

  ASSERT_TRUE(assets().remove(named));
  EXPECT_EQ(run_frame(), (std::vector{event(Kind::Removed, named)}));
  // Six messages from the first frame and one from the second.
  EXPECT_EQ(message_count(), 7u);
}

// Each frame's events against the change record: added and modified assets
// carry the tick of the run that published them, removed and unused ones are
// forgotten, and the record counts as changed whenever it processed events.
TEST_F(AssetEventSystem, KeepsTheChangeRecordWhenItExists) {
  // The other schedule tests run without this resource, or with it as here, so the event system
  // has to work both ways.
  world.insert_resource(AssetChanges<Mesh>{});
  const auto record = [&]() -> const AssetChanges<Mesh>& { return world.resource<AssetChanges<Mesh>>(); };

  Handle<Mesh> cube = assets().add(Mesh{"cube"});
  const Handle<Mesh> cone = assets().add(Mesh{"cone"});
  // Kept apart because the cube handle is emptied below, while the expected events still need its
  // id.
  const AssetId<Mesh> cube_id = cube;
  run_frame();
  const Tick first = changed_tick<AssetChanges<Mesh>>();
  EXPECT_EQ(changed_tick<Assets<Mesh>>(), first) << "both resources are stamped with the system's run tick";
  EXPECT_EQ(record().newest_change_tick, first);
  EXPECT_EQ(record().change_ticks.size(), 2u);
  EXPECT_EQ(*record().get(cube), first);
  EXPECT_EQ(*record().get(cone), first);

  ASSERT_NE(assets().get_mut(cone), nullptr);
  run_frame();
  const Tick second = changed_tick<AssetChanges<Mesh>>();
  // A fatal check, since the comparisons after it could not tell an updated entry from an
  // untouched one if both runs had the same tick.
  ASSERT_NE(second, first);
  EXPECT_EQ(record().newest_change_tick, second);
  EXPECT_EQ(*record().get(cube), first);
  EXPECT_EQ(*record().get(cone), second);

  ASSERT_TRUE(assets().remove(cone));
  run_frame();
  const Tick third = changed_tick<AssetChanges<Mesh>>();
  EXPECT_NE(third, second) << "a removal alone still marks the record changed";
  EXPECT_EQ(record().newest_change_tick, second) << "a removal is no change to report";
  EXPECT_EQ(record().get(cone), nullptr);
  EXPECT_EQ(*record().get(cube), first);

  // The release after the last strong handle went records Unused, then Removed.
  cube = Handle<Mesh>();
  // No drop-tracking system is in the schedule, so the test takes the drop event from the queue
  // and releases the id itself.
  const std::optional<DropEvent> dropped = assets().handle_provider().drop_queue().try_recv();
  ASSERT_TRUE(dropped);
  assets().release_dropped(AssetId<Mesh>(dropped->id));
  EXPECT_EQ(run_frame(), (std::vector{event(Kind::Unused, cube_id), event(Kind::Removed, cube_id)}));
  EXPECT_TRUE(record().change_ticks.empty());

  const Tick fourth = changed_tick<AssetChanges<Mesh>>();
  run_frame();
  EXPECT_EQ(changed_tick<AssetChanges<Mesh>>(), fourth) << "a frame without events leaves the record alone";
}

TEST_F(AssetEventSystem, AppliesOneFramesEventsToTheRecordOldestFirst) {
  world.insert_resource(AssetChanges<Mesh>{});
  const Handle<Mesh> cube = assets().add(Mesh{"cube"});
  ASSERT_TRUE(assets().remove(cube));
  const AssetId<Mesh> named(Uuid::from_u128(7));
  ASSERT_TRUE(assets().insert(named, Mesh{"named"}));
  ASSERT_TRUE(assets().remove(named));
  ASSERT_TRUE(assets().insert(named, Mesh{"again"}));
  run_frame();
  const AssetChanges<Mesh>& record = world.resource<AssetChanges<Mesh>>();
  // The removal comes later in the same frame and wins. Applying the events in the opposite order
  // would leave cube in the record and drop named.
  EXPECT_EQ(record.get(cube), nullptr) << "added, then removed";
  ASSERT_NE(record.get(named), nullptr) << "removed, then added again";
  EXPECT_EQ(*record.get(named), changed_tick<AssetChanges<Mesh>>());
  EXPECT_EQ(record.change_ticks.size(), 1u);
}

TEST_F(AssetEventSystem, AMissingQueueFailsValidationAndKeepsTheEvents) {
  kelvra_ecs::World bare;
  bare.insert_resource(Assets<Mesh>{});
  const Handle<Mesh> cube = bare.resource_mut<Assets<Mesh>>().add(Mesh{"cube"});
  auto system = kelvra_ecs::into_system<&asset_events<Mesh>>();
  system.initialize(bare);
  const auto result = system.run(bare);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is_failed());
  EXPECT_NE(result.error().to_string().find("Message not initialized"), std::string::npos)
      << result.error().to_string();
  // The failed run must not have drained the storage: the Added event is still pending and a later
  // run could publish it.
  EXPECT_EQ(bare.resource<Assets<Mesh>>().pending_events(), (std::vector{event(Kind::Added, cube)}));

  auto condition = kelvra_ecs::into_system<&asset_events_condition<Mesh>>();
  kelvra_ecs::World empty;
  condition.initialize(empty);
  const auto answer = condition.run(empty);
  // With no storage in the world the condition gives an error, which is a different result from
  // answering false.
  ASSERT_FALSE(answer);
  EXPECT_NE(answer.error().to_string().find("Resource does not exist"), std::string::npos)
      << answer.error().to_string();
}

}  // namespace kelvra_asset::asset_events_test

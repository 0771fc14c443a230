/*
 * Tests the double-buffered message queue from the bare container up to systems in a schedule.
 * Writes append messages with rising ids, and each reader has a cursor that remembers how far it
 * has got. An update moves the newer messages to the older buffer and drops what was there, so a
 * message survives one update and goes with the second. The later tests cover what decides whether
 * an update happens: change detection on the queue, the registry's state and the run condition.
 * The last ones cover failure: a missing queue, conflicting parameters and a panicking update.
 */
#include "kelvra_ecs/message/message.hpp"
#include "kelvra_ecs/message/message_param.hpp"

#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/schedule/schedule.hpp"

#include "support.hpp"

#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_ecs {
namespace message_test {

using testing::panic_text;
using testing::Tracked;

struct Ping {
  int value = 0;
};

struct Frame : ScheduleLabelBase<Frame> {
  static constexpr std::string_view NAME = "Frame";
};

// Walking the range is what advances the cursor behind it, so a call on cursor.read also marks
// those messages as read.
template <class Range>
std::vector<int> values(Range&& range) {
  std::vector<int> out;
  for (const Ping& ping : range) out.push_back(ping.value);
  return out;
}

// The queue's resource written without marking it changed, as if by code
// the update pass cannot see.
Messages<Ping>& unobserved_queue(World& world) {
  // The id is dereferenced unchecked, so the queue must already be registered in this world.
  const ComponentId id = *world.resource_id<Messages<Ping>>();
  return *static_cast<Messages<Ping>*>(world.as_unsafe_world_cell().get_resource_by_id(id)->value);
}

// message_update_system as the app shell places it.
SystemConfigs update_configs() {
  // The condition is part of the configuration, so a schedule using it skips the update system
  // while the registry is waiting. Running the system directly bypasses that check.
  return into_configs(into_system<&message_update_system>())
      .in_set(MessageUpdateSystems{})
      .run_if(into_system<&message_update_condition>());
}

TEST(EcsMessages, BatchGetsConsecutiveIdsAndACursorReadsItOnce) {
  Messages<Ping> queue;
  std::vector<MessageId<Ping>> ids;
  for (MessageId<Ping> id : queue.extend(std::vector<Ping>{{10}, {11}, {12}})) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<MessageId<Ping>>{{0}, {1}, {2}}));

  MessageReadCursor<Ping> cursor = queue.get_cursor();
  EXPECT_EQ(cursor.len(queue), 3u);
  EXPECT_EQ(values(cursor.read(queue)), (std::vector<int>{10, 11, 12}));
  // The count is the id after the last one read: 3 means that ids 0 to 2 have been seen.
  EXPECT_EQ(cursor.last_message_count(), 3u);
  EXPECT_TRUE(cursor.is_empty(queue));
  EXPECT_TRUE(values(cursor.read(queue)).empty());

  EXPECT_EQ(queue.write(Ping{13}), MessageId<Ping>{3});
  EXPECT_EQ(values(cursor.read(queue)), (std::vector<int>{13}));
}

// Cursors taken while the queue was filled, then read once it holds ids 2, 3
// in buffer a (first id 2) and 4, 5 in buffer b (first id 4).
TEST(EcsMessages, CursorReadsFromItsPositionAcrossBothBuffers) {
  Messages<Ping> queue;
  std::vector<MessageReadCursor<Ping>> at;  // at[n]: a cursor that has seen n messages
  at.push_back(queue.get_cursor());
  for (int value = 0; value < 6; ++value) {
    // The update before id 2 moves 0 and 1 to the older buffer. The one before id 4 drops them and
    // moves 2 and 3 there, which leaves four messages.
    if (value == 2 || value == 4) queue.update();
    queue.write(Ping{value});
    at.push_back(queue.get_cursor_current());
  }
  ASSERT_EQ(queue.len(), 4u);

  struct Case {
    std::size_t seen;
    std::vector<int> read;
  };
  const Case cases[] = {
      {0, {2, 3, 4, 5}},  // behind buffer a: all of a and all of b; ids 0 and 1 are lost
      {1, {2, 3, 4, 5}},  // also behind it
      {3, {3, 4, 5}},     // inside buffer a
      {5, {5}},           // inside buffer b
      {6, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seen);
    MessageReadCursor<Ping> cursor = at[c.seen];
    EXPECT_EQ(cursor.len(queue), c.read.size());
    EXPECT_EQ(values(cursor.read(queue)), c.read);
    // A cursor that was behind still ends at 6, because lost ids are skipped over and not left
    // pending.
    EXPECT_EQ(cursor.last_message_count(), 6u);
  }
}

TEST(EcsMessages, ReadLeftEarlyLeavesTheRestUnread) {
  Messages<Ping> queue;
  queue.extend(std::vector<Ping>{{1}, {2}, {3}});
  MessageReadCursor<Ping> cursor = queue.get_cursor();
  for (const Ping& ping : cursor.read(queue)) {
    if (ping.value == 2) break;
  }
  // The cursor moves as each message is handed out, not when the loop ends. Leaving at the second
  // message gives 2, and the third is still unread.
  EXPECT_EQ(cursor.last_message_count(), 2u);
  EXPECT_EQ(values(cursor.read(queue)), (std::vector<int>{3}));

  cursor = queue.get_cursor();
  // Clearing moves the cursor past everything in the queue without visiting it.
  cursor.clear(queue);
  EXPECT_TRUE(values(cursor.read(queue)).empty());
}

TEST(EcsMessages, UpdateKeepsAMessageForTwoUpdatesThenDropsIt) {
  // The counter is static and shared, so it is reset before the queue creates anything.
  Tracked::live = 0;
  {
    Messages<Tracked> queue;
    queue.write(Tracked("first"));
    queue.update();
    queue.write(Tracked("second"));
    std::vector<std::string> held;
    for (const Tracked& t : queue.iter()) held.push_back(*t.text);
    EXPECT_EQ(held, (std::vector<std::string>{"first", "second"}));

    queue.update();
    // The first message has now been through two updates and is gone, while the second has been
    // through one.
    EXPECT_EQ(queue.len(), 1u);
    EXPECT_EQ(Tracked::live, 1);
    queue.update();
    EXPECT_TRUE(queue.is_empty());
    EXPECT_EQ(Tracked::live, 0);
    // This counts messages ever written, not those held, so it stays at 2 when the queue is empty.
    EXPECT_EQ(queue.message_count(), 2u);
  }
  EXPECT_EQ(Tracked::live, 0);
}

// Frames of a schedule: the update system, a writer (frame 1 only), a reader
// that only counts what it has not read, and a reader that reads every frame.
TEST(EcsMessages, MessageIsReadableInItsFrameAndTheNextOnly) {
  World world;
  MessageRegistry::register_message<Ping>(world);
  int frame = 0;
  std::vector<std::size_t> unread;
  std::vector<std::pair<int, int>> read;  // (frame, value)

  // The systems hold frame by reference, so the loop below has to advance this same variable and
  // not declare its own.
  auto writer = into_system([&frame](MessageWriter<Ping> messages) {
    if (frame == 1) messages.write(Ping{42});
  });
  // Asking for the length does not move the cursor, so this count falls to 0 only when the message
  // is dropped.
  auto counter = into_system([&unread](MessageReader<Ping> messages) { unread.push_back(messages.len()); });
  auto reader = into_system([&frame, &read](MessageReader<Ping> messages) {
    for (const Ping& ping : messages.read()) read.emplace_back(frame, ping.value);
  });
  Schedule schedule(Frame{});
  schedule.add_systems(
      group(update_configs(), std::move(writer), std::move(counter), std::move(reader)).chain());
  for (frame = 1; frame <= 4; ++frame) schedule.run(world);

  // The chain runs the update before the writer. Frame 1 writes 42 after its update, frame 2 moves
  // it to the older buffer, and frame 3 drops it, so the counter sees 1, 1, 0, 0.
  EXPECT_EQ(unread, (std::vector<std::size_t>{1, 1, 0, 0}));
  EXPECT_EQ(read, (std::vector<std::pair<int, int>>{{1, 42}}));
  EXPECT_TRUE(world.resource<Messages<Ping>>().is_empty());
}

// Which runs update a queue: every run after it changed and the run after
// that. Writes that bypass change detection show which runs updated it.
TEST(EcsMessages, QueueIsUpdatedAfterAChangeAndOnceMore) {
  World world;
  MessageRegistry::register_message<Ping>(world);
  // One system object serves all the steps, because the decision to update depends on what it
  // remembers from its earlier runs.
  auto system = into_system<&message_update_system>();
  system.initialize(world);

  enum class Write { None, Unobserved, Tracked };
  struct Step {
    Write write;
    std::size_t held_after_run;
  };
  const Step steps[] = {
      {Write::Unobserved, 1},                       // insertion counts as a change: updated (to buffer a)
      {Write::None, 0},                             // updated once more: dropped
      {Write::Unobserved, 1},                       // left alone from here on
      {Write::None, 1},       {Write::Tracked, 2},  // a tracked write: updated, both now in buffer a
      {Write::None, 0},       {Write::Unobserved, 1}, {Write::None, 1},
  };
  int step = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(step++);
    if (s.write == Write::Unobserved) unobserved_queue(world).write(Ping{});
    // Going through resource_mut marks the queue changed. One message is already held here, so the
    // write makes two, and the update keeps both by moving them to the older buffer. The next run
    // drops them, giving 0.
    if (s.write == Write::Tracked) world.resource_mut<Messages<Ping>>().write(Ping{});
    ASSERT_TRUE(system.run(world));
    EXPECT_EQ(world.resource<Messages<Ping>>().len(), s.held_after_run);
  }
}

TEST(EcsMessages, WaitingHoldsUpdatesAndEachReadyReleasesOne) {
  World world;
  MessageRegistry::register_message<Ping>(world);
  world.resource_mut<MessageRegistry>().state = MessageUpdateState::Waiting;
  world.resource_mut<Messages<Ping>>().write(Ping{1});
  Schedule schedule(Frame{});
  schedule.add_systems(update_configs());

  const auto held = [&] { return world.resource<Messages<Ping>>().len(); };
  const auto state = [&] { return world.resource<MessageRegistry>().state; };
  // Without the hold, the first run would move the message and the second would drop it.
  for (int i = 0; i < 3; ++i) schedule.run(world);
  EXPECT_EQ(held(), 1u);

  world.resource_mut<MessageRegistry>().state = MessageUpdateState::Ready;
  schedule.run(world);  // first update: the message moves to the older buffer
  // The run uses up the Ready state and falls back to Waiting, so the two runs that follow change
  // nothing.
  EXPECT_EQ(state(), MessageUpdateState::Waiting);
  schedule.run(world);
  schedule.run(world);
  EXPECT_EQ(held(), 1u);

  world.resource_mut<MessageRegistry>().state = MessageUpdateState::Ready;
  schedule.run(world);  // second update: dropped
  EXPECT_EQ(held(), 0u);
  EXPECT_EQ(state(), MessageUpdateState::Waiting);
}

TEST(EcsMessages, ConditionIsFalseOnlyWhileWaiting) {
  const std::optional<MessageUpdateState> cases[] = {std::nullopt, MessageUpdateState::Always,
                                                     MessageUpdateState::Waiting, MessageUpdateState::Ready};
  for (const std::optional<MessageUpdateState>& state : cases) {
    World world;
    if (state) {
      MessageRegistry registry;
      registry.state = *state;
      world.insert_resource(std::move(registry));
    }
    auto condition = into_system<&message_update_condition>();
    condition.initialize(world);
    const SystemResult<bool> result = condition.run(world);
    ASSERT_TRUE(result);
    // An empty optional compares unequal to Waiting, so a world without a registry is also
    // expected to give true.
    EXPECT_EQ(*result, state != MessageUpdateState::Waiting);
  }

  // Without a registry the update system only records the tick.
  World world;
  auto system = into_system<&message_update_system>();
  system.initialize(world);
  EXPECT_TRUE(system.run(world));
  EXPECT_FALSE(world.contains_resource<MessageRegistry>());
}

TEST(EcsMessages, ParametersFailValidationWithoutTheQueue) {
  World world;
  bool called = false;
  auto writer = into_system([&called](MessageWriter<Ping>) { called = true; });
  auto reader = into_system([&called](MessageReader<Ping>) { called = true; });
  // The two systems have different types, and pointers to their common base let one loop test
  // both.
  System<>* systems[] = {&writer, &reader};
  for (System<>* system : systems) {
    system->initialize(world);
    const ValidationResult valid = system->validate_param(world);
    ASSERT_FALSE(valid);
    // The error must count as a failure and not as a request to skip the system quietly.
    EXPECT_FALSE(valid.error().skipped);
    EXPECT_EQ(valid.error().message, "Message not initialized");
    EXPECT_EQ(valid.error().field, "::messages");
    const SystemResult<void> run = system->run(world);
    ASSERT_FALSE(run);
    EXPECT_TRUE(run.error().is_failed());
  }
  // Running fails before the body is entered, so neither lambda has set the flag.
  EXPECT_FALSE(called);
}

TEST(EcsMessages, WriterAndReaderOfOneTypeInOneSystemConflict) {
  World world;
  auto system = into_system([](MessageWriter<Ping>, MessageReader<Ping>) {});
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix
  // and leaves the rest of the text free. The panic comes from initialize, before the system ever
  // runs.
  EXPECT_EQ(panic_text([&] { system.initialize(world); }).rfind("error[K0002]", 0), 0u);
  static_assert(ReadOnlySystemParam<MessageReader<Ping>>);
  static_assert(!ReadOnlySystemParam<MessageWriter<Ping>>);
}

TEST(EcsMessages, RegistryReturnsToTheWorldWhenAnUpdatePanics) {
  World world;
  MessageRegistry::register_message<Ping>(world);
  const ComponentId queue = *world.resource_id<Messages<Ping>>();
  // This adds a second entry for the same queue beside the one from register_message, which is why
  // two are expected at the end. The plus sign turns the lambda into a plain function pointer.
  world.resource_mut<MessageRegistry>().register_update(
      queue, +[](MutUntyped) { platform::base::panic("update failed"); });
  auto system = into_system<&message_update_system>();
  system.initialize(world);

  EXPECT_EQ(panic_text([&] { (void)system.run(world); }), "update failed");
  ASSERT_TRUE(world.contains_resource<MessageRegistry>());
  // Finding both entries shows that the original registry came back, not an empty replacement.
  EXPECT_EQ(world.resource<MessageRegistry>().registered().size(), 2u);
}

}  // namespace message_test
}  // namespace kelvra_ecs

#include "kelvra_ecs/world/command_queue.hpp"

#include "support.hpp"

#include <platform/base/concat.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvra_ecs {
namespace command_queue_test {

using testing::Tracked;
using Strings = std::vector<std::string>;

struct TestWorld;
using Queue = BasicRawCommandQueue<TestWorld>;
using OwnedQueue = BasicCommandQueue<TestWorld>;

// Stands in for the world: it owns a queue that its flush applies, and records
// the commands that ran and the flush steps.
struct TestWorld {
  Queue queue = Queue::create();
  Strings log;
  int entity_flushes = 0;
  int component_flushes = 0;

  TestWorld() = default;
  TestWorld(const TestWorld&) = delete;
  TestWorld& operator=(const TestWorld&) = delete;
  ~TestWorld() { queue.destroy(); }

  void flush_entities() { ++entity_flushes; }
  void flush_components() { ++component_flushes; }
  void flush_commands() {
    if (!queue.is_empty()) queue.apply_or_drop_queued(this);
  }
};

// A command that records `name` and owns a Tracked value, so a command
// destroyed twice or never shows under ASan and in Tracked::live.
struct Note {
  std::string name;
  Tracked owned{"owned"};
  void operator()(TestWorld& world) && { world.log.push_back(name); }
};

// A command that records its name, then runs `more` (which may queue commands
// or panic).
struct Then {
  std::string name;
  std::function<void(TestWorld&)> more;
  void operator()(TestWorld& world) && {
    world.log.push_back(name);
    more(world);
  }
};

class EcsCommandQueue : public ::testing::Test {
 protected:
  void SetUp() override { tracked_before = Tracked::live; }
  void TearDown() override { EXPECT_EQ(Tracked::live, tracked_before); }

  int tracked_before = 0;
  TestWorld world;
};

TEST_F(EcsCommandQueue, AppliesInOrderFlushingAfterEachCommand) {
  world.queue.push(Note{"A"});
  world.queue.push(Note{"B"});
  world.queue.push(Note{"C"});
  EXPECT_FALSE(world.queue.is_empty());

  world.flush_commands();
  EXPECT_EQ(world.log, (Strings{"A", "B", "C"}));
  EXPECT_EQ(world.entity_flushes, 3);
  EXPECT_EQ(world.component_flushes, 3);
  EXPECT_TRUE(world.queue.is_empty());
  EXPECT_EQ(world.queue.byte_len(), 0u);
  EXPECT_EQ(world.queue.read_position(), 0u);

  // An empty queue applies nothing, flushes nothing and keeps its read position,
  // also while a batch of the same queue is running.
  world.queue.apply_or_drop_queued(&world);
  std::size_t seen_before = 0;
  std::size_t seen_after = 0;
  world.queue.push([&](TestWorld& w) {
    seen_before = w.queue.read_position();
    w.queue.apply_or_drop_queued(&w);
    seen_after = w.queue.read_position();
  });
  const std::size_t batch_end = world.queue.byte_len();
  world.flush_commands();
  EXPECT_EQ(world.log.size(), 3u);
  EXPECT_EQ(world.entity_flushes, 4);
  EXPECT_EQ(seen_before, batch_end);
  EXPECT_EQ(seen_after, batch_end);
}

TEST_F(EcsCommandQueue, EntriesArePackedAfterTheirHeader) {
  // Each entry is the 8-byte header, padding to the command's alignment, and
  // the command; a stateless command is its header alone.
  std::uint32_t four = 4;
  unsigned char one = 1;
  std::uint64_t eight = 8;
  auto stateless = [](TestWorld& w) { w.log.push_back("stateless"); };
  auto one_byte = [one](TestWorld& w) { w.log.push_back(std::to_string(one)); };
  auto eight_bytes = [eight](TestWorld& w) { w.log.push_back(std::to_string(eight)); };
  static_assert(sizeof(one_byte) == 1 && sizeof(eight_bytes) == 8);
  auto four_only = [four](TestWorld& w) { w.log.push_back(std::to_string(four)); };
  static_assert(sizeof(four_only) == 4 && alignof(decltype(four_only)) == 4);

  struct Step {
    std::function<void()> push;
    std::size_t len_after;
  };
  const Step steps[] = {
      {[&] { world.queue.push(stateless); }, 8},     // header only
      {[&] { world.queue.push(four_only); }, 20},    // 8 + header + 4
      {[&] { world.queue.push(stateless); }, 28},    // header only, at an unaligned start
      {[&] { world.queue.push(one_byte); }, 37},     // 28 + header + 1
      {[&] { world.queue.push(four_only); }, 52},    // 37 + header = 45, padded to 48, + 4
      {[&] { world.queue.push(eight_bytes); }, 72},  // 52 + header = 60, padded to 64, + 8
  };
  for (const Step& step : steps) {
    step.push();
    EXPECT_EQ(world.queue.byte_len(), step.len_after);
  }
  world.flush_commands();
  EXPECT_EQ(world.log, (Strings{"stateless", "4", "stateless", "1", "4", "8"}));
}

TEST_F(EcsCommandQueue, CommandsQueuedWhileApplyingRunRightAfterTheirCommand) {
  // A queues X and Y into the world's queue; X queues Z. Depth first: each
  // command's follow-ups run before the rest of its batch.
  auto batch = [](auto push) {
    push(Then{"A", [](TestWorld& w) {
                w.queue.push(Then{"X", [](TestWorld& w2) { w2.queue.push(Note{"Z"}); }});
                w.queue.push(Note{"Y"});
              }});
    push(Note{"B"});
    push(Note{"C"});
  };
  const Strings expected{"A", "X", "Z", "Y", "B", "C"};

  batch([&](auto command) { world.queue.push(std::move(command)); });
  world.flush_commands();
  EXPECT_EQ(world.log, expected);
  EXPECT_TRUE(world.queue.is_empty());

  // From a system's own queue the follow-ups go to the world's queue, which
  // the flush after each command applies.
  world.log.clear();
  OwnedQueue owned;
  batch([&](auto command) { owned.push(std::move(command)); });
  owned.apply(world);
  EXPECT_EQ(world.log, expected);
  EXPECT_TRUE(owned.is_empty());
  EXPECT_TRUE(world.queue.is_empty());
}

TEST_F(EcsCommandQueue, GrowingWhileApplyingMovesTheRestOfTheBatch) {
  // A queues enough commands to grow the buffer several times while B and C,
  // which own heap memory and short strings that point into themselves, wait
  // in it.
  Strings expected{"A"};
  for (int i = 0; i < 200; ++i) expected.push_back(platform::base::concat("X", std::to_string(i)));
  expected.insert(expected.end(), {"B", std::string(40, 'C')});

  world.queue.push(Then{"A", [](TestWorld& w) {
                          for (int i = 0; i < 200; ++i)
                            w.queue.push(Note{platform::base::concat("X", std::to_string(i))});
                        }});
  world.queue.push(Note{"B"});
  world.queue.push(Note{std::string(40, 'C')});
  world.flush_commands();
  EXPECT_EQ(world.log, expected);
}

TEST_F(EcsCommandQueue, PanicKeepsTheUnappliedCommandsInOrder) {
  world.queue.push(Note{"A"});
  world.queue.push(Then{"B", [](TestWorld& w) {
                          w.queue.push(Note{"X"});
                          platform::base::panic("B failed");
                        }});
  world.queue.push(Note{"C"});

  try {
    world.flush_commands();
    ADD_FAILURE() << "expected a panic";
  } catch (const platform::base::Panic& p) {
    EXPECT_EQ(p.message(), "B failed");
  }
  EXPECT_EQ(world.log, (Strings{"A", "B"}));
  // B is consumed; C and then X survive.
  EXPECT_EQ(Tracked::live, tracked_before + 2);
  EXPECT_EQ(world.queue.read_position(), 0u);

  world.log.clear();
  world.flush_commands();
  EXPECT_EQ(world.log, (Strings{"C", "X"}));
}

TEST_F(EcsCommandQueue, PanicInANestedApplyKeepsEachLevelsRest) {
  // A queues X and Y; X queues Z and panics. Innermost level first: the rest
  // of X's level (Y) and what X queued (Z), then the rest of A's level (B, C).
  world.queue.push(Then{"A", [](TestWorld& w) {
                          w.queue.push(Then{"X", [](TestWorld& w2) {
                                              w2.queue.push(Note{"Z"});
                                              platform::base::panic("X failed");
                                            }});
                          w.queue.push(Note{"Y"});
                        }});
  world.queue.push(Note{"B"});
  world.queue.push(Note{"C"});

  EXPECT_THROW(world.flush_commands(), platform::base::Panic);
  EXPECT_EQ(world.log, (Strings{"A", "X"}));

  world.log.clear();
  world.flush_commands();
  EXPECT_EQ(world.log, (Strings{"Y", "Z", "B", "C"}));
}

TEST_F(EcsCommandQueue, PanicInASystemQueueLeavesFollowUpsInTheWorldQueue) {
  OwnedQueue owned;
  owned.push(Note{"A"});
  owned.push(Then{"B", [](TestWorld& w) {
                    w.queue.push(Note{"X"});
                    platform::base::panic("B failed");
                  }});
  owned.push(Note{"C"});

  EXPECT_THROW(owned.apply(world), platform::base::Panic);
  EXPECT_EQ(world.log, (Strings{"A", "B"}));

  world.log.clear();
  owned.apply(world);  // flushes the world's queue (X) first
  EXPECT_EQ(world.log, (Strings{"X", "C"}));
}

TEST_F(EcsCommandQueue, DroppingDestroysEveryCommandUnapplied) {
  // Without a world.
  world.queue.push(Note{"A"});
  world.queue.push(Note{"B"});
  world.queue.apply_or_drop_queued(nullptr);
  EXPECT_TRUE(world.queue.is_empty());
  EXPECT_EQ(Tracked::live, tracked_before);

  // With the view's state.
  Queue raw = Queue::create();
  raw.push(Note{"A"});
  raw.push(Then{"B", [](TestWorld&) {}});
  raw.destroy();
  EXPECT_EQ(Tracked::live, tracked_before);

  // An owned queue warns once when it still holds commands, and not when empty
  // or moved from.
  {
    platform::log::CaptureLogs logs;
    {
      OwnedQueue empty;
      OwnedQueue full;
      for (const char* name : {"A", "B", "C"}) full.push(Note{name});
      OwnedQueue moved_from;
      moved_from.push(Note{"D"});
      OwnedQueue moved_to(std::move(moved_from));
      moved_to.apply(world);
    }
    const auto records = logs.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, platform::log::Level::Warn);
    EXPECT_EQ(records[0].target, "kelvra_ecs::world::command_queue");
    EXPECT_EQ(records[0].message,
              "CommandQueue has un-applied commands being dropped. Did you forget to call "
              "SystemState::apply?");
  }
  EXPECT_EQ(world.log, (Strings{"D"}));
}

TEST_F(EcsCommandQueue, AppendMovesTheOtherQueuesCommands) {
  OwnedQueue first;
  OwnedQueue second;
  first.push(Note{"A"});
  second.push(Note{"B"});
  second.push(Note{"C"});

  OwnedQueue empty;
  const std::size_t len = first.byte_len();
  first.append(empty);
  EXPECT_EQ(first.byte_len(), len);

  first.append(second);
  EXPECT_TRUE(second.is_empty());
  EXPECT_EQ(second.byte_len(), 0u);

  // Into the world's queue as well.
  OwnedQueue third;
  third.push(Note{"D"});
  world.queue.append(third);
  EXPECT_TRUE(third.is_empty());

  first.apply(world);
  EXPECT_EQ(world.log, (Strings{"D", "A", "B", "C"}));
}

// Commands that check, whenever one is built, that it sits at an address of
// its alignment.
int misaligned = 0;

template <std::size_t ALIGN>
struct alignas(ALIGN) AlignedNote {
  Note note;
  explicit AlignedNote(std::string name) : note{std::move(name)} { check(); }
  AlignedNote(AlignedNote&& other) noexcept : note(std::move(other.note)) { check(); }
  void check() const {
    if (reinterpret_cast<std::uintptr_t>(this) % ALIGN != 0) ++misaligned;
  }
  void operator()(TestWorld& world) && { std::move(note)(world); }
};

TEST_F(EcsCommandQueue, CommandsStayAlignedWhereverTheyMove) {
  // A one-byte command first shifts every later entry off any alignment; the
  // 16-aligned commands are padded in place and the 64-aligned one is boxed.
  // Appending, growth and panic recovery move them to other offsets.
  misaligned = 0;
  unsigned char tag = 1;
  OwnedQueue source;
  source.push(AlignedNote<16>{"a16"});
  source.push(AlignedNote<64>{"a64"});
  source.push([tag](TestWorld& w) { w.log.push_back("byte" + std::to_string(tag)); });
  source.push(AlignedNote<16>{"b16"});

  OwnedQueue target;
  target.push([tag](TestWorld& w) { w.log.push_back("byte" + std::to_string(tag)); });
  target.append(source);
  target.push(Then{"panic", [](TestWorld& w) {
                     for (int i = 0; i < 50; ++i)
                       w.queue.push(AlignedNote<16>{platform::base::concat("n", std::to_string(i))});
                     platform::base::panic("stop");
                   }});
  target.push(AlignedNote<16>{"c16"});
  target.push(AlignedNote<8>{"c8"});

  EXPECT_THROW(target.apply(world), platform::base::Panic);
  EXPECT_EQ(world.log, (Strings{"byte1", "a16", "a64", "byte1", "b16", "panic"}));

  world.log.clear();
  world.flush_commands();  // the 50 commands the panicking one queued
  EXPECT_EQ(world.log.size(), 50u);
  world.log.clear();
  target.apply(world);
  EXPECT_EQ(world.log, (Strings{"c16", "c8"}));
  EXPECT_EQ(misaligned, 0);
}

TEST_F(EcsCommandQueue, CommandsQueuedIntoTheRunningQueueStayQueued) {
  // A command that writes into the very queue that runs it (not the world's)
  // leaves its command queued for the next apply, neither run nor lost.
  OwnedQueue owned;
  Queue view = owned.raw();
  owned.push(Then{"A", [view](TestWorld&) mutable { view.push(Note{"X"}); }});
  owned.push(Note{"B"});
  owned.apply(world);
  EXPECT_EQ(world.log, (Strings{"A", "B"}));
  EXPECT_FALSE(owned.is_empty());

  owned.apply(world);
  EXPECT_EQ(world.log, (Strings{"A", "B", "X"}));
  EXPECT_TRUE(owned.is_empty());
}

}  // namespace command_queue_test
}  // namespace kelvra_ecs

/*
 * Checks that changes written through Commands stay in a queue until it is applied, and that
 * failures met during the apply reach the right error handler. The fixture pairs a World with a
 * separate CommandQueue: a test writes commands, confirms that the world is unchanged where that
 * matters, then calls queue.apply(world) and inspects the result. Hooks report into a shared
 * journal, captured logs show what was reported, and a count of live Tracked values shows whether
 * dropped or despawned data was destroyed. Only the last test bypasses the fixture's queue, using
 * the world's own queue and flush instead.
 */
#include "kelvra_ecs/world/commands.hpp"

#include "support.hpp"
#include "world_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <string>
#include <vector>

namespace kelvra_ecs {
namespace commands_test {

using platform::base::Panic;
using testing::Hooked;
using testing::journal;
using testing::Tracked;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;

using A = Hooked<1>;
using B = Hooked<2>;

struct Position {
  float x = 0;
  float y = 0;
};
struct Owned {
  // Carries a Tracked so that a component lost or destroyed twice on its way through the queue
  // shows up as a difference in Tracked::live.
  Tracked tracked = Tracked();
};
struct Score {
  int value = 0;
};
struct Counter {
  int value = 0;
  friend bool operator==(const Counter&, const Counter&) = default;
};

// The text a handler reports for a command aimed at a missing entity.
std::string missing_entity_report(Entity entity) {
  // The entity is the only variable part. Callers compare with StartsWith, so text that follows
  // this prefix in the real report is not checked.
  return fmt::format(
      "Encountered an error in command `Enable the debug feature to see the name`: The entity with ID {} does not "
      "exist (enable `track_location` feature for more details)\n\n"
      "    If you were attempting to apply a command to this entity,\n"
      "    and want to handle this error gracefully, consider using `EntityCommands::queue_handled` or "
      "`queue_silenced`.",
      entity);
}

// Keeps only warn-level messages, in logged order, so that unrelated log output cannot disturb the
// counts the tests assert.
std::vector<std::string> warnings(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const platform::log::Record& record : logs.records()) {
    if (record.level == platform::log::Level::Warn) out.push_back(record.message);
  }
  return out;
}

class EcsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    journal().clear();
    // Tracked::live is shared by the whole process, so the tests compare against this starting
    // value and not against zero.
    live_at_start = Tracked::live;
    world.register_component<A>();
    world.register_component<B>();
    world.register_component<Position>();
    world.register_component<Owned>();
    world.register_component<Score>();
  }

  // Every Commands made here writes to the one fixture queue and takes entity ids from the world's
  // own allocator. That is why an id returned by spawn is already final before the queue is
  // applied.
  Commands commands() { return Commands(queue, world.entities()); }

  int live_at_start = 0;
  World world;
  CommandQueue queue;
};

TEST_F(EcsCommands, QueuedChangesTakeEffectInOrderWhenTheQueueIsApplied) {
  Commands cmds = commands();
  EntityCommands spawned = cmds.spawn(A{});
  const Entity id = spawned.id();
  spawned.insert(B{});
  // The id is only reserved at this point, yet entity() accepts it. The removal is queued behind
  // both inserts, so at apply time A is present to be removed.
  cmds.entity(id).remove<A>();
  EntityCommands empty = cmds.spawn_empty();
  empty.queue([](EntityWorldMut& entity) { entity.insert(Position{1, 2}); });
  // Spawned and despawned within the same apply: the Owned value has to pass from the queue into
  // the world and then be destroyed.
  const Entity doomed = cmds.spawn(Owned{}).id();
  cmds.entity(doomed).despawn();

  // Ids are reserved, but nothing is placed before the queue is applied.
  EXPECT_FALSE(world.get_entity(id).has_value());
  EXPECT_THAT(journal(), IsEmpty());
  // Moves the tick on between writing and applying, so the tick checks below can tell that changes
  // are stamped when they are applied, not when they are queued.
  world.increment_change_tick();
  const Tick applied_at = world.change_tick();
  queue.apply(world);

  // The spawn reports add then insert for 1, the later insert does the same for 2, and the removal
  // comes last with replace before remove. Any reordering of the queue would change this list.
  EXPECT_THAT(journal(), ElementsAre("add 1=1", "insert 1=1", "add 2=2", "insert 2=2", "replace 1=1", "remove 1=1"));
  EntityRef entity = world.entity(id);
  EXPECT_FALSE(entity.contains<A>());
  EXPECT_TRUE(entity.contains<B>());
  EXPECT_EQ(world.entity(empty.id()).get<Position>()->y, 2);
  // Even the entity made by spawn_empty, whose id was reserved a tick earlier, records the apply
  // tick as its spawn time.
  EXPECT_EQ(world.entities().meta(empty.id().row.index())->spawned_or_despawned, applied_at);
  EXPECT_EQ(world.entity(empty.id()).get_change_ticks<Position>(), (ComponentTicks{applied_at, applied_at}));
  EXPECT_FALSE(world.get_entity(doomed).has_value());
  EXPECT_EQ(Tracked::live, live_at_start);
  EXPECT_TRUE(queue.is_empty());
}

// How an entity can be missing when its command runs.
enum class Missing { DespawnedEarlierInTheApply, NeverSpawned, ReusedRow };

Entity missing_entity(World& world, Commands& cmds, Missing how) {
  switch (how) {
    // The entity is alive while commands are being written and disappears only when the queued
    // despawn runs, so a command queued afterwards finds it gone.
    case Missing::DespawnedEarlierInTheApply: {
      const Entity entity = world.spawn_empty().id();
      cmds.entity(entity).despawn();
      return entity;
    }
    // Far above the handful of rows these tests allocate, so no entity has held this index.
    case Missing::NeverSpawned:
      return Entity::from_index(4000);
    // The row is occupied again by a newer entity, so a lookup by row alone would wrongly succeed.
    // The returned handle is the stale one.
    case Missing::ReusedRow: {
      const Entity old = world.spawn_empty().id();
      world.despawn(old);
      const Entity reused = world.spawn_empty().id();
      EXPECT_EQ(reused.row, old.row);
      return old;
    }
  }
  return PLACEHOLDER;
}

class EcsCommandsMissing : public EcsCommands, public ::testing::WithParamInterface<Missing> {};

// Runs each way of being missing twice: first with no handler resource, where the apply panics,
// then with a warning handler installed in the world.
TEST_P(EcsCommandsMissing, DefaultHandlerPanicsUnlessTheWorldNamesAnother) {
  Commands cmds = commands();
  const Entity entity = missing_entity(world, cmds, GetParam());
  // Built directly because Commands::entity() panics at once for an unknown id, which would end
  // the test before the insert was queued.
  EntityCommands(entity, cmds).insert(Score{1});
  EXPECT_THAT([&] { queue.apply(world); }, ThrowsMessage<Panic>(StartsWith(missing_entity_report(entity))));

  world.insert_resource(DefaultErrorHandler{&error::handler::warn});
  // A fresh case is needed since the first apply consumed the earlier commands. In the
  // despawned-earlier case this again queues a despawn, which succeeds and adds no warning.
  const Entity again = missing_entity(world, cmds, GetParam());
  EntityCommands(again, cmds).insert(Score{2});
  bool later_ran = false;
  // Queued behind the failing insert to show that a handled error does not stop the rest of the
  // queue.
  cmds.queue([&](World&) { later_ran = true; });
  platform::log::CaptureLogs logs;
  queue.apply(world);
  EXPECT_TRUE(later_ran);
  const std::vector<std::string> reported = warnings(logs);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_THAT(reported[0], StartsWith(missing_entity_report(again)));
}

INSTANTIATE_TEST_SUITE_P(Cases, EcsCommandsMissing,
                         ::testing::Values(Missing::DespawnedEarlierInTheApply, Missing::NeverSpawned,
                                           Missing::ReusedRow));

TEST_F(EcsCommands, DespawnWarnsOnAMissingEntityTryDespawnAndSilencedCommandsDoNot) {
  Commands cmds = commands();
  const Entity entity = world.spawn(Owned{}).id();
  cmds.entity(entity).despawn();
  // Both despawns are written while the entity is still alive. The first succeeds and the second
  // finds nothing, giving exactly one warning; no handler resource is set, so despawn evidently
  // does not use the panicking default.
  cmds.entity(entity).despawn();
  {
    platform::log::CaptureLogs logs;
    queue.apply(world);
    const std::vector<std::string> reported = warnings(logs);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_THAT(reported[0], StartsWith(missing_entity_report(entity)));
  }

  // The entity is already gone here, so the handle is built directly from the stale id.
  EntityCommands gone(entity, cmds);
  gone.try_despawn();
  gone.try_insert(Score{1}).try_insert_if_new(Score{2}).try_remove<Score>();
  gone.queue_silenced([](EntityWorldMut&) {});
  // A missing entity is reported to the given handler without calling the closure, so FAIL would
  // fire only if the lookup were skipped.
  gone.queue_handled([](EntityWorldMut&) { FAIL() << "ran for a missing entity"; }, &error::handler::warn);
  platform::log::CaptureLogs logs;
  queue.apply(world);
  EXPECT_EQ(warnings(logs).size(), 1u);  // only the queue_handled one
  EXPECT_EQ(Tracked::live, live_at_start);
}

TEST_F(EcsCommands, FailingCommandsGoToTheirHandler) {
  // Static so that the handler lambda can reach it without a capture. It outlives the test body,
  // hence the clear before use.
  static std::vector<std::string> seen;
  seen.clear();
  const ErrorHandler record = [](KelvraError error, ErrorOrigin origin) {
    seen.push_back(fmt::format("{}: {}", origin.kind_text(), error.error().to_string()));
  };
  Commands cmds = commands();
  const Entity entity = world.spawn_empty().id();
  // The entity exists, so the error is the one returned by the closure and not a missing-entity
  // report.
  cmds.entity(entity).queue_handled(
      [](EntityWorldMut&) -> platform::base::Expected<void, std::string> { return platform::base::Unexpected("no luck"); }, record);
  cmds.queue_handled([](World&) -> platform::base::Expected<void, std::string> { return platform::base::Unexpected("world"); }, record);
  cmds.queue_silenced([](World&) -> platform::base::Expected<void, std::string> { return platform::base::Unexpected("quiet"); });
  queue.apply(world);
  // The two handled failures arrive in queue order, and "quiet" is absent because queue_silenced
  // discards its error.
  EXPECT_THAT(seen, ElementsAre("command: no luck", "command: world"));

  // A world command's failure goes to the default handler.
  cmds.queue([](World&) -> platform::base::Expected<void, std::string> { return platform::base::Unexpected("loud"); });
  EXPECT_THAT([&] { queue.apply(world); },
              ThrowsMessage<Panic>(StartsWith("Encountered an error in command `Enable the debug feature to see the "
                                              "name`: loud")));
}

// Despawns its entity through the deferred world's commands when added.
struct SelfDestructing {
  static void on_add(DeferredWorld world, HookContext context) { world.commands().entity(context.entity).despawn(); }
};

TEST_F(EcsCommands, HookDespawnsThroughTheWorldQueueBeforeTheOperationReturns) {
  world.register_component<SelfDestructing>();
  // The hook queues its despawn on the world's queue, which is drained before spawn returns. The
  // caller therefore receives a handle to an entity that is already despawned.
  EntityWorldMut direct = world.spawn(bundle(SelfDestructing{}, Owned{}));
  EXPECT_TRUE(direct.is_despawned());
  EXPECT_FALSE(world.get_entity(direct.id()).has_value());

  Commands cmds = commands();
  const Entity deferred = cmds.spawn(SelfDestructing{}).id();
  cmds.entity(deferred).insert(Score{1});  // runs after the hook's despawn: reported
  platform::log::CaptureLogs logs;
  // Must be in place before the apply, because the insert on the despawned entity would otherwise
  // panic through the default handler.
  world.insert_resource(DefaultErrorHandler{&error::handler::warn});
  queue.apply(world);
  EXPECT_FALSE(world.get_entity(deferred).has_value());
  EXPECT_EQ(warnings(logs).size(), 1u);
  EXPECT_EQ(Tracked::live, live_at_start);
}

TEST_F(EcsCommands, ResourceAndTriggerCommands) {
  // Static because the observer below is a captureless lambda turned into a plain function pointer
  // by the unary plus.
  static int triggered = 0;
  triggered = 0;
  struct Ping {
    int value;
  };
  const EventKey key = world.register_event_key<Ping>();
  // Registers the observer by writing straight into the event's table. Entity 900 serves only as
  // the map key and is never spawned.
  world.observers().get_observers_mut(key).global_observers.emplace(
      Entity::from_index(900),
      +[](DeferredWorld, Entity, TriggerContext, void* event, void*) { triggered += static_cast<Ping*>(event)->value; });

  Commands cmds = commands();
  cmds.insert_resource(Counter{3});
  cmds.init_resource<Score>();
  // The trigger is deferred like the resource commands, so the observer adds 5 during the apply
  // and triggered goes from 0 to 5.
  cmds.trigger(Ping{5});
  EXPECT_FALSE(world.contains_resource<Counter>());
  queue.apply(world);
  EXPECT_EQ(world.resource<Counter>(), Counter{3});
  EXPECT_TRUE(world.contains_resource<Score>());
  EXPECT_EQ(triggered, 5);

  cmds.init_resource<Counter>();  // keeps the present value
  cmds.remove_resource<Score>();
  queue.apply(world);
  EXPECT_EQ(world.resource<Counter>(), Counter{3});
  EXPECT_FALSE(world.contains_resource<Score>());
}

TEST_F(EcsCommands, EntryCommandsActOnPresenceOfTheComponent) {
  const Entity with = world.spawn(Score{1}).id();
  const Entity without = world.spawn_empty().id();
  // Separates the spawn tick from the modification tick, so the later check on changed proves that
  // and_modify marked the component.
  world.increment_change_tick();
  const Tick now = world.change_tick();
  Commands cmds = commands();
  int made = 0;
  for (Entity entity : {with, without}) {
    // For the entity with a Score, 1 becomes 11 and the factory is skipped. For the other,
    // and_modify does nothing and the factory supplies 7, so made ends at 1.
    cmds.entity(entity).entry<Score>().and_modify([](Mut<Score> score) { score->value += 10; });
    // Captures made by reference and runs only during the apply, so that variable has to outlive
    // the queue's use of it.
    cmds.entity(entity).entry<Score>().or_insert_with([&] {
      ++made;
      return Score{7};
    });
  }
  queue.apply(world);
  EXPECT_EQ(world.get<Score>(with)->value, 11);
  EXPECT_EQ(world.get<Score>(without)->value, 7);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(world.entity(with).get_change_ticks<Score>()->changed, now);

  // Both entities now have a Score, so neither 99 is stored and the values stay 11 and 7.
  cmds.entity(with).entry<Score>().or_insert(Score{99});
  cmds.entity(without).insert_if_new(Score{99});
  queue.apply(world);
  EXPECT_EQ(world.get<Score>(with)->value, 11);
  EXPECT_EQ(world.get<Score>(without)->value, 7);
}

TEST_F(EcsCommands, InsertBatchReportsEveryMissingEntity) {
  const Entity first = world.spawn_empty().id();
  const Entity second = world.spawn(Score{1}).id();
  const Entity gone = world.spawn_empty().id();
  world.despawn(gone);
  const Entity never = Entity::from_index(999);
  Commands cmds = commands();
  std::vector<std::pair<Entity, Owned>> batch;
  batch.emplace_back(first, Owned{});
  batch.emplace_back(gone, Owned{});
  batch.emplace_back(second, Owned{});
  batch.emplace_back(never, Owned{});
  // The missing entities sit between and after valid ones, so a batch that stopped at the first
  // failure would leave second without its component.
  cmds.insert_batch(std::move(batch));
  EXPECT_THAT([&] { queue.apply(world); },
              ThrowsMessage<Panic>(StartsWith(fmt::format(
                  "Encountered an error in command `Enable the debug feature to see the name`: Could not insert "
                  "bundles of type Enable the debug feature to see the name into the entities with the following "
                  "IDs because they do not exist: [{}, {}]",
                  gone, never))));
  EXPECT_TRUE(world.entity(first).contains<Owned>());
  EXPECT_TRUE(world.entity(second).contains<Owned>());
  // Four Owned values entered the batch. The two on live entities remain and the two for missing
  // entities are destroyed, even though the apply ended in a panic.
  EXPECT_EQ(Tracked::live, live_at_start + 2);
}

// Its on_insert hook records the entity and queues a command that records it too.
struct Announced {
  static void on_insert(DeferredWorld world, HookContext context) {
    journal().push_back(fmt::format("hook {}", context.entity.index()));
    world.queue_command(
        [entity = context.entity](World&) { journal().push_back(fmt::format("cmd {}", entity.index())); });
  }
};

TEST_F(EcsCommands, InsertBatchAppliesHookCommandsAfterTheWholeBatch) {
  journal().clear();
  const Entity a = world.spawn_empty().id();
  const Entity b = world.spawn_empty().id();
  Commands cmds = commands();
  std::vector<std::pair<Entity, Announced>> batch;
  batch.emplace_back(a, Announced{});
  batch.emplace_back(b, Announced{});
  cmds.insert_batch(std::move(batch));
  queue.apply(world);
  // Both hooks come before both commands. If hook commands were flushed after each entity, the
  // command for a would appear ahead of the hook for b.
  EXPECT_THAT(journal(), ElementsAre(fmt::format("hook {}", a.index()), fmt::format("hook {}", b.index()),
                                     fmt::format("cmd {}", a.index()), fmt::format("cmd {}", b.index())));
}

TEST_F(EcsCommands, EntityLookupKnowsReservedIdsButNotUnknownOnes) {
  Commands cmds = commands();
  const Entity reserved = cmds.spawn_empty().id();
  EXPECT_TRUE(cmds.get_entity(reserved).has_value());
  const Entity unknown = Entity::from_index(5000);
  EXPECT_EQ(cmds.get_entity(unknown).error(), (EntityDoesNotExistError{unknown, {}}));
  // get_entity returns the error for the caller to handle, whereas entity() turns the same failed
  // lookup into an immediate panic.
  EXPECT_THAT([&] { (void)cmds.entity(unknown); }, ThrowsMessage<Panic>(StartsWith(fmt::format("Entity {}", unknown))));
  queue.apply(world);
  EXPECT_TRUE(world.get_entity(reserved).has_value());
}

TEST_F(EcsCommands, DeferredWorldCommandsRunAtTheWorldFlush) {
  // These commands go to the world's own queue, so world.flush() applies them and the fixture's
  // queue plays no part.
  Commands cmds = world.as_deferred().commands();
  const Entity entity = cmds.spawn(Score{4}).id();
  EXPECT_FALSE(world.get_entity(entity).has_value());
  world.flush();
  EXPECT_EQ(world.get<Score>(entity)->value, 4);
}

}  // namespace commands_test
}  // namespace kelvra_ecs

/*
 * Runs function systems, exclusive systems, SystemState and schedule configs against real worlds
 * and checks their ticks, deferred buffers, access conflicts and panic texts. The usual path is
 * that into_system wraps a callable, initialize builds its parameter state and access claims, and
 * run validates the parameters, calls the body and applies the deferred buffers. Gate and Journal
 * are parameters defined here whose static members link a test to the system it runs. Those
 * statics outlive a test, so a test that depends on them sets or clears them first.
 */
#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/schedule/schedule_config.hpp"
#include "kelvra_ecs/system/system_state.hpp"

#include "support.hpp"

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_ecs {
namespace {

using platform::base::Panic;

struct Counter {
  int value = 0;
};
struct Other {
  int value = 0;
};
// Not inserted as a resource by any test here, so an optional parameter asking for it comes back
// empty.
struct Marker {
  int value = 0;
};

using testing::panic_text;

// A parameter whose validation outcome a test chooses.
struct Gate {
  // While open is true validation passes. Once it is false, skip chooses between a skipped run and
  // a failed one.
  static inline bool open = true;
  static inline bool skip = true;
  // Counts calls to validate_param, which lets a test prove that validation stopped before it
  // reached this parameter.
  static inline int validations = 0;
};

}  // namespace

// A specialisation must stand in a namespace that encloses the primary template, so the unnamed
// namespace closes before this one and reopens after it.
template <>
struct SystemParamTraits<Gate> : SystemParamDefaults {
  struct State {};
  static State init_state(World&) { return {}; }
  // Claims no access, so a Gate can stand beside any other parameter without a conflict.
  static void init_access(State&, SystemMetadata&, FilteredAccessSet&, World&) {}
  static ValidationResult validate_param(State&, const SystemMetadata&, UnsafeWorldCell) {
    ++Gate::validations;
    if (Gate::open) return {};
    return platform::base::Unexpected(Gate::skip ? SystemParamValidationError::skip(DebugName{}, "closed")
                                                 : SystemParamValidationError::invalid(DebugName{}, "closed"));
  }
  static Gate get_param(State&, const SystemMetadata&, UnsafeWorldCell, Tick) { return {}; }
};

namespace {

// A buffer that records its apply and queue calls.
struct Journal {
  // Values pushed by a system body wait here until apply. They belong to one system's state,
  // whereas log is shared by all journals.
  std::vector<int> pending;
  static inline std::vector<std::string> log;
  void apply(const SystemMetadata&, World&) {
    for (int n : pending) log.push_back("apply " + std::to_string(n));
    // Without the clear, a second apply would log the same values again.
    pending.clear();
  }
  void queue(const SystemMetadata&, DeferredWorld) { log.push_back("queue"); }
};

void add_one(ResMut<Counter> counter) { counter->value += 1; }
void add_two(ResMut<Counter> counter) { counter->value += 2; }
// Writes only to its own Local, which is not world access, so a system made from it still counts
// as read-only.
void read_counter(Res<Counter> counter, Local<int> seen) { *seen = counter->value; }

TEST(EcsFunctionSystem, RunsWithEveryParameterKind) {
  World world;
  world.insert_resource(Counter{5});
  int observed_local = -1;
  bool saw_missing_optional = false;
  auto all = into_system([&](Res<Counter> counter, std::optional<Res<Other>> other, std::optional<ResMut<Marker>> marker,
                             Local<int> calls, Commands commands, NonSendMarker, Deferred<Journal> journal) {
    *calls += 1;
    observed_local = *calls;
    saw_missing_optional = !other.has_value() && !marker.has_value();
    journal->pending.push_back(counter->value);
    commands.spawn(Other{counter->value});
  });
  all.initialize(world);
  // Commands and the journal both defer work, yet the flag is a single bit that says whether there
  // is any.
  EXPECT_EQ(all.flags(), FLAG_NOT_SEND | FLAG_HAS_DEFERRED);
  EXPECT_FALSE(all.is_send());
  EXPECT_TRUE(all.has_deferred());
  EXPECT_FALSE(all.is_exclusive());

  Journal::log.clear();
  // This run leaves a 5 in the journal and a spawn in the command buffer, both of which the next
  // run's apply has to pick up.
  ASSERT_TRUE(all.run_without_applying_deferred(world));
  EXPECT_TRUE(saw_missing_optional);
  EXPECT_TRUE(Journal::log.empty()) << "buffers stay queued";
  ASSERT_TRUE(all.run(world));
  EXPECT_EQ(observed_local, 2) << "a Local keeps its value between runs";
  // One entry comes from each run, since the resource stays at 5 and the first run's entry was
  // still pending.
  EXPECT_EQ(Journal::log, (std::vector<std::string>{"apply 5", "apply 5"}));
  EXPECT_EQ(world.entities().len(), 2u) << "both runs' spawns are applied by the second run's apply";

  all.queue_deferred(world.as_deferred());
  EXPECT_EQ(Journal::log.back(), "queue");
}

TEST(EcsFunctionSystem, EachFunctionHasItsOwnSystemType) {
  // The function is a template argument here, so it becomes part of the system's type. Two
  // functions with one signature therefore give two types, while repeating a function gives the
  // same type id and the same default set.
  auto a = into_system<add_one>();
  auto b = into_system<add_two>();
  auto a_again = into_system<add_one>();
  static_assert(!std::is_same_v<decltype(a), decltype(b)>, "same signature, different functions");
  EXPECT_NE(a.type_id(), b.type_id());
  EXPECT_EQ(a.type_id(), a_again.type_id());
  EXPECT_EQ(a.default_system_sets().size(), 1u);
  EXPECT_EQ(a.default_system_sets(), a_again.default_system_sets());
  EXPECT_NE(a.default_system_sets(), b.default_system_sets());

  static_assert(std::is_base_of_v<ReadOnlySystem<void>, decltype(into_system<read_counter>())>);
  static_assert(!std::is_base_of_v<ReadOnlySystem<void>, decltype(a)>);
}

TEST(EcsFunctionSystem, ValidationFailureAndSkipLeaveTicksAlone) {
  World world;
  world.insert_resource(Counter{});
  auto system = into_system([](Gate, ResMut<Counter> counter, Deferred<Journal> journal) {
    counter->value += 1;
    journal->pending.push_back(counter->value);
  });
  system.initialize(world);
  Gate::open = true;
  // Leaves the value 1 pending in the journal, so the refused runs below have something they could
  // wrongly apply.
  ASSERT_TRUE(system.run_without_applying_deferred(world));
  const Tick initial_last_run = system.get_last_run();
  Journal::log.clear();

  Gate::open = false;
  // A skip and a failure differ only in how the error classifies itself. Neither may run the body,
  // spend a tick, move the last run or apply buffers.
  for (bool skip : {true, false}) {
    Gate::skip = skip;
    const Tick before = world.change_tick();
    SystemResult<void> result = system.run(world);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().is_skipped(), skip);
    EXPECT_EQ(world.change_tick(), before);
    EXPECT_EQ(system.get_last_run(), initial_last_run);
    EXPECT_TRUE(Journal::log.empty()) << "a run that did not happen applies nothing";
  }
  EXPECT_EQ(world.resource<Counter>().value, 1);

  Gate::open = true;
  const Tick before = world.change_tick();
  ASSERT_TRUE(system.run(world));
  // A completed run advances the world by exactly one tick and records the value from before the
  // step as its last run.
  EXPECT_EQ(world.change_tick().get(), before.get() + 1);
  EXPECT_EQ(system.get_last_run(), before);
  EXPECT_EQ(world.resource<Counter>().value, 2);
  // The 1 pending since the first run survived both refused runs and is applied ahead of the new
  // 2.
  EXPECT_EQ(Journal::log, (std::vector<std::string>{"apply 1", "apply 2"}));
}

// Buffers that record the order in which they are applied.
template <int N>
struct Ordered {
  // Each N has its own static pointer, so the test must point all three at its vector before a
  // system applies them.
  static inline std::vector<int>* order = nullptr;
  void apply(const SystemMetadata&, World&) { order->push_back(N); }
};

TEST(EcsFunctionSystem, DeferredWorkIsAppliedInDeclarationOrderOrHandedToTheWorld) {
  World world;
  std::vector<int> order;
  Ordered<1>::order = Ordered<2>::order = Ordered<3>::order = &order;
  // The order 3, 1, 2 differs from the numeric order, so applying the buffers sorted by N would
  // not pass.
  auto ordered = into_system([](Deferred<Ordered<3>>, Deferred<Ordered<1>>, Deferred<Ordered<2>>) {});
  ordered.initialize(world);
  ASSERT_TRUE(ordered.run(world));
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));

  auto spawner = into_system([](Commands commands) { commands.spawn(Counter{9}); });
  spawner.initialize(world);
  ASSERT_TRUE(spawner.run_without_applying_deferred(world));
  // Handing over moves the commands to the world's own queue without running them, so the entity
  // count stays at 0 until the flush. The later apply_deferred then finds the system's buffer
  // empty and spawns nothing more.
  spawner.queue_deferred(world.as_deferred());
  EXPECT_EQ(world.entities().len(), 0u);
  world.flush();
  EXPECT_EQ(world.entities().len(), 1u) << "queued commands run at the world's next flush";
  spawner.apply_deferred(world);
  EXPECT_EQ(world.entities().len(), 1u) << "handed over, not kept";
}

TEST(EcsFunctionSystem, RunUnsafeTakesATickFirstAndSkipsValidation) {
  World world;
  auto system = into_system([](Res<Counter>) {});
  const Tick before = world.change_tick();
  EXPECT_EQ(panic_text([&] { (void)system.run_unsafe(world.as_unsafe_world_cell()); }),
            "System's state was not found. Did you forget to initialize this system before running it?");
  // The tick is spent even though the call panicked, which shows that it is taken before the state
  // is looked up.
  EXPECT_EQ(world.change_tick().get(), before.get() + 1);
  system.initialize(world);
  // Counter was never inserted. As run_unsafe does not validate, the missing resource surfaces as
  // a panic from the fetch and not as an error result.
  EXPECT_EQ(panic_text([&] { (void)system.run_unsafe(world.as_unsafe_world_cell()); }),
            "Resource requested by Enable the debug feature to see the name does not exist: Enable the debug "
            "feature to see the name");
}

TEST(EcsFunctionSystem, MissingResourceFailsWithTheFirstFailingParameter) {
  World world;
  Gate::open = true;
  Gate::validations = 0;
  // Gate is open but stands after the missing resource. A count of zero shows that validation goes
  // in declaration order and ends at the first failure.
  auto system = into_system([](Res<Counter>, Gate) {});
  system.initialize(world);
  SystemResult<void> result = system.run(world);
  ASSERT_FALSE(result);
  ASSERT_TRUE(result.error().is_failed());
  EXPECT_EQ(Gate::validations, 0) << "later parameters are not validated";
  const std::string text = result.error().to_string();
  EXPECT_TRUE(text.starts_with(
            "Parameter `Enable the debug feature to see the name` failed validation: Resource does not exist\n"
            "If this is an expected state, wrap the parameter in `Option<T>` and handle `None` when it happens, "
            "or wrap the parameter in `If<T>` to skip the system when it happens."))
      << text;
}

TEST(EcsFunctionSystem, ResourceConflictsAbortWithK0002) {
  const std::string name = "Enable the debug feature to see the name";
  const std::string tail = " access. Consider removing the duplicate access. See: docs/errors/K0002.md";
  // Pairs a system that must be refused with the exact text of its panic. The text names the later
  // parameter first and the one it clashes with as the previous one.
  struct Case {
    std::string expected;
    std::function<void(World&)> init;
  };
  const std::vector<Case> cases = {
      {"error[K0002]: ResMut<" + name + "> in system " + name + " conflicts with a previous ResMut<" + name + ">" +
           tail,
       [](World& w) { into_system([](ResMut<Counter>, ResMut<Counter>) {}).initialize(w); }},
      {"error[K0002]: Res<" + name + "> in system " + name + " conflicts with a previous ResMut<" + name + ">" + tail,
       [](World& w) { into_system([](ResMut<Counter>, Res<Counter>) {}).initialize(w); }},
      {"error[K0002]: ResMut<" + name + "> in system " + name + " conflicts with a previous Res<" + name + ">" + tail,
       [](World& w) { into_system([](Res<Counter>, std::optional<ResMut<Counter>>) {}).initialize(w); }},
  };
  for (const Case& c : cases) {
    // Each case gets a new world, so nothing an aborted initialize left behind can affect the next
    // one.
    World world;
    EXPECT_EQ(panic_text([&] { c.init(world); }), c.expected);
  }
  World world;
  // Two readers of one resource may share it, and a writer of a different resource conflicts with
  // neither.
  EXPECT_EQ(panic_text([&] { into_system([](Res<Counter>, Res<Counter>, ResMut<Other>) {}).initialize(world); }),
            "<no panic>");

  world.insert_resource(Counter{});
  auto conflicting = into_system([](ResMut<Counter>, ResMut<Counter>) {});
  EXPECT_NE(panic_text([&] { conflicting.initialize(world); }), "<no panic>");
  // A failed initialize leaves no state in the system, so a later run is refused just as if
  // initialize had not been called.
  EXPECT_EQ(panic_text([&] { (void)conflicting.run(world); }),
            "System's state was not found. Did you forget to initialize this system before running it?")
      << "a system whose claims failed never runs";
}

TEST(EcsFunctionSystem, ResMutMarksChangedOnlyOnWrite) {
  World world;
  world.insert_resource(Counter{});
  // Reading through get on a ResMut does not mark the resource as changed, whereas the writer
  // below goes through the arrow operator, which does.
  auto reader = into_system([](ResMut<Counter> counter) { (void)counter.get().value; });
  auto writer = into_system([](ResMut<Counter> counter) { counter->value = 3; });
  bool changed = false;
  auto watcher = into_system([&](Res<Counter> counter) { changed = counter.is_changed(); });
  // The three systems have different types, so the loop reaches them through pointers to their
  // common base.
  for (System<>* s : std::initializer_list<System<>*>{&reader, &writer, &watcher}) s->initialize(world);

  ASSERT_TRUE(watcher.run(world));
  EXPECT_TRUE(changed) << "a new resource is changed for a first run";
  ASSERT_TRUE(reader.run(world));
  ASSERT_TRUE(watcher.run(world));
  // The watcher compares with its own previous run. Only the reader ran in between, so there is
  // nothing new to see.
  EXPECT_FALSE(changed);
  ASSERT_TRUE(writer.run(world));
  ASSERT_TRUE(watcher.run(world));
  EXPECT_TRUE(changed);
  // The mark carries the tick of the run that wrote it, which is also what the writer keeps as its
  // last run.
  EXPECT_EQ(world.get_resource_change_ticks<Counter>()->changed, writer.get_last_run());
}

TEST(EcsFunctionSystem, StateLifecycle) {
  World world;
  world.insert_resource(Counter{});
  auto system = into_system([](Res<Counter>, Deferred<Journal>) {});

  EXPECT_EQ(panic_text([&] { (void)system.run(world); }),
            "System's state was not found. Did you forget to initialize this system before running it?");
  EXPECT_EQ(panic_text([&] { system.apply_deferred(world); }),
            "System's state was not found. Did you forget to initialize this system before running it?");

  const FilteredAccessSet first = system.initialize(world);
  // Initialising again with the same world is allowed and reports equal access. Only a different
  // world is refused, as checked below.
  const FilteredAccessSet second = system.initialize(world);
  EXPECT_EQ(first, second);

  World other;
  other.insert_resource(Counter{});
  // World ids are not fixed values, so the tail of both messages is built from the two worlds at
  // hand.
  const std::string ids = fmt::format("\n  left: {}\n right: {}", world.id(), other.id());
  EXPECT_EQ(panic_text([&] { (void)system.run(other); }),
            "assertion `left == right` failed: Encountered a mismatched World. A System cannot be used with Worlds "
            "other than the one it was initialized with." +
                ids);
  EXPECT_EQ(panic_text([&] { system.initialize(other); }),
            "assertion `left == right` failed: System built with a different world than the one it was added to." +
                ids);
}

TEST(EcsFunctionSystem, ReinitialisingKeepsParameterState) {
  World world;
  auto system = into_system([](Local<int> count, Deferred<Journal> journal) {
    *count += 1;
    journal->pending.push_back(*count);
  });
  system.initialize(world);
  ASSERT_TRUE(system.run_without_applying_deferred(world));
  // A second initialize keeps the state: the Local goes on from 1 to 2 and the entry pending from
  // the first run is not lost. Exclusive systems differ here, as their Locals start again.
  system.initialize(world);
  Journal::log.clear();
  ASSERT_TRUE(system.run(world));
  EXPECT_EQ(Journal::log, (std::vector<std::string>{"apply 1", "apply 2"}));
}

TEST(EcsFunctionSystem, PanicInTheBodyKeepsTheLastRun) {
  World world;
  auto system = into_system([](Local<int>) { platform::base::panic("boom"); });
  system.initialize(world);
  const Tick last_run = system.get_last_run();
  EXPECT_EQ(panic_text([&] { (void)system.run(world); }), "boom");
  // The last run is the baseline for change detection, so leaving it alone keeps changes that the
  // failed run did not finish handling visible to the next one.
  EXPECT_EQ(system.get_last_run(), last_run);
}

TEST(EcsFunctionSystem, SystemChangeTickHandsOutTheRunsTicks) {
  World world;
  std::vector<std::pair<Tick, Tick>> seen;
  auto system =
      into_system([&](SystemChangeTick ticks) { seen.emplace_back(ticks.last_run(), ticks.this_run()); });
  static_assert(std::is_base_of_v<ReadOnlySystem<void>, decltype(system)>, "it claims no access");
  system.initialize(world);
  const Tick initial = system.get_last_run();
  const Tick first = world.change_tick();
  ASSERT_TRUE(system.run(world));
  (void)world.increment_change_tick();
  // The extra increment opens a gap between the runs. If the first run has tick t, it moves the
  // world to t + 1 and the increment to t + 2, so the second run must see the pair t and t + 2,
  // not t + 1 and t + 2.
  const Tick second = world.change_tick();
  ASSERT_TRUE(system.run(world));
  EXPECT_EQ(seen, (std::vector<std::pair<Tick, Tick>>{{initial, first}, {first, second}}));
  EXPECT_EQ(system.get_last_run(), second);
}

TEST(EcsFunctionSystem, RunConditionsReturnTheirAnswer) {
  World world;
  world.insert_resource(Counter{2});
  auto condition = into_system([](Res<Counter> counter) { return counter->value > 1; });
  static_assert(std::is_base_of_v<ReadOnlySystem<bool>, decltype(condition)>);
  condition.initialize(world);
  // A read-only system can run through a const World, which this reference makes the compiler
  // check.
  const World& shared = world;
  SystemResult<bool> answer = condition.run_readonly(shared);
  ASSERT_TRUE(answer);
  // The result converts to true whenever the condition ran, whatever it answered, so the answer
  // itself has to be read through the dereference.
  EXPECT_TRUE(*answer);
}

TEST(EcsExclusiveSystem, RunsInItsOwnTickScopeAndFlushes) {
  World world;
  Tick seen_last_change;
  // Taking World& makes the system exclusive. The spawn goes into the world's command queue, so
  // the entity exists only once the run flushes it.
  auto system = into_system([&](World& w, Local<bool> done) {
    seen_last_change = w.last_change_tick();
    *done = true;
    Commands::for_world(w).spawn_empty();
  });
  // The flags are available before initialize, as they follow from the kind of system and not from
  // its state.
  EXPECT_EQ(system.flags(), FLAG_NOT_SEND | FLAG_EXCLUSIVE);
  EXPECT_EQ(panic_text([&] { (void)system.run(world); }),
            "System's param_state was not found. Did you forget to initialize this system before running it?");
  EXPECT_EQ(world.last_change_tick(), Tick{0}) << "restored on the way out";

  // An exclusive system lists no filtered access, although its body can reach the whole world.
  EXPECT_TRUE(system.initialize(world).filtered().empty());
  const Tick initial_last_run = system.get_last_run();
  const Tick last_change = world.last_change_tick();
  ASSERT_TRUE(system.run(world));
  // During the body the world's last change tick is the system's own last run, so change checks
  // made directly on the world use that baseline. The old value is put back afterwards.
  EXPECT_EQ(seen_last_change, initial_last_run);
  EXPECT_EQ(world.last_change_tick(), last_change);
  EXPECT_EQ(world.change_tick().get(), system.get_last_run().get() + 1);
  EXPECT_EQ(world.entities().len(), 1u);
  EXPECT_TRUE(world.get_entity(Entity::from_index(0))) << "the queued spawn was applied before returning";
}

TEST(EcsExclusiveSystem, ReinitialisingResetsLocals) {
  World world;
  int last = 0;
  auto system = into_system([&](World&, Local<int>& count) { last = ++*count; });
  system.initialize(world);
  ASSERT_TRUE(system.run(world));
  ASSERT_TRUE(system.run(world));
  EXPECT_EQ(last, 2);
  // Here initialize builds new state, so the count that had reached 2 begins again and the next
  // run gives 1.
  system.initialize(world);
  ASSERT_TRUE(system.run(world));
  EXPECT_EQ(last, 1);
}

TEST(EcsExclusiveSystem, PanicRestoresTheLastChangeTick) {
  World world;
  auto system = into_system([](World&) { platform::base::panic("inside"); });
  system.initialize(world);
  const Tick last_run = system.get_last_run();
  const Tick change = world.change_tick();
  EXPECT_EQ(panic_text([&] { (void)system.run(world); }), "inside");
  EXPECT_EQ(world.last_change_tick(), Tick{0});
  // A panicking exclusive run spends no tick, unlike run_unsafe on a function system, which has
  // taken its tick before it can fail.
  EXPECT_EQ(world.change_tick(), change);
  EXPECT_EQ(system.get_last_run(), last_run);
}

TEST(EcsExclusiveSystem, ApplyDeferredIsAMarker) {
  World world;
  ApplyDeferred marker;
  marker.set_last_run(Tick{7});
  // The marker ignores the 7 and keeps reporting a fixed last run.
  EXPECT_EQ(marker.get_last_run(), Tick{MAX_TICK_AGE});
  EXPECT_TRUE(is_apply_deferred(marker));
  EXPECT_FALSE(is_apply_deferred(into_system<add_one>()));
  EXPECT_EQ(marker.flags(), FLAG_NOT_SEND | FLAG_EXCLUSIVE);
  // Puts a command in the queue, so the run below has something it must leave there.
  Commands::for_world(world).spawn_empty();
  const Tick change = world.change_tick();
  ASSERT_TRUE(marker.run(world));
  EXPECT_EQ(world.change_tick(), change);
  EXPECT_FALSE(world.command_queue().is_empty()) << "running it directly applies nothing";
  world.flush();
}

TEST(EcsSystemState, FetchesAppliesAndChecksTheWorld) {
  World world;
  world.insert_resource(Counter{4});
  SystemState<Res<Counter>, Commands> state(world);
  {
    auto [counter, commands] = state.get(world);
    EXPECT_EQ(counter->value, 4);
    commands.spawn(Other{});
  }
  // The commands collected by the fetch stay in the state's buffer until apply, so leaving the
  // block spawns nothing.
  EXPECT_EQ(world.entities().len(), 0u);
  state.apply(world);
  EXPECT_EQ(world.entities().len(), 1u);

  World other;
  EXPECT_EQ(panic_text([&] { (void)state.get(other); }),
            fmt::format("Encountered a mismatched World. This SystemState was created from {}, but a method was "
                        "called using {}.",
                        world.id(), other.id()));
  // Only the first 15 characters are compared, which covers the error code and the R that begins
  // the parameter's name.
  EXPECT_EQ(panic_text([&] { SystemState<ResMut<Counter>, Res<Counter>> conflicting(world); }).substr(0, 15),
            "error[K0002]: R");

  SystemState<Res<Other>> missing(world);
  // The same missing resource is reported as a failed result by validate_param and as a panic by
  // get, so a caller that can go on without it has to validate first.
  EXPECT_FALSE(missing.validate_param(world));
  EXPECT_EQ(panic_text([&] { (void)missing.get(world); }),
            "Resource requested by Enable the debug feature to see the name does not exist: Enable the debug "
            "feature to see the name");
}

TEST(EcsSystem, ChangeTickCheckClampsOldLastRuns) {
  struct Case {
    std::uint32_t last_run;
    std::uint32_t present;
    std::uint32_t expected;
    bool warns;
  };
  // The highest age kept is 3258167296. In the first case the age is exactly that, so nothing
  // changes. In the second it is one more, so the last run moves from 0 to 1, which brings the age
  // back to the limit, and a warning is logged. In the third the tick counter has wrapped: the age
  // is 296 + 100 = 396, so the larger last run is left alone.
  for (const Case& c : {Case{0, 3'258'167'296u, 0, false}, Case{0, 3'258'167'297u, 1, true},
                        Case{4'294'967'000u, 100, 4'294'967'000u, false}}) {
    // Declared inside the loop, so the record count below covers a single case.
    platform::log::CaptureLogs logs;
    Tick last_run{c.last_run};
    check_system_change_tick(last_run, Tick{c.present}, DebugName{});
    EXPECT_EQ(last_run.get(), c.expected);
    EXPECT_EQ(logs.records().size(), c.warns ? 1u : 0u);
    if (c.warns) {
      EXPECT_EQ(logs.records()[0].target, "kelvra_ecs::system::system");
      EXPECT_EQ(logs.records()[0].message,
                "System 'Enable the debug feature to see the name' has not run for 3258167296 ticks. Changes older "
                "than 3258167295 ticks will not be detected.");
    }
  }
}

TEST(EcsScheduleConfig, LeavesStartFromTheNodesDefaults) {
  ScheduleConfig<BoxedSystem> system = into_config(BoxedSystem(std::make_unique<decltype(into_system<add_one>())>(
      into_system<add_one>())));
  // A system starts out inside its own default set, while the anonymous set below starts with no
  // parent.
  EXPECT_EQ(system.metadata.hierarchy, into_system<add_one>().default_system_sets());
  EXPECT_TRUE(system.metadata.dependencies.empty());
  EXPECT_TRUE(std::holds_alternative<Ambiguity::Check>(system.metadata.ambiguous_with.value));
  EXPECT_TRUE(system.conditions.empty());

  ScheduleConfig<Interned<SystemSet>> set = into_config(AnonymousSet(3).intern());
  EXPECT_EQ(set.node, AnonymousSet(3).intern());
  EXPECT_TRUE(set.metadata.hierarchy.empty());

  // The set that stands for a system's type can hold that system but cannot be configured itself,
  // so into_config panics on it.
  EXPECT_EQ(panic_text([] { (void)into_config(into_system<add_one>().default_system_sets()[0]); }),
            "configuring system type sets is not allowed");
}

}  // namespace
}  // namespace kelvra_ecs

/*
 * Runs whole schedules against a World and checks what they leave behind. Most tests add systems
 * that write their names to a shared log, run the schedule once or more, and compare the log, the
 * graph's changed flag or the built executable. The later part repeats one set of tests for the
 * single-threaded and the simple executor, then looks at when queued commands reach the world.
 * Errors go to a recording handler, whose list is shared by the whole process and therefore has to
 * be cleared between tests.
 */
#include "kelvra_ecs/schedule/auto_insert_apply_deferred.hpp"
#include "kelvra_ecs/world/commands.hpp"
#include "kelvra_ecs/system/exclusive_system.hpp"
#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/query/query_param.hpp"
#include "kelvra_ecs/schedule/schedule.hpp"

#include "schedule_support.hpp"
#include "support.hpp"

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvra_ecs {
namespace schedule_test {

using testing::logger;
using testing::logging_condition;
using testing::panic_text;
using testing::record_error;
using testing::reported;
using testing::run_log;
using testing::RunLog;
using testing::SetA;
using testing::TestSchedule;

// A second label, needed where a schedule must be inserted under a label that holds none yet.
struct Other : ScheduleLabelBase<Other> {
  static constexpr std::string_view NAME = "Other";
};

// No test inserts this resource, so a system or condition asking for Res<Missing> fails its
// parameter check.
struct Missing {
  int value = 0;
};
// Reaches the world only through the command in queue_insert, so its presence shows that queued
// work has been applied.
struct Queued {
  int value = 0;
};
// No entity is given this component, so a Single query for it finds no match.
struct Solo {
  int value = 0;
};

// The insert is only queued here. The resource does not exist until the system's commands are
// applied, at a sync point or at the end of a run.
void queue_insert(Commands commands) { commands.insert_resource(Queued{7}); }

// Adding a system marks the graph as changed, and the next run rebuilds it. The systems built
// earlier must go through that rebuild with their local state intact.
TEST(EcsSchedule, BuildsOnceAndKeepsSystemsAcrossRebuilds) {
  World world;
  Schedule schedule(TestSchedule{});
  int runs = 0;
  // The counter lives in the system's own Local, while runs only mirrors it. After two runs it is
  // 2, and after the rebuild it must reach 3; a system made anew would report 1.
  schedule.add_systems(into_system([&runs](Local<int> calls) { runs = ++*calls; }));
  schedule.run(world);
  schedule.run(world);
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(schedule.graph().changed);

  RunLog log = run_log();
  schedule.add_systems(logger(log, "late"));
  EXPECT_TRUE(schedule.graph().changed);
  schedule.run(world);
  EXPECT_EQ(runs, 3) << "the first system was moved back, not made anew";
  EXPECT_EQ(*log, (std::vector<std::string>{"late"}));
}

// A set can be configured again after it was built. The new condition is added behind the built
// one instead of replacing it, and both have to be true for the members to run.
TEST(EcsSchedule, SetConditionsAddedAfterABuildJoinTheBuiltOnes) {
  World world;
  Schedule schedule(TestSchedule{});
  RunLog log = run_log();
  auto yes = std::make_shared<bool>(true);
  auto no = std::make_shared<bool>(false);
  schedule.configure_sets(into_configs(SetA{}).run_if(logging_condition(log, "first", yes)));
  schedule.add_systems(into_configs(logger(log, "member")).in_set(SetA{}));
  schedule.run(world);
  EXPECT_EQ(*log, (std::vector<std::string>{"first", "member"}));

  schedule.configure_sets(into_configs(SetA{}).run_if(logging_condition(log, "second", no)));
  log->clear();
  schedule.run(world);
  // Both conditions are logged, in the order they were added. The second answers false, so the
  // entry "member" is absent.
  EXPECT_EQ(*log, (std::vector<std::string>{"first", "second"}));
}

// With no systems the build must still succeed and give an empty executable.
TEST(EcsSchedule, AnEmptyScheduleRuns) {
  World world;
  Schedule schedule(TestSchedule{});
  schedule.run(world);
  EXPECT_TRUE(schedule.executable().systems.empty());
}

TEST(EcsSchedule, ExecutorKindChangesOnlyWhenDifferent) {
  Schedule schedule(TestSchedule{});
  schedule.set_executor_kind(ExecutorKind::Simple);
  // The address is kept to show that asking for the same kind again leaves the executor in place,
  // along with any state it holds.
  SystemExecutor* simple = &schedule.executor();
  EXPECT_EQ(simple->kind(), ExecutorKind::Simple);
  schedule.set_executor_kind(ExecutorKind::Simple);
  EXPECT_EQ(&schedule.executor(), simple);
  schedule.set_executor_kind(ExecutorKind::SingleThreaded);
  EXPECT_EQ(schedule.executor().kind(), ExecutorKind::SingleThreaded);
}

// The pass that inserts sync points follows the build setting. Turning the setting on keeps a pass
// that is already there, and turning it off removes the pass.
TEST(EcsSchedule, BuildSettingsRegisterOrDropTheSyncPointPass) {
  Schedule schedule(TestSchedule{});
  AutoInsertApplyDeferredPass* first = schedule.graph().pass<AutoInsertApplyDeferredPass>();
  ASSERT_NE(first, nullptr);
  schedule.set_build_settings(ScheduleBuildSettings{});
  EXPECT_EQ(schedule.graph().pass<AutoInsertApplyDeferredPass>(), first) << "a present pass stays";
  ScheduleBuildSettings off;
  off.auto_insert_apply_deferred = false;
  schedule.set_build_settings(off);
  EXPECT_EQ(schedule.graph().pass<AutoInsertApplyDeferredPass>(), nullptr);
  schedule.set_build_settings(ScheduleBuildSettings{});
  EXPECT_NE(schedule.graph().pass<AutoInsertApplyDeferredPass>(), nullptr);
  EXPECT_FALSE(schedule.graph().changed) << "settings alone do not rebuild";
}

// A last-run tick that has grown older than MAX_TICK_AGE is pulled forward to exactly that age.
// This has to reach systems, their own conditions and the conditions of their sets.
TEST(EcsSchedule, ChangeTickCheckClampsSystemsAndConditions) {
  World world;
  Schedule schedule(TestSchedule{});
  schedule.configure_sets(into_configs(SetA{}).run_if(into_system([]() { return true; })));
  schedule.add_systems(group(into_configs(into_system([](Local<int>) {}))
                                 .in_set(SetA{})
                                 .run_if(into_system([]() { return true; })),
                             ApplyDeferred{})
                           .chain());
  // Builds the executable without running it, so that the ticks below can be set by hand.
  ASSERT_TRUE(schedule.initialize(world));
  SystemSchedule& exe = schedule.executable();
  ASSERT_EQ(exe.systems.size(), 2u);
  // The chain puts the real system at index 0 and the ApplyDeferred marker at index 1. The
  // condition lists are reached by position as well: the first system and the first set.
  exe.systems[0].system->set_last_run(Tick{0});
  exe.system_conditions[0][0].condition->set_last_run(Tick{0});
  exe.set_conditions[0][0].condition->set_last_run(Tick{0});
  platform::log::CaptureLogs logs;
  // With the tick at MAX_TICK_AGE + 5 and a last run of 0, the age is 5 too large, so each last
  // run moves to (MAX_TICK_AGE + 5) - MAX_TICK_AGE = 5.
  schedule.check_change_ticks(Tick{MAX_TICK_AGE + 5});
  EXPECT_EQ(exe.systems[0].system->get_last_run(), Tick{5});
  EXPECT_EQ(exe.system_conditions[0][0].condition->get_last_run(), Tick{5});
  EXPECT_EQ(exe.set_conditions[0][0].condition->get_last_run(), Tick{5});
  // One record each for the system, its own condition and the set's condition makes three.
  EXPECT_EQ(logs.records().size(), 3u) << "the ApplyDeferred marker is not checked";
}

// The check is started on the world here, not on a schedule, and must find the schedules stored in
// the Schedules resource.
TEST(EcsSchedules, WorldTickMaintenanceReachesEverySchedule) {
  World world;
  world.init_resource<Schedules>();
  world.resource_mut<Schedules>().add_systems(TestSchedule{}, into_system([](Local<int>) {}));
  world.run_schedule(TestSchedule{});
  Schedule& schedule = *world.resource_mut<Schedules>().get(TestSchedule{}.intern());
  const Tick last_run = schedule.executable().systems[0].system->get_last_run();
  // Puts the last run TICK_CHECK_INTERVAL ticks beyond the allowed age. Clamping it to the current
  // tick minus MAX_TICK_AGE then leaves last_run + TICK_CHECK_INTERVAL.
  world.set_change_tick(Tick{last_run.tick + MAX_TICK_AGE + TICK_CHECK_INTERVAL});
  platform::log::CaptureLogs logs;
  // Makes sure a check really took place before its effect is read.
  ASSERT_TRUE(world.check_change_ticks().has_value());
  EXPECT_EQ(schedule.executable().systems[0].system->get_last_run(),
            Tick{last_run.tick + TICK_CHECK_INTERVAL});
}

// Adding systems under an unknown label creates a schedule with default settings. Inserting a
// whole schedule replaces the one under its label and hands the old one back.
TEST(EcsSchedules, AddSystemsCreatesTheScheduleAndInsertReplaces) {
  World world;
  Schedules& schedules = world.get_resource_or_init<Schedules>();
  RunLog log = run_log();
  schedules.add_systems(TestSchedule{}, logger(log, "a"));
  ASSERT_NE(schedules.get(TestSchedule{}.intern()), nullptr);
  EXPECT_TRUE(schedules.get(TestSchedule{}.intern())->get_build_settings().auto_insert_apply_deferred);

  std::optional<Schedule> old = schedules.insert(Schedule(TestSchedule{}));
  ASSERT_TRUE(old.has_value());
  // The changed flag tells the two apart: the old schedule had a system added and was never built,
  // while the new one is untouched.
  EXPECT_TRUE(old->graph().changed) << "the replaced schedule still holds its system";
  EXPECT_FALSE(schedules.get(TestSchedule{}.intern())->graph().changed);
  EXPECT_FALSE(schedules.insert(Schedule(Other{})).has_value());
}

// Schedules are taken out and put back by pointer, so the address of a schedule stays valid
// throughout. Code that keeps a reference over a run relies on this.
TEST(EcsSchedules, TakeAndPutBackKeepTheScheduleInPlace) {
  World world;
  Schedules& schedules = world.get_resource_or_init<Schedules>();
  RunLog log = run_log();
  schedules.add_systems(TestSchedule{}, logger(log, "a"));
  Schedule* const stored = schedules.get(TestSchedule{}.intern());

  std::unique_ptr<Schedule> taken = schedules.take(TestSchedule{}.intern());
  EXPECT_EQ(taken.get(), stored) << "the schedule itself leaves, not a moved copy";
  EXPECT_FALSE(schedules.contains(TestSchedule{}.intern()));
  EXPECT_EQ(schedules.take(TestSchedule{}.intern()), nullptr) << "nothing left under the label";
  // False means that the slot was empty and nothing was overwritten.
  EXPECT_FALSE(schedules.put_back(std::move(taken)));
  EXPECT_EQ(schedules.get(TestSchedule{}.intern()), stored);

  // One stored meanwhile is replaced by the one put back, and put_back says so.
  taken = schedules.take(TestSchedule{}.intern());
  // The label is free while the schedule is out, so this insert finds nothing to replace.
  EXPECT_FALSE(schedules.insert(Schedule(TestSchedule{})).has_value());
  EXPECT_TRUE(schedules.put_back(std::move(taken)));
  EXPECT_EQ(schedules.get(TestSchedule{}.intern()), stored);
  EXPECT_TRUE(stored->graph().changed) << "still the schedule holding the system";

  // A run by label takes the same schedule out and puts it back where it was.
  world.run_schedule(TestSchedule{});
  EXPECT_EQ(*log, (std::vector<std::string>{"a"}));
  EXPECT_EQ(world.resource_mut<Schedules>().get(TestSchedule{}.intern()), stored);
}

// A missing Schedules resource and a missing label inside it must give the same error. The try
// form returns it, and the plain form panics with the same text.
TEST(EcsWorldSchedules, RunningByLabel) {
  World world;
  const std::string missing = "The schedule with the label TestSchedule was not found.";
  auto absent = world.try_run_schedule(TestSchedule{});
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().to_string(), missing) << "no Schedules resource";
  world.init_resource<Schedules>();
  EXPECT_FALSE(world.try_run_schedule(TestSchedule{}));
  EXPECT_EQ(panic_text([&] { world.run_schedule(TestSchedule{}); }), missing);

  RunLog log = run_log();
  world.resource_mut<Schedules>().add_systems(TestSchedule{}, logger(log, "a"));
  world.run_schedule(TestSchedule{});
  EXPECT_EQ(*log, (std::vector<std::string>{"a"}));
  EXPECT_TRUE(world.resource<Schedules>().contains(TestSchedule{}.intern())) << "put back after the run";
}

// The scope takes the schedule out of the resource while the closure runs, so the closure can
// store another under the same label. Putting the first one back overwrites that one and logs a
// message.
TEST(EcsWorldSchedules, AScheduleInsertedDuringItsScopeIsDropped) {
  World world;
  world.init_resource<Schedules>();
  RunLog log = run_log();
  world.resource_mut<Schedules>().add_systems(TestSchedule{}, logger(log, "kept"));
  platform::log::CaptureLogs logs;
  world.schedule_scope(TestSchedule{}.intern(), [](World& w, Schedule&) {
    w.resource_mut<Schedules>().insert(Schedule(TestSchedule{}));
  });
  ASSERT_EQ(logs.records().size(), 1u);
  EXPECT_EQ(logs.records()[0].message,
            "Schedule `TestSchedule` was inserted during a call to `World::schedule_scope`: its value has been overwritten");
  EXPECT_EQ(logs.records()[0].target, "kelvra_ecs::world");
  // The flag is still true because the original schedule, with its system added but not yet built,
  // is the one in place. The schedule inserted inside the scope would give false.
  EXPECT_EQ(world.schedule_scope(TestSchedule{}.intern(), [](World&, Schedule& s) { return s.graph().changed; }), true)
      << "a scope hands back what its closure returns";
  world.run_schedule(TestSchedule{});
  EXPECT_EQ(*log, (std::vector<std::string>{"kept"}));
}

// The schedule is out of the resource when the closure throws. It must be put back while the panic
// passes through, or the run below would not find its label.
TEST(EcsWorldSchedules, APanicInsideTheScopeKeepsTheSchedule) {
  World world;
  world.init_resource<Schedules>();
  RunLog log = run_log();
  world.resource_mut<Schedules>().add_systems(TestSchedule{}, logger(log, "kept"));
  EXPECT_THROW(world.schedule_scope(TestSchedule{}.intern(),
                                    [](World&, Schedule&) { platform::base::panic("inside the scope"); }),
               platform::base::Panic);
  world.run_schedule(TestSchedule{});
  EXPECT_EQ(*log, (std::vector<std::string>{"kept"}));
}

// ---- the single-threaded and simple executors -----------------------------------------

class EcsSequentialExecutor : public ::testing::TestWithParam<ExecutorKind> {
 protected:
  // The error list is a static shared by every test in the process, so entries of earlier tests
  // are dropped first. The handler has to be in the world before a run for errors to be recorded
  // and not handled by the default.
  void SetUp() override {
    schedule.set_executor_kind(GetParam());
    reported().clear();
    world.insert_resource(DefaultErrorHandler{&record_error});
  }
  // Clears the log before the run and not after it. If the run panics nothing is returned, but the
  // log still holds what ran before the panic.
  std::vector<std::string> run() {
    log->clear();
    schedule.run(world);
    return *log;
  }

  World world;
  Schedule schedule{TestSchedule{}};
  RunLog log = run_log();
  std::shared_ptr<bool> yes = std::make_shared<bool>(true);
  std::shared_ptr<bool> no = std::make_shared<bool>(false);
};

// A set's condition is evaluated once per run, when its first member comes up, and the answer is
// reused for the later members. A system's own condition is evaluated even when its set has
// already ruled it out.
TEST_P(EcsSequentialExecutor, SetConditionsRunOnceAndOwnConditionsAlways) {
  schedule.configure_sets(into_configs(SetA{}).run_if(logging_condition(log, "set", no)));
  schedule.add_systems(group(logger(log, "s0"), logger(log, "s1"),
                             into_configs(logger(log, "s2")).in_set(SetA{}).run_if(logging_condition(log, "own2", yes)),
                             logger(log, "s3"), logger(log, "s4"),
                             into_configs(logger(log, "s5")).in_set(SetA{}).run_if(logging_condition(log, "own5", yes)))
                           .chain());
  // The set answers false at s2, so neither "s2" nor "s5" appears, yet own2 and own5 do. At s5
  // there is no second "set" entry.
  const std::vector<std::string> expected{"s0", "s1", "set", "own2", "s3", "s4", "own5"};
  EXPECT_EQ(run(), expected);
  EXPECT_EQ(run(), expected) << "nothing is remembered between runs";
}

// Conditions are not short-circuited: the second one runs although the first was false. A
// condition with state of its own, such as one counting its calls, depends on being run each time.
TEST_P(EcsSequentialExecutor, EveryConditionRunsEvenAfterAFalseOne) {
  schedule.add_systems(into_configs(logger(log, "system"))
                           .run_if(logging_condition(log, "first", no))
                           .run_if(logging_condition(log, "second", yes)));
  EXPECT_EQ(run(), (std::vector<std::string>{"first", "second"}));
}

// Both conditions keep their system from running, but for different reasons. A Single without a
// match counts as a quiet skip, whereas a missing resource is an error for the handler. Hence an
// empty log and one report.
TEST_P(EcsSequentialExecutor, SkippedConditionsAreSilentAndFailedOnesReported) {
  schedule.add_systems(into_configs(logger(log, "skipped")).run_if(into_system([](Single<const Solo&>) { return true; })));
  schedule.add_systems(into_configs(logger(log, "failed")).run_if(into_system([](Res<Missing>) { return true; })));
  EXPECT_TRUE(run().empty());
  ASSERT_EQ(reported().size(), 1u);
  EXPECT_EQ(reported()[0].kind, "run condition");
  EXPECT_FALSE(reported()[0].on_set);
}

// The report must say that the condition belonged to a set, and the member must not run.
TEST_P(EcsSequentialExecutor, AFailedSetConditionIsReportedAsTheSets) {
  schedule.configure_sets(into_configs(SetA{}).run_if(into_system([](Res<Missing>) { return true; })));
  schedule.add_systems(into_configs(logger(log, "member")).in_set(SetA{}));
  EXPECT_TRUE(run().empty());
  ASSERT_EQ(reported().size(), 1u);
  EXPECT_EQ(reported()[0].kind, "run condition");
  EXPECT_TRUE(reported()[0].on_set);
}

// The chain orders the two systems but does not make the second depend on the success of the
// first.
TEST_P(EcsSequentialExecutor, AFailingSystemGoesToTheHandlerAndTheRunGoesOn) {
  schedule.add_systems(group(into_system([](Res<Missing>) {}), logger(log, "after")).chain());
  EXPECT_EQ(run(), (std::vector<std::string>{"after"}));
  ASSERT_EQ(reported().size(), 1u);
  EXPECT_EQ(reported()[0].kind, "system");
}

// An executor keeps track of finished systems during a run. A panic leaves that run early, so the
// record must be reset, or "before" would count as done and be passed over next time.
TEST_P(EcsSequentialExecutor, APanicIsReportedAndTheNextRunStartsAfresh) {
  schedule.add_systems(group(logger(log, "before"), into_system([]() { platform::base::panic("boom"); }),
                             logger(log, "after"))
                           .chain());
  ::testing::internal::CaptureStderr();
  // Standard error is captured because the executor names the panicking system there, while the
  // panic itself goes on to the caller with its text unchanged.
  EXPECT_EQ(panic_text([&] { run(); }), "boom");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Encountered a panic in system `Enable the debug feature to see the name`!\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(panic_text([&] { run(); }), "boom");
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(*log, (std::vector<std::string>{"before"})) << "the system before the panic runs again";
}

INSTANTIATE_TEST_SUITE_P(Kinds, EcsSequentialExecutor,
                         ::testing::Values(ExecutorKind::SingleThreaded, ExecutorKind::Simple),
                         [](const auto& info) {
                           // The result becomes part of the test name, so it must be unique and
                           // made only of characters that gtest accepts.
                           return info.param == ExecutorKind::SingleThreaded ? std::string("SingleThreaded")
                                                                             : std::string("Simple");
                         });

// Without a sync point between them, a command queued by the first of two
// chained systems shows to the second only under the simple executor.
TEST(EcsExecutorDeferred, WhenQueuedWorkIsApplied) {
  // The simple executor applies commands right after each system, so the second system sees the
  // resource. The single-threaded one waits for a sync point or the final apply; with the final
  // apply off, the resource is still absent after the run.
  struct Case {
    ExecutorKind kind;
    bool apply_final;
    bool seen_by_second;
    bool present_after_run;
  };
  const Case cases[] = {
      {ExecutorKind::SingleThreaded, true, false, true},
      {ExecutorKind::SingleThreaded, false, false, false},
      {ExecutorKind::Simple, true, true, true},
  };
  for (const Case& c : cases) {
    World world;
    Schedule schedule(TestSchedule{});
    ScheduleBuildSettings settings;
    // Otherwise a sync point would be placed between the chained systems, and the second would see
    // the resource under either executor.
    settings.auto_insert_apply_deferred = false;
    schedule.set_build_settings(settings).set_executor_kind(c.kind).set_apply_final_deferred(c.apply_final);
    bool seen = false;
    schedule.add_systems(
        group(into_system<queue_insert>(), into_system([&seen](std::optional<Res<Queued>> q) { seen = q.has_value(); }))
            .chain());
    schedule.run(world);
    EXPECT_EQ(seen, c.seen_by_second);
    EXPECT_EQ(world.contains_resource<Queued>(), c.present_after_run);
    if (!c.apply_final) {
      world.remove_resource<Queued>();
      schedule.set_apply_final_deferred(true);
      schedule.run(world);
      EXPECT_TRUE(world.contains_resource<Queued>()) << "the carried work is applied by the next run";
    }
  }
}

// The counterpart of the single-threaded rows above: the same chain with an explicit marker in the
// middle lets the last system see the resource within the same run.
TEST(EcsExecutorDeferred, AnApplyDeferredMarkerAppliesEarlierWork) {
  World world;
  Schedule schedule(TestSchedule{});
  ScheduleBuildSettings settings;
  settings.auto_insert_apply_deferred = false;
  schedule.set_build_settings(settings).set_executor_kind(ExecutorKind::SingleThreaded);
  bool seen = false;
  schedule.add_systems(group(into_system<queue_insert>(), ApplyDeferred{},
                             into_system([&seen](std::optional<Res<Queued>> q) { seen = q.has_value(); }))
                           .chain());
  schedule.run(world);
  EXPECT_TRUE(seen);
}

// Queues no commands, yet a system that runs it still joins the pending set.
void nothing() {}

// The pending set of the single-threaded executor: every system that ran
// joins it, across more than one word of bits, and a panicking system's
// earlier neighbours keep their place in it while the panicking one gets none.
TEST(EcsExecutorDeferred, PendingWorkSpansManySystemsAndSurvivesAPanic) {
  ScheduleBuildSettings settings;
  settings.auto_insert_apply_deferred = false;
  {
    World world;
    Schedule schedule(TestSchedule{});
    schedule.set_build_settings(settings).set_executor_kind(ExecutorKind::SingleThreaded);
    schedule.set_apply_final_deferred(false);
    // With queue_insert this makes 70 systems, more than the 64 bits of one word. The same
    // function can be added repeatedly, each time as a system of its own.
    for (int i = 0; i < 69; ++i) schedule.add_systems(into_system<nothing>());
    schedule.add_systems(into_system<queue_insert>());
    schedule.run(world);
    // A cast to a reference throws if the executor is of another kind. The reference is used again
    // after the second run, which is fine because the executor is not replaced in between.
    const auto& executor = dynamic_cast<const SingleThreadedExecutor&>(schedule.executor());
    EXPECT_EQ(executor.systems_pending_apply().count_ones(), 70u);
    EXPECT_FALSE(world.contains_resource<Queued>());
    schedule.set_apply_final_deferred(true);
    schedule.run(world);
    EXPECT_TRUE(world.contains_resource<Queued>());
    // The final apply must empty the set, or the next run would start with systems already marked
    // as pending.
    EXPECT_EQ(executor.systems_pending_apply().count_ones(), 0u);
  }
  {
    World world;
    Schedule schedule(TestSchedule{});
    schedule.set_build_settings(settings).set_executor_kind(ExecutorKind::SingleThreaded);
    // The chain fixes the indexes checked below: queue_insert is 0 and the panicking system is 1.
    // The panic leaves the run before the final apply, so bit 0 is still set.
    schedule.add_systems(group(into_system<queue_insert>(), into_system([]() { platform::base::panic("boom"); })).chain());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(panic_text([&] { schedule.run(world); }), "boom");
    (void)::testing::internal::GetCapturedStderr();
    const auto& executor = dynamic_cast<const SingleThreadedExecutor&>(schedule.executor());
    EXPECT_TRUE(executor.systems_pending_apply().contains(0));
    EXPECT_FALSE(executor.systems_pending_apply().contains(1));
  }
}

}  // namespace schedule_test
}  // namespace kelvra_ecs

/*
 * Runs real schedules against a real world and checks what the multi-threaded executor promises:
 * which systems may overlap, which thread each one uses, when queued commands take effect, and how
 * failures and panics come out. Systems leave their evidence in static counters, captured locals
 * or a locked trace, and the test body reads it once the run has returned. The first tests cover
 * plain scheduling and error handling. Later ones raise or lower the inline work limit to steer
 * runs between the worker pool and the calling thread, then compare both ways. A panic from a
 * condition or an error handler leaves the executor unusable for later runs, so tests that provoke
 * one do it last.
 */
#include "kelvra_ecs/world/commands.hpp"
#include "kelvra_ecs/system/exclusive_system.hpp"
#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/schedule/multi_threaded_executor.hpp"
#include "kelvra_ecs/query/query_param.hpp"
#include "kelvra_ecs/schedule/schedule.hpp"

#include "schedule_support.hpp"
#include "support.hpp"

#include <kelvra_tasks/usages.hpp>

#include <platform/base/panic.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvra_ecs {
namespace multi_threaded_executor_test {

using testing::panic_text;
using testing::record_error;
using testing::reported;
using testing::Reported;
using testing::SetA;
using testing::SetB;
using testing::SetC;
using testing::TestSchedule;

// Every write_shared system asks for mutable access to this component, which is what makes those
// systems conflict.
struct Shared {
  int value = 0;
};
// Each N is a component type of its own, so systems writing different lanes have no access in
// common and may run in parallel.
template <int N>
struct Lane {
  int value = 0;
};
// Inserted as a resource through Commands only, so its presence in the world shows that a command
// buffer has been applied.
struct Queued {
  int value = 0;
};

// What the systems of one test saw, shared by all of them.
struct Probe {
  // These members are static because the systems that use them are plain function templates, which
  // cannot capture state. They therefore outlive a test and must be reset before the next one.
  static inline std::atomic<int> shared_writers{0};
  static inline std::atomic<int> running{0};
  static inline std::atomic<bool> overlap{false};
  static inline std::atomic<bool> exclusive_overlap{false};
  static inline std::atomic<int> thread_bound_running{0};
  static inline std::atomic<bool> thread_bound_overlap{false};
  // Guards thread_bound_threads while systems run. The test body reads the set without the lock,
  // which is fine only after run() has returned.
  static inline std::mutex mutex;
  static inline std::set<std::thread::id> thread_bound_threads;

  // Takes no lock, so call it only while no schedule is running.
  static void reset() {
    shared_writers = 0;
    running = 0;
    overlap = false;
    exclusive_overlap = false;
    thread_bound_running = 0;
    thread_bound_overlap = false;
    thread_bound_threads.clear();
  }
  // Long enough for other systems to start meanwhile.
  static void linger() {
    // The signal fence is a compiler barrier: it keeps the otherwise empty loop from being
    // optimised away, without the cost of a hardware fence on each turn.
    for (int i = 0; i < 20000; ++i) std::atomic_signal_fence(std::memory_order_seq_cst);
  }
};

// Counts the systems currently inside a region. The destructor takes the count back on every way
// out of the scope, so a counter is zero again once all holders have left.
struct Entered {
  std::atomic<int>& counter;
  explicit Entered(std::atomic<int>& c) : counter(c) { counter.fetch_add(1); }
  ~Entered() { counter.fetch_sub(1); }
};

// N is unused in the body. It only makes separate functions, so that one schedule can hold several
// systems with identical access.
template <int N>
void write_shared(Query<Mut<Shared>> query) {
  Entered running(Probe::running);
  Entered writing(Probe::shared_writers);
  // Each writer raises the counter before reading it, so with two inside, the later one reads 2
  // here. The check after the linger lets the earlier one notice it as well.
  if (Probe::shared_writers.load() > 1) Probe::overlap = true;
  query.for_each([](Mut<Shared> s) { s->value += 1; });
  Probe::linger();
  if (Probe::shared_writers.load() > 1) Probe::overlap = true;
}

// Raises only the general counter, because lanes may overlap each other and the shared writers. An
// exclusive system is the one thing that must not find it inside.
template <int N>
void write_lane(Query<Mut<Lane<N>>> query) {
  Entered running(Probe::running);
  query.for_each([](Mut<Lane<N>> lane) { lane->value += 1; });
  Probe::linger();
}

// The NonSendMarker parameter is what ties the system to one thread.
template <int N>
void thread_bound(NonSendMarker) {
  Entered running(Probe::running);
  Entered bound(Probe::thread_bound_running);
  if (Probe::thread_bound_running.load() > 1) Probe::thread_bound_overlap = true;
  {
    // Inserting into a set from two threads at once would be a data race, so the lock keeps the
    // evidence intact even if the executor lets two of these systems overlap.
    std::lock_guard lock(Probe::mutex);
    Probe::thread_bound_threads.insert(std::this_thread::get_id());
  }
  Probe::linger();
}

// Does not enter the running counter itself, so any value but 0 means that another system is
// inside. The second check catches one that started during the linger.
void exclusive(World&) {
  if (Probe::running.load() != 0) Probe::exclusive_overlap = true;
  Probe::linger();
  if (Probe::running.load() != 0) Probe::exclusive_overlap = true;
}

// Gives each test a fresh world and schedule, and clears the static probe, which would otherwise
// carry over from the test before.
class EcsMultiThreadedExecutor : public ::testing::Test {
 protected:
  void SetUp() override {
    Probe::reset();
    // The tests later cast schedule.executor() to MultiThreadedExecutor without a runtime check,
    // so they rely on this kind.
    EXPECT_EQ(schedule.get_executor_kind(), ExecutorKind::MultiThreaded);
  }

  World world;
  Schedule schedule{TestSchedule{}};
};

TEST_F(EcsMultiThreadedExecutor, NeverRunsConflictingSystemsTogether) {
  // One entity carries every component, so each query matches exactly once and each writer adds
  // exactly 1 per run.
  const Entity entity = world.spawn(bundle(Shared{}, Lane<0>{}, Lane<1>{}, Lane<2>{}, Lane<3>{})).id();
  // The group is not chained, so no order is declared and only the systems' access and kind can
  // keep them apart.
  schedule.add_systems(group(into_system<write_shared<0>>(), into_system<write_shared<1>>(),
                             into_system<write_shared<2>>(), into_system<write_shared<3>>(),
                             into_system<write_lane<0>>(), into_system<write_lane<1>>(),
                             into_system<write_lane<2>>(), into_system<write_lane<3>>(),
                             into_system<thread_bound<0>>(), into_system<thread_bound<1>>(),
                             into_system<exclusive>()));
  // A wrong overlap depends on timing, so one run could miss it. Many runs give it many chances to
  // show.
  for (int run = 0; run < 200; ++run) schedule.run(world);
  EXPECT_FALSE(Probe::overlap) << "two writers of one component ran at once";
  EXPECT_FALSE(Probe::exclusive_overlap) << "an exclusive system ran beside another";
  EXPECT_FALSE(Probe::thread_bound_overlap) << "two thread-bound systems ran at once";
  EXPECT_EQ(Probe::thread_bound_threads, (std::set<std::thread::id>{std::this_thread::get_id()}))
      << "thread-bound systems run on the thread that runs the schedule";

  // Four writers adding 1 in each of 200 runs make 800. The increments are not atomic, so a
  // skipped system or an update lost to a race would leave less.
  EXPECT_EQ(world.entity(entity).get<Shared>()->value, 4 * 200) << "every system ran in every run";
}

TEST_F(EcsMultiThreadedExecutor, ThreadBoundSystemsRunOnTheMainThreadExecutor) {
  // Another thread runs the schedule; this thread owns the main-thread
  // executor and must serve it meanwhile.
  world.insert_resource(MainThreadExecutor{});
  schedule.add_systems(group(into_system<thread_bound<0>>(), into_system<thread_bound<1>>()));
  // The ticker is taken on this thread before the runner starts, so the tasks it ticks execute
  // here and record this thread's id.
  const auto ticker = world.resource<MainThreadExecutor>().executor->ticker();
  ASSERT_TRUE(ticker.has_value());
  std::atomic<bool> done{false};
  std::thread runner([&] {
    schedule.run(world);
    done = true;
  });
  // The runner cannot finish until its thread-bound systems have run here, so joining it without
  // ticking first would wait forever. When no task is ready, the loop yields instead of holding
  // the core.
  while (!done) {
    if (!ticker->try_tick()) std::this_thread::yield();
  }
  runner.join();
  EXPECT_EQ(Probe::thread_bound_threads, (std::set<std::thread::id>{std::this_thread::get_id()}));
}

// The first element is the telling one. Without a sync point between the chained systems, the
// reader would find no resource in run 1 and push -1. In run 2 the resource is left over from
// before, so 3 would appear either way.
TEST_F(EcsMultiThreadedExecutor, OrderingAndSyncPointsHold) {
  std::vector<int> seen;
  schedule.add_systems(group(into_system([](Commands commands) { commands.insert_resource(Queued{3}); }),
                             into_system([&seen](std::optional<Res<Queued>> q) { seen.push_back(q ? (*q)->value : -1); }))
                           .chain());
  schedule.run(world);
  schedule.run(world);
  EXPECT_EQ(seen, (std::vector<int>{3, 3}));
}

// Both members of SetA are skipped by one evaluation of the set's condition, hence 1 check after
// the first run and not 2. The last system is chained behind them and still runs, since a skipped
// system counts as finished for its dependents.
TEST_F(EcsMultiThreadedExecutor, ConditionsSkipSystemsButNotTheirDependents) {
  std::atomic<int> set_checks{0};
  std::vector<std::string> ran;
  std::mutex mutex;
  // The systems run one after another but may do so on different workers, so the shared vector is
  // filled under a lock.
  auto record = [&](const char* name) {
    std::lock_guard lock(mutex);
    ran.emplace_back(name);
  };
  schedule.configure_sets(into_configs(SetA{}).run_if(into_system([&set_checks]() {
    set_checks.fetch_add(1);
    return false;
  })));
  schedule.add_systems(group(into_configs(into_system([&] { record("a"); })).in_set(SetA{}),
                             into_configs(into_system([&] { record("b"); })).in_set(SetA{}),
                             into_system([&] { record("after"); }))
                           .chain());
  schedule.run(world);
  EXPECT_EQ(ran, (std::vector<std::string>{"after"}));
  EXPECT_EQ(set_checks.load(), 1) << "a set's conditions run once per run";
  schedule.run(world);
  EXPECT_EQ(set_checks.load(), 2);
}

// The system queues its command before it panics, so the test can tell whether the work it left
// behind is still applied. The panic is held back until the dependent has run and then reaches the
// caller with its own text.
TEST_F(EcsMultiThreadedExecutor, APanicLetsTheRunFinishAndIsRaisedAfterIt) {
  std::atomic<int> after{0};
  schedule.add_systems(group(into_system([](Commands commands) {
                               commands.insert_resource(Queued{1});
                               platform::base::panic("system failed");
                             }),
                             into_system([&after] { after.fetch_add(1); }))
                           .chain());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(panic_text([&] { schedule.run(world); }), "system failed");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Encountered a panic in system `Enable the debug feature to see the name`!\n");
  EXPECT_EQ(after.load(), 1) << "the dependent still ran";
  EXPECT_TRUE(world.contains_resource<Queued>()) << "the final buffers were applied before the panic was raised";

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(panic_text([&] { schedule.run(world); }), "system failed");
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(after.load(), 2) << "the next run starts afresh";
}

// With both the automatic sync points and the final apply turned off, nothing flushes the command
// buffer. The executor must then remember which systems still hold work: index 0, the only one
// here. Applying by hand afterwards inserts the resource.
TEST_F(EcsMultiThreadedExecutor, WorkStaysQueuedWithoutTheFinalApply) {
  ScheduleBuildSettings settings;
  settings.auto_insert_apply_deferred = false;
  schedule.set_build_settings(settings).set_apply_final_deferred(false);
  schedule.add_systems(into_system([](Commands commands) { commands.insert_resource(Queued{1}); }));
  schedule.run(world);
  EXPECT_FALSE(world.contains_resource<Queued>());
  const auto& executor = static_cast<const MultiThreadedExecutor&>(schedule.executor());
  EXPECT_EQ(executor.unapplied().ones(), (std::vector<std::size_t>{0}));
  schedule.apply_deferred(world);
  EXPECT_TRUE(world.contains_resource<Queued>());
}

// Unlike a system's panic, one raised while evaluating a condition is not survivable: the first
// run passes on the original text, and each run after it is refused with the poison message.
TEST_F(EcsMultiThreadedExecutor, APanickingConditionPoisonsTheExecutor) {
  schedule.add_systems(into_configs(into_system([] {})).run_if(into_system([]() -> bool {
    platform::base::panic("condition failed");
  })));
  EXPECT_EQ(panic_text([&] { schedule.run(world); }), "condition failed");
  EXPECT_EQ(panic_text([&] { schedule.run(world); }),
            "the multi-threaded executor's state was poisoned by a panic in an earlier run");
}

TEST_F(EcsMultiThreadedExecutor, APanicInAWorkersTickReachesTheCallerAfterRunningTasksEnd) {
  // The condition of `second` is evaluated by the worker that finishes
  // `first`; `beside` runs meanwhile and must be done when run() returns.
  std::atomic<bool> beside_done{false};
  // Chaining behind a real system keeps the condition from being evaluated at the start of the
  // run, before any worker has finished something.
  schedule.add_systems(group(into_system<write_lane<0>>(),
                             into_configs(into_system([] {})).run_if(into_system([]() -> bool {
                               platform::base::panic("condition failed");
                             })))
                           .chain());
  // Asks for Lane<1> while the first system holds Lane<0>, so the two do not conflict and can be
  // in flight together. It writes to a local of the test, so run() must not return before it has
  // ended.
  schedule.add_systems(into_system([&beside_done](Query<Mut<Lane<1>>>) {
    Probe::linger();
    beside_done = true;
  }));
  EXPECT_EQ(panic_text([&] { schedule.run(world); }), "condition failed");
  EXPECT_TRUE(beside_done.load());
  const std::string poisoned = "the multi-threaded executor's state was poisoned by a panic in an earlier run";
  EXPECT_EQ(panic_text([&] { schedule.run(world); }), poisoned);
  // Initialising the executor again does not clear the poisoned state; it raises the same message.
  EXPECT_EQ(panic_text([&] { schedule.executor().init(schedule.executable()); }), poisoned);
}

// Never inserted into a world, so a parameter that needs it as a resource always fails.
struct Missing {
  int value = 0;
};
// Used in two ways: as a component that no entity has, which leaves a Single without a match, and
// as a resource that an exclusive system inserts.
struct Solo {
  int value = 0;
};

// Of the three unmet parameters, two are reported: the set's condition lacking its resource, as a
// "run condition" flagged on_set, and the system lacking the same resource, as a "system". The
// empty Single skips its system without a report. Both skipped systems release their dependent,
// which gives 2.
TEST_F(EcsMultiThreadedExecutor, FailuresReachTheHandlerWithTheirOriginAndSkipsAreSilent) {
  // The list of reports is shared between tests, so entries from an earlier one must go first.
  reported().clear();
  world.insert_resource(DefaultErrorHandler{&record_error});
  std::atomic<int> own_checks{0};
  std::atomic<int> dependents{0};
  schedule.configure_sets(into_configs(SetA{}).run_if(into_system([](Res<Missing>) { return true; })));
  schedule.add_systems(group(into_system([](Res<Missing>) {}), into_system([&dependents] { dependents += 1; })).chain());
  schedule.add_systems(group(into_system([](Single<const Solo&>) {}), into_system([&dependents] { dependents += 1; })).chain());
  schedule.add_systems(into_configs(into_system([] {})).in_set(SetA{}).run_if(into_system([&own_checks]() {
    own_checks += 1;
    return true;
  })));
  schedule.run(world);
  EXPECT_EQ(dependents.load(), 2) << "dependents of skipped systems still run";
  EXPECT_EQ(own_checks.load(), 1) << "a system's own conditions run even when its set said no";
  std::vector<std::string> kinds;
  bool set_flagged = false;
  for (const Reported& r : reported()) {
    kinds.push_back(r.kind);
    set_flagged = set_flagged || r.on_set;
  }
  // The two failures arise in unrelated parts of the schedule with no order between them, so the
  // kinds are sorted before comparing.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"run condition", "system"}));
  EXPECT_TRUE(set_flagged);
}

// The world holds no entities, so the query is empty, yet the system still runs and notes its
// thread. The caller's own id here would mean that the first run had stayed inline.
TEST_F(EcsMultiThreadedExecutor, MovableSystemsRunOnTheComputePool) {
  std::thread::id ran_on;
  schedule.add_systems(into_system([&ran_on](Query<Mut<Lane<0>>>) { ran_on = std::this_thread::get_id(); }));
  schedule.run(world);
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

// The systems of one run in the order they ran, with the thread each ran on.
struct Trace {
  // Needed because pool runs may call record() from several workers. The other two methods do not
  // take it, so use them only between runs.
  std::mutex mutex;
  std::vector<std::string> names;
  std::set<std::thread::id> threads;

  void record(const char* name) {
    std::lock_guard lock(mutex);
    names.emplace_back(name);
    threads.insert(std::this_thread::get_id());
  }
  void clear() {
    names.clear();
    threads.clear();
  }
  // False for an empty trace too, so a true result also proves that at least one system was
  // recorded.
  [[nodiscard]] bool only_on_this_thread() const {
    return threads == std::set<std::thread::id>{std::this_thread::get_id()};
  }
};

// Sets the work below which runs stay inline. With a limit far above what
// any run here takes, every run after the first is inline however slow the
// build; the first always goes to the pool, whose workers are never the
// caller.
void set_inline_limit(Schedule& schedule, std::int64_t nanoseconds) {
  // The cast is unchecked and holds only for a schedule whose executor is the multi-threaded kind,
  // as with those built from TestSchedule here.
  static_cast<MultiThreadedExecutor&>(schedule.executor()).set_inline_work_limit_ns(nanoseconds);
}
constexpr std::int64_t ONE_SECOND = 1'000'000'000;

// Queued by the last system of a chain, where no later system can call for a sync point. It
// therefore shows that the final apply ran.
struct Final {
  int value = 0;
};

// The systems capture stamp by reference, so every run writes a new number and a value left from
// the run before cannot pass. In run 2, for example, the reader must see 2; a sync point missed
// inline would show the 1 from the pool run.
TEST_F(EcsMultiThreadedExecutor, InlineRunsKeepOrderSyncPointsAndTheFinalApply) {
  set_inline_limit(schedule, ONE_SECOND);
  Trace trace;
  int stamp = 0;
  int seen = -1;
  schedule.add_systems(group(into_system([&](Commands commands) {
                               trace.record("queue");
                               commands.insert_resource(Queued{stamp});
                             }),
                             into_system([&](std::optional<Res<Queued>> queued) {
                               trace.record("read");
                               seen = queued ? (*queued)->value : -1;
                             }),
                             into_system([&](World& w) {
                               trace.record("exclusive");
                               w.insert_resource(Solo{stamp});
                             }),
                             into_system([&](Query<Mut<Lane<0>>>, Commands commands) {
                               trace.record("last");
                               commands.insert_resource(Final{stamp});
                             }))
                           .chain());
  for (stamp = 1; stamp <= 3; ++stamp) {
    trace.clear();
    schedule.run(world);
    EXPECT_EQ(trace.only_on_this_thread(), stamp > 1) << "run " << stamp;
    EXPECT_EQ(trace.names, (std::vector<std::string>{"queue", "read", "exclusive", "last"}));
    EXPECT_EQ(seen, stamp) << "the sync point applied the commands queued earlier in the same run";
    EXPECT_EQ(world.resource<Solo>().value, stamp);
    EXPECT_EQ(world.resource<Final>().value, stamp) << "the final apply ran";
  }
  const auto& executor = static_cast<const MultiThreadedExecutor&>(schedule.executor());
  // Once the final apply has run, no system may still be marked as holding queued work.
  EXPECT_TRUE(executor.unapplied().is_empty());
}

void do_nothing() {}

// The final apply reaches a system past the first 64 positions among many
// with nothing queued, on the pool (the first run) and inline (the next).
TEST_F(EcsMultiThreadedExecutor, TheFinalApplyReachesEverySystemWithQueuedWork) {
  set_inline_limit(schedule, ONE_SECOND);
  // With 69 idle systems added first, the one that queues a command is the 70th, and it is the
  // only one with anything to apply.
  for (int i = 0; i < 69; ++i) schedule.add_systems(into_system<do_nothing>());
  schedule.add_systems(into_system([](Commands commands) { commands.insert_resource(Queued{1}); }));
  for (int run = 0; run < 2; ++run) {
    schedule.run(world);
    // Removing the resource checks it and clears it in one step, so the second run has to insert
    // it again by itself.
    EXPECT_TRUE(world.remove_resource<Queued>().has_value()) << "run " << run;
  }
  EXPECT_TRUE(static_cast<const MultiThreadedExecutor&>(schedule.executor()).unapplied().is_empty());
}

// Five chained systems, of which only the last may run: two are refused by their set, one lacks
// its resource and one has no single match. The same numbers must come out of run 1 on the pool
// and of runs 2 and 3 inline, so counters, trace and reports are cleared before each.
TEST_F(EcsMultiThreadedExecutor, InlineRunsEvaluateConditionsAndSkipAsThePoolDoes) {
  set_inline_limit(schedule, ONE_SECOND);
  world.insert_resource(DefaultErrorHandler{&record_error});
  Trace trace;
  int set_checks = 0;
  int own_checks = 0;
  schedule.configure_sets(into_configs(SetA{}).run_if(into_system([&set_checks]() {
    set_checks += 1;
    return false;
  })));
  schedule.add_systems(group(into_configs(into_system([&] { trace.record("in set"); })).in_set(SetA{}),
                             into_configs(into_system([&] { trace.record("in set too"); }))
                                 .in_set(SetA{})
                                 .run_if(into_system([&own_checks]() {
                                   own_checks += 1;
                                   return true;
                                 })),
                             into_system([&](Res<Missing>) { trace.record("missing"); }),
                             into_system([&](Single<const Solo&>) { trace.record("single"); }),
                             into_system([&] { trace.record("after"); }))
                           .chain());
  for (int run = 1; run <= 3; ++run) {
    reported().clear();
    trace.clear();
    set_checks = 0;
    own_checks = 0;
    schedule.run(world);
    EXPECT_EQ(trace.only_on_this_thread(), run > 1) << "run " << run;
    EXPECT_EQ(trace.names, (std::vector<std::string>{"after"})) << "skipped systems still release their dependents";
    EXPECT_EQ(set_checks, 1) << "a set's conditions run once per run";
    EXPECT_EQ(own_checks, 1) << "a system's own conditions run even when its set said no";
    ASSERT_EQ(reported().size(), 1u) << "a missing resource is reported, a missing single is a silent skip";
    EXPECT_EQ(reported()[0].kind, "system");
  }
}

// Three runs with a panicking system show that such a panic does not poison the executor, on the
// pool or inline. Only then is the condition switched to panic, because no run succeeds after
// that.
TEST_F(EcsMultiThreadedExecutor, InlineRunsFinishBeforeRaisingAPanicAndPoisonOnAConditionPanic) {
  set_inline_limit(schedule, ONE_SECOND);
  Trace trace;
  bool condition_panics = false;
  schedule.add_systems(group(into_system([&](Commands commands) {
                               trace.record("panics");
                               commands.insert_resource(Queued{1});
                               platform::base::panic("system failed");
                             }),
                             into_configs(into_system([&] { trace.record("after"); }))
                                 .run_if(into_system([&condition_panics]() {
                                   if (condition_panics) platform::base::panic("condition failed");
                                   return true;
                                 })))
                           .chain());
  for (int run = 1; run <= 3; ++run) {
    trace.clear();
    (void)world.remove_resource<Queued>();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(panic_text([&] { schedule.run(world); }), "system failed");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Encountered a panic in system `Enable the debug feature to see the name`!\n");
    EXPECT_EQ(trace.only_on_this_thread(), run > 1) << "run " << run;
    EXPECT_EQ(trace.names, (std::vector<std::string>{"panics", "after"})) << "the run went on after the panic";
    EXPECT_TRUE(world.contains_resource<Queued>()) << "the final buffers were applied before the panic was raised";
  }
  // In this run the system panics first and the condition after it. The caller gets the
  // condition's text, because that panic ends the run at once instead of waiting for its end.
  condition_panics = true;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(panic_text([&] { schedule.run(world); }), "condition failed");
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(panic_text([&] { schedule.run(world); }),
            "the multi-threaded executor's state was poisoned by a panic in an earlier run");
}

// The handler is installed as a plain function pointer and cannot capture, so its count lives at
// namespace scope and the test sets it back to 0.
int handler_calls = 0;
// Panics from its second call on: the first run, on the pool, reports calmly.
void panic_from_second_call(KelvraError, ErrorOrigin) {
  // Incremented before the comparison: the first call makes it 1 and returns, the second makes it
  // 2 and panics.
  if (++handler_calls >= 2) platform::base::panic("handler");
}

// A failed system without conditions reports outside its run inline too: a
// panicking handler poisons the executor instead of passing for the
// system's own panic.
TEST_F(EcsMultiThreadedExecutor, AHandlerPanicForAFailedSystemPoisonsInline) {
  set_inline_limit(schedule, ONE_SECOND);
  handler_calls = 0;
  world.insert_resource(DefaultErrorHandler{&panic_from_second_call});
  schedule.add_systems(into_system([](Res<Missing>) {}));
  schedule.run(world);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(panic_text([&] { schedule.run(world); }), "handler");
  // A system's own panic would have printed a line naming the system. Empty output shows that the
  // handler's panic was not mistaken for one.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no system panicked";
  EXPECT_EQ(panic_text([&] { schedule.run(world); }),
            "the multi-threaded executor's state was poisoned by a panic in an earlier run");
}

// Runs the schedule on another thread while this one, which owns the world's
// main-thread executor, serves that executor; answers how many of its tasks
// this thread ran. `runner_id` is set to the other thread's id.
int run_elsewhere_serving_main_thread(Schedule& schedule, World& world, std::thread::id& runner_id) {
  const auto ticker = world.resource<MainThreadExecutor>().executor->ticker();
  // EXPECT is used because the fatal ASSERT macros need a function that returns void.
  EXPECT_TRUE(ticker.has_value());
  std::atomic<bool> done{false};
  std::thread runner([&] {
    schedule.run(world);
    done = true;
  });
  // Read before the join, since a joined thread object no longer reports the id it had.
  runner_id = runner.get_id();
  int served = 0;
  // The schedule cannot end before its handed-over tasks have run, so all the ones it waits for
  // are counted before done turns true.
  while (!done) {
    if (ticker->try_tick()) {
      served += 1;
    } else {
      std::this_thread::yield();
    }
  }
  runner.join();
  return served;
}

// From the first run (on the pool) to the inline ones: thread-bound systems
// that run go to the main-thread executor's thread, one task each, and one
// whose condition fails is decided where the schedule runs and costs that
// thread nothing.
TEST_F(EcsMultiThreadedExecutor, ThreadBoundSystemsRunOnTheMainThreadExecutorAndFailedOnesCostItNothing) {
  // The cases run the same schedule four times and expect 2, 2, 1 and 2 tasks served here.
  // Dropping to 1 and coming back shows that the count follows the condition's result in that very
  // run, not that of an earlier one.
  set_inline_limit(schedule, ONE_SECOND);
  world.insert_resource(MainThreadExecutor{});
  Trace bound;
  Trace movable;
  bool bound_wanted = true;
  int condition_checks = 0;
  schedule.add_systems(group(into_system([&](NonSendMarker) { bound.record("bound"); }),
                             into_configs(into_system([&](NonSendMarker) { bound.record("bound if wanted"); }))
                                 .run_if(into_system([&]() {
                                   condition_checks += 1;
                                   return bound_wanted;
                                 })),
                             into_system([&](Query<Mut<Lane<0>>>) { movable.record("movable"); }))
                           .chain());
  struct Case {
    bool wanted;
    std::vector<std::string> bound_ran;
  };
  const Case cases[] = {
      {true, {"bound", "bound if wanted"}},  // the first run: on the pool
      {true, {"bound", "bound if wanted"}},  // inline from here on
      {false, {"bound"}},
      {true, {"bound", "bound if wanted"}},
  };
  int run = 0;
  for (const Case& c : cases) {
    ++run;
    bound.clear();
    movable.clear();
    // Changed only while no runner thread exists. Starting and joining the thread orders these
    // plain variables between the two threads.
    bound_wanted = c.wanted;
    condition_checks = 0;
    std::thread::id runner_id;
    const int served = run_elsewhere_serving_main_thread(schedule, world, runner_id);
    EXPECT_EQ(bound.names, c.bound_ran) << "run " << run;
    // The first run's movable system runs on a worker; the later runs stay
    // whole on the schedule's thread, but for what they hand over.
    EXPECT_EQ(movable.threads.contains(runner_id), run > 1) << "run " << run;
    EXPECT_TRUE(bound.only_on_this_thread()) << "run " << run << " left the thread of the main-thread executor";
    EXPECT_EQ(served, static_cast<int>(c.bound_ran.size())) << "run " << run << ": one hand-over per system that ran";
    EXPECT_EQ(condition_checks, 1) << "run " << run;
    EXPECT_EQ(movable.names, (std::vector<std::string>{"movable"})) << "run " << run;
  }

  // With no thread-bound system left to run, the schedule needs nothing of
  // the main-thread executor's thread.
  Schedule conditioned_only{TestSchedule{}};
  set_inline_limit(conditioned_only, ONE_SECOND);
  conditioned_only.add_systems(group(into_configs(into_system([&](NonSendMarker) { bound.record("never"); }))
                                         .run_if(into_system([]() { return false; })),
                                     into_system([&](Query<Mut<Lane<0>>>) { movable.record("movable"); })));
  for (run = 1; run <= 3; ++run) {
    bound.clear();
    std::thread runner([&] { conditioned_only.run(world); });
    // If the failed condition still caused a hand-over, the runner would wait for a tick that
    // never comes and this join would hang.
    runner.join();  // this thread serves nothing meanwhile
    EXPECT_TRUE(bound.names.empty()) << "run " << run;
  }

  // Run from the executor's own thread, the whole run may stay there.
  bound.clear();
  movable.clear();
  bound_wanted = true;
  // Here the caller is also the thread that owns the main-thread executor, so bound and movable
  // systems can share it and no one needs to tick.
  schedule.run(world);
  EXPECT_TRUE(bound.only_on_this_thread());
  EXPECT_TRUE(movable.only_on_this_thread());
}

TEST_F(EcsMultiThreadedExecutor, SchedulesThatTakeLongGoBackToThePool) {
  // Far apart, so that a loaded machine cannot blur fast and slow runs.
  set_inline_limit(schedule, 50'000'000);
  Trace trace;
  bool slow = false;
  schedule.add_systems(into_system([&](Query<Mut<Lane<0>>>) {
    trace.record("system");
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }));
  schedule.run(world);
  if (kelvra_tasks::ComputeTaskPool::get().worker_count() <= 1) {
    GTEST_SKIP() << "with one worker every run after the first stays inline";
  }
  trace.clear();
  schedule.run(world);
  // The schedule must be inline at this point, otherwise the slow runs below would prove nothing
  // about going back.
  ASSERT_TRUE(trace.only_on_this_thread());

  slow = true;
  bool back_on_pool = false;
  // The length of the shortest inline runs is only checked now and then.
  for (int run = 0; run < 20 && !back_on_pool; ++run) {
    trace.clear();
    schedule.run(world);
    back_on_pool = !trace.only_on_this_thread();
  }
  ASSERT_TRUE(back_on_pool);
  // One run on the pool could be a mere trial, so three more must stay there.
  for (int run = 0; run < 3; ++run) {
    trace.clear();
    schedule.run(world);
    EXPECT_FALSE(trace.only_on_this_thread()) << "a long schedule stays on the pool";
  }
}

// A parallel run's summed work over the limit does not keep a schedule on the
// pool for good: the pool may take longer on the clock than the same run
// inline, so the schedule tries an inline run now and then, and one kept
// inline that way goes back to the pool now and then to compare again. A
// limit of 0 keeps every run on the pool.
TEST_F(EcsMultiThreadedExecutor, SchedulesOverTheLimitTryBothWaysUnlessTheLimitIsZero) {
  // With a limit of 1 ns any real system is over it, which leaves the periodic trials as the way
  // inline. With 0 the trials must not happen either.
  for (const std::int64_t limit : {std::int64_t{1}, std::int64_t{0}}) {
    SCOPED_TRACE(limit);
    // Built anew for each limit, so timings gathered under one do not influence the other.
    Schedule own(TestSchedule{});
    set_inline_limit(own, limit);
    Trace trace;
    own.add_systems(into_system([&](Query<Mut<Lane<0>>>) { trace.record("system"); }));
    own.run(world);
    if (kelvra_tasks::ComputeTaskPool::get().worker_count() <= 1) {
      GTEST_SKIP() << "with one worker every run after the first stays inline";
    }
    ASSERT_FALSE(trace.only_on_this_thread()) << "the first run goes to the pool";
    int inline_runs = 0;
    int pool_runs_after_inline = 0;
    // Ends at the first pool run that follows an inline one. With a limit of 0 no inline run
    // occurs, so all 1024 runs are made and each must stay on the pool.
    for (int run = 0; run < 1024 && pool_runs_after_inline == 0; ++run) {
      trace.clear();
      own.run(world);
      if (trace.only_on_this_thread()) {
        inline_runs += 1;
      } else if (inline_runs > 0) {
        pool_runs_after_inline += 1;
      }
    }
    if (limit == 0) {
      EXPECT_EQ(inline_runs, 0);
    } else {
      EXPECT_GT(inline_runs, 0);
      EXPECT_GT(pool_runs_after_inline, 0);
    }
  }
}

// Three layers of systems with no access, each layer after the one before:
// the systems of a layer end at about the same time on different workers, so
// their completions race each other and the thread recording them. A
// completion that is never recorded leaves the next layer unreleased, and
// the run ends without it.
TEST_F(EcsMultiThreadedExecutor, EveryCompletionOfAWideRunIsRecorded) {
  set_inline_limit(schedule, 0);  // every run goes to the pool
  constexpr int WIDE = 24;
  constexpr int RUNS = 100;
  std::atomic<int> first{0};
  std::atomic<int> last{0};
  // A plain vector is enough: the single middle system is its only writer, and the set order keeps
  // that write apart from the last layer's reads.
  std::vector<int> first_seen_by_middle;
  std::atomic<int> last_saw_middle{0};
  schedule.configure_sets(into_configs(SetB{}).after(SetA{}));
  schedule.configure_sets(into_configs(SetC{}).after(SetB{}));
  for (int k = 0; k < WIDE; ++k) {
    schedule.add_systems(into_configs(into_system([&first] { first.fetch_add(1); })).in_set(SetA{}));
    schedule.add_systems(into_configs(into_system([&] {
                           // Tells whether the middle system has already run in this round. In run
                           // 3, last goes from 48 up to 71 as seen by these systems, and 71 / 24 +
                           // 1 is still 3, so peers that finished earlier do not disturb it. The
                           // vector holds 3 entries only if the middle one came first; otherwise
                           // it holds 2.
                           if (static_cast<int>(first_seen_by_middle.size()) == last.load() / WIDE + 1) {
                             last_saw_middle.fetch_add(1);
                           }
                           last.fetch_add(1);
                         })).in_set(SetC{}));
  }
  schedule.add_systems(
      into_configs(into_system([&] { first_seen_by_middle.push_back(first.load()); })).in_set(SetB{}));
  for (int run = 1; run <= RUNS; ++run) {
    schedule.run(world);
    // Totals grow by 24 in each run, so a single lost system would shift every later comparison.
    // ASSERT stops at the first run that went wrong.
    ASSERT_EQ(first.load(), WIDE * run) << "run " << run;
    ASSERT_EQ(static_cast<int>(first_seen_by_middle.size()), run) << "run " << run;
    // Reading back() relies on the size check just above, which guarantees an entry for this run.
    ASSERT_EQ(first_seen_by_middle.back(), WIDE * run) << "the middle system ran before the first layer ended";
    ASSERT_EQ(last.load(), WIDE * run) << "run " << run;
  }
  EXPECT_EQ(last_saw_middle.load(), WIDE * RUNS) << "a system of the last layer ran before the middle one";
}

}  // namespace multi_threaded_executor_test
}  // namespace kelvra_ecs

/*
 * Verifies that systems can write commands from several threads at once, with a separate queue for
 * each writing thread. Systems are run without their apply step, so the tests can inspect the
 * queues and the untouched world before applying or handing over the commands. The pool tests use
 * one shared four-worker pool, and the borrow test drives the queues directly without a system.
 */
#include "kelvra_ecs/world/parallel_commands.hpp"

#include "kelvra_ecs/query/query_par_iter.hpp"
#include "kelvra_ecs/query/query_param.hpp"
#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <gtest/gtest.h>

#include <kelvra_tasks/task_pool.hpp>
#include <platform/base/panic.hpp>
#include <platform/testing/panic_text.hpp>

#include <cstddef>
#include <cstdint>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace kelvra_ecs {
namespace parallel_commands_test {

using kelvra_tasks::TaskPool;
using kelvra_tasks::TaskPoolBuilder;
using platform::testing::panic_text;

struct Seed {
  int value = 0;
};
struct Sprout {
  int value = 0;
};
struct Offspring {
  Entity parent;
};

// How many entities have T.
template <class T>
std::size_t count(World& world) {
  // Builds a new query state on each call, so entities spawned since the previous count are
  // included.
  QueryState<const T&> state(world);
  std::size_t n = 0;
  for ([[maybe_unused]] const T& value : state.query(world).iter()) ++n;
  return n;
}

const TaskPool& four_workers() {
  // Built on first use and kept for the rest of the process, so the tests that need it share the
  // same workers.
  static const TaskPool pool = TaskPoolBuilder{}.worker_count(4).build();
  return pool;
}

// The distinct threads that called `note`.
struct Threads {
  std::mutex mutex;
  std::set<std::thread::id> seen;
  void note() {
    // The set is filled from several pool workers at once, so the insert has to be locked. The
    // tests read it only after the parallel run has finished.
    const std::lock_guard lock(mutex);
    seen.insert(std::this_thread::get_id());
  }
};

TEST(EcsParallelCommands, CommandsWrittenFromParallelBatchesApplyAtTheSystemsApplyPoint) {
  World world;
  constexpr int SEEDS = 2000;
  std::vector<Entity> seeds;
  for (int i = 0; i < SEEDS; ++i) seeds.push_back(world.spawn(Seed{i}).id());
  Threads threads;
  auto grow = into_system([&](Query<std::tuple<Entity, const Seed&>> query, ParallelCommands commands) {
    query.par_iter().with_pool(four_workers()).for_each([&](Entity seed, const Seed& value) {
      threads.note();
      // The scope lends this thread's queue to the closure, so workers write side by side without
      // sharing a queue.
      commands.command_scope([&](Commands& c) {
        c.entity(seed).insert(Sprout{value.value});
        // Reserves a new id from the world's allocator while other workers may be doing the same,
        // which is why the parents are compared as a set later.
        c.spawn(Offspring{seed});
      });
    });
  });
  grow.initialize(world);

  ASSERT_TRUE(grow.run_without_applying_deferred(world));
  EXPECT_EQ(count<Sprout>(world), 0u) << "nothing applies before the apply point";
  // Index 1 selects the ParallelCommands parameter, the second one of the system. A thread gets a
  // queue on its first scope, so the count matches the threads noted.
  EXPECT_EQ(grow.param_state<1>().len(), threads.seen.size()) << "one queue per writing thread";

  grow.apply_deferred(world);
  for (const Entity seed : seeds) {
    const Sprout* sprout = world.get<Sprout>(seed);
    ASSERT_NE(sprout, nullptr);
    EXPECT_EQ(sprout->value, world.get<Seed>(seed)->value);
  }
  std::set<std::uint64_t> parents;
  QueryState<const Offspring&> offspring(world);
  for (const Offspring& child : offspring.query(world).iter()) parents.insert(child.parent.to_u64());
  std::set<std::uint64_t> expected;
  for (const Entity seed : seeds) expected.insert(seed.to_u64());
  // Each Offspring names the seed it came from, so a lost spawn would leave a gap among the 2000
  // parents.
  EXPECT_EQ(parents, expected) << "every reserved id became its entity";

  // The queues were drained, and are kept for the next run.
  const std::size_t queues = grow.param_state<1>().len();
  // A second apply with nothing newly written must not replay commands; the Offspring count stays
  // at 2000.
  grow.apply_deferred(world);
  EXPECT_EQ(count<Offspring>(world), static_cast<std::size_t>(SEEDS));
  EXPECT_EQ(grow.param_state<1>().len(), queues);
}

TEST(EcsParallelCommands, EachThreadsQueueAppliesWholeAfterTheWorldsOwnQueue) {
  World world;
  std::vector<std::string> log;
  auto writer = into_system([&log](ParallelCommands commands) {
    // Holds each task until all three have started, so no worker can take two of them. The pool
    // needs at least three threads for this, or the wait would never end.
    std::latch all_started(3);
    four_workers().scope<void>([&](const kelvra_tasks::Scope<void>& scope) {
      for (int t = 0; t < 3; ++t) {
        scope.spawn_on_pool([&, t] {
          // Three tasks blocked together are on three threads.
          all_started.arrive_and_wait();
          commands.command_scope([&](Commands& c) {
            for (int n = 0; n < 3; ++n) {
              c.queue([&log, t, n](World&) { log.push_back(std::to_string(t) + "." + std::to_string(n)); });
            }
          });
        });
      }
    });
  });
  writer.initialize(world);
  ASSERT_TRUE(writer.run_without_applying_deferred(world));
  ASSERT_EQ(writer.param_state<0>().len(), 3u);

  // Pushed after the system has run, yet its entry must come first, since the world's own queue is
  // applied before the thread queues.
  world.command_queue().push([&log](World&) { log.push_back("world"); });
  writer.apply_deferred(world);
  // One entry from the world plus three from each of three threads makes ten.
  ASSERT_EQ(log.size(), 10u);
  EXPECT_EQ(log.front(), "world");
  // Each queue's commands run together, in the order they were written.
  for (std::size_t q = 0; q < 3; ++q) {
    // The order of the queues is not fixed, so the writer is read from the block itself. For q = 1
    // the block covers entries 4 to 6, which must share one task number and count 0, 1, 2.
    const char thread = log[1 + q * 3][0];
    for (int n = 0; n < 3; ++n) EXPECT_EQ(log[1 + q * 3 + n], std::string{thread} + "." + std::to_string(n));
  }
}

TEST(EcsParallelCommands, ASecondScopeOnTheSameThreadPanics) {
  World world;
  // Creates the parameter state by hand, so the test controls the scopes and the apply step
  // without a system around them.
  ParallelCommandQueues queues = SystemParamTraits<ParallelCommands>::init_state(world);
  const ParallelCommands commands(queues, world.entities());
  constexpr std::string_view BORROWED = "the calling thread's value of this Parallel is already borrowed";

  int outer_after = 0;
  commands.command_scope([&](Commands& outer) {
    EXPECT_EQ(panic_text([&] { commands.command_scope([](Commands&) {}); }), BORROWED);
    // The outer scope keeps its queue, and another thread has its own.
    outer.queue([&outer_after](World&) { ++outer_after; });
    // Joined inside the outer scope, so the second thread writes while this thread's queue is
    // still borrowed.
    std::thread([&] { commands.command_scope([](Commands& c) { c.spawn_empty(); }); }).join();
  });
  // A panic inside a scope ends its borrow.
  EXPECT_EQ(panic_text([&] { commands.command_scope([](Commands&) { platform::base::panic("written"); }); }),
            "written");
  // Succeeds only if the panic just before released the borrow. The scope also passes the
  // closure's result back to the caller.
  const Entity spawned = commands.command_scope([](Commands& c) { return c.spawn(Seed{3}).id(); });
  // Nested, failed and repeated scopes on the test thread share one queue, and the helper thread
  // adds the second.
  EXPECT_EQ(queues.len(), 2u);

  SystemParamTraits<ParallelCommands>::apply(queues, SystemMetadata{}, world);
  EXPECT_EQ(outer_after, 1);
  ASSERT_NE(world.get<Seed>(spawned), nullptr);
  EXPECT_EQ(world.get<Seed>(spawned)->value, 3);
  EXPECT_EQ(world.entities().len(), 2u) << "the other thread's spawn too";
}

TEST(EcsParallelCommands, DeclaresDeferredWorkAndNoDataAccessAndQueuesIntoTheWorld) {
  World world;
  auto parallel = into_system(
      [](ParallelCommands commands) { commands.command_scope([](Commands& c) { c.spawn(Seed{7}); }); });
  auto plain = into_system([](Commands) {});
  const FilteredAccessSet access = parallel.initialize(world);
  // A system taking plain Commands serves as the yardstick: the parallel form must declare the
  // same access, so it brings in no extra conflicts.
  EXPECT_EQ(access, plain.initialize(world));
  EXPECT_EQ(parallel.flags(), FLAG_HAS_DEFERRED);

  ASSERT_TRUE(parallel.run_without_applying_deferred(world));
  // Moves the written commands into the world's own queue without running them, so the count stays
  // at 0 until the flush.
  parallel.queue_deferred(world.as_deferred());
  EXPECT_EQ(count<Seed>(world), 0u);
  world.flush();
  EXPECT_EQ(count<Seed>(world), 1u) << "handed to the world, applied at its next flush";
  // Would spawn a second Seed if the handover had copied the commands instead of emptying the
  // system's queues.
  parallel.apply_deferred(world);
  EXPECT_EQ(count<Seed>(world), 1u) << "handed over, not kept";
}

}  // namespace parallel_commands_test
}  // namespace kelvra_ecs

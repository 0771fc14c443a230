/*
 * Tests how a thread budget is divided among the IO, async compute and compute pools, and how the
 * pools are then created. The division is checked as plain arithmetic through thread_counts(),
 * without starting threads. The pools are global to the process, so the in-process creation test
 * checks just what holds whichever call came first, while exact sizes and spawn callbacks are
 * checked in a child process.
 */
#include "kelvra_app/task_pool_plugin.hpp"

#include "kelvra_app/app.hpp"
#include "kelvra_app/panic_handler.hpp"
#include "kelvra_app/terminal_ctrl_c_handler.hpp"
#include "kelvra_tasks/task_pool.hpp"
#include "kelvra_tasks/usages.hpp"
#include "platform/base/panic.hpp"
#include "platform/log/log.hpp"

#include <gtest/gtest.h>
#include <platform/testing/death_test.hpp>
#include <platform/testing/panic_text.hpp>
#include <platform/testing/wait.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kelvra_app {
namespace task_pool_plugin_test {

using Counts = TaskPoolThreadCounts;

TEST(AppTaskPoolPlugin, DefaultsSplitTheHardwareThreads) {
  // Counts are in the order IO, async compute, compute. The rows fit a quarter each for the first
  // two, rounded half up and kept within 1 to 4, with the rest for compute: 10 gives 2.5 -> 3, 3
  // and 4, and 32 gives 8 -> 4, 4 and 24. With 1 thread each pool still gets one, so the sum can
  // exceed the hardware.
  const struct {
    std::size_t hardware;
    Counts counts;
  } cases[] = {
      {1, {1, 1, 1}},  {2, {1, 1, 1}},  {6, {2, 2, 2}},   {8, {2, 2, 4}},
      {10, {3, 3, 4}}, {16, {4, 4, 8}}, {32, {4, 4, 24}},
  };
  const TaskPoolOptions options;
  for (const auto& c : cases) {
    EXPECT_EQ(options.thread_counts(c.hardware), c.counts) << c.hardware << " hardware threads";
  }
}

TEST(AppTaskPoolPlugin, BoundsAndSharesShapeTheCounts) {
  // The budget is clamped before it is shared out.
  TaskPoolOptions capped;
  // 16 is cut to 4 before the shares are taken, giving 1, 1 and 2. Below, 1 is raised to 8, giving
  // 2, 2 and 4.
  capped.total_max = 4;
  EXPECT_EQ(capped.thread_counts(16), (Counts{1, 1, 2}));
  TaskPoolOptions raised;
  raised.total_min = 8;
  EXPECT_EQ(raised.thread_counts(1), (Counts{2, 2, 4}));

  // No share gives exactly the minimum, even above what is left.
  TaskPoolOptions no_share;
  // IO takes its minimum of 3, async compute a quarter of 8, which is 2, and compute the 3 that
  // are left.
  no_share.io = {3, 5, 0.0f};
  EXPECT_EQ(no_share.thread_counts(8), (Counts{3, 2, 3}));

  // A pool bounded to zero threads gets none and leaves its share to the rest.
  TaskPoolOptions none;
  // With a maximum of 0 the quarter share is cut to nothing, so compute gets 6 where the defaults
  // give it 4.
  none.io = {0, 0, 0.25f};
  EXPECT_EQ(none.thread_counts(8), (Counts{0, 2, 6}));

  // Shares round half up in single precision: 0.3 * 5 = 1.5 -> 2.
  TaskPoolThreadAssignmentPolicy policy(0, 100, 0.3f);
  EXPECT_EQ(policy.get_number_of_threads(5, 5), 2u);
  // The first argument is what is left and the second the whole budget. The share is still 1.5 ->
  // 2, but just 1 thread remains.
  EXPECT_EQ(policy.get_number_of_threads(1, 5), 1u);
  policy.percent = 0.29f;  // 1.45 -> 1
  EXPECT_EQ(policy.get_number_of_threads(5, 5), 1u);
  // An unbounded share saturates and is then capped by what is left.
  policy.percent = std::numeric_limits<float>::infinity();
  EXPECT_EQ(policy.get_number_of_threads(7, 8), 7u);
}

using platform::testing::panic_text;

TEST(AppTaskPoolPlugin, InvalidOptionsAbort) {
  TaskPoolOptions total;
  total.total_min = 5;
  total.total_max = 2;
  EXPECT_EQ(panic_text([&] { (void)total.thread_counts(8); }), "min > max. min = 5, max = 2");

  TaskPoolOptions pool;
  pool.compute = {4, 3, 1.0f};
  EXPECT_EQ(panic_text([&] { (void)pool.thread_counts(8); }), "min > max. min = 4, max = 3");

  // NaN compares false with everything, so it fails a "percent >= 0.0" check just as a negative
  // share does.
  for (float percent : {-0.25f, std::numeric_limits<float>::quiet_NaN()}) {
    TaskPoolOptions negative;
    negative.async_compute.percent = percent;
    EXPECT_EQ(panic_text([&] { (void)negative.thread_counts(8); }), "assertion failed: self.percent >= 0.0");
  }
}

TEST(AppTaskPoolPlugin, CreatesThePoolsOnceAndTracesTheCounts) {
  TaskPoolOptions first;
  // Equal bounds fix the budget whatever the hardware, since clamping any value to 4..4 gives 4.
  first.total_min = first.total_max = 4;
  first.create_default_pools();
  // Whichever call came first in this process sized them; none replaces them.
  kelvra_tasks::TaskPool* io = kelvra_tasks::IoTaskPool::try_get();
  kelvra_tasks::TaskPool* async = kelvra_tasks::AsyncComputeTaskPool::try_get();
  kelvra_tasks::TaskPool* compute = kelvra_tasks::ComputeTaskPool::try_get();
  ASSERT_NE(io, nullptr);
  ASSERT_NE(async, nullptr);
  ASSERT_NE(compute, nullptr);
  // Kept for comparison after the second call, which asks for a different budget.
  const std::size_t compute_workers = compute->worker_count();

  TaskPoolOptions second;
  second.total_min = second.total_max = 16;
  {
    // Opened after the first call, so the captured lines belong to the second one alone.
    platform::log::CaptureLogs logs;
    second.create_default_pools();
    std::vector<std::string> lines;
    for (const auto& record : logs.records()) {
      if (record.target == "kelvra_app::task_pool_plugin") {
        EXPECT_EQ(record.level, platform::log::Level::Trace);
        lines.push_back(record.message);
      }
    }
    // The counts are worked out and traced even though the pools already exist: 16 splits into 4,
    // 4 and 8 while the pools keep their old size.
    EXPECT_EQ(lines, (std::vector<std::string>{"Assigning 16 cores to default task pools", "IO Threads: 4",
                                                "Async Compute Threads: 4", "Compute Threads: 8"}));
  }
  EXPECT_EQ(kelvra_tasks::IoTaskPool::try_get(), io);
  EXPECT_EQ(kelvra_tasks::AsyncComputeTaskPool::try_get(), async);
  EXPECT_EQ(kelvra_tasks::ComputeTaskPool::try_get(), compute);
  EXPECT_EQ(compute->worker_count(), compute_workers);
}

TEST(AppTaskPoolPlugin, TicksMainThreadTasksEveryFrame) {
  App app;
  app.add_plugins(TaskPoolPlugin{});
  int runs = 0;
  auto task = kelvra_tasks::TaskPool::spawn_local([&] { ++runs; });
  // Spawning a local task only queues it. The frame update has to tick it, which is what the
  // plugin is there to arrange.
  EXPECT_EQ(runs, 0);
  app.update();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(task.is_finished());
}

TEST(AppTaskPoolPlugin, PluginsAreNamedByTheirModulePath) {
  EXPECT_EQ(TaskPoolPlugin{}.name(), "kelvra_app::task_pool_plugin::TaskPoolPlugin");
  EXPECT_EQ(PanicHandlerPlugin{}.name(), "kelvra_app::panic_handler::PanicHandlerPlugin");
  EXPECT_EQ(TerminalCtrlCHandlerPlugin{}.name(), "kelvra_app::terminal_ctrl_c_handler::TerminalCtrlCHandlerPlugin");
}

// The pools are created once per process, so a first creation is only seen
// in a child of its own.
using AppTaskPoolPluginDeathTest = platform::testing::IsolatedTest;

[[noreturn]] void fail(const char* what) { platform::testing::child_fail(what); }

void first_creation_uses_counts_and_callbacks() {
  struct Spawns {
    std::atomic<int> io{0}, async{0}, compute{0};
  };
  // Static because the worker threads hold references to these counters through the callbacks and
  // can outlive a stack frame.
  static Spawns spawns;
  const auto counter = [](std::atomic<int>& n) {
    return std::make_shared<const std::function<void()>>([&n] { n.fetch_add(1); });
  };
  TaskPoolOptions options;
  // A fixed budget of 8 makes the expected 2, 2 and 4 workers independent of the machine.
  options.total_min = options.total_max = 8;
  options.io.on_thread_spawn = counter(spawns.io);
  options.async_compute.on_thread_spawn = counter(spawns.async);
  options.compute.on_thread_spawn = counter(spawns.compute);
  options.create_default_pools();

  if (kelvra_tasks::IoTaskPool::get().worker_count() != 2) fail("io workers");
  if (kelvra_tasks::AsyncComputeTaskPool::get().worker_count() != 2) fail("async workers");
  if (kelvra_tasks::ComputeTaskPool::get().worker_count() != 4) fail("compute workers");
  // The workers run their callbacks on their own threads, so the counters may lag behind
  // worker_count() and have to be waited for.
  if (!platform::testing::wait_until(
          [&] { return spawns.io.load() >= 2 && spawns.async.load() >= 2 && spawns.compute.load() >= 4; }))
    fail("every worker ran its pool's spawn callback");
  // The wait accepts larger values, so this exact comparison is what catches a callback that ran
  // more than once per worker.
  if (spawns.io.load() != 2 || spawns.async.load() != 2 || spawns.compute.load() != 4) fail("spawn counts");
  // The parent's EXPECT_EXIT matches exit code 0. Simply returning would count as a failed death
  // test.
  std::exit(0);
}

TEST_F(AppTaskPoolPluginDeathTest, FirstCreationUsesTheCountsAndCallbacks) {
  EXPECT_EXIT(first_creation_uses_counts_and_callbacks(), ::testing::ExitedWithCode(0), "");
}

}  // namespace task_pool_plugin_test
}  // namespace kelvra_app

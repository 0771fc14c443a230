// An app's first update under allocation failure: for every n until the
// update completes, the n-th allocation of the thread that updates fails.

#include "kelvra_app/app.hpp"
#include "kelvra_app/main_schedule.hpp"

#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_tasks/task.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/usages.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/failing_allocator.hpp>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

PLATFORM_TESTING_FAILING_ALLOCATOR();

namespace kelvra_app {
namespace {

using namespace platform::testing::failing_allocator;

struct Spawned {
  int value = 0;
};
struct Tally {
  int value = 0;
};

// How often each system ran; fixed room, so counting never allocates.
constexpr std::size_t UPDATE_SYSTEMS = 24;
std::array<std::atomic<int>, UPDATE_SYSTEMS> update_counts{};
std::atomic<int> startup_runs{0};

// A start-up system that spawns, and 24 update systems of three kinds:
// command systems that spawn, queries (whose initialise makes their state)
// and writers of one resource; every sixth has a run condition.
void add_scene(App& app) {
  app.init_resource<Tally>();
  app.add_systems(Startup{}, kelvra_ecs::into_system([](kelvra_ecs::Commands commands) {
    ++startup_runs;
    commands.spawn(Spawned{-1});
  }));
  for (std::size_t i = 0; i < UPDATE_SYSTEMS; ++i) {
    std::atomic<int>& count = update_counts[i];
    kelvra_ecs::SystemConfigs configs = [&]() -> kelvra_ecs::SystemConfigs {
      switch (i % 3) {
        case 0:
          return kelvra_ecs::into_configs(kelvra_ecs::into_system([&count, i](kelvra_ecs::Commands commands) {
            ++count;
            commands.spawn(Spawned{static_cast<int>(i)});
          }));
        case 1:
          return kelvra_ecs::into_configs(kelvra_ecs::into_system([&count](kelvra_ecs::Query<const Spawned&> query) {
            ++count;
            query.for_each([](const Spawned&) {});
          }));
        default:
          return kelvra_ecs::into_configs(kelvra_ecs::into_system([&count](kelvra_ecs::ResMut<Tally> tally) {
            ++count;
            ++tally->value;
          }));
      }
    }();
    if (i % 6 == 5) configs = std::move(configs).run_if(kelvra_ecs::into_system([](kelvra_ecs::Res<Tally>) { return true; }));
    app.add_systems(Update{}, std::move(configs));
  }
}

long task_blocks_kept() { return static_cast<long>(kelvra_tasks::cached_task_blocks()); }

// Builds the compute pool, if nothing has, and waits until each of its
// workers has made its first steps: a worker makes its lasting blocks (its
// context, its binding to the pool) when it first runs, which on a loaded
// machine may be long after the pool was built, in the middle of a point.
// False when they have not all started within a minute.
bool compute_pool_started() {
  static std::atomic<std::size_t> started{0};
  bool ours = false;
  const kelvra_tasks::TaskPool& pool = kelvra_tasks::ComputeTaskPool::get_or_init([&ours] {
    ours = true;
    return kelvra_tasks::TaskPoolBuilder().on_thread_spawn([] { ++started; }).build();
  });
  if (!ours && started.load() == 0) return true;  // another's pool: its workers cannot be counted
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (started.load() < pool.worker_count()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

std::vector<std::string> count_faults() {
  std::vector<std::string> faults;
  for (std::size_t i = 0; i < UPDATE_SYSTEMS; ++i) {
    if (update_counts[i] != 1) faults.push_back(fmt::format("update system {} ran {} times", i, update_counts[i].load()));
  }
  if (startup_runs == 0) faults.push_back("the start-up system never ran");
  return faults;
}

// Each point fails the n-th allocation of the first update, and the update
// throws or completes, or the program ends with the allocator message where
// a command had already run. On every other point the next update runs
// every update system once (and the start-up system, if it had not run);
// once the app is gone, the blocks taken are those of a clean app's. Some
// fifteen hundred points, each building an app: under the address sanitizer
// every fifth runs, which still lands in every step of the update.
TEST(AppAllocationFailure, TheFirstUpdateFailsWholeAndTheNextRunsEverySystem) {
  if (sweep_in_a_fresh_run()) return;
  const auto clean = [] {
    const long before = blocks_taken();
    {
      App app;
      add_scene(app);
      app.update();
      app.update();
    }
    return blocks_left_over(before, 0, CLEAN_WAIT);
  };
  const Sweep result = sweep([&](long n, std::vector<std::string>& faults) {
    // The first clean app of a process makes the lasting caches (interned
    // labels, the compute pool and its workers' first steps, the type
    // registry's statics). The records written meanwhile go to a sink: until
    // a log is set up, the log keeps them for it. The task blocks that the
    // pools' threads keep for their next tasks are not counted: their caches
    // fill over many updates.
    static const long mark = [&] {
      platform::log::set_subscriber([](const platform::log::Record&) {});
      count_kept_blocks_with(&task_blocks_kept);
      if (!compute_pool_started()) faults.push_back("the compute pool's workers did not all start within a minute");
      return settled(clean);
    }();
    const long before = blocks_taken();
    bool completed = false;
    {
      App app;
      add_scene(app);
      for (std::atomic<int>& count : update_counts) count = 0;
      startup_runs = 0;
      const Outcome outcome = run_failing([&] { app.update(); }, n, faults);
      completed = outcome == Outcome::Completed && !failure_delivered;
      if (completed) {
        for (std::string& fault : count_faults()) faults.push_back(std::move(fault));
      } else if (faults.empty() && n % 2 == 1) {
        for (std::atomic<int>& count : update_counts) count = 0;
        app.update();
        for (std::string& fault : count_faults()) faults.push_back(std::move(fault));
      }
    }
    if (const long left = blocks_left_over(before, mark); left != mark)
      faults.push_back(fmt::format("{} blocks left taken, a clean app leaves {}", left, mark));
    return completed;
  }, false, ADDRESS_SANITIZED ? 5 : 1);
  expect_whole(result);
}

}  // namespace
}  // namespace kelvra_app

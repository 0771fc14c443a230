#pragma once

#include "kelvra_app/plugin.hpp"
#include "kelvra_ecs/system/system_param.hpp"

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

namespace kelvra_app {
class App;
}

namespace kelvra_app::task_pool_plugin {

// How one of the three global pools is sized from the total thread budget.
struct TaskPoolThreadAssignmentPolicy {
  // Shared, so that every thread of a pool (and every copy of the options)
  // calls the same function.
  using Callback = std::shared_ptr<const std::function<void()>>;

  TaskPoolThreadAssignmentPolicy() = default;
  TaskPoolThreadAssignmentPolicy(std::size_t thread_min, std::size_t thread_max, float percent) noexcept
      : thread_min(thread_min), thread_max(thread_max), percent(percent) {}

  // The fewest threads the pool gets.
  std::size_t thread_min = 0;
  // The most threads the pool gets.
  std::size_t thread_max = 0;
  // The pool's share of the total budget (1.0 is all of it); not negative.
  float percent = 0.0f;
  // Run by each of the pool's threads as it starts.
  Callback on_thread_spawn;
  // Run by each of the pool's threads before it ends.
  Callback on_thread_destroy;

  // The pool's thread count out of `total` threads of which `remaining` are
  // not handed out yet: total * percent rounded half up (single precision),
  // at most `remaining`, then clamped to [thread_min, thread_max], so it may
  // exceed `remaining`. Panics with "assertion failed: self.percent >= 0.0"
  // for a negative (or not-a-number) percent and with
  // "min > max. min = {}, max = {}" for thread_min > thread_max.
  [[nodiscard]] std::size_t get_number_of_threads(std::size_t remaining, std::size_t total) const;
};

// The thread counts given to the IO, async-compute and compute pools.
struct TaskPoolThreadCounts {
  std::size_t io = 0;
  std::size_t async_compute = 0;
  std::size_t compute = 0;

  friend bool operator==(const TaskPoolThreadCounts&, const TaskPoolThreadCounts&) = default;
};

// Sizes the three process-wide task pools. The defaults give IO and async
// compute a quarter of the hardware threads each (one to four), and compute
// the rest (at least one).
struct TaskPoolOptions {
  static constexpr std::size_t UNBOUNDED = std::numeric_limits<std::size_t>::max();

  // Bounds of the total thread budget.
  std::size_t total_min = 1;
  std::size_t total_max = UNBOUNDED;
  TaskPoolThreadAssignmentPolicy io{1, 4, 0.25f};
  TaskPoolThreadAssignmentPolicy async_compute{1, 4, 0.25f};
  TaskPoolThreadAssignmentPolicy compute{1, UNBOUNDED, 1.0f};

  // The counts these options give on a machine with `hardware_threads`: the
  // budget is `hardware_threads` clamped to [total_min, total_max] (panics
  // with "min > max. min = {}, max = {}" when total_min > total_max); then
  // IO, async compute and compute take their share in that order, the first
  // two out of what the ones before left.
  [[nodiscard]] TaskPoolThreadCounts thread_counts(std::size_t hardware_threads) const;

  // Creates the IO, async-compute and compute pools, each unless it already
  // exists (an existing pool stays as it is), sized by `thread_counts` of the
  // threads this process may use. Logs the budget and each count at trace
  // level.
  void create_default_pools() const;
};

// Lets the tasks bound to the main thread progress: ticks the main thread's
// local executors of the three pools. The marker keeps it on the main thread.
void tick_global_task_pools(kelvra_ecs::NonSendMarker);

// Creates the global task pools and ticks their main-thread tasks in `Last`
// every frame.
struct TaskPoolPlugin : PluginBase<TaskPoolPlugin> {
  TaskPoolOptions task_pool_options;

  TaskPoolPlugin() = default;
  explicit TaskPoolPlugin(TaskPoolOptions options) : task_pool_options(std::move(options)) {}

  void build(App& app) override;
};

}  // namespace kelvra_app::task_pool_plugin

namespace kelvra_app {
using task_pool_plugin::TaskPoolOptions;
using task_pool_plugin::TaskPoolPlugin;
using task_pool_plugin::TaskPoolThreadAssignmentPolicy;
using task_pool_plugin::TaskPoolThreadCounts;
using task_pool_plugin::tick_global_task_pools;
}  // namespace kelvra_app

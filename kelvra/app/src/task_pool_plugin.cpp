/*
 * Splits one budget of threads among three global task pools, creates them and adds a system that
 * ticks them in Last. The budget is the hardware's thread count clamped to the options' total
 * range. IO is served first, then async compute, and compute is sized from what they leave. The
 * same assignment code serves both the method that only reports the counts and the one that builds
 * the pools, so the two agree for the same hardware count.
 */
#include "kelvra_app/task_pool_plugin.hpp"

#include "kelvra_app/app.hpp"
#include "kelvra_app/main_schedule.hpp"
#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_tasks/task_pool.hpp"
#include "kelvra_tasks/usages.hpp"
#include "platform/base/panic.hpp"
#include "platform/log/log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

namespace kelvra_app::task_pool_plugin {

namespace {

constexpr std::string_view TASK_POOL_TARGET = "kelvra_app::task_pool_plugin";

// std::clamp is undefined when min exceeds max, so both clamps in this file are preceded by this
// check.
void check_bounds(std::size_t min, std::size_t max) {
  if (min > max) platform::base::panic(fmt::format("min > max. min = {}, max = {}", min, max));
}

// Truncation toward zero that saturates: negative and not-a-number give 0,
// values past the range give the largest count.
std::size_t saturating_count(float value) {
  // Written as a negation because every ordered comparison with not-a-number is false; `value <=
  // 0` would let it through to the cast.
  if (!(value > 0.0f)) return 0;
  constexpr float LIMIT = static_cast<float>(std::numeric_limits<std::size_t>::max());  // 2^64
  // Converting a float that does not fit the integer type is undefined, so this must come before
  // the cast.
  if (value >= LIMIT) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(value);
}

enum class Pool { Io, AsyncCompute, Compute };

std::size_t total_threads(const TaskPoolOptions& options, std::size_t hardware_threads) {
  check_bounds(options.total_min, options.total_max);
  return std::clamp(hardware_threads, options.total_min, options.total_max);
}

// Hands `total` threads to the pools in order, calling on_pool(pool, policy,
// count) for each before the next is sized.
template <class OnPool>
void assign_threads(const TaskPoolOptions& options, std::size_t total, OnPool&& on_pool) {
  // With 8 threads, shares of 0.25, 0.25 and 1.0 and bounds that do not bite, IO gets 2 and leaves
  // 6, async compute gets 2 and leaves 4, and compute wants 8 but is cut to 4.
  std::size_t remaining = total;
  const auto take = [&](Pool pool, const TaskPoolThreadAssignmentPolicy& policy) {
    const std::size_t count = policy.get_number_of_threads(remaining, total);
    on_pool(pool, policy, count);
    // A policy's minimum can lift count above what remains; the min keeps the unsigned subtraction
    // from wrapping. The pools together may then exceed the total.
    remaining -= std::min(remaining, count);
  };
  take(Pool::Io, options.io);
  take(Pool::AsyncCompute, options.async_compute);
  // Nothing follows compute, so what it takes is not subtracted.
  on_pool(Pool::Compute, options.compute, options.compute.get_number_of_threads(remaining, total));
}

template <class Global>
void init_pool(const TaskPoolThreadAssignmentPolicy& policy, std::size_t count) {
  // The builder runs only if the pool does not exist yet; an earlier pool keeps its own size and
  // callbacks.
  Global::get_or_init([&] {
    kelvra_tasks::TaskPoolBuilder builder;
    builder.worker_count(count).thread_name(std::string(Global::THREAD_NAME));
    // Captured by value, since workers may call it after the policy reference has ended.
    if (policy.on_thread_spawn) builder.on_thread_spawn([f = policy.on_thread_spawn] { (*f)(); });
    if (policy.on_thread_destroy) builder.on_thread_destroy([f = policy.on_thread_destroy] { (*f)(); });
    return std::move(builder).build();
  });
}

}  // namespace

// The share is taken of the total, not of what remains, and rounded with halves going up: 0.25 of
// 10 is 2.5, which gives 3. It is then cut to the remaining threads, and the policy's bounds come
// last, so with 1 thread remaining and a minimum of 2 the answer is 2.
std::size_t TaskPoolThreadAssignmentPolicy::get_number_of_threads(std::size_t remaining, std::size_t total) const {
  // The negated form also rejects not-a-number.
  if (!(percent >= 0.0f)) platform::base::panic("assertion failed: self.percent >= 0.0");
  check_bounds(thread_min, thread_max);
  const float share = static_cast<float>(total) * percent;
  std::size_t count = saturating_count(share);
  // A saturated count is left alone, as adding one would wrap it to 0.
  if (share - static_cast<float>(count) >= 0.5f && count != std::numeric_limits<std::size_t>::max()) ++count;
  count = std::min(count, remaining);
  return std::clamp(count, thread_min, thread_max);
}

TaskPoolThreadCounts TaskPoolOptions::thread_counts(std::size_t hardware_threads) const {
  TaskPoolThreadCounts counts;
  assign_threads(*this, total_threads(*this, hardware_threads),
                 [&](Pool pool, const TaskPoolThreadAssignmentPolicy&, std::size_t count) {
                   switch (pool) {
                     case Pool::Io:
                       counts.io = count;
                       break;
                     case Pool::AsyncCompute:
                       counts.async_compute = count;
                       break;
                     case Pool::Compute:
                       counts.compute = count;
                       break;
                   }
                 });
  return counts;
}

void TaskPoolOptions::create_default_pools() const {
  const std::size_t total = total_threads(*this, kelvra_tasks::available_parallelism());
  platform::log::trace(TASK_POOL_TARGET, "Assigning {} cores to default task pools", total);
  assign_threads(*this, total, [](Pool pool, const TaskPoolThreadAssignmentPolicy& policy, std::size_t count) {
    switch (pool) {
      case Pool::Io:
        platform::log::trace(TASK_POOL_TARGET, "IO Threads: {}", count);
        init_pool<kelvra_tasks::IoTaskPool>(policy, count);
        break;
      case Pool::AsyncCompute:
        platform::log::trace(TASK_POOL_TARGET, "Async Compute Threads: {}", count);
        init_pool<kelvra_tasks::AsyncComputeTaskPool>(policy, count);
        break;
      case Pool::Compute:
        platform::log::trace(TASK_POOL_TARGET, "Compute Threads: {}", count);
        init_pool<kelvra_tasks::ComputeTaskPool>(policy, count);
        break;
    }
  });
}

void tick_global_task_pools(kelvra_ecs::NonSendMarker) { kelvra_tasks::tick_global_task_pools_on_main_thread(); }

void TaskPoolPlugin::build(App& app) {
  task_pool_options.create_default_pools();
  app.add_systems(Last{}, kelvra_ecs::into_system<&tick_global_task_pools>());
}

}  // namespace kelvra_app::task_pool_plugin

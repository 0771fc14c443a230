#include "kelvra_tasks/task_pool.hpp"

#include "platform/base/concurrent_queue.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>

namespace kelvra_tasks {
namespace {

TaskPool& bench_pool() {
  static TaskPool pool;
  return pool;
}

// Spawn `n` tasks on the pool inside one scope and collect their results;
// the per-task time is spawn + run + collect divided by `n`.
void BM_TaskSpawn(benchmark::State& state) {
  TaskPool& pool = bench_pool();
  const auto n = static_cast<std::int64_t>(state.range(0));
  for (auto _ : state) {
    std::vector<std::int64_t> results = pool.scope<std::int64_t>([n](Scope<std::int64_t>& s) {
      for (std::int64_t i = 0; i < n; ++i) s.spawn_on_pool([i] { return i; });
    });
    benchmark::DoNotOptimize(results.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["per_task"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["workers"] = static_cast<double>(pool.worker_count());
}
BENCHMARK(BM_TaskSpawn)->Arg(1)->Arg(64)->Arg(1024)->Arg(16384)->UseRealTime();

// Only the spawning side: tasks are spawned on the caller's own executor and
// run by the caller once it waits, so no other thread is involved.
void BM_TaskSpawnOnScopeThread(benchmark::State& state) {
  TaskPool& pool = bench_pool();
  const auto n = static_cast<std::int64_t>(state.range(0));
  for (auto _ : state) {
    const std::size_t count = pool.scope<void>([n](Scope<void>& s) {
      for (std::int64_t i = 0; i < n; ++i) s.spawn_on_scope_thread([i] { benchmark::DoNotOptimize(i); });
    });
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["per_task"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TaskSpawnOnScopeThread)->Arg(1024)->UseRealTime();

// A dependency chain: each task spawns the next one, so every step crosses a
// spawn and a completion.
void BM_TaskChain(benchmark::State& state) {
  TaskPool& pool = bench_pool();
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const std::size_t count = pool.scope<void>([n](Scope<void>& s) {
      struct Step {
        const Scope<void>* scope;
        int left;
        void operator()() const {
          if (left > 0) scope->spawn_on_pool(Step{scope, left - 1});
        }
      };
      s.spawn_on_pool(Step{&s, n - 1});
    });
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["per_task"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TaskChain)->Arg(1024)->UseRealTime();

// A single task handle: spawn on the pool and join.
void BM_SpawnTaskJoin(benchmark::State& state) {
  TaskPool& pool = bench_pool();
  for (auto _ : state) benchmark::DoNotOptimize(pool.spawn_task([] { return 1; }).join());
}
BENCHMARK(BM_SpawnTaskJoin)->UseRealTime();

// A pool of `workers` workers, made once per size and kept for the run.
TaskPool& sized_pool(std::size_t workers) {
  static std::map<std::size_t, std::unique_ptr<TaskPool>> pools;
  std::unique_ptr<TaskPool>& pool = pools[workers];
  if (!pool) pool = std::make_unique<TaskPool>(TaskPoolBuilder().worker_count(workers).build());
  return *pool;
}

std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }

// User and system time of the whole process.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A burst of N tasks spawned on a pool of N asleep workers, from a thread that
// does not run them itself: the time from the first spawn until the last of
// the N workers starts its task. Each task waits until all N have started, so
// every worker runs one of them.
void BM_BurstWake(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  TaskPool& pool = sized_pool(n);
  std::array<std::chrono::steady_clock::time_point, 64> started{};
  for (auto _ : state) {
    // Long past the search before sleep: every worker is parked.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::atomic<std::size_t> arrived{0};
    const auto begin = now();
    pool.scope_with_executor<void>(false, nullptr, [&](const Scope<void>& scope) {
      for (std::size_t i = 0; i < n; ++i) {
        scope.spawn_on_pool([&, i] {
          started[i] = now();
          arrived.fetch_add(1, std::memory_order_acq_rel);
          while (arrived.load(std::memory_order_acquire) < n) std::this_thread::yield();
        });
      }
    });
    const auto last = *std::max_element(started.begin(), started.begin() + static_cast<std::ptrdiff_t>(n));
    state.SetIterationTime(std::chrono::duration<double>(last - begin).count());
  }
}
BENCHMARK(BM_BurstWake)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The calling thread works alone for range(0) us (a frame's serial part), then
// spawns a burst of one 20 us task per worker and waits for it: the burst's
// time shows whether the workers were still searching after the last burst or
// had to be woken. `cpu_per_burst` is the whole process's CPU time per round,
// the price of searching through the gap.
void BM_BurstAfterGap(benchmark::State& state) {
  const auto gap = std::chrono::microseconds(state.range(0));
  TaskPool& pool = sized_pool(std::max<std::size_t>(1, available_parallelism()));
  auto spin_for = [](std::chrono::nanoseconds length) {
    const auto end = now() + length;
    while (now() < end) {
    }
  };
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    spin_for(gap);
    const auto begin = now();
    pool.scope<void>([&](const Scope<void>& scope) {
      for (std::size_t i = 0; i < pool.worker_count(); ++i)
        scope.spawn_on_pool([&] { spin_for(std::chrono::microseconds(20)); });
    });
    state.SetIterationTime(std::chrono::duration<double>(now() - begin).count());
  }
  const double cpu_seconds = process_cpu_seconds() - cpu_before;
  state.counters["cpu_per_burst_us"] = 1e6 * cpu_seconds / static_cast<double>(state.iterations());
  state.counters["workers"] = static_cast<double>(pool.worker_count());
}
BENCHMARK(BM_BurstAfterGap)->Arg(20)->Arg(60)->Arg(150)->Arg(400)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What idle workers cost: a pool with a worker per CPU the process may use, woken by
// one burst and then left without work for 10 s, while the calling thread
// sleeps as an app waiting for events does. `cpu_per_worker` is the share of
// one core each worker used over those 10 s (process time from getrusage).
void BM_IdleWorkers(benchmark::State& state) {
  TaskPool& pool = sized_pool(std::max<std::size_t>(1, available_parallelism()));
  double share = 0;
  for (auto _ : state) {
    pool.scope<void>([](const Scope<void>& scope) {
      for (int i = 0; i < 64; ++i) scope.spawn_on_pool([] {});
    });
    const double before = process_cpu_seconds();
    constexpr double IDLE_SECONDS = 10;
    std::this_thread::sleep_for(std::chrono::duration<double>(IDLE_SECONDS));
    share = (process_cpu_seconds() - before) / IDLE_SECONDS / static_cast<double>(pool.worker_count());
  }
  state.counters["cpu_per_worker_percent"] = 100 * share;
  state.counters["workers"] = static_cast<double>(pool.worker_count());
}
BENCHMARK(BM_IdleWorkers)->Iterations(1)->Unit(benchmark::kSecond);

// The bounded queue under one producer and one consumer on the same thread.
void BM_BoundedQueuePushPop(benchmark::State& state) {
  platform::base::ConcurrentQueue<std::size_t> q(1024);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(q.push(i++));
    benchmark::DoNotOptimize(q.pop());
  }
}
BENCHMARK(BM_BoundedQueuePushPop);

}  // namespace
}  // namespace kelvra_tasks

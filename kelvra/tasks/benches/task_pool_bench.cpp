#include "kelvra_tasks/task_pool.hpp"

#include "platform/base/concurrent_queue.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>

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

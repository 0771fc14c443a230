#include "kelvra_tasks/blocking.hpp"
#include "kelvra_tasks/channel.hpp"
#include "kelvra_tasks/future.hpp"
#include "kelvra_tasks/task_pool.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace kelvra_tasks {
namespace {

TaskPool& future_bench_pool() {
  static TaskPool pool;
  return pool;
}

// An async task's future that hands one job to the blocking pool at its
// first poll and awaits it.
struct AwaitOneJob {
  using Output = int;
  Poll<int> poll(Context& cx) {
    if (!job) job.emplace(unblock([] { return 1; }));
    return job->poll(cx);
  }
  std::optional<Task<int>> job;
};

// The polling thread's whole cost when nothing waits.
void BM_BlockOnReady(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(block_on(ready(1)));
}
BENCHMARK(BM_BlockOnReady);

// An async task that is ready at its first poll: spawn, one poll, join.
void BM_SpawnFutureReadyJoin(benchmark::State& state) {
  TaskPool& pool = future_bench_pool();
  for (auto _ : state) benchmark::DoNotOptimize(pool.spawn_future(ready(1)).join());
  state.counters["workers"] = static_cast<double>(pool.worker_count());
}
BENCHMARK(BM_SpawnFutureReadyJoin)->UseRealTime();

// The blocking pool alone: queue a job, wake a blocking thread, wake the
// waiting thread.
void BM_BlockOnUnblock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(block_on(unblock([] { return 1; })));
}
BENCHMARK(BM_BlockOnUnblock)->UseRealTime();

// The round trip of an async task awaiting one blocking job: spawn on the
// pool, first poll hands the job over and pends, the blocking thread runs it
// and wakes the task, the second poll is ready, the join wakes the caller.
void BM_SpawnFutureAwaitUnblock(benchmark::State& state) {
  TaskPool& pool = future_bench_pool();
  for (auto _ : state) benchmark::DoNotOptimize(pool.spawn_future(AwaitOneJob{}).join());
  state.counters["workers"] = static_cast<double>(pool.worker_count());
}
BENCHMARK(BM_SpawnFutureAwaitUnblock)->UseRealTime();

// Many of those in flight at once: the per-task cost when the pool and the
// blocking threads are kept busy.
void BM_SpawnFutureAwaitUnblockBurst(benchmark::State& state) {
  TaskPool& pool = future_bench_pool();
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<Task<int>> tasks;
  tasks.reserve(n);
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) tasks.push_back(pool.spawn_future(AwaitOneJob{}));
    for (Task<int>& t : tasks) benchmark::DoNotOptimize(t.join());
    tasks.clear();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
  state.counters["per_task"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpawnFutureAwaitUnblockBurst)->Arg(256)->UseRealTime();

// A value sent back and forth between two threads that each wait for it in a
// scope that runs the pool meanwhile, as the main and render threads hand the
// render sub-app over twice a frame: the wait's spawn, the send's wake-up and
// the poll that takes the value, on both sides.
void BM_ScopeRecvRoundTrip(benchmark::State& state) {
  TaskPool& pool = future_bench_pool();
  using Received = platform::base::Expected<int, RecvError>;
  auto await_recv = [&pool](const Receiver<int>& rx) {
    ScopeResults<Received> results =
        pool.scope<Received>([&](const Scope<Received>& scope) { scope.spawn_future(rx.recv()); });
    return std::move(results.back());
  };
  auto there = bounded<int>(1);
  auto back = bounded<int>(1);
  std::optional<Sender<int>> to_echo(std::move(there.first));
  const Receiver<int> from_echo = std::move(back.second);
  std::thread echo([&, rx = std::move(there.second), tx = std::move(back.first)] {
    for (;;) {
      Received got = await_recv(rx);
      if (!got.has_value() || !tx.send_blocking(*got).has_value()) break;
    }
  });
  for (auto _ : state) {
    (void)to_echo->send_blocking(1);
    benchmark::DoNotOptimize(await_recv(from_echo));
  }
  to_echo.reset();  // closes the channel: the echo thread ends
  echo.join();
  state.counters["workers"] = static_cast<double>(pool.worker_count());
}
BENCHMARK(BM_ScopeRecvRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvra_tasks

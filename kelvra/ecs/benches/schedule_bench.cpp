// Whole frames through a schedule and its executor: eight systems over
// disjoint components, and schedules of empty systems that measure the
// executor's own cost per system, inline and on the pool; and the build of
// a large schedule with automatic sync points.

#include "kelvra_ecs/bundle/bundle.hpp"
#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/schedule/schedule.hpp"
#include "kelvra_ecs/schedule/schedule_config.hpp"
#include "kelvra_ecs/schedule/schedule_set.hpp"
#include "kelvra_ecs/world/commands.hpp"
#include "kelvra_ecs/world/world.hpp"

#include "bench_support.hpp"

#include <benchmark/benchmark.h>
#include <kelvra_tasks/usages.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace kelvra_ecs {
namespace {

using bench::per_entity;

struct BenchSchedule : ScheduleLabelBase<BenchSchedule> {
  static constexpr std::string_view NAME = "BenchSchedule";
};

// Eight components, each written by its own system, so no two systems
// conflict and the parallel executor may run all of them at once.
template <int N>
struct Lane {
  float value = 1;
};

template <int N>
void scale_lane(Query<Mut<Lane<N>>> lanes) {
  lanes.for_each([](Mut<Lane<N>> lane) {
    float& v = lane->value;
    for (int k = 0; k < 8; ++k) v = v * 0.999f + 0.001f;
  });
}

template <int... N>
void add_lane_systems(Schedule& schedule, std::integer_sequence<int, N...>) {
  (schedule.add_systems(into_system<scale_lane<N>>()), ...);
}

template <int... N>
void spawn_lanes(World& world, std::int64_t count, std::integer_sequence<int, N...>) {
  for (std::int64_t i = 0; i < count; ++i) world.spawn(bundle(Lane<N>{}...));
}

void BM_Frame8Systems(benchmark::State& state) {
  World world;
  spawn_lanes(world, state.range(0), std::make_integer_sequence<int, 8>{});
  Schedule schedule(BenchSchedule{});
  schedule.set_executor_kind(static_cast<ExecutorKind>(state.range(1)));
  add_lane_systems(schedule, std::make_integer_sequence<int, 8>{});
  schedule.run(world);
  for (auto _ : state) schedule.run(world);
  per_entity(state);
  state.SetLabel(state.range(1) == 0 ? "single-threaded" : "multi-threaded");
}
BENCHMARK(BM_Frame8Systems)
    ->ArgsProduct({{1 << 10, 1 << 16, 1 << 20},
                   {static_cast<int>(ExecutorKind::SingleThreaded), static_cast<int>(ExecutorKind::MultiThreaded)}})
    ->UseRealTime();

void empty_system() {}

// A dependent chain of `turns` steps that the compiler cannot fold.
void spin_arithmetic(std::int64_t turns) {
  float v = 1;
  for (std::int64_t i = 0; i < turns; ++i) {
    v = v * 0.999f + 0.001f;
    benchmark::DoNotOptimize(v);
  }
}

// About 20 us of arithmetic on one thread, the length of the chain measured
// once, so that the work per system is the same on any machine.
std::int64_t busy_turns() {
  static const std::int64_t turns = [] {
    constexpr std::int64_t PROBE = 1 << 20;
    const auto begin = std::chrono::steady_clock::now();
    spin_arithmetic(PROBE);
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(20'000.0 * PROBE / ns));
  }();
  return turns;
}

template <int N>
void busy_system() {
  spin_arithmetic(busy_turns());
}

template <int... N>
void add_busy_systems(Schedule& schedule, std::integer_sequence<int, N...>) {
  (schedule.add_systems(into_system<busy_system<N>>()), ...);
}

// Sixteen independent systems of about 20 us each: a frame the pool can share
// out, next to the same frame on one thread. `workers` is the compute pool's
// size (pin the process to choose it).
void BM_Frame16BusySystems(benchmark::State& state) {
  World world;
  Schedule schedule(BenchSchedule{});
  schedule.set_executor_kind(static_cast<ExecutorKind>(state.range(0)));
  add_busy_systems(schedule, std::make_integer_sequence<int, 16>{});
  schedule.run(world);
  for (auto _ : state) schedule.run(world);
  state.SetLabel(state.range(0) == 0 ? "single-threaded" : "multi-threaded");
  if (const kelvra_tasks::TaskPool* pool = kelvra_tasks::ComputeTaskPool::try_get())
    state.counters["workers"] = static_cast<double>(pool->worker_count());
}
BENCHMARK(BM_Frame16BusySystems)
    ->Arg(static_cast<int>(ExecutorKind::SingleThreaded))
    ->Arg(static_cast<int>(ExecutorKind::MultiThreaded))
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The executor's cost per system: range(0) empty systems in one schedule.
void BM_ScheduleRunEmptySystems(benchmark::State& state) {
  World world;
  Schedule schedule(BenchSchedule{});
  schedule.set_executor_kind(static_cast<ExecutorKind>(state.range(1)));
  for (std::int64_t i = 0; i < state.range(0); ++i) schedule.add_systems(into_system<empty_system>());
  schedule.run(world);
  for (auto _ : state) schedule.run(world);
  state.counters["per_system"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScheduleRunEmptySystems)
    ->ArgsProduct({{64}, {static_cast<int>(ExecutorKind::SingleThreaded), static_cast<int>(ExecutorKind::MultiThreaded)}})
    ->UseRealTime();

// The parallel executor's hand-off cost per system: range(0) empty systems,
// each run the first after `init`, which always goes to the compute pool
// (later runs of so little work stay on the calling thread). The timer stops
// around `init`.
void BM_ScheduleRunEmptySystemsOnPool(benchmark::State& state) {
  World world;
  Schedule schedule(BenchSchedule{});
  schedule.set_executor_kind(ExecutorKind::MultiThreaded);
  for (std::int64_t i = 0; i < state.range(0); ++i) schedule.add_systems(into_system<empty_system>());
  schedule.run(world);
  for (auto _ : state) {
    state.PauseTiming();
    schedule.executor().init(schedule.executable());
    state.ResumeTiming();
    schedule.run(world);
  }
  state.counters["per_system"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScheduleRunEmptySystemsOnPool)->Arg(64)->UseRealTime();

// One layer of systems; each layer runs after the one before it.
struct LayerSystems : SystemSetBase<LayerSystems> {
  std::uint32_t layer = 0;
  explicit LayerSystems(std::uint32_t n) : layer(n) {}
  friend bool operator==(const LayerSystems& a, const LayerSystems& b) { return a.layer == b.layer; }
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(layer); }
  void debug_fmt(std::string& out) const { out += "LayerSystems(" + std::to_string(layer) + ")"; }
};

void deferring_system(Commands) {}

// The build of a schedule of 2,000 systems that each queue commands, in
// layers of range(0) systems, every layer ordered after the one before: each
// of the (layers - 1) x width x width ordering edges between two layers gets
// an automatic sync point, so the build removes every one of them from the
// flattened graph. Only the first build (`initialize`) is timed.
void BM_ScheduleBuildWithSyncPoints(benchmark::State& state) {
  constexpr std::uint32_t SYSTEMS = 2000;
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const std::uint32_t layers = SYSTEMS / width;
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<World>();
    auto schedule = std::make_unique<Schedule>(BenchSchedule{});
    for (std::uint32_t layer = 1; layer < layers; ++layer) {
      schedule->configure_sets(into_configs(LayerSystems(layer)).after(LayerSystems(layer - 1)));
    }
    for (std::uint32_t i = 0; i < SYSTEMS; ++i) {
      schedule->add_systems(into_configs(into_system<deferring_system>()).in_set(LayerSystems(i / width)));
    }
    state.ResumeTiming();
    if (!schedule->initialize(*world)) state.SkipWithError("the schedule did not build");
    state.PauseTiming();
    const std::size_t built = schedule->executable().system_ids.size();
    schedule.reset();
    world.reset();
    state.ResumeTiming();
    state.counters["systems"] = static_cast<double>(built);
  }
}
BENCHMARK(BM_ScheduleBuildWithSyncPoints)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvra_ecs

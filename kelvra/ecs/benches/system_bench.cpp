// A frame of two function systems over the same entities, run through the
// System interface as a schedule would and through a schedule, next to the
// same two loops over plain vectors (with the changed-tick stamps the systems
// make).

#include "kelvra_ecs/bundle/bundle.hpp"
#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/schedule/schedule.hpp"
#include "kelvra_ecs/world/world.hpp"

#include "bench_support.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvra_ecs {
namespace {

struct Position {
  float x = 0, y = 0, z = 0;
};
// The non-zero defaults make every frame change every position: an entity that starts at the
// origin stands at (1, 2, 3) after one run of movement and at (10, 20, 30) after ten.
struct Velocity {
  float x = 1, y = 2, z = 3;
};
struct Health {
  float hp = 100;
};

using bench::per_entity;
using bench::sizes;

// Velocity is asked for as const, so only Position is written. This is why the plain-vector
// version keeps changed ticks for positions and health but none for velocities.
void movement(Query<std::tuple<Mut<Position>, const Velocity&>> movers) {
  movers.for_each([](Mut<Position> p, const Velocity& v) {
    // Dereferencing once and adding through the plain reference keeps the three additions to a
    // single access through Mut.
    Position& out = *p;
    out.x += v.x;
    out.y += v.y;
    out.z += v.z;
  });
}

void decay(Query<Mut<Health>> health) {
  // Each run keeps 99% of the value, so 100 becomes about 99, then about 98.01.
  health.for_each([](Mut<Health> h) { h->hp *= 0.99f; });
}

void BM_TwoSystemsFrame(benchmark::State& state) {
  World world;
  for (std::int64_t i = 0; i < state.range(0); ++i) world.spawn(bundle(Position{}, Velocity{}, Health{}));
  auto first = into_system<movement>();
  auto second = into_system<decay>();
  // Holding the systems by their System<> base makes the loop below call them through the
  // interface and not through their concrete types.
  System<>& a = first;
  System<>& b = second;
  // Both systems are initialized against the world they later run on, once and before the timed
  // loop, so that setup stays out of the measured frames.
  a.initialize(world);
  b.initialize(world);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.run(world));
    benchmark::DoNotOptimize(b.run(world));
  }
  per_entity(state);
}
BENCHMARK(BM_TwoSystemsFrame)->Apply(sizes);

struct BenchSchedule : ScheduleLabelBase<BenchSchedule> {
  static constexpr std::string_view NAME = "BenchSchedule";
};

// The same frame through a schedule on the single-threaded executor.
void BM_Frame2Systems(benchmark::State& state) {
  World world;
  for (std::int64_t i = 0; i < state.range(0); ++i) world.spawn(bundle(Position{}, Velocity{}, Health{}));
  Schedule schedule(BenchSchedule{});
  schedule.set_executor_kind(ExecutorKind::SingleThreaded);
  schedule.add_systems(group(into_system<movement>(), into_system<decay>()));
  // One run ahead of the loop keeps whatever only the first run does out of the timing.
  schedule.run(world);
  for (auto _ : state) schedule.run(world);
  per_entity(state);
}
BENCHMARK(BM_Frame2Systems)->Apply(sizes);

void BM_TwoSystemsFrameBaseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<Position> positions(n);
  std::vector<Velocity> velocities(n);
  std::vector<Health> health(n);
  std::vector<Tick> position_changed(n);
  std::vector<Tick> health_changed(n);
  std::uint32_t tick = 1;
  for (auto _ : state) {
    // Each loop takes its own tick, as two separate systems would, so a frame uses up two: the
    // first stamps 1 and 2, the next 3 and 4.
    const Tick first{tick++};
    for (std::size_t i = 0; i < n; ++i) {
      position_changed[i] = first;
      positions[i].x += velocities[i].x;
      positions[i].y += velocities[i].y;
      positions[i].z += velocities[i].z;
    }
    benchmark::ClobberMemory();
    const Tick second{tick++};
    for (std::size_t i = 0; i < n; ++i) {
      health_changed[i] = second;
      health[i].hp *= 0.99f;
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(positions.data());
  benchmark::DoNotOptimize(health.data());
  per_entity(state);
}
BENCHMARK(BM_TwoSystemsFrameBaseline)->Apply(sizes);

}  // namespace
}  // namespace kelvra_ecs

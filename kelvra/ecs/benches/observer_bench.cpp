// Observer dispatch: the cost of one triggered event reaching its observers.

#include "kelvra_ecs/observer/observer_component.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace kelvra_ecs {
namespace {

struct Ping {
  std::uint64_t n = 0;
};
struct Marker {
  std::uint64_t n = 0;
};

// One explicit event to one global observer (Arg 1) or to several (Arg N).
void BM_TriggerEvent(benchmark::State& state) {
  World world;
  std::uint64_t sum = 0;
  for (std::int64_t i = 0; i < state.range(0); ++i) world.add_observer([&sum](On<Ping> ping) { sum += ping->n; });
  for (auto _ : state) world.trigger(Ping{1});
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_TriggerEvent)->Arg(1)->Arg(8);

// Insert and remove of a component with an Add and a Remove observer: two
// dispatches per iteration, next to the same without observers.
void BM_InsertRemoveObserved(benchmark::State& state) {
  World world;
  std::uint64_t seen = 0;
  if (state.range(0) != 0) {
    world.add_observer([&seen](On<Add, Marker>) { ++seen; });
    world.add_observer([&seen](On<Remove, Marker>) { ++seen; });
  }
  const Entity e = world.spawn_empty().id();
  for (auto _ : state) {
    world.entity_mut(e).insert(Marker{});
    world.entity_mut(e).remove<Marker>();
  }
  benchmark::DoNotOptimize(seen);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_InsertRemoveObserved)->Arg(0)->Arg(1);

// Adding an observer of a component to a world that holds 256 of them: its
// registration, its spawn and its entry into the observer tables.
void BM_AddObserver(benchmark::State& state) {
  constexpr int HELD = 256;
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<World>();
    for (int i = 0; i < HELD; ++i) world->add_observer([](On<Add, Marker>) {});
    state.ResumeTiming();
    for (int i = 0; i < HELD; ++i) benchmark::DoNotOptimize(world->add_observer([](On<Add, Marker>) {}).id());
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * HELD);
}
BENCHMARK(BM_AddObserver);

}  // namespace
}  // namespace kelvra_ecs

// Spawning N entities with (Position, Velocity): directly on the world, and
// through Commands whose queue is then applied.
#include "kelvra_ecs/commands.hpp"
#include "kelvra_ecs/world.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace kelvra_ecs {
namespace {

struct Position {
  float x = 0, y = 0, z = 0;
};
struct Velocity {
  float x = 0, y = 0, z = 0;
};

// The baseline: the time covers the spawns alone, on a new world in each iteration so that no
// entities carry over.
void BM_CreateDirect(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<World>();
    state.ResumeTiming();
    for (std::uint32_t i = 0; i < count; ++i) {
      (void)world->spawn(bundle(Position{static_cast<float>(i), 0, 0}, Velocity{1, 0, 0}));
    }
    // Makes the result observable, so the optimiser cannot discard the work that leads to it.
    benchmark::DoNotOptimize(world->entities().len());
    state.PauseTiming();
    // Destroyed while the clock is stopped; freeing up to 1,048,576 entities would otherwise count
    // as spawning time.
    world.reset();
    state.ResumeTiming();
  }
  // Turns the report into entities per second. The cast makes the product 64-bit.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}

void BM_CreateViaCommands(benchmark::State& state) {
  const auto count = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<World>();
    // Destroyed after the world, which is harmless: its destructor passes no world, and apply has
    // already emptied it.
    CommandQueue queue;
    state.ResumeTiming();
    Commands commands(queue, world->entities());
    for (std::uint32_t i = 0; i < count; ++i) {
      (void)commands.spawn(bundle(Position{static_cast<float>(i), 0, 0}, Velocity{1, 0, 0}));
    }
    // Inside the timed part, so the figure covers both queuing and applying.
    queue.apply(*world);
    benchmark::DoNotOptimize(world->entities().len());
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}

BENCHMARK(BM_CreateDirect)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateViaCommands)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvra_ecs

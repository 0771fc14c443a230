// Entity-level costs of the world: spawning, despawning, lookups, table and
// sparse-set moves, and queued commands, each next to a plain-vector loop
// doing the same work in the same binary.

#include "kelvra_ecs/bundle/bundle.hpp"
#include "kelvra_ecs/world/command_queue.hpp"
#include "kelvra_ecs/world/commands.hpp"
#include "kelvra_ecs/world/world.hpp"

#include "bench_support.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace kelvra_ecs {
namespace {

using bench::Health;
using bench::Position;
using bench::SparseTag;
using bench::TableTag;
using bench::Velocity;

// Gives a benchmark three runs, with 1024, 65536 and 1048576 entities, each reported in
// milliseconds. The chosen count reaches the body as state.range(0).
void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
}

// Counts one item per entity and iteration, however many operations the body does on it: 10
// iterations over 1024 entities give 10240 items. It reads range(0), so it fits only benchmarks
// registered with an argument.
void per_entity(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The same work on plain vectors: append two components per entity, a tick
// pair each, and the entity id.
void BM_RawLoopBaseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // The vectors are made anew in each iteration and reserve nothing, so their growth and their
    // release are part of the measured time.
    std::vector<Position> positions;
    std::vector<Velocity> velocities;
    std::vector<std::uint64_t> ticks;
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < n; ++i) {
      positions.push_back({});
      velocities.push_back({});
      ticks.push_back(1);
      ticks.push_back(1);
      ids.push_back(i);
    }
    benchmark::DoNotOptimize(positions.data());
    benchmark::DoNotOptimize(velocities.data());
    benchmark::DoNotOptimize(ids.data());
  }
  per_entity(state);
}
BENCHMARK(BM_RawLoopBaseline)->Apply(sizes);

void BM_CreateEntities2(benchmark::State& state) {
  const auto n = state.range(0);
  for (auto _ : state) {
    // Only the spawns are timed. The inner block ends while the timer is paused, so the world's
    // destruction is left out too, and the timer must run again before the loop takes its next
    // step.
    state.PauseTiming();
    {
      World world;
      state.ResumeTiming();
      for (std::int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(world.spawn(bundle(Position{}, Velocity{})).id());
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  per_entity(state);
}
BENCHMARK(BM_CreateEntities2)->Apply(sizes);

// The same spawns queued through Commands, then applied: compare with
// BM_CreateEntities2.
void BM_CreateViaCommands(benchmark::State& state) {
  const auto n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    {
      World world;
      CommandQueue queue;
      state.ResumeTiming();
      // The timed part covers both recording the spawns and applying them. The queue is declared
      // after the world, so it is destroyed first.
      Commands commands(queue, world.entities());
      for (std::int64_t i = 0; i < n; ++i) (void)commands.spawn(bundle(Position{}, Velocity{}));
      queue.apply(world);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  per_entity(state);
}
BENCHMARK(BM_CreateViaCommands)->Apply(sizes);

void BM_DestroyEntities2(benchmark::State& state) {
  const auto n = state.range(0);
  // The vector is allocated once and refilled in each iteration, because the ids from the previous
  // world do not carry over to the new one.
  std::vector<Entity> entities(static_cast<std::size_t>(n));
  for (auto _ : state) {
    state.PauseTiming();
    {
      World world;
      // Filling the world happens with the timer paused, so that only the despawns, made in spawn
      // order, are measured.
      for (auto& e : entities) e = world.spawn(bundle(Position{}, Velocity{})).id();
      state.ResumeTiming();
      for (Entity e : entities) world.despawn(e);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  per_entity(state);
}
BENCHMARK(BM_DestroyEntities2)->Apply(sizes);

// Components is the number of lookups per entity, from 1 to 3. Every variant spawns all three
// components, so the stored data is the same and only the lookups differ. The choice is made at
// compile time and adds no branch to the loop.
template <int Components>
void BM_GetComponent(benchmark::State& state) {
  const auto n = state.range(0);
  World world;
  std::vector<Entity> entities;
  for (std::int64_t i = 0; i < n; ++i) {
    entities.push_back(world.spawn(bundle(Position{}, Velocity{}, Health{})).id());
  }
  for (auto _ : state) {
    for (Entity e : entities) {
      benchmark::DoNotOptimize(world.get<Position>(e));
      if constexpr (Components > 1) benchmark::DoNotOptimize(world.get<Velocity>(e));
      if constexpr (Components > 2) benchmark::DoNotOptimize(world.get<Health>(e));
    }
  }
  per_entity(state);
}
BENCHMARK(BM_GetComponent<1>)->Name("BM_GetComponent1")->Apply(sizes);
BENCHMARK(BM_GetComponent<2>)->Name("BM_GetComponent2")->Apply(sizes);
BENCHMARK(BM_GetComponent<3>)->Name("BM_GetComponent3")->Apply(sizes);

// Plain-vector lookup by index, for comparison with BM_GetComponent1.
void BM_GetComponentBaseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<Position> positions(n);
  // The rows map each index to itself, but reading them from memory keeps the extra step of
  // finding an entity's row before its data.
  std::vector<std::uint32_t> rows(n);
  for (std::size_t i = 0; i < n; ++i) rows[i] = static_cast<std::uint32_t>(i);
  for (auto _ : state) {
    for (std::uint32_t row : rows) benchmark::DoNotOptimize(&positions[row]);
  }
  per_entity(state);
}
BENCHMARK(BM_GetComponentBaseline)->Apply(sizes);

// Each pass takes the tag off an entity and puts it back, so the entities end with the components
// they began with and the next iteration can repeat the work. One item therefore covers two
// structural changes.
template <class Tag>
void BM_RemoveAddComponent(benchmark::State& state) {
  const auto n = state.range(0);
  World world;
  std::vector<Entity> entities;
  for (std::int64_t i = 0; i < n; ++i) entities.push_back(world.spawn(bundle(Position{}, Tag{})).id());
  for (auto _ : state) {
    for (Entity e : entities) {
      EntityWorldMut entity = world.entity_mut(e);
      entity.template remove<Tag>();
      entity.insert(Tag{});
    }
    // What a frame's tracker clearing does: the removal messages do not pile up.
    world.removed_components().update();
  }
  per_entity(state);
}
BENCHMARK(BM_RemoveAddComponent<TableTag>)->Name("BM_RemoveAddComponent/table")->Apply(sizes);
BENCHMARK(BM_RemoveAddComponent<SparseTag>)->Name("BM_RemoveAddComponent/sparse")->Apply(sizes);

void BM_CommandQueuePushApply(benchmark::State& state) {
  World world;
  CommandQueue queue;
  // The queued commands hold a reference to this counter, so it has to outlive the apply that runs
  // them.
  std::int64_t counter = 0;
  for (auto _ : state) {
    // The command ignores the world and only increments, which leaves mostly the queue's own cost.
    // The queue is reused across iterations, and each apply runs the 1024 commands just pushed.
    for (int i = 0; i < 1024; ++i) queue.push([&counter](World&) { ++counter; });
    queue.apply(world);
  }
  benchmark::DoNotOptimize(counter);
  // This benchmark is registered without an argument, so the items are counted from the fixed
  // batch: 10 iterations make 10240 commands.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_CommandQueuePushApply);

}  // namespace
}  // namespace kelvra_ecs

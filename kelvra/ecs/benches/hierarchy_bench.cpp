// Recursive despawn of a whole hierarchy: the root's despawn hook queues its
// children's despawns, theirs queue the grandchildren's, and so on, all in the
// flushes that follow the one call.

#include "kelvra_ecs/bundle/bundle.hpp"
#include "kelvra_ecs/hierarchy/hierarchy.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvra_ecs {
namespace {

struct Payload {
  float x = 0, y = 0, z = 0;
};

// A tree of `count` entities under one root, filled level by level with
// `fanout` children per parent (fanout 0: every entity a child of the root).
Entity build_tree(World& world, std::int64_t count, std::int64_t fanout) {
  std::vector<Entity> entities;
  entities.reserve(static_cast<std::size_t>(count));
  entities.push_back(world.spawn(Payload{}).id());
  for (std::int64_t i = 1; i < count; ++i) {
    const Entity parent = fanout == 0 ? entities.front() : entities[static_cast<std::size_t>((i - 1) / fanout)];
    entities.push_back(world.spawn(bundle(Payload{}, ChildOf(parent))).id());
  }
  return entities.front();
}

void BM_DespawnTree(benchmark::State& state) {
  const std::int64_t count = state.range(0);
  const std::int64_t fanout = state.range(1);
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<World>();
    const Entity root = build_tree(*world, count, fanout);
    state.ResumeTiming();
    world->despawn(root);
    benchmark::DoNotOptimize(world->entities().len());
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_DespawnTree)
    ->ArgNames({"entities", "fanout"})
    ->Args({100'000, 8})
    ->Args({100'000, 0})
    ->Unit(benchmark::kMillisecond);

// The same number of entities despawned one by one without a hierarchy, to
// show what the hooks and queued commands add.
void BM_DespawnFlat(benchmark::State& state) {
  const std::int64_t count = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto world = std::make_unique<World>();
    std::vector<Entity> entities;
    entities.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) entities.push_back(world->spawn(Payload{}).id());
    state.ResumeTiming();
    for (Entity entity : entities) world->despawn(entity);
    benchmark::DoNotOptimize(world->entities().len());
    state.PauseTiming();
    world.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_DespawnFlat)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvra_ecs

// The hot paths that decide a frame's budget, shaped as other ECS designs are
// usually measured: 10k and 1M entities, entity ids shuffled for the random
// lookups, each case next to plain-vector code doing the same work in the
// same binary. Times are per entity (per run for the schedule cases).

#include "kelvra_ecs/bundle/bundle.hpp"
#include "kelvra_ecs/query/query.hpp"
#include "kelvra_ecs/schedule/schedule.hpp"
#include "kelvra_ecs/system/into_system.hpp"
#include "kelvra_ecs/world/world.hpp"

#include "bench_support.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace kelvra_ecs {
namespace peer_bench {

using bench::per_entity;

using bench::Health;
using bench::Position;
using bench::SparseTag;
using bench::TableTag;
using bench::Velocity;

void peer_sizes(benchmark::internal::Benchmark* b) { b->Arg(10'000)->Arg(1'000'000); }

template <class T>
void shuffle(std::vector<T>& values) {
  std::mt19937 random(12345);
  std::shuffle(values.begin(), values.end(), random);
}

// ---------------------------------------------------------------- add + remove

template <class Tag>
void BM_AddRemove(benchmark::State& state) {
  const auto n = state.range(0);
  World world;
  std::vector<Entity> entities;
  for (std::int64_t i = 0; i < n; ++i) entities.push_back(world.spawn(bundle(Position{})).id());
  for (auto _ : state) {
    for (Entity e : entities) {
      EntityWorldMut entity = world.entity_mut(e);
      entity.insert(Tag{});
      entity.template remove<Tag>();
    }
    // A frame's tracker clearing: the removal messages do not pile up.
    world.removed_components().update();
  }
  per_entity(state);
}
BENCHMARK(BM_AddRemove<TableTag>)->Name("BM_Peer_AddRemove/table")->Apply(peer_sizes);
BENCHMARK(BM_AddRemove<SparseTag>)->Name("BM_Peer_AddRemove/sparse")->Apply(peer_sizes);

// A sparse set of tags by hand: add appends and records the slot, remove
// swaps the last entry in.
void BM_AddRemoveBaseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint32_t> slots(n, ~0u);
  std::vector<std::uint32_t> owners;
  std::vector<TableTag> tags;
  for (auto _ : state) {
    for (std::uint32_t e = 0; e < n; ++e) {
      slots[e] = static_cast<std::uint32_t>(tags.size());
      tags.push_back({});
      owners.push_back(e);
      const std::uint32_t slot = slots[e];
      tags[slot] = tags.back();
      owners[slot] = owners.back();
      slots[owners[slot]] = slot;
      tags.pop_back();
      owners.pop_back();
      slots[e] = ~0u;
    }
    benchmark::DoNotOptimize(slots.data());
  }
  per_entity(state);
}
BENCHMARK(BM_AddRemoveBaseline)->Name("BM_Peer_AddRemoveBaseline")->Apply(peer_sizes);

// ---------------------------------------------------------------- spawn, despawn

void BM_Despawn(benchmark::State& state) {
  const auto n = state.range(0);
  World world;
  std::vector<Entity> entities(static_cast<std::size_t>(n));
  const auto spawn_all = [&] {
    for (auto& e : entities) e = world.spawn(bundle(Position{}, Velocity{})).id();
    world.clear_trackers();
    world.clear_trackers();
  };
  // A first round grows the free-row list and the removal messages.
  spawn_all();
  for (Entity e : entities) world.despawn(e);
  for (auto _ : state) {
    state.PauseTiming();
    spawn_all();
    state.ResumeTiming();
    for (Entity e : entities) world.despawn(e);
  }
  per_entity(state);
}
BENCHMARK(BM_Despawn)->Name("BM_Peer_Despawn")->Apply(peer_sizes);

// Spawns into a world whose rows, tables and entity list were already grown
// by an earlier round: the cost of the spawn itself, without the heap.
void BM_SpawnWarm(benchmark::State& state) {
  const auto n = state.range(0);
  World world;
  std::vector<Entity> entities(static_cast<std::size_t>(n));
  const auto despawn_all = [&] {
    for (Entity e : entities) world.despawn(e);
    world.clear_trackers();
    world.clear_trackers();
  };
  for (auto& e : entities) e = world.spawn(bundle(Position{}, Velocity{})).id();
  despawn_all();
  for (auto _ : state) {
    for (auto& e : entities) e = world.spawn(bundle(Position{}, Velocity{})).id();
    state.PauseTiming();
    despawn_all();
    state.ResumeTiming();
  }
  per_entity(state);
}
BENCHMARK(BM_SpawnWarm)->Name("BM_Peer_SpawnWarm")->Apply(peer_sizes);

// Two columns and an id list by hand: spawn appends to each, despawn swaps
// the last row in and records the freed id.
struct RawTable {
  std::vector<Position> positions;
  std::vector<Velocity> velocities;
  std::vector<std::uint32_t> owners;
  std::vector<std::uint32_t> rows;
  std::vector<std::uint32_t> free_ids;

  explicit RawTable(std::size_t n) : rows(n) {}
  void spawn(std::uint32_t id) {
    rows[id] = static_cast<std::uint32_t>(owners.size());
    positions.push_back({});
    velocities.push_back({});
    owners.push_back(id);
  }
  void despawn(std::uint32_t id) {
    const std::uint32_t row = rows[id];
    positions[row] = positions.back();
    velocities[row] = velocities.back();
    owners[row] = owners.back();
    rows[owners[row]] = row;
    positions.pop_back();
    velocities.pop_back();
    owners.pop_back();
    free_ids.push_back(id);
  }
};

void BM_DespawnBaseline(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  RawTable table(n);
  for (auto _ : state) {
    state.PauseTiming();
    table.free_ids.clear();
    for (std::uint32_t id = 0; id < n; ++id) table.spawn(id);
    state.ResumeTiming();
    for (std::uint32_t id = 0; id < n; ++id) table.despawn(id);
    benchmark::DoNotOptimize(table.free_ids.data());
  }
  per_entity(state);
}
BENCHMARK(BM_DespawnBaseline)->Name("BM_Peer_DespawnBaseline")->Apply(peer_sizes);

void BM_SpawnWarmBaseline(benchmark::State& state) {
  const auto n = static_cast<std::uint32_t>(state.range(0));
  RawTable table(n);
  for (auto _ : state) {
    for (std::uint32_t id = 0; id < n; ++id) table.spawn(id);
    benchmark::DoNotOptimize(table.owners.data());
    state.PauseTiming();
    for (std::uint32_t id = 0; id < n; ++id) table.despawn(id);
    table.free_ids.clear();
    state.ResumeTiming();
  }
  per_entity(state);
}
BENCHMARK(BM_SpawnWarmBaseline)->Name("BM_Peer_SpawnWarmBaseline")->Apply(peer_sizes);

// ---------------------------------------------------------------- random lookups

template <int COMPONENTS>
void BM_GetRandom(benchmark::State& state) {
  const auto n = state.range(0);
  World world;
  std::vector<Entity> entities;
  for (std::int64_t i = 0; i < n; ++i) entities.push_back(world.spawn(bundle(Position{}, Velocity{}, Health{})).id());
  shuffle(entities);
  for (auto _ : state) {
    for (Entity e : entities) {
      benchmark::DoNotOptimize(world.get<Position>(e));
      if constexpr (COMPONENTS > 1) benchmark::DoNotOptimize(world.get<Velocity>(e));
      if constexpr (COMPONENTS > 2) benchmark::DoNotOptimize(world.get<Health>(e));
    }
  }
  per_entity(state);
}
BENCHMARK(BM_GetRandom<1>)->Name("BM_Peer_GetRandom1")->Apply(peer_sizes);
BENCHMARK(BM_GetRandom<2>)->Name("BM_Peer_GetRandom2")->Apply(peer_sizes);
BENCHMARK(BM_GetRandom<3>)->Name("BM_Peer_GetRandom3")->Apply(peer_sizes);

// The same lookups through a row table by hand: id to row, then the columns.
template <int COMPONENTS>
void BM_GetRandomBaseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint32_t> rows(n);
  std::vector<Position> positions(n);
  std::vector<Velocity> velocities(n);
  std::vector<Health> health(n);
  std::vector<std::uint32_t> ids(n);
  for (std::uint32_t i = 0; i < n; ++i) rows[i] = ids[i] = i;
  shuffle(ids);
  for (auto _ : state) {
    for (std::uint32_t id : ids) {
      const std::uint32_t row = rows[id];
      benchmark::DoNotOptimize(&positions[row]);
      if constexpr (COMPONENTS > 1) benchmark::DoNotOptimize(&velocities[row]);
      if constexpr (COMPONENTS > 2) benchmark::DoNotOptimize(&health[row]);
    }
  }
  per_entity(state);
}
BENCHMARK(BM_GetRandomBaseline<1>)->Name("BM_Peer_GetRandom1Baseline")->Apply(peer_sizes);
BENCHMARK(BM_GetRandomBaseline<2>)->Name("BM_Peer_GetRandom2Baseline")->Apply(peer_sizes);
BENCHMARK(BM_GetRandomBaseline<3>)->Name("BM_Peer_GetRandom3Baseline")->Apply(peer_sizes);

// ---------------------------------------------------------------- iteration

// Reads every Position through a query.
void BM_Iterate1(benchmark::State& state) {
  World world;
  for (std::int64_t i = 0; i < state.range(0); ++i) world.spawn(bundle(Position{}));
  QueryState<const Position&> query(world);
  for (auto _ : state) {
    float sum = 0;
    query.query(world).for_each([&sum](const Position& p) { sum += p.x; });
    benchmark::DoNotOptimize(sum);
  }
  per_entity(state);
}
BENCHMARK(BM_Iterate1)->Name("BM_Peer_Iterate1")->Apply(peer_sizes);

void BM_Iterate1Baseline(benchmark::State& state) {
  const std::vector<Position> positions(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    float sum = 0;
    for (const Position& p : positions) sum += p.x;
    benchmark::DoNotOptimize(sum);
  }
  per_entity(state);
}
BENCHMARK(BM_Iterate1Baseline)->Name("BM_Peer_Iterate1Baseline")->Apply(peer_sizes);

// ---------------------------------------------------------------- schedules

struct PeerSchedule : ScheduleLabelBase<PeerSchedule> {
  static constexpr std::string_view NAME = "PeerSchedule";
};

void empty_system() {}

// One empty system through a schedule: the executor's fixed cost per run.
void BM_EmptySystem(benchmark::State& state) {
  World world;
  Schedule schedule(PeerSchedule{});
  schedule.set_executor_kind(static_cast<ExecutorKind>(state.range(0)));
  schedule.add_systems(into_system<empty_system>());
  schedule.run(world);
  for (auto _ : state) schedule.run(world);
  state.SetLabel(state.range(0) == 0 ? "single-threaded" : "multi-threaded");
}
BENCHMARK(BM_EmptySystem)
    ->Name("BM_Peer_EmptySystem")
    ->Arg(static_cast<int>(ExecutorKind::SingleThreaded))
    ->Arg(static_cast<int>(ExecutorKind::MultiThreaded))
    ->UseRealTime();

template <int N>
struct Lane {
  float value = 1;
};

template <int N>
void step_lane(Query<Mut<Lane<N>>> lanes) {
  lanes.for_each([](Mut<Lane<N>> lane) { lane->value *= 0.999f; });
}

// Four systems over 64 entities each, no two in conflict: too little work to
// be worth handing to other threads.
void BM_SmallSystems(benchmark::State& state) {
  World world;
  [&]<int... N>(std::integer_sequence<int, N...>) {
    for (int i = 0; i < 64; ++i) world.spawn(bundle(Lane<N>{}...));
  }(std::make_integer_sequence<int, 4>{});
  Schedule schedule(PeerSchedule{});
  schedule.set_executor_kind(static_cast<ExecutorKind>(state.range(0)));
  schedule.add_systems(into_system<step_lane<0>>());
  schedule.add_systems(into_system<step_lane<1>>());
  schedule.add_systems(into_system<step_lane<2>>());
  schedule.add_systems(into_system<step_lane<3>>());
  schedule.run(world);
  for (auto _ : state) schedule.run(world);
  state.SetLabel(state.range(0) == 0 ? "single-threaded" : "multi-threaded");
}
BENCHMARK(BM_SmallSystems)
    ->Name("BM_Peer_SmallSystems")
    ->Arg(static_cast<int>(ExecutorKind::SingleThreaded))
    ->Arg(static_cast<int>(ExecutorKind::MultiThreaded))
    ->UseRealTime();

// Two systems over disjoint components of every entity, one moving Position
// by Velocity and one scaling Health: the smallest frame the multi-threaded
// executor could split, next to the single-threaded executor's.
void move_system(Query<std::tuple<Mut<Position>, const Velocity&>> movers) {
  movers.for_each([](Mut<Position> p, const Velocity& v) {
    Position& out = *p;
    out.x += v.x;
    out.y += v.y;
    out.z += v.z;
  });
}

void heal_system(Query<Mut<Health>> health) {
  health.for_each([](Mut<Health> h) { h->hp += 1; });
}

void BM_Frame2Systems(benchmark::State& state) {
  World world;
  for (std::int64_t i = 0; i < state.range(0); ++i) world.spawn(bundle(Position{}, Velocity{}, Health{}));
  Schedule schedule(PeerSchedule{});
  schedule.set_executor_kind(static_cast<ExecutorKind>(state.range(1)));
  schedule.add_systems(into_system<move_system>());
  schedule.add_systems(into_system<heal_system>());
  schedule.run(world);
  for (auto _ : state) schedule.run(world);
  per_entity(state);
  state.SetLabel(state.range(1) == 0 ? "single-threaded" : "multi-threaded");
}
BENCHMARK(BM_Frame2Systems)
    ->Name("BM_Peer_Frame2Systems")
    ->ArgsProduct({{10'000, 1'000'000},
                   {static_cast<int>(ExecutorKind::SingleThreaded),
                    static_cast<int>(ExecutorKind::MultiThreaded)}})
    ->UseRealTime();

}  // namespace peer_bench
}  // namespace kelvra_ecs

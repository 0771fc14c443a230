// Iteration through queries, each next to a plain-vector loop doing the same
// work in the same binary: read the inputs, write the output, and stamp the
// output's changed tick as Mut does.

#include "kelvra_ecs/bundle/bundle.hpp"
#include "kelvra_ecs/query/query.hpp"
#include "kelvra_ecs/query/query_par_iter.hpp"
#include "kelvra_ecs/world/world.hpp"

#include "bench_support.hpp"

#include <benchmark/benchmark.h>
#include <kelvra_tasks/usages.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_ecs {
namespace {

struct Position {
  float x = 0, y = 0, z = 0;
};
// The nonzero defaults make each pass change the positions: from the origin, one pass gives 1, 2,
// 3.
struct Velocity {
  float x = 1, y = 2, z = 3;
};
struct Scale {
  float s = 0.5f;
};
// Each N is a distinct empty type, so an entity carrying it has a different component set while
// the loops get no extra data to read.
template <int N>
struct Fragment {};

constexpr int FRAGMENTS = 20;

using bench::per_entity;
using bench::sizes;

// The run ticks of a system that runs after everything was spawned.
struct Run {
  Tick last_run;
  Tick this_run;
};
// Call it once the world is filled. The tick is advanced after the spawns, so rows stamped while
// spawning do not count as changed since last_run, which the Changed benchmark relies on.
Run run_after_spawning(World& world) {
  const Tick last_run = world.increment_change_tick();
  return Run{last_run, world.increment_change_tick()};
}

// The component count is chosen at compile time, so the loop holds a single spawn call. A count
// other than 1, 2 or 3 would spawn nothing.
template <int COMPONENTS>
void spawn_all(World& world, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) {
    if constexpr (COMPONENTS == 1) world.spawn(bundle(Position{}));
    if constexpr (COMPONENTS == 2) world.spawn(bundle(Position{}, Velocity{}));
    if constexpr (COMPONENTS == 3) world.spawn(bundle(Position{}, Velocity{}, Scale{}));
  }
}

void BM_Iterate1(benchmark::State& state) {
  World world;
  spawn_all<1>(world, state.range(0));
  QueryState<Mut<Position>> query(world);
  const Run run = run_after_spawning(world);
  for (auto _ : state) {
    // The same pair of ticks is reused in each pass, so a pass repeats the same stamping and
    // addition on every row.
    query.query_with_ticks(world, run.last_run, run.this_run).for_each([](Mut<Position> p) { p->x += 1.0f; });
  }
  // One stored result is read after the loop, outside the timed part, to keep the writes
  // observable.
  benchmark::DoNotOptimize(world.get<Position>(Entity::from_index(0)));
  per_entity(state);
}
BENCHMARK(BM_Iterate1)->Apply(sizes);

void BM_Iterate1Baseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<Position> positions(n);
  std::vector<Tick> changed(n);
  // The number is only stored and never compared in this loop, so its value does not affect the
  // work.
  const Tick this_run{7};
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) {
      // The tick sits in its own array, so a row costs two separate stores, as a tracked write
      // does.
      changed[i] = this_run;
      positions[i].x += 1.0f;
    }
    // The compiler must assume memory is read here, which keeps it from merging the stores of one
    // pass into the next.
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(positions.data());
  benchmark::DoNotOptimize(changed.data());
  per_entity(state);
}
BENCHMARK(BM_Iterate1Baseline)->Apply(sizes);

// Shared by the serial and parallel benchmarks so that both run the same body. The Mut is
// dereferenced once and the three writes go through the plain reference.
constexpr auto move_by_velocity = [](Mut<Position> p, const Velocity& v) {
  Position& out = *p;
  out.x += v.x;
  out.y += v.y;
  out.z += v.z;
};

// Moves every Position by its Velocity through a query, once per iteration.
void iterate2(benchmark::State& state, World& world) {
  // The world must already hold its entities. The query state is built once, before timing, so the
  // loop measures running the query and not setting it up.
  QueryState<std::tuple<Mut<Position>, const Velocity&>> query(world);
  const Run run = run_after_spawning(world);
  for (auto _ : state) {
    query.query_with_ticks(world, run.last_run, run.this_run).for_each(move_by_velocity);
  }
  per_entity(state);
}

void BM_Iterate2(benchmark::State& state) {
  World world;
  spawn_all<2>(world, state.range(0));
  iterate2(state, world);
}
BENCHMARK(BM_Iterate2)->Apply(sizes);

// BM_Iterate2's work in parallel batches on the compute task pool; wall time,
// since the calling thread mostly waits.
void BM_ParIterate2(benchmark::State& state) {
  World world;
  spawn_all<2>(world, state.range(0));
  QueryState<std::tuple<Mut<Position>, const Velocity&>> query(world);
  const Run run = run_after_spawning(world);
  for (auto _ : state) {
    // Batches may run at the same time. The body touches only its own row and captures nothing, so
    // it needs no locking.
    query.query_with_ticks(world, run.last_run, run.this_run).par_iter().for_each(move_by_velocity);
  }
  state.counters["workers"] = static_cast<double>(kelvra_tasks::ComputeTaskPool::get().worker_count());
  per_entity(state);
}
BENCHMARK(BM_ParIterate2)->Apply(sizes)->UseRealTime();

// A small float update over 1,000,000 entities in parallel batches on a pool
// of range(0) workers (one: the calling thread alone); wall time.
void BM_ParIterScale(benchmark::State& state) {
  // The library may call this function several times for one argument while it settles the
  // iteration count. Keeping the pools static, keyed by worker count, reuses their threads across
  // those calls.
  static std::map<std::int64_t, std::unique_ptr<kelvra_tasks::TaskPool>> pools;
  // A new key yields a null pointer, which the check below fills in place through this reference.
  std::unique_ptr<kelvra_tasks::TaskPool>& pool = pools[state.range(0)];
  if (!pool) {
    pool = std::make_unique<kelvra_tasks::TaskPool>(
        kelvra_tasks::TaskPoolBuilder().worker_count(static_cast<std::size_t>(state.range(0))).build());
  }
  // range(0) is the number of workers here, so the entity count is a constant and the rate is
  // worked out by hand below.
  constexpr std::int64_t ENTITIES = 1'000'000;
  World world;
  for (std::int64_t i = 0; i < ENTITIES; ++i) world.spawn(bundle(Scale{}));
  QueryState<Mut<Scale>> query(world);
  const Run run = run_after_spawning(world);
  for (auto _ : state) {
    query.query_with_ticks(world, run.last_run, run.this_run)
        .par_iter()
        .with_pool(*pool)
        .for_each([](Mut<Scale> s) {
          float& v = s->s;
          // The value drifts towards 1 and stays bounded however many passes run: 0.5 becomes
          // 0.4995 + 0.001 = 0.5005.
          v = v * 0.999f + 0.001f;
        });
  }
  // The rate flag divides by elapsed time and the invert flag turns the result into seconds per
  // entity. For example, 100 iterations make 100,000,000 items; in 0.05 s that is 0.5 ns each.
  const auto items = static_cast<double>(state.iterations()) * static_cast<double>(ENTITIES);
  state.counters["per_entity"] =
      benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParIterScale)->Arg(1)->Arg(2)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Iterate2Baseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  // One array per component, so a row is gathered by index from separate columns.
  std::vector<Position> positions(n);
  std::vector<Velocity> velocities(n);
  std::vector<Tick> changed(n);
  const Tick this_run{7};
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) {
      changed[i] = this_run;
      positions[i].x += velocities[i].x;
      positions[i].y += velocities[i].y;
      positions[i].z += velocities[i].z;
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(positions.data());
  benchmark::DoNotOptimize(changed.data());
  per_entity(state);
}
BENCHMARK(BM_Iterate2Baseline)->Apply(sizes);

void BM_Iterate3(benchmark::State& state) {
  World world;
  spawn_all<3>(world, state.range(0));
  QueryState<std::tuple<Mut<Position>, const Velocity&, const Scale&>> query(world);
  const Run run = run_after_spawning(world);
  for (auto _ : state) {
    query.query_with_ticks(world, run.last_run, run.this_run)
        .for_each([](Mut<Position> p, const Velocity& v, const Scale& s) {
          // With the default values one pass adds 0.5, 1 and 1.5 to x, y and z.
          Position& out = *p;
          out.x += v.x * s.s;
          out.y += v.y * s.s;
          out.z += v.z * s.s;
        });
  }
  per_entity(state);
}
BENCHMARK(BM_Iterate3)->Apply(sizes);

void BM_Iterate3Baseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<Position> positions(n);
  std::vector<Velocity> velocities(n);
  std::vector<Scale> scales(n);
  std::vector<Tick> changed(n);
  const Tick this_run{7};
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) {
      changed[i] = this_run;
      positions[i].x += velocities[i].x * scales[i].s;
      positions[i].y += velocities[i].y * scales[i].s;
      positions[i].z += velocities[i].z * scales[i].s;
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(positions.data());
  benchmark::DoNotOptimize(changed.data());
  per_entity(state);
}
BENCHMARK(BM_Iterate3Baseline)->Apply(sizes);

// The same entities as BM_Iterate2, spread over 20 archetypes (and tables) by
// one marker component each.
void BM_Iterate2Fragmented(benchmark::State& state) {
  World world;
  const std::int64_t n = state.range(0);
  // The marker type needs a compile-time number, so the pack expands into 20 loops, one per
  // marker, run in order.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          for (std::int64_t i = static_cast<std::int64_t>(I); i < n; i += FRAGMENTS) {
            world.spawn(bundle(Position{}, Velocity{}, Fragment<static_cast<int>(I)>{}));
          }
        }(),
        ...);
  }(std::make_index_sequence<FRAGMENTS>{});
  // The query does not name the marker, so it matches the entities of all 20 groups.
  iterate2(state, world);
}
BENCHMARK(BM_Iterate2Fragmented)->Apply(sizes);

void BM_Iterate2FragmentedBaseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  // Stands for one table: its arrays grow together and share one row index.
  struct Group {
    std::vector<Position> positions;
    std::vector<Velocity> velocities;
    std::vector<Tick> changed;
  };
  std::vector<Group> groups(FRAGMENTS);
  for (std::size_t i = 0; i < n; ++i) {
    // Gives the same group sizes as the marker loops above: with n = 45, groups 0 to 4 hold three
    // rows and the rest two.
    Group& group = groups[i % FRAGMENTS];
    group.positions.emplace_back();
    group.velocities.emplace_back();
    group.changed.emplace_back();
  }
  const Tick this_run{7};
  for (auto _ : state) {
    for (Group& group : groups) {
      const std::size_t count = group.positions.size();
      for (std::size_t i = 0; i < count; ++i) {
        group.changed[i] = this_run;
        group.positions[i].x += group.velocities[i].x;
        group.positions[i].y += group.velocities[i].y;
        group.positions[i].z += group.velocities[i].z;
      }
    }
    benchmark::ClobberMemory();
  }
  per_entity(state);
}
BENCHMARK(BM_Iterate2FragmentedBaseline)->Apply(sizes);

// A Changed filter over a world where nothing changed since the last run:
// every row is tested and skipped.
void BM_IterateChangedFilter(benchmark::State& state) {
  World world;
  spawn_all<2>(world, state.range(0));
  // The filter looks at Velocity while the body writes Position, so a pass cannot make rows match
  // in a later one.
  QueryState<Mut<Position>, Changed<Velocity>> query(world);
  const Run run = run_after_spawning(world);
  for (auto _ : state) {
    query.query_with_ticks(world, run.last_run, run.this_run).for_each([](Mut<Position> p) { p->x += 1.0f; });
  }
  per_entity(state);
}
BENCHMARK(BM_IterateChangedFilter)->Apply(sizes);

void BM_IterateChangedFilterBaseline(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<Position> positions(n);
  // Tick 1 lies before last_run, which is 2, so the test below fails for each row and the loop
  // measures only the check.
  std::vector<Tick> velocity_changed(n, Tick{1});
  std::vector<Tick> changed(n);
  const Tick last_run{2};
  const Tick this_run{3};
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!velocity_changed[i].is_more_recent(last_run, this_run)) continue;
      changed[i] = this_run;
      positions[i].x += 1.0f;
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(positions.data());
  per_entity(state);
}
BENCHMARK(BM_IterateChangedFilterBaseline)->Apply(sizes);

}  // namespace
}  // namespace kelvra_ecs

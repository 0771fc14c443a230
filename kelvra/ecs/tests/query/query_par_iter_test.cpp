/*
 * Checks that parallel query iteration visits each matching item once, whatever pool runs it. The
 * planner tests work on plain numbers: row counts and a thread count go in, and batches or a
 * planned thread count come out. The remaining tests spawn a shared population of Hits entities,
 * iterate it on pools of different sizes and then read back hit counts and changed ticks from the
 * calling thread. State touched by several batches is atomic or behind a mutex, while Hits is
 * incremented plainly because no two batches may own the same row.
 */
#include "kelvra_ecs/query/query_par_iter.hpp"

#include "kelvra_ecs/world/world.hpp"

#include "support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_tasks/usages.hpp>
#include <platform/base/panic.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace kelvra_ecs {
namespace query_par_iter_test {

using kelvra_tasks::TaskPool;
using kelvra_tasks::TaskPoolBuilder;
using ::testing::ElementsAreArray;
using testing::panic_text;

// "s<position>:<begin>-<end>" for a row range, "[<positions>]" for a group.
std::vector<std::string> describe(const ParIterPlan& plan) {
  std::vector<std::string> out;
  // Batches are rendered in plan order, and the tests compare the lists element by element, so the
  // position of a batch in the plan is checked along with its range.
  for (const ParIterBatch& batch : plan.batches) {
    if (batch.kind == ParIterBatch::Kind::Rows) {
      out.push_back(fmt::format("s{}:{}-{}", batch.storage, batch.begin, batch.end));
    } else {
      out.push_back(fmt::format("[{}]", fmt::join(plan.group(batch), ",")));
    }
  }
  return out;
}

// Both ends are inclusive, so positions(1, 128) names 128 storages. The text must match what
// describe prints for a group, down to the bare comma.
std::string positions(std::uint32_t first, std::uint32_t last) {
  std::vector<std::uint32_t> list;
  for (std::uint32_t p = first; p <= last; ++p) list.push_back(p);
  return fmt::format("[{}]", fmt::join(list, ","));
}

// The expected batch size is the largest storage divided by the thread count, rounded up, and at
// least 1. With counts {10, 3, 2, 0} and 4 threads that is 10 / 4, so 3: storage 0 is cut at 3, 6
// and 9, storage 1 fills one batch exactly, and storage 2 is too small and goes into a group. In
// the 32-bit case the second cut starts at 2147483648, and adding the batch size again would reach
// 2^32, so the end has to be capped at the row count without wrapping.
TEST(EcsQueryParIter, PlannerCutsStoragesIntoBatches) {
  constexpr std::uint32_t BIG = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    std::string name;
    std::vector<std::uint32_t> counts;
    std::size_t threads;
    std::uint32_t batch_size;
    std::vector<std::string> batches;
  };
  // clang-format off
  std::vector<Case> cases = {
      {"split, whole, pending spawned last, empty skipped",
       {10, 3, 2, 0}, 4, 3, {"s0:0-3", "s0:3-6", "s0:6-9", "s0:9-10", "s1:0-3", "[2]"}},
      {"no storage", {}, 4, 1, {}},
      {"only empty storages", {0, 0}, 8, 1, {}},
      {"group closes at the batch size", {8, 3, 3, 2}, 2, 4, {"s0:0-4", "s0:4-8", "[1,2]", "[3]"}},
      {"a split storage leaves the pending group open", {1, 8, 1}, 2, 4, {"s1:0-4", "s1:4-8", "[0,2]"}},
      {"more threads than entities", {2, 1}, 16, 1, {"s0:0-1", "s0:1-2", "s1:0-1"}},
      {"counts near the 32-bit limit",
       {BIG, 5}, 2, 2147483648u, {"s0:0-2147483648", "s0:2147483648-4294967295", "[1]"}},
  };
  // clang-format on

  {
    // With a batch size of 1, a storage of one entity already fills a batch. None of the 300 may
    // be put into a group, however small they are.
    Case singles{"300 single-entity storages", std::vector<std::uint32_t>(300, 1), 2, 1, {}};
    for (int i = 0; i < 300; ++i) singles.batches.push_back(fmt::format("s{}:0-1", i));
    cases.push_back(std::move(singles));
  }
  {
    // 200 storages of one entity after one of 1000 (batch 250): the first
    // group closes at 128 storages, the rest stays pending to the end.
    Case many{"group closes at 128 storages", std::vector<std::uint32_t>(201, 1), 4, 250, {}};
    // The largest storage sets the batch size: 1000 / 4 = 250. The 200 small storages hold 200
    // entities together, which stays below 250, so here the limit on storages closes the first
    // group and not the entity count.
    many.counts[0] = 1000;
    many.batches = {"s0:0-250",    "s0:250-500",      "s0:500-750",
                    "s0:750-1000", positions(1, 128), positions(129, 200)};
    cases.push_back(std::move(many));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParIterPlan plan = plan_par_iter(c.counts, c.threads);
    EXPECT_FALSE(plan.sequential);
    EXPECT_EQ(plan.batch_size, c.batch_size);
    EXPECT_THAT(describe(plan), ElementsAreArray(c.batches));
  }
  // Zero and one thread both mean a sequential run. Such a plan carries no batches, so callers
  // must look at the sequential flag before they read an empty list as nothing to do.
  for (const std::size_t threads : {0, 1}) {
    const ParIterPlan plan = plan_par_iter(std::vector<std::uint32_t>{10, 3, 2}, threads);
    EXPECT_TRUE(plan.sequential) << threads;
    EXPECT_TRUE(plan.batches.empty()) << threads;
  }
}

// The expected count is the measured work, entities times picoseconds per entity, divided by the
// work worth one task. It is then held between 1 and the smaller of pool size and CPU count: 100
// tasks of work on a pool of 8 with 3 CPUs gives 3. A cost of 0 means unmeasured and takes the
// whole pool, even with one CPU. The last case multiplies two 32-bit maxima, which fits in 64 bits
// but not in 32.
TEST(EcsQueryParIter, ThreadsFollowTheMeasuredWork) {
  constexpr std::uint64_t TASK_PICOS = PAR_ITER_TASK_NANOS * 1000;
  constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    const char* name;
    std::uint64_t entities;
    std::uint32_t picos;
    std::size_t threads;
    std::size_t cpus;
    std::size_t planned;
  };
  const Case cases[] = {
      {"unmeasured: the whole pool", 10, 0, 8, 1, 8},
      {"less than a task: the calling thread", 1000, 1000, 8, 8, 1},
      {"no entities", 0, 5000, 8, 8, 1},
      {"just under two tasks", 2 * TASK_PICOS - 1, 1, 8, 8, 1},
      {"two tasks", 2 * TASK_PICOS, 1, 8, 8, 2},
      {"more than the pool", 100 * TASK_PICOS, 1, 8, 16, 8},
      {"more than the CPUs", 100 * TASK_PICOS, 1, 8, 3, 3},
      {"one CPU", 100 * TASK_PICOS, 1, 8, 1, 1},
      {"no CPU reported", 100 * TASK_PICOS, 1, 8, 0, 1},
      {"a pool of one", 100 * TASK_PICOS, 1, 1, 8, 1},
      {"a product of two 32-bit values", MAX, MAX, 16, 16, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(par_iter_threads(c.entities, c.picos, c.threads, c.cpus), c.planned) << c.name;
  }
}

// The arguments of record are nanoseconds and entities, and picos reports picoseconds per entity.
// The first real measurement is taken as it is: averaging 8000 with the initial 0 would give 4000.
// The next one gives (8000 + 2000) / 2 = 5000. Zero is reserved for unmeasured, which is why a run
// too short for the clock must still leave at least 1.
TEST(EcsQueryParIter, CostAveragesRunsAndStaysMeasured) {
  ParIterCost cost;
  EXPECT_EQ(cost.picos(), 0u);
  cost.record(1000, 0);
  EXPECT_EQ(cost.picos(), 0u) << "no entities, nothing learnt";
  cost.record(8, 1);  // 8000 ps
  EXPECT_EQ(cost.picos(), 8000u);
  cost.record(2, 1);  // 2000 ps, averaged with 8000
  EXPECT_EQ(cost.picos(), 5000u);
  cost.record(0, 1000);
  EXPECT_GE(cost.picos(), 1u) << "a measured cost never reads as unmeasured";
  const ParIterCost copy = cost;
  EXPECT_EQ(copy.picos(), cost.picos());
}

struct Hits {
  int count = 0;
};
struct Other {};
struct Third {};
struct Doomed {};
// Stored outside the tables, so adding it changes an entity's archetype but not its table. Queries
// that depend on it have to walk archetypes.
struct Sparse {
  static constexpr StorageType STORAGE_TYPE = StorageType::SparseSet;
};

// Entities over tables of 1000, 301, 37 and 5 rows plus an emptied one;
// the sparse-set component splits some tables into several archetypes, so
// archetype entity lists and table rows differ.
std::vector<Entity> spawn_population(World& world) {
  // The result lists the 1343 living entities in spawn order, and tests rely on that: indices 0 to
  // 999 have Hits with or without Sparse, and 1000 to 1299 have Hits and Other. The 334 multiples
  // of 3 below 1000, the 37 with Third and the last entity carry Sparse.
  std::vector<Entity> all;
  for (int i = 0; i < 1000; ++i) {
    all.push_back(i % 3 == 0 ? world.spawn(std::tuple{Hits{}, Sparse{}}).id() : world.spawn(Hits{}).id());
  }
  for (int i = 0; i < 300; ++i) all.push_back(world.spawn(std::tuple{Hits{}, Other{}}).id());
  for (int i = 0; i < 37; ++i) all.push_back(world.spawn(std::tuple{Hits{}, Third{}, Sparse{}}).id());
  for (int i = 0; i < 5; ++i) all.push_back(world.spawn(std::tuple{Hits{}, Other{}, Third{}}).id());
  // Spawning and then despawning this entity leaves an archetype and a table that exist but hold
  // no rows. It is kept out of the returned list because tests read Hits from everything in it.
  const Entity doomed = world.spawn(std::tuple{Hits{}, Doomed{}}).id();
  all.push_back(world.spawn(std::tuple{Hits{}, Other{}, Sparse{}}).id());
  world.despawn(doomed);
  return all;
}

// A pool the iteration runs on.
struct PoolCase {
  std::string name;
  const TaskPool* pool;  // null: the compute pool, of whatever size this machine gives it
};

// Local pools of 1 and 4 workers, and the process-wide compute pool.
const std::vector<PoolCase>& pool_cases() {
  // The pools are static because the cases keep raw pointers to them and are handed out by
  // reference to several tests. The list is declared after the pools, so it is destroyed before
  // them.
  static const TaskPool one = TaskPoolBuilder{}.worker_count(1).build();
  static const TaskPool four = TaskPoolBuilder{}.worker_count(4).build();
  static const std::vector<PoolCase> cases = {
      {"one worker", &one}, {"four workers", &four}, {"compute pool", nullptr}};
  return cases;
}

template <class D, class F>
QueryParIter<D, F> on(Query<D, F> query, const PoolCase& pool) {
  QueryParIter<D, F> par = query.par_iter();
  // with_pool changes par in place. Without the call the iteration keeps its default, the compute
  // pool, which is what a null pointer stands for.
  if (pool.pool != nullptr) par.with_pool(*pool.pool);
  return par;
}

// Gives the thread count to plan with, so a test can work out the batches an unmeasured iteration
// on this pool should make.
std::size_t workers_of(const PoolCase& pool) {
  return pool.pool != nullptr ? pool.pool->worker_count()
                              : kelvra_tasks::ComputeTaskPool::get().worker_count();
}

// Each matched entity's hit count, with the changed tick the writes stamped.
void expect_hit_once(World& world, const std::vector<Entity>& entities, Tick this_run) {
  // A skipped row shows as 0 and a row visited twice as 2. The tick check also proves that the
  // write went through change detection with the tick given to the query.
  for (const Entity e : entities) {
    EXPECT_EQ(world.get<Hits>(e)->count, 1) << fmt::format("{}", e);
    EXPECT_EQ(world.entity(e).get_change_ticks<Hits>()->changed, this_run) << fmt::format("{}", e);
  }
}

TEST(EcsQueryParIter, VisitsEveryItemExactlyOnce) {
  for (const PoolCase& pool : pool_cases()) {
    SCOPED_TRACE(pool.name);
    World world;
    const std::vector<Entity> all = spawn_population(world);
    QueryState<Mut<Hits>> dense(world);
    QueryState<std::tuple<Mut<Hits>, Has<Sparse>>> by_archetype(world);
    // The two states cover both ways of walking storages. Has<Sparse> asks about a component that
    // is not in the table, so the second state cannot run over table rows alone.
    ASSERT_TRUE(dense.is_dense());
    ASSERT_FALSE(by_archetype.is_dense());

    Tick this_run = world.increment_change_tick();
    on(dense.query_with_ticks(world, this_run, this_run), pool).for_each([](Mut<Hits> hits) {
      ++hits->count;
    });
    expect_hit_once(world, all, this_run);

    for (const Entity e : all) world.get_mut<Hits>(e)->count = 0;
    this_run = world.increment_change_tick();
    std::atomic<int> sparse_seen{0};
    on(by_archetype.query_with_ticks(world, this_run, this_run), pool)
        .for_each([&](Mut<Hits> hits, bool sparse) {
          ++hits->count;
          if (sparse) sparse_seen.fetch_add(1, std::memory_order_relaxed);
        });
    expect_hit_once(world, all, this_run);
    // Of the 1000 entities in the first loop, 334 have an index divisible by 3. The 37 with Third
    // and the single late one bring the total to 372.
    EXPECT_EQ(sparse_seen.load(), 334 + 37 + 1);
  }
}

// The calling thread claims batches as the workers do: with every worker of
// the pool held by another task for the whole iteration, it visits every
// item itself and the iteration ends.
TEST(EcsQueryParIter, TheCallingThreadRunsTheBatchesOfBusyWorkers) {
  constexpr std::size_t WORKERS = 2;
  const TaskPool pool = TaskPoolBuilder{}.worker_count(WORKERS).build();
  World world;
  const std::vector<Entity> all = spawn_population(world);
  QueryState<Mut<Hits>> state(world);
  std::atomic<std::size_t> held{0};
  std::atomic<bool> release{false};
  std::vector<kelvra_tasks::Task<void>> holders;
  // Each holder occupies one worker until release is set. The wait after this loop matters: if the
  // iteration started before both were held, a free worker could take a batch and elsewhere would
  // no longer be 0.
  for (std::size_t i = 0; i < WORKERS; ++i) {
    holders.push_back(pool.spawn_task([&] {
      held.fetch_add(1);
      while (!release.load()) std::this_thread::yield();
    }));
  }
  while (held.load() < WORKERS) std::this_thread::yield();

  const Tick this_run = world.increment_change_tick();
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> elsewhere{0};
  state.query_with_ticks(world, this_run, this_run).par_iter().with_pool(pool).for_each([&](Mut<Hits> hits) {
    ++hits->count;
    if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
  });
  // Set only after for_each has returned, so an iteration that waited for a pool worker would hang
  // here instead of failing an expectation. The holders use held and release by reference and must
  // be joined before those go out of scope.
  release.store(true);
  for (kelvra_tasks::Task<void>& holder : holders) holder.join();
  expect_hit_once(world, all, this_run);
  EXPECT_EQ(elsewhere.load(), 0);
}

// The same state iterated again and again, whatever its measured cost makes
// of the plan (parallel batches or the calling thread alone): every item is
// visited once per iteration.
TEST(EcsQueryParIter, RepeatedIterationsOfOneStateVisitEveryItemOnce) {
  for (const PoolCase& pool : pool_cases()) {
    SCOPED_TRACE(pool.name);
    World world;
    const std::vector<Entity> all = spawn_population(world);
    QueryState<Mut<Hits>> state(world);
    // The first round has no measured cost and plans for the whole pool. Later rounds use what
    // earlier ones recorded, so the same state may pass through different plans.
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(round);
      for (const Entity e : all) world.get_mut<Hits>(e)->count = 0;
      const Tick this_run = world.increment_change_tick();
      on(state.query_with_ticks(world, this_run, this_run), pool).for_each([](Mut<Hits> hits) {
        ++hits->count;
      });
      expect_hit_once(world, all, this_run);
    }
  }
}

// Changes some entities' Hits after a system's last run, then runs the
// query (filtered by Changed<Hits>, writing Hits) twice as that system.
template <class D, class F>
void expect_only_changed_rows(const PoolCase& pool) {
  World world;
  const std::vector<Entity> all = spawn_population(world);
  QueryState<D, F> state(world);
  const Tick last_run = world.increment_change_tick();
  std::vector<Entity> changed;
  std::vector<Entity> unchanged;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // A run of changed rows across the batch boundaries of the large table.
    if (i % 7 == 2 || (i >= 480 && i < 770)) {
      // The count is already 0. The write is there for its effect on the changed tick, which is
      // what the filter under test reads.
      world.get_mut<Hits>(all[i])->count = 0;
      changed.push_back(all[i]);
    } else {
      unchanged.push_back(all[i]);
    }
  }
  // Taken before the query runs, so that the check below can tell an untouched tick from one the
  // iteration stamped on a row it should have passed over.
  const Tick spawned = world.entity(unchanged.front()).get_change_ticks<Hits>()->changed;
  const Tick this_run = world.increment_change_tick();

  // The filter reads the very ticks the writes stamp: a batch that read rows
  // outside its range would take another batch's writes for changes.
  const auto write = [](Mut<Hits> hits, auto&&...) { ++hits->count; };
  on(state.query_with_ticks(world, last_run, this_run), pool).for_each(write);
  expect_hit_once(world, changed, this_run);
  for (const Entity e : unchanged) {
    EXPECT_EQ(world.get<Hits>(e)->count, 0) << fmt::format("{}", e);
    EXPECT_EQ(world.entity(e).get_change_ticks<Hits>()->changed, spawned) << fmt::format("{}", e);
  }

  std::atomic<int> visited{0};
  // The previous pass becomes the last run. Its own writes carry exactly that tick and so do not
  // count as newer, which means a system never sees its own changes again.
  on(state.query_with_ticks(world, this_run, world.increment_change_tick()), pool).for_each([&](auto&&...) {
    visited.fetch_add(1, std::memory_order_relaxed);
  });
  EXPECT_EQ(visited.load(), 0) << "nothing changed since the last run";
}

TEST(EcsQueryParIter, ChangedFilterPassesOnlyChangedRows) {
  for (const PoolCase& pool : pool_cases()) {
    SCOPED_TRACE(pool.name);
    {
      SCOPED_TRACE("dense");
      expect_only_changed_rows<Mut<Hits>, Changed<Hits>>(pool);
    }
    {
      SCOPED_TRACE("by archetype");
      expect_only_changed_rows<std::tuple<Mut<Hits>, Has<Sparse>>, Changed<Hits>>(pool);
    }
  }
}

TEST(EcsQueryParIter, InitRunsOncePerBatchOnTheBatchThread) {
  for (const PoolCase& pool : pool_cases()) {
    SCOPED_TRACE(pool.name);
    World world;
    const std::vector<Entity> all = spawn_population(world);
    QueryState<std::tuple<Entity, Mut<Hits>>> state(world);
    const Tick this_run = world.increment_change_tick();

    struct Batch {
      std::thread::id thread;
      int items = 0;
    };
    // The callbacks may run on several threads at once, so these counters are atomic. foreign
    // counts items handled on another thread than the one that ran init for their batch;
    // off_caller counts items handled away from the calling thread.
    std::atomic<int> inits{0};
    std::atomic<int> foreign{0};
    std::atomic<int> off_caller{0};
    const std::thread::id caller = std::this_thread::get_id();
    on(state.query_with_ticks(world, this_run, this_run), pool)
        .for_each_init(
            [&] {
              inits.fetch_add(1);
              return Batch{std::this_thread::get_id()};
            },
            [&](Batch& batch, Entity, Mut<Hits> hits) {
              ++hits->count;
              ++batch.items;
              if (batch.thread != std::this_thread::get_id()) foreign.fetch_add(1);
              if (std::this_thread::get_id() != caller) off_caller.fetch_add(1);
            });
    expect_hit_once(world, all, this_run);
    EXPECT_EQ(foreign.load(), 0);

    const std::size_t workers = workers_of(pool);
    // Rebuilds the plan the iteration should have used, from the same storages and worker count.
    // This holds because the state is fresh: a measured cost could lower the thread count. With
    // four workers the batch size is 250, the tables give 4 and 2 batches, and the 37 and 5 row
    // tables share one group, so init runs 7 times.
    std::vector<std::uint32_t> counts;
    for (const std::uint32_t id : state.matched_storage_ids()) {
      counts.push_back(static_cast<std::uint32_t>(world.storages().tables.get(TableId{id})->entity_count()));
    }
    const ParIterPlan plan = plan_par_iter(counts, workers);
    if (plan.sequential) {
      // One thread: a single batch on the calling thread.
      EXPECT_EQ(inits.load(), 1);
      EXPECT_EQ(off_caller.load(), 0);
    } else {
      EXPECT_EQ(inits.load(), static_cast<int>(plan.batches.size()));
    }
  }
}

// What one batch visited (the entities' 64-bit values), handed over as the batch ends.
class Collect {
 public:
  Collect(std::mutex& mutex, std::vector<std::vector<std::uint64_t>>& out) : mutex_(mutex), out_(out) {}
  // The destructor publishes the result, so a copy would hand over a second list for the same
  // batch. Init can still return a Collect by value, since a temporary returned directly is built
  // in place.
  Collect(const Collect&) = delete;
  Collect& operator=(const Collect&) = delete;
  ~Collect() {
    // Sorting happens before the lock is taken, which keeps it outside the shared section, and
    // makes lists comparable whatever order the rows were visited in.
    std::sort(seen.begin(), seen.end());
    const std::lock_guard lock(mutex_);
    out_.push_back(std::move(seen));
  }
  std::vector<std::uint64_t> seen;

 private:
  std::mutex& mutex_;
  std::vector<std::vector<std::uint64_t>>& out_;
};

TEST(EcsQueryParIter, ChunksHoldTheRowsOfTheSameBatches) {
  for (const PoolCase& pool : pool_cases()) {
    for (const bool by_archetype : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, {}", pool.name, by_archetype ? "by archetype" : "dense"));
      World world;
      const std::vector<Entity> all = spawn_population(world);
      // A sparse-set disabling component makes the query walk archetypes, and hides those entities.
      if (by_archetype)
        world.resource_mut<DefaultQueryFilters>().add_disabling_component(world.register_component<Sparse>());
      QueryState<std::tuple<Entity, Mut<Hits>>> state(world);
      // A state of its own for the chunks: a state's first iteration plans for the whole pool, and
      // later ones follow what the first measured.
      QueryState<std::tuple<Entity, Mut<Hits>>> chunk_state(world);
      ASSERT_EQ(state.is_dense(), !by_archetype);
      const ComponentId hits = world.register_component<Hits>();
      const Tick this_run = world.increment_change_tick();

      std::mutex mutex;
      std::vector<std::vector<std::uint64_t>> by_items;
      std::vector<std::vector<std::uint64_t>> by_chunks;
      // This pass records entities and leaves the counts alone, so the count of 1 checked later
      // comes from the chunk pass.
      on(state.query_with_ticks(world, this_run, this_run), pool)
          .for_each_init([&] { return Collect(mutex, by_items); },
                         [](Collect& batch, Entity entity, Mut<Hits>) { batch.seen.push_back(entity.to_u64()); });
      on(chunk_state.query_with_ticks(world, this_run, this_run), pool)
          .for_each_chunk_init([&] { return Collect(mutex, by_chunks); },
                               [&](Collect& batch, const QueryChunk& chunk) {
                                 // A failed ASSERT returns from this callback, so the raw loop
                                 // below never runs past the rows of the table.
                                 ASSERT_LE(chunk.end, chunk.table->entity_count());
                                 if (by_archetype) {
                                   // Entities of one archetype need not sit in neighbouring table
                                   // rows, so each chunk covers a single row here.
                                   EXPECT_EQ(chunk.size(), 1u);
                                 }
                                 auto* cells = static_cast<Hits*>(chunk.table->get_column(hits)->data_ptr());
                                 for (std::size_t row = chunk.begin; row < chunk.end; ++row) ++cells[row].count;
                                 for (const Entity entity : chunk.entities()) batch.seen.push_back(entity.to_u64());
                               });
      // Batches finish in any order. Once the outer lists are sorted too, equality means that both
      // passes split the entities into the same batches.
      std::sort(by_items.begin(), by_items.end());
      std::sort(by_chunks.begin(), by_chunks.end());
      EXPECT_EQ(by_chunks, by_items);
      for (const Entity e : all) {
        const bool hidden = by_archetype && world.entity(e).contains<Sparse>();
        EXPECT_EQ(world.get<Hits>(e)->count, hidden ? 0 : 1) << fmt::format("{}", e);
      }

      // Sequentially, the chunks come in iteration order.
      std::vector<Entity> in_order;
      state.query(world).for_each([&](Entity entity, Mut<Hits>) { in_order.push_back(entity); });
      std::vector<Entity> chunked;
      state.query(world).for_each_chunk([&](const QueryChunk& chunk) {
        for (const Entity entity : chunk.entities()) chunked.push_back(entity);
      });
      EXPECT_EQ(chunked, in_order);
    }
  }
}

TEST(EcsQueryParIter, APanicInABatchReachesTheCaller) {
  for (const PoolCase& pool : pool_cases()) {
    SCOPED_TRACE(pool.name);
    World world;
    const std::vector<Entity> all = spawn_population(world);
    // Index 1200 lies among the 300 entities with Hits and Other, so the panic comes from the
    // second largest table. It may be raised on a worker and still has to surface from for_each on
    // the calling thread.
    const Entity victim = all[1200];
    QueryState<Entity> state(world);
    std::atomic<int> visited{0};
    EXPECT_EQ(panic_text([&] {
                on(state.query(world), pool).for_each([&](Entity e) {
                  visited.fetch_add(1, std::memory_order_relaxed);
                  if (e == victim) platform::base::panic("batch failed");
                });
              }),
              "batch failed");

    // The iteration is usable again afterwards.
    visited = 0;
    on(state.query(world), pool).for_each([&](Entity) { visited.fetch_add(1, std::memory_order_relaxed); });
    EXPECT_EQ(visited.load(), static_cast<int>(all.size()));
  }
}

TEST(EcsQueryParIter, QueryWithoutMatchesMakesNoBatch) {
  for (const PoolCase& pool : pool_cases()) {
    SCOPED_TRACE(pool.name);
    World world;
    spawn_population(world);
    // Matches one archetype, whose table is empty.
    QueryState<Entity, With<Doomed>> emptied(world);
    ASSERT_EQ(emptied.matched_storage_ids().size(), 1u);
    std::atomic<int> inits{0};
    std::atomic<int> items{0};
    // Init returns an int here, which is handed to the callback as the batch's value. The planner
    // skips empty storages, so a parallel plan has no batch to call init for.
    on(emptied.query(world), pool)
        .for_each_init([&] { return inits.fetch_add(1); }, [&](int, Entity) { items.fetch_add(1); });
    EXPECT_EQ(items.load(), 0);
    // Only a sequential run calls init, once, for its one batch.
    EXPECT_EQ(inits.load(), workers_of(pool) <= 1 ? 1 : 0);
  }
}

}  // namespace query_par_iter_test
}  // namespace kelvra_ecs

/*
 * Times whole transform propagation frames over generated scenes. Each benchmark builds a Scene,
 * initializes its systems and runs one untimed frame, then measures repeated frames. A frame runs
 * the three systems in order on one world and then clears its trackers; changes are made between
 * frames with the timer paused. Thread pools are kept for the whole process, so starting threads
 * is not measured.
 */
#include "kelvra_transform/systems.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_tasks/task_pool.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

// Transform propagation over 100,000 entities in three shapes, each static,
// with one leaf moved, and with everything moved, on 1, 2 and all threads.
namespace {

using kelvra_ecs::ChildOf;
using kelvra_ecs::Entity;
using kelvra_ecs::Local;
using kelvra_ecs::Mut;
using kelvra_ecs::ParamSet;
using kelvra_ecs::QueryState;
using kelvra_ecs::RemovedComponents;
using kelvra_ecs::World;
using kelvra_tasks::TaskPool;
using kelvra_tasks::TaskPoolBuilder;
using kelvra_transform::Transform;
namespace systems = kelvra_transform::systems;

constexpr int ENTITIES = 100'000;

// Creates a pool on first request and reuses it afterwards. The pools are static, so the
// references held by a Scene's systems stay valid.
const TaskPool& pool_of(std::size_t threads) {
  static std::map<std::size_t, std::unique_ptr<TaskPool>> pools;
  auto& pool = pools[threads];
  if (!pool) pool = std::make_unique<TaskPool>(TaskPoolBuilder().worker_count(threads).build());
  return *pool;
}

std::size_t thread_count(std::int64_t arg) {
  // The result is the key in pool_of, so where two threads are available, arguments 0 and 2 share
  // a pool.
  return arg == 0 ? kelvra_tasks::available_parallelism() : static_cast<std::size_t>(arg);
}

template <class S>
kelvra_ecs::BoxedSystem boxed(S system) {
  // Moving each system to the heap lets different system types sit in one vector.
  return std::make_unique<S>(std::move(system));
}

// Call init once before the first frame; the vector order is the run order.
struct Scene {
  World world;
  std::vector<kelvra_ecs::BoxedSystem> chain;
  Entity leaf{};

  explicit Scene(const TaskPool& pool) {
    chain.push_back(boxed(kelvra_ecs::into_system<&systems::mark_dirty_trees>()));
    chain.push_back(
        boxed(kelvra_ecs::into_system([&pool](Local<systems::parallel::WorkQueue> queue,
                                              systems::RootQuery roots, systems::NodeQuery nodes) {
          systems::parallel::propagate_parent_transforms_in(pool, *queue, roots, nodes);
        })));
    chain.push_back(boxed(kelvra_ecs::into_system(
        [&pool](ParamSet<systems::SimpleChangedQuery, systems::SimpleOrphanQuery> simple,
                RemovedComponents<ChildOf> orphaned) {
          systems::sync_simple_transforms_in(pool, simple, orphaned);
        })));
  }

  void init() {
    for (auto& system : chain) (void)system->initialize(world);
  }
  void frame() {
    for (auto& system : chain) (void)system->run(world);
    // Comes after the whole chain, so the last system can still read the removals it takes as a
    // parameter.
    world.clear_trackers();
  }
};

Transform offset(int i) {
  Transform t = Transform::from_xyz(static_cast<float>(i % 7) * 0.5F, 1.0F, -0.25F);
  // The squares, about 0.0099667 and 0.9900334, sum to 1, so a chain of 1,000 rotations neither
  // grows nor shrinks the result noticeably.
  t.rotation = vecmath::Quat::from_xyzw(0.0F, 0.0998334F, 0.0F, 0.9950042F);
  return t;
}

Entity spawn_child(World& world, Entity parent, int i) {
  return world.spawn(std::tuple{offset(i), ChildOf(parent)}).id();
}

// 0: one root with every other entity as its child; 1: 100 chains of 1,000;
// 2: a tree with fan-out 8.
void build(Scene& scene, std::int64_t shape) {
  World& world = scene.world;
  switch (shape) {
    case 0: {
      const Entity root = world.spawn(offset(0)).id();
      // Counting starts at 1 because the root is one of the 100,000; the last child ends up as the
      // leaf.
      for (int i = 1; i < ENTITIES; ++i) scene.leaf = spawn_child(world, root, i);
      break;
    }
    case 1:
      for (int chain = 0; chain < 100; ++chain) {
        Entity at = world.spawn(offset(chain)).id();
        // One root and 999 descendants per chain, times 100, give the full count.
        for (int i = 1; i < 1000; ++i) at = spawn_child(world, at, i);
        scene.leaf = at;
      }
      break;
    default: {
      std::vector<Entity> level{world.spawn(offset(0)).id()};
      int count = 1;
      // Levels hold 1, 8, 64, 512, 4,096 and 32,768 entities, 37,449 in all; the next one is cut
      // short at 62,551. Each pass adds at least one child, so level is never empty.
      while (count < ENTITIES) {
        std::vector<Entity> next;
        for (const Entity parent : level) {
          for (int k = 0; k < 8 && count < ENTITIES; ++k, ++count)
            next.push_back(spawn_child(world, parent, count));
        }
        level = std::move(next);
      }
      scene.leaf = level.back();
      break;
    }
  }
}

void mark_all_changed(World& world) {
  QueryState<Mut<Transform>> state(world);
  // Flags every transform as changed without altering its value.
  state.query(world).for_each([](Mut<Transform> t) { t.set_changed(); });
}

// Args: shape, mode (0 static, 1 one leaf moved, 2 all moved), threads (0 = all).
void BM_Propagation(benchmark::State& state) {
  Scene scene(pool_of(thread_count(state.range(2))));
  build(scene, state.range(0));
  scene.init();
  // Every entity is new in this frame; timing it would distort the static mode.
  scene.frame();
  const std::int64_t mode = state.range(1);
  for (auto _ : state) {
    // The static mode skips the pause and resume calls, which have a cost of their own.
    if (mode != 0) {
      state.PauseTiming();
      if (mode == 1) {
        scene.world.get_mut<Transform>(scene.leaf)->translation.x += 0.001F;
      } else {
        mark_all_changed(scene.world);
      }
      state.ResumeTiming();
    }
    scene.frame();
  }
  state.SetItemsProcessed(state.iterations() * ENTITIES);
  // An inverted rate is time per entity: a 1 ms frame gives 10 ns.
  state.counters["ns_per_entity"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * ENTITIES,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void propagation_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shape", "mode", "threads"});
  for (std::int64_t shape = 0; shape < 3; ++shape) {
    for (std::int64_t mode = 0; mode < 3; ++mode) {
      for (std::int64_t threads : {1, 2, 0}) b->Args({shape, mode, threads});
    }
  }
}
// Work runs on pool threads, so wall time is used; the calling thread's CPU time would miss it.
BENCHMARK(BM_Propagation)->Apply(propagation_args)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 100,000 entities outside every hierarchy, all moved every frame.
void BM_SyncSimpleTransforms(benchmark::State& state) {
  Scene scene(pool_of(thread_count(state.range(0))));
  // Spawned without a parent or children, so the hierarchy holds none of them.
  for (int i = 0; i < ENTITIES; ++i) (void)scene.world.spawn(offset(i));
  scene.init();
  scene.frame();
  for (auto _ : state) {
    state.PauseTiming();
    mark_all_changed(scene.world);
    state.ResumeTiming();
    scene.frame();
  }
  state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_SyncSimpleTransforms)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

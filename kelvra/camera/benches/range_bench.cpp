// The per-frame range check: 100,000 ranged entities measured from 4 views, on one thread and on
// every thread of a pool. Reported per entity. Two mixes: about half the entities in range of some
// view (the table gets that many entries), and none in range (the pass alone).

#include "kelvra_camera/visibility/range.hpp"

#include "kelvra_camera/camera/camera.hpp"
#include "kelvra_camera/primitives/aabb.hpp"

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/system/system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <kelvra_transform/global_transform.hpp>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <random>
#include <thread>
#include <tuple>

namespace range_bench {

using kelvra_camera::visibility::VisibilityRange;
using kelvra_camera::visibility::VisibleEntityRanges;
using kelvra_transform::GlobalTransform;
using platform::base::Range;

constexpr int ENTITIES = 100'000;
constexpr int VIEWS = 4;

// The system's closure holds the address of `pool`, so a `RangeWorld` must stay where it was
// built. Members are destroyed in reverse order, so the system goes before the pool it points to.
struct RangeWorld {
  kelvra_ecs::World world;
  kelvra_tasks::TaskPool pool;
  kelvra_ecs::BoxedSystem system;

  RangeWorld(std::size_t threads, float band_end)
      : pool(kelvra_tasks::TaskPoolBuilder().worker_count(threads).build()) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
    for (int i = 0; i < VIEWS; ++i) {
      world.spawn(std::tuple{kelvra_camera::camera::Camera{},
                             GlobalTransform::from_xyz(coordinate(rng), 0.0f, coordinate(rng))});
    }
    for (int i = 0; i < ENTITIES; ++i) {
      const GlobalTransform at = GlobalTransform::from_xyz(coordinate(rng), coordinate(rng), coordinate(rng));
      // The far margin is the last 10 units before `band_end`: 65 to 75 for an argument of 75, and
      // 0.5 to 10.5 for 10.5. The third value is true for even `i`. Since boxes go to every fourth
      // entity, 25,000 have the flag and a box, 25,000 the flag alone, and 50,000 neither.
      const VisibilityRange band{Range<float>{10, 20}, Range<float>{band_end - 10, band_end}, i % 2 == 0};
      if (i % 4 == 0) {
        world.spawn(
            std::tuple{at, band, kelvra_camera::Aabb{vecmath::Vec3A(1, 2, 3), vecmath::Vec3A(1, 1, 1)}});
      } else {
        world.spawn(std::tuple{at, band});
      }
    }
    // The system borrows this table mutably on each run and `run` reads its size at the end, so it
    // has to be in the world first.
    world.init_resource<VisibleEntityRanges>();
    auto made = kelvra_ecs::into_system(
        [p = &pool](kelvra_ecs::ResMut<VisibleEntityRanges> ranges,
                    kelvra_camera::visibility::range::RangeViewQuery views,
                    kelvra_ecs::Local<kelvra_camera::visibility::range::RangeMaskQueues> queues,
                    kelvra_camera::visibility::range::RangedEntityQuery entities) {
          kelvra_camera::visibility::range::check_visibility_ranges_in(*p, ranges.get_mut(), views, *queues,
                                                                       entities);
        });
    // The closure gives the system an unnamed type, hence `decltype`. It is initialized against
    // the filled world, before `run` first calls it.
    system = std::make_unique<decltype(made)>(std::move(made));
    (void)system->initialize(world);
  }
};

void run(benchmark::State& state, float band_end) {
  // An argument of 0 asks for one worker per hardware thread. `hardware_concurrency` may return 0
  // when the count is unknown, so the result is raised to at least 1.
  const auto threads = state.range(0) == 0 ? std::max<std::size_t>(1, std::thread::hardware_concurrency())
                                           : std::size_t(state.range(0));
  // Building the world and one full run happen before the timed loop, which keeps first-run costs
  // out of the figures.
  RangeWorld bench(threads, band_end);
  (void)bench.system->run(bench.world);
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench.system->run(bench.world));
  }
  state.counters["threads"] = static_cast<double>(threads);
  state.counters["in_range"] =
      static_cast<double>(bench.world.get_resource<VisibleEntityRanges>()->entity_view_masks.size());
  // The rate flag multiplies by the iterations and divides by the elapsed time, and the inversion
  // turns entities per second into seconds per entity. A pass of 1 ms over 100,000 entities gives
  // 1e-8, or 10 ns.
  state.counters["ns_per_entity"] =
      benchmark::Counter(static_cast<double>(ENTITIES),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// About half the entities lie between 10 and 75 of some view.
void BM_CheckVisibilityRangesHalfInRange(benchmark::State& state) { run(state, 75.0f); }
// The band ends before any entity: only the pass, no table entries.
void BM_CheckVisibilityRangesNoneInRange(benchmark::State& state) { run(state, 10.5f); }

// Wall-clock time is used because CPU time of the calling thread would leave out work done on the
// pool's threads.
BENCHMARK(BM_CheckVisibilityRangesHalfInRange)
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_CheckVisibilityRangesNoneInRange)
    ->Arg(1)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace range_bench

// The per-view culling pass: `check_visibility` over 100,000 entities with boxes, one class each,
// against one view, on pools of 1, 2, 8 (when there are more) and all hardware threads; about a quarter
// of the entities are inside the view. Each measured run is a steady frame: the record of last frame's
// visible entities is refilled before it and the newly hidden are turned off after it, outside the timing.
// The `ns_per_entity` counter is the pass's time divided by the entity count; `view_visibility_writes` counts
// the `ViewVisibility` values written by the last frame, none in a static scene. The `WithoutRecord` runs
// leave the record empty, which shows the cost of the tests and lists alone, without taking each visible
// entity out of the record. The `EverythingMoved` runs mark every `GlobalTransform` changed before each
// frame (outside the timing), as when every entity moves: nothing worked out in earlier frames holds.

#include "kelvra_camera/visibility/culling.hpp"

#include <benchmark/benchmark.h>

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_tasks/task_pool.hpp>

#include <platform/vecmath/quat.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

namespace kelvra_camera::visibility::culling_bench {

using kelvra_ecs::Entity;
using kelvra_ecs::World;
using primitives::Aabb;
using primitives::Frustum;
using primitives::HalfSpace;

constexpr std::size_t ENTITIES = 100'000;

struct MeshClass {};

template <class S>
kelvra_ecs::BoxedSystem boxed(S system) {
  return std::make_unique<S>(std::move(system));
}

class Scene {
 public:
  explicit Scene(std::size_t threads) : pool_(kelvra_tasks::TaskPoolBuilder().worker_count(threads).build()) {
    world_.init_resource<PreviousVisibleEntities>();
    Frustum frustum;
    frustum.half_spaces = {HalfSpace{{1, 0, 0, 50}},  HalfSpace{{-1, 0, 0, 50}}, HalfSpace{{0, 1, 0, 50}},
                           HalfSpace{{0, -1, 0, 50}}, HalfSpace{{0, 0, -1, 0}},  HalfSpace{{0, 0, 1, 1000}}};
    world_.spawn(std::make_tuple(camera::Camera{}, frustum));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> across(-100, 100);
    std::uniform_real_distribution<float> depth(-200, 20);
    std::uniform_real_distribution<float> size(0.1F, 2.0F);
    std::uniform_real_distribution<float> turn(0, 6.28F);
    VisibilityClass classes;
    classes.push(kelvra_ecs::type_id<MeshClass>());
    for (std::size_t i = 0; i < ENTITIES; ++i) {
      const auto transform = kelvra_transform::GlobalTransform(vecmath::Affine3A::from_rotation_translation(
          vecmath::Quat::from_rotation_y(turn(rng)), vecmath::Vec3A(across(rng), across(rng), depth(rng))));
      world_.spawn(std::make_tuple(InheritedVisibility{true}, ViewVisibility{}, classes, transform,
                                   Aabb{{0, 0, 0}, {size(rng), size(rng), size(rng)}}));
    }
    reset_ = boxed(kelvra_ecs::into_system<&reset_view_visibility>());
    check_ = boxed(
        kelvra_ecs::into_system([this](kelvra_ecs::Local<CheckVisibilityScratch> scratch,
                                       CheckVisibilityViewQuery views, CheckVisibilityEntityQuery entities,
                                       std::optional<kelvra_ecs::Res<VisibleEntityRanges>> ranges,
                                       kelvra_ecs::ResMut<PreviousVisibleEntities> previous) {
          check_visibility_in(pool_, *scratch, views, entities, ranges ? &ranges->get() : nullptr,
                              previous.get_mut());
        }));
    mark_ = boxed(kelvra_ecs::into_system<&mark_newly_hidden_entities_invisible>());
    touch_ = boxed(kelvra_ecs::into_system(
        [](kelvra_ecs::Query<kelvra_ecs::Mut<kelvra_transform::GlobalTransform>> transforms) {
          transforms.for_each([](kelvra_ecs::Mut<kelvra_transform::GlobalTransform> transform) {
            transform.set_changed();
          });
        }));
    count_ =
        boxed(kelvra_ecs::into_system([this](kelvra_ecs::Query<kelvra_ecs::Ref<ViewVisibility>> entities) {
          writes_ = 0;
          entities.for_each([this](kelvra_ecs::Ref<ViewVisibility> visibility) {
            writes_ += visibility.is_changed() ? 1 : 0;
          });
        }));
    for (auto* system : {&reset_, &check_, &mark_, &count_, &touch_}) (void)(*system)->initialize(world_);
    // Two frames reach the steady state: every visible entity is on and recorded.
    for (int i = 0; i < 2; ++i) {
      (void)reset_->run(world_);
      (void)check_->run(world_);
      (void)mark_->run(world_);
      (void)count_->run(world_);
      world_.clear_trackers();
    }
  }

  void before(bool record, bool moved) {
    if (record) (void)reset_->run(world_);
    if (moved) (void)touch_->run(world_);
  }
  void check() { (void)check_->run(world_); }
  void after() {
    (void)mark_->run(world_);
    (void)count_->run(world_);
    world_.clear_trackers();
  }
  [[nodiscard]] std::size_t writes() const { return writes_; }

 private:
  kelvra_tasks::TaskPool pool_;
  World world_;
  kelvra_ecs::BoxedSystem reset_, check_, mark_, count_, touch_;
  std::size_t writes_ = 0;
};

void run_frames(benchmark::State& state, bool record, bool moved = false) {
  const auto threads = static_cast<std::size_t>(state.range(0));
  Scene scene(threads);
  for (auto _ : state) {
    state.PauseTiming();
    scene.before(record, moved);
    state.ResumeTiming();
    scene.check();
    state.PauseTiming();
    scene.after();
    state.ResumeTiming();
  }
  state.counters["ns_per_entity"] =
      benchmark::Counter(static_cast<double>(ENTITIES),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["view_visibility_writes"] = static_cast<double>(scene.writes());
}

void BM_CheckVisibility(benchmark::State& state) { run_frames(state, true); }
void BM_CheckVisibilityWithoutRecord(benchmark::State& state) { run_frames(state, false); }
void BM_CheckVisibilityEverythingMoved(benchmark::State& state) { run_frames(state, true, true); }

void thread_counts(benchmark::internal::Benchmark* bench) {
  const auto all = static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency()));
  bench->Arg(1)->Arg(2);
  if (all > 8) bench->Arg(8);
  bench->Arg(all);
  bench->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(BM_CheckVisibility)->Apply(thread_counts);
BENCHMARK(BM_CheckVisibilityWithoutRecord)->Apply(thread_counts);
BENCHMARK(BM_CheckVisibilityEverythingMoved)->Apply(thread_counts);

}  // namespace kelvra_camera::visibility::culling_bench

// The shadow-caster passes over 10,000 unit-cube meshes scattered in a 200 m cube:
//
// - `BM_DirectionalCasters/<threads>`: `check_dir_light_mesh_visibility` for one shadow-casting
//   directional light with four cascade frusta of one view, its batches on a pool of 1 or 4
//   threads (the command that marks the casters visible included).
// - `BM_DirectionalCastersRawLoop`: the same 40,000 box tests in a plain loop over the boxes.
// - `BM_PointCasters/<threads>`: `check_point_light_mesh_visibility` for 100 shadow-casting point
//   lights of range 15 named by one view.

#include "allocation_counter.hpp"
#include "kelvra_light/shadow_caster_visibility.hpp"

#include <benchmark/benchmark.h>

#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/schedule/executor.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_tasks/task_pool.hpp>

#include <cstddef>
#include <random>
#include <tuple>
#include <vector>

namespace kelvra_light::shadow_caster_bench {

using kelvra_camera::primitives::Aabb;
using kelvra_camera::primitives::Frustum;
using kelvra_camera::visibility::InheritedVisibility;
using kelvra_camera::visibility::PreviousVisibleEntities;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_camera::visibility::VisibleEntityRanges;
using kelvra_ecs::Entity;
using kelvra_transform::GlobalTransform;
using vecmath::Vec3;
using vecmath::Vec4;

// Times the shadow-caster passes on a generated scene and compares the directional one with a
// plain loop over the same boxes and frusta. The two ECS benchmarks build a Scene, add their
// lights, register one wrapper system, run a warm-up frame and then time whole frames. The
// wrappers reach the task pool through a namespace-level pointer that Scene sets and clears, so
// they may run only while a Scene is alive.
constexpr std::size_t MESHES = 10000;
// The wrapper systems take only ECS parameters, so the pool reaches them this way. Null outside a
// Scene's lifetime, and both wrappers dereference it unchecked. There is one pointer, so a second
// live Scene would redirect the first one's systems.
const kelvra_tasks::TaskPool* bench_pool = nullptr;

void directional_system(kelvra_ecs::Commands commands, DirectionalCasterLightsQuery lights,
                        DirectionalCasterQuery casters, kelvra_ecs::Local<DeferredVisibleLists> deferred,
                        kelvra_ecs::Local<CascadeCasterLists> cascade_lists) {
  check_dir_light_mesh_visibility_in(*bench_pool, commands, lights, casters, nullptr, *deferred, *cascade_lists);
}

void point_system(ViewClusterableObjectsQuery views, PointCasterLightsQuery points, SpotCasterLightsQuery spots,
                  LocalCasterQuery casters, kelvra_ecs::ResMut<PreviousVisibleEntities> previous,
                  kelvra_ecs::Local<LocalCasterState> state) {
  (void)check_point_light_mesh_visibility_in(*bench_pool, views, points, spots, casters, nullptr, previous.get_mut(),
                                             *state);
}

// An axis-aligned box frustum, as a cascade of a light looking down -z.
Frustum box_frustum(Vec3 lo, Vec3 hi) {
  Frustum f;
  // Each plane is an inward normal with its offset, and a point is inside where normal.dot(p) + d
  // >= 0. For lo.x = -10 and hi.x = 10 the first two planes read x + 10 >= 0 and 10 - x >= 0.
  // Looking down -z, slot 4 is the near side at hi.z and slot 5 the far side at lo.z.
  f.half_spaces[0].normal_d = Vec4(1, 0, 0, -lo.x);
  f.half_spaces[1].normal_d = Vec4(-1, 0, 0, hi.x);
  f.half_spaces[2].normal_d = Vec4(0, 1, 0, -lo.y);
  f.half_spaces[3].normal_d = Vec4(0, -1, 0, hi.y);
  f.half_spaces[4].normal_d = Vec4(0, 0, -1, hi.z);
  f.half_spaces[5].normal_d = Vec4(0, 0, 1, -lo.z);
  return f;
}

std::vector<Frustum> cascades() {
  // The boxes are nested and share one depth range, so a mesh can fall in several: one at x = 50,
  // y = 0 is in the last two, one at the origin in all four. The largest covers the whole range of
  // mesh positions, so every mesh hits at least one cascade.
  return {box_frustum({-10, -10, -100}, {10, 10, 100}), box_frustum({-30, -30, -100}, {30, 30, 100}),
          box_frustum({-60, -60, -100}, {60, 60, 100}), box_frustum({-100, -100, -100}, {100, 100, 100})};
}

std::vector<Vec3> positions() {
  // The fixed seed gives the ECS scene and the raw loop the same positions.
  std::mt19937 rng(10000);
  std::uniform_real_distribution<float> unit(-100.0F, 100.0F);
  std::vector<Vec3> out;
  for (std::size_t i = 0; i < MESHES; ++i) out.emplace_back(unit(rng), unit(rng), unit(rng));
  return out;
}

struct Scene {
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{kelvra_app::PostUpdate{}};
  kelvra_tasks::TaskPool pool;
  Entity view;

  explicit Scene(std::size_t threads) : pool(kelvra_tasks::TaskPoolBuilder{}.worker_count(threads).build()) {
    // Points at this object's own member, so a Scene must stay where it was built; a copy or move
    // would leave the pointer on the old pool.
    bench_pool = &pool;
    // `point_system` takes this as a `ResMut`, so it must exist before that system runs.
    world.insert_resource(PreviousVisibleEntities{});
    // Keeps the schedule itself off extra threads, so the thread argument changes only the pool
    // that the pass gets for its batches.
    schedule.set_executor_kind(kelvra_ecs::ExecutorKind::SingleThreaded);
    view = world.spawn(cluster::VisibleClusterableObjects{}).id();
    for (const Vec3& at : positions()) {
      (void)world.spawn(std::tuple{kelvra_mesh::Mesh3d{}, Aabb{{0, 0, 0}, {0.5F, 0.5F, 0.5F}},
                                   GlobalTransform::from_xyz(at.x, at.y, at.z), InheritedVisibility{true},
                                   ViewVisibility{}});
    }
  }
  ~Scene() { bench_pool = nullptr; }

  void frame() {
    world.increment_change_tick();
    schedule.run(world);
  }
};

void BM_DirectionalCasters(benchmark::State& state) {
  Scene scene(static_cast<std::size_t>(state.range(0)));
  DirectionalLight light;
  light.shadows_enabled = true;
  kelvra_camera::primitives::CascadesFrusta frusta;
  // The cascade frusta are keyed by view entity, so the key has to be the view this scene spawned.
  frusta.frusta.emplace(scene.view, cascades());
  (void)scene.world.spawn(std::tuple{light, frusta, ViewVisibility{true}});
  scene.schedule.add_systems(kelvra_ecs::into_system<&directional_system>());
  // One untimed frame, so first-run work, such as filling the system's `Local` lists for the first
  // time, is not measured.
  scene.frame();
  for (auto _ : state) scene.frame();
  // Counts meshes, not box tests: 10,000 per iteration although there are four frusta, the same
  // unit as the raw loop.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MESHES));
}
// Batches run on pool threads, so wall time is used; the calling thread's CPU time would miss
// their work.
BENCHMARK(BM_DirectionalCasters)->Arg(1)->Arg(4)->UseRealTime();

void BM_DirectionalCastersRawLoop(benchmark::State& state) {
  const std::vector<Vec3> at = positions();
  const std::vector<Frustum> frusta = cascades();
  const Aabb box{{0, 0, 0}, {0.5F, 0.5F, 0.5F}};
  std::vector<std::vector<Entity>> lists(frusta.size());
  std::vector<Entity> visible;
  for (auto _ : state) {
    // Clearing keeps each vector's capacity, so later iterations refill the lists without growing
    // them again.
    for (auto& list : lists) list.clear();
    visible.clear();
    for (std::size_t m = 0; m < at.size(); ++m) {
      const vecmath::Affine3A placed = vecmath::Affine3A::from_translation(vecmath::Vec3A(at[m]));
      bool found = false;
      // No early exit after a hit, since a mesh belongs in the list of each cascade it meets. The
      // flag then adds it to `visible` just once.
      for (std::size_t i = 0; i < frusta.size(); ++i) {
        if (frusta[i].intersects_obb(box, placed, false, true)) {
          lists[i].push_back(Entity::from_index(static_cast<std::uint32_t>(m)));
          found = true;
        }
      }
      if (found) visible.push_back(Entity::from_index(static_cast<std::uint32_t>(m)));
    }
    benchmark::DoNotOptimize(lists.data());
    benchmark::DoNotOptimize(visible.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MESHES));
}
BENCHMARK(BM_DirectionalCastersRawLoop);

void BM_PointCasters(benchmark::State& state) {
  Scene scene(static_cast<std::size_t>(state.range(0)));
  std::mt19937 rng(100);
  std::uniform_real_distribution<float> unit(-90.0F, 90.0F);
  for (int i = 0; i < 100; ++i) {
    PointLight light;
    light.shadows_enabled = true;
    light.range = 15.0F;
    const Vec3 at(unit(rng), unit(rng), unit(rng));
    kelvra_camera::primitives::CubemapFrusta faces;
    // All six faces get the same box, 30 wide and centred on the light, instead of a pyramid per
    // face. A light at x = 50 spans 35 to 65, and a mesh inside passes the frusta of all six
    // faces.
    for (std::size_t f = 0; f < 6; ++f) faces.frusta[f] = box_frustum(at - Vec3(15, 15, 15), at + Vec3(15, 15, 15));
    const Entity e = scene.world.spawn(std::tuple{light, GlobalTransform::from_xyz(at.x, at.y, at.z), faces}).id();
    scene.world.get_mut<cluster::VisibleClusterableObjects>(scene.view)->entities.push_back(e);
  }
  scene.schedule.add_systems(kelvra_ecs::into_system<&point_system>());
  scene.frame();
  for (auto _ : state) scene.frame();
  // Counts mesh and light pairs, 10,000 * 100 = 1,000,000 per iteration, so this rate is not
  // comparable with the directional ones.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MESHES * 100));
}
BENCHMARK(BM_PointCasters)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace kelvra_light::shadow_caster_bench

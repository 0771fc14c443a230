#include <benchmark/benchmark.h>

#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_render/view/msaa.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/primitives/frustum.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_transform/global_transform.hpp>

#include "kelvra_render/batching/gpu_preprocessing.hpp"
#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/camera/camera_extraction.hpp"
#include "kelvra_render/camera/camera_sorting.hpp"
#include "kelvra_render/main_world.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/sync_world.hpp"
#include "kelvra_render/view/visibility/render_visible_entities.hpp"

namespace camera_bench {

namespace kc = kelvra_render::camera;
using kelvra_camera::camera::Camera;
using kelvra_camera::camera::NormalizedRenderTarget;
using kelvra_camera::camera::RenderTargetInfo;
using kelvra_camera::visibility::VisibleEntities;
using kelvra_ecs::Entity;
using kelvra_render::sync_world::RenderEntity;

constexpr std::size_t CAMERAS = 8;
constexpr std::size_t VISIBLE = 10'000;
constexpr std::size_t SORTED_CAMERAS = 16;

struct BenchGraph : kelvra_ecs::RenderSubGraphBase<BenchGraph> {
  static constexpr std::string_view NAME = "BenchGraph";
};

struct MeshClass {};

// A main world with 8 resolved cameras that each see the same 10,000 entities (each with a render
// twin), and a render world lending it, with `extract_cameras` in a schedule of its own.
struct ExtractionWorlds {
  kelvra_ecs::World main;
  kelvra_ecs::World render;
  kelvra_ecs::Schedule schedule{kelvra_render::ExtractSchedule{}};
  std::vector<VisibleEntities> lists;

  ExtractionWorlds() {
    std::vector<Entity> seen;
    seen.reserve(VISIBLE);
    for (std::size_t i = 0; i < VISIBLE; ++i) {
      const Entity twin = render.spawn_empty().id();
      seen.push_back(main.spawn(RenderEntity{twin}).id());
    }
    for (std::size_t i = 0; i < CAMERAS; ++i) {
      Camera camera;
      camera.order = static_cast<std::ptrdiff_t>(i);
      camera.target = kelvra_camera::camera::RenderTarget::None{{1920, 1080}};
      camera.computed.target_info = RenderTargetInfo{{1920, 1080}, 1.0F};
      VisibleEntities visible;
      visible.get_mut(kelvra_ecs::type_id<MeshClass>()) = seen;
      lists.push_back(visible);
      const Entity twin = render.spawn_empty().id();
      main.spawn(std::tuple{camera, RenderEntity{twin}, kc::CameraRenderGraph(BenchGraph{}),
                            kelvra_transform::GlobalTransform{}, std::move(visible),
                            kelvra_camera::primitives::Frustum{},
                            kelvra_camera::projection::Projection(kelvra_camera::projection::PerspectiveProjection{}),
                            kelvra_render::view::Msaa{}});
    }
    render.insert_resource(kelvra_render::batching::GpuPreprocessingSupport{
        kelvra_render::batching::GpuPreprocessingLevel::WithCulling});
    render.insert_resource(kelvra_render::MainWorld(main));
    schedule.add_systems(kelvra_ecs::into_system<&kc::extract_cameras>());
    // The first frame inserts every component; the measured frames replace them.
    schedule.run(render);
  }
};

// Baseline: copying the 8 cameras' visible lists into lists kept from run to run, as extraction
// keeps the twins' lists.
void BM_CopyEightVisibleLists(benchmark::State& state) {
  ExtractionWorlds worlds;
  std::vector<std::vector<Entity>> copies(CAMERAS);
  const kelvra_ecs::TypeId mesh_class = kelvra_ecs::type_id<MeshClass>();
  for (auto _ : state) {
    for (std::size_t i = 0; i < CAMERAS; ++i) {
      const std::span<const Entity> list = worlds.lists[i].get(mesh_class);
      copies[i].assign(list.begin(), list.end());
    }
    benchmark::DoNotOptimize(copies.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyEightVisibleLists);

// For the split of the extraction's time: the same lists written as (placeholder, entity) pairs
// into kept lists, the writes of extraction without its lookups.
void BM_PairEightVisibleListsWithoutLookups(benchmark::State& state) {
  ExtractionWorlds worlds;
  std::vector<std::vector<kelvra_render::view::visibility::VisibleEntityPair>> pairs(CAMERAS);
  const kelvra_ecs::TypeId mesh_class = kelvra_ecs::type_id<MeshClass>();
  for (auto _ : state) {
    for (std::size_t i = 0; i < CAMERAS; ++i) {
      pairs[i].clear();
      for (const Entity main : worlds.lists[i].get(mesh_class)) {
        pairs[i].emplace_back(kelvra_ecs::PLACEHOLDER, kelvra_render::sync_world::MainEntity{main});
      }
    }
    benchmark::DoNotOptimize(pairs.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PairEightVisibleListsWithoutLookups);

// One frame of camera extraction: 8 cameras of 10,000 visible entities, the commands applied.
void BM_ExtractEightCameras(benchmark::State& state) {
  ExtractionWorlds worlds;
  for (auto _ : state) {
    worlds.schedule.run(worlds.render);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ExtractEightCameras);

// 16 extracted cameras over four windows, orders falling, so the sort has work to do.
struct SortingWorld {
  kelvra_ecs::World world;
  kelvra_ecs::Schedule schedule{kelvra_render::Render{}};
  std::vector<kc::SortedCamera> entries;

  SortingWorld() {
    std::vector<Entity> windows;
    for (int i = 0; i < 4; ++i) windows.push_back(world.spawn_empty().id());
    for (std::size_t i = 0; i < SORTED_CAMERAS; ++i) {
      kc::ExtractedCamera camera{.render_graph = BenchGraph{}.intern()};
      camera.order = static_cast<std::int64_t>(SORTED_CAMERAS - i);
      camera.target =
          NormalizedRenderTarget::Window{kelvra_window::window::NormalizedWindowRef{windows[i % 4]}};
      camera.hdr = i % 2 == 0;
      const Entity entity = world.spawn(camera).id();
      entries.push_back(kc::SortedCamera{
          .entity = entity, .order = camera.order, .target = camera.target, .hdr = camera.hdr});
    }
    world.init_resource<kc::SortedCameras>();
    schedule.add_systems(kelvra_ecs::into_system<&kc::sort_cameras>());
    schedule.run(world);
  }
};

// Baseline: copying the 16 entries into a list and sorting it the same way.
void BM_CopyAndSortSixteenEntries(benchmark::State& state) {
  SortingWorld sorting;
  std::vector<kc::SortedCamera> list;
  list.reserve(SORTED_CAMERAS);
  for (auto _ : state) {
    list.assign(sorting.entries.begin(), sorting.entries.end());
    std::stable_sort(list.begin(), list.end(), [](const kc::SortedCamera& a, const kc::SortedCamera& b) {
      if (a.order != b.order) return a.order < b.order;
      return *a.target < *b.target;
    });
    benchmark::DoNotOptimize(list.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyAndSortSixteenEntries);

// One run of camera sorting over 16 cameras: the list, the numbers per target and HDR flag.
void BM_SortSixteenCameras(benchmark::State& state) {
  SortingWorld sorting;
  for (auto _ : state) {
    sorting.schedule.run(sorting.world);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SortSixteenCameras);

}  // namespace camera_bench

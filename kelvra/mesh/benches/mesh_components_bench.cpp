// The per-frame mesh systems over large worlds: the Mesh3d marking with one modified mesh (every
// entity visited) and with none (no entity visited), and the mesh drop tracking with 10,000 last
// handles dropped in a frame.

#include "kelvra_mesh/components.hpp"
#include "kelvra_mesh/mesh.hpp"
#include "kelvra_mesh/mesh_plugin.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

namespace kelvra_mesh::mesh_components_bench {

using kelvra_asset::AssetEvent;
using kelvra_asset::AssetEventKind;
using kelvra_asset::Handle;

constexpr std::size_t ENTITIES = 100'000;
// Meshes the entities share, one after the other.
constexpr std::size_t MESHES = 1'000;
constexpr std::size_t DROPS = 10'000;

Mesh triangles() {
  return Mesh(platform::gpu::PrimitiveTopology::TriangleList, kelvra_asset::RenderAssetUsages());
}

// A world of ENTITIES Mesh3d entities over MESHES meshes, with the mesh event queue and the
// marking system ready to run.
struct MarkWorld {
  MarkWorld() {
    kelvra_ecs::MessageRegistry::register_message<AssetEvent<Mesh>>(world);
    for (std::size_t i = 0; i < MESHES; ++i) handles.push_back(meshes.add(triangles()));
    for (std::size_t i = 0; i < ENTITIES; ++i) world.spawn(Mesh3d{handles[i % MESHES]});
    system.initialize(world);
  }

  kelvra_asset::Assets<Mesh> meshes;
  std::vector<Handle<Mesh>> handles;
  kelvra_ecs::World world;
  decltype(kelvra_ecs::into_system<&mark_3d_meshes_as_changed_if_their_assets_changed>()) system =
      kelvra_ecs::into_system<&mark_3d_meshes_as_changed_if_their_assets_changed>();
};

void BM_MarkMeshesOneModified(benchmark::State& state) {
  MarkWorld marks;
  auto& queue = marks.world.resource_mut<kelvra_ecs::Messages<AssetEvent<Mesh>>>();
  for (auto _ : state) {
    queue.write(AssetEvent<Mesh>{AssetEventKind::Modified, marks.handles[7].id()});
    auto result = marks.system.run(marks.world);
    benchmark::DoNotOptimize(result);
    queue.update();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ENTITIES));
}
BENCHMARK(BM_MarkMeshesOneModified)->Unit(benchmark::kMicrosecond);

void BM_MarkMeshesNoneModified(benchmark::State& state) {
  MarkWorld marks;
  for (auto _ : state) {
    auto result = marks.system.run(marks.world);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_MarkMeshesNoneModified)->Unit(benchmark::kNanosecond);

void BM_TrackAssetsTenThousandDrops(benchmark::State& state) {
  kelvra_app::App app;
  app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_asset::AssetPlugin{}, MeshPlugin{});
  kelvra_ecs::World& world = app.world();
  auto system = kelvra_ecs::into_system<&kelvra_asset::track_assets<Mesh>>();
  system.initialize(world);
  std::vector<Handle<Mesh>> handles;
  handles.reserve(DROPS);
  for (auto _ : state) {
    state.PauseTiming();
    auto& meshes = world.resource_mut<kelvra_asset::Assets<Mesh>>();
    for (std::size_t i = 0; i < DROPS; ++i) handles.push_back(meshes.add(triangles()));
    meshes.drain_pending_events([](const AssetEvent<Mesh>&) noexcept {});
    handles.clear();
    state.ResumeTiming();
    auto result = system.run(world);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * DROPS));
}
BENCHMARK(BM_TrackAssetsTenThousandDrops)->Unit(benchmark::kMicrosecond);

}  // namespace kelvra_mesh::mesh_components_bench

/*
 * Measures how one view's binned mesh instances are turned into batches, on a null device so that
 * no real GPU work is involved. `Scene` fills a world once with instances and bins, and its flag
 * decides which buffers, instance records and build mode the world gets, so a system has to run on
 * a scene built for its own path. Each benchmark initializes its system once, then in every
 * iteration empties the output of the previous run and runs the system again. Those clears fall
 * inside the timed loop, while building the scene does not.
 */
#include <benchmark/benchmark.h>

#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/batching/gpu_preprocessing_batching.hpp>
#include <kelvra_render/batching/no_gpu_preprocessing.hpp>
#include <kelvra_render/view/view.hpp>

#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "kelvra_pbr/render/mesh_batch_data.hpp"

// Binned batching of 10,000 mesh instances in 100 bins of one view's `Opaque3d` phase.
// `BM_CpuBinnedBatching` runs the CPU path's system with the mesh provider (a `MeshUniform` per
// instance, looked up with its lightmap, skin and vertex slice); `BM_FindAndAppendUniforms` is the
// least that work can cost: walking the same bins, finding each instance and appending its record.
// `BM_GpuBinnedBatching` runs the GPU path's system on an indirect view with multi-drawn bins
// (work items and indirect records only).
namespace mesh_batching_bench {

namespace gpu = platform::gpu;
namespace mesh = kelvra_pbr::render::mesh;
using kelvra_core_pipeline::core_3d::Opaque3d;
using kelvra_ecs::Entity;
using kelvra_render::MainEntity;
using kelvra_render::render_phase::BinnedRenderPhaseType;
using kelvra_render::render_phase::InstanceBuildMode;
using kelvra_render::render_phase::ViewBinnedRenderPhases;
namespace cpu_batching = kelvra_render::batching::no_gpu_preprocessing;
namespace gpu_batching = kelvra_render::batching::gpu_preprocessing;

// Each mesh has its own bin key, so this is also the number of bins.
constexpr std::uint32_t MESHES = 100;
constexpr std::uint32_t INSTANCES_PER_MESH = 100;
// The index lies clear of the main entities, which use 0 to 9,999, and of the render entities,
// which start at 2,000,000, so the view can't be mistaken for an instance.
const kelvra_render::view::RetainedViewEntity VIEW{MainEntity{Entity::from_index(1'000'000)}};

// Only the first half of the returned pair, the device, is kept.
kelvra_render::renderer::RenderDevice null_device() {
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::NOOP;
  auto made = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full).request_device({});
  return kelvra_render::renderer::RenderDevice(made->first);
}

struct Scene {
  kelvra_ecs::World world;

  // `gpu_path` has to agree in three places: the form of `RenderMeshInstances`, the set of batch
  // buffers and the phase's build mode. The loop then dereferences `gpu()` or `cpu()` by the same
  // flag.
  explicit Scene(bool gpu_path) {
    const auto device = null_device();
    world.insert_resource(mesh::RenderMeshInstances(gpu_path));
    // Lightmaps, render meshes and the mesh allocator stay empty, so a lookup in them for one of
    // these instances finds no entry.
    world.insert_resource(kelvra_pbr::lightmap::RenderLightmaps{});
    world.insert_resource(kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>{});
    world.insert_resource(kelvra_render::mesh::allocator::MeshAllocator{});
    world.insert_resource(kelvra_pbr::render::skin::SkinUniforms(device));
    if (gpu_path) {
      // These buffers take their record sizes as run-time numbers instead of a type parameter, so
      // the sizes must be those of the types the batch data uses.
      world.insert_resource(gpu_batching::BatchedInstanceBuffers(sizeof(mesh::MeshUniform), sizeof(mesh::MeshInputUniform)));
      world.insert_resource(gpu_batching::PhaseBatchedInstanceBuffers<Opaque3d>(sizeof(mesh::MeshUniform)));
      world.insert_resource(gpu_batching::PhaseIndirectParametersBuffers<Opaque3d>(false));
      kelvra_render::view::ExtractedView extracted;
      // The spawned view carries the same id under which the phase is prepared below, which ties
      // the two together.
      extracted.retained_view_entity = VIEW;
      world.spawn(extracted);
    } else {
      world.insert_resource(cpu_batching::BatchedInstanceBuffer<mesh::MeshUniform>(device));
    }
    ViewBinnedRenderPhases<Opaque3d> phases;
    phases.prepare_for_new_frame(VIEW, gpu_path ? InstanceBuildMode::GpuBuiltCulled : InstanceBuildMode::CpuBuilt);
    // Valid only because the view was prepared on the line before. The reference points into the
    // local `phases`, so it must not be used once that is moved into the world.
    auto& phase = *phases.get(VIEW);
    auto& instances = world.resource_mut<mesh::RenderMeshInstances>();
    for (std::uint32_t m = 0; m < MESHES; ++m) {
      // The set key is the same for all meshes, so the bins differ only in `bin_key` and belong to
      // one batch set.
      kelvra_core_pipeline::core_3d::Opaque3dBatchSetKey set_key{};
      set_key.index_slab_id = kelvra_render::mesh::allocator::SlabId{0};
      const kelvra_asset::AssetId<kelvra_mesh::Mesh> mesh_id(kelvra_asset::AssetIndex{0, m});
      const kelvra_core_pipeline::core_3d::Opaque3dBinKey bin_key{mesh_id.untyped()};
      for (std::uint32_t i = 0; i < INSTANCES_PER_MESH; ++i) {
        // Numbers the instances without gaps: mesh 3, instance 7 gives 3 * 100 + 7 = 307, and the
        // last one is 9,999.
        const std::uint32_t index = m * INSTANCES_PER_MESH + i;
        const MainEntity entity{Entity::from_index(index)};
        mesh::RenderMeshInstanceShared shared;
        shared.mesh_asset_id = mesh_id;
        shared.flags = mesh::mesh_instance_flags::AUTO_BATCH;
        if (gpu_path) {
          (*instances.gpu())[entity] = mesh::RenderMeshInstanceGpu{shared, index, {}};
        } else {
          mesh::RenderMeshInstanceCpu record{shared, {}};
          const auto at = vecmath::Affine3A::from_translation(vecmath::Vec3A(float(i), float(m), 0.0F));
          record.transforms.world_from_local = kelvra_math::Affine3::from(at);
          // The previous transform equals the current one, as for an instance that has not moved.
          record.transforms.previous_world_from_local = kelvra_math::Affine3::from(at);
          (*instances.cpu())[entity] = record;
        }
        // The render entity is offset by 2,000,000 from the main entity of the same instance.
        // `index` is also stored in the GPU record, so bin and record agree on it.
        phase.add(set_key, bin_key, {Entity::from_index(2'000'000 + index), entity}, index,
                  BinnedRenderPhaseType::MultidrawableMesh);
      }
    }
    // Moved in last, after all bins are filled.
    world.insert_resource(std::move(phases));
  }

  // Looks the phase up in the world on every call instead of holding a pointer. It dereferences
  // the result, so the view's entry must still exist.
  kelvra_render::render_phase::BinnedRenderPhase<Opaque3d>& phase() {
    return *world.resource_mut<ViewBinnedRenderPhases<Opaque3d>>().get(VIEW);
  }
};

void BM_CpuBinnedBatching(benchmark::State& state) {
  Scene scene(false);
  auto system =
      kelvra_ecs::into_system<&cpu_batching::batch_and_prepare_binned_render_phase<Opaque3d, mesh::MeshPipelineBatchData>>();
  (void)system.initialize(scene.world);
  for (auto _ : state) {
    // Without the two clears, results of earlier iterations would still be there when the system
    // runs again. The bins are left alone, so every iteration has the same input.
    scene.world.resource_mut<cpu_batching::BatchedInstanceBuffer<mesh::MeshUniform>>().clear();
    scene.phase().frame_batches.clear();
    (void)system.run(scene.world);
  }
  // Widening the iteration count first makes the whole product 64-bit; each iteration counts 100 *
  // 100 = 10,000 items.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * MESHES * INSTANCES_PER_MESH);
}
BENCHMARK(BM_CpuBinnedBatching)->Unit(benchmark::kMicrosecond);

// Walks the bins as a system of its own, so that its cost includes the same kind of parameter
// fetching as the system it is compared with. It records no batches.
struct FindAndAppend {
  static void run(kelvra_ecs::Res<mesh::RenderMeshInstances> instances,
                  kelvra_ecs::ResMut<cpu_batching::BatchedInstanceBuffer<mesh::MeshUniform>> buffer,
                  kelvra_ecs::ResMut<ViewBinnedRenderPhases<Opaque3d>> phases) {
    const mesh::RenderMeshInstancesCpu& map = *instances->cpu();
    auto& out = buffer.get_mut();
    for (const auto& bin : phases.get_mut().get(VIEW)->batched_bins) {
      for (const auto& entry : bin.second.entities()) {
        const auto found = map.find(entry.first);
        // An entity without an instance record is skipped and appends nothing.
        if (found == map.end()) continue;
        const mesh::MeshInstanceTransforms& transforms = found->second.transforms;
        // Constants take the place of the values the full system has to look up, so only the
        // transforms, flags and tag come from the instance found.
        benchmark::DoNotOptimize(out.push(mesh::MeshUniform::make(
            mesh::to_affine3a(transforms.world_from_local), mesh::to_affine3a(transforms.previous_world_from_local),
            transforms.flags, {0, 0}, 0, mesh::NO_SKIN_INDEX, 0xFFFF0000U, found->second.shared.tag)));
      }
    }
  }
};

void BM_FindAndAppendUniforms(benchmark::State& state) {
  Scene scene(false);
  auto system = kelvra_ecs::into_system<&FindAndAppend::run>();
  (void)system.initialize(scene.world);
  for (auto _ : state) {
    // Only the uniform buffer needs emptying, since `FindAndAppend` writes no frame batches.
    scene.world.resource_mut<cpu_batching::BatchedInstanceBuffer<mesh::MeshUniform>>().clear();
    (void)system.run(scene.world);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * MESHES * INSTANCES_PER_MESH);
}
BENCHMARK(BM_FindAndAppendUniforms)->Unit(benchmark::kMicrosecond);

void BM_GpuBinnedBatching(benchmark::State& state) {
  Scene scene(true);
  auto system =
      kelvra_ecs::into_system<&gpu_batching::batch_and_prepare_binned_render_phase<Opaque3d, mesh::MeshPipelineBatchData>>();
  (void)system.initialize(scene.world);
  for (auto _ : state) {
    // This path has three outputs to reset: the per-phase instance buffers, the indirect
    // parameters and the phase's batches.
    scene.world.resource_mut<gpu_batching::PhaseBatchedInstanceBuffers<Opaque3d>>().buffers.clear();
    scene.world.resource_mut<gpu_batching::PhaseIndirectParametersBuffers<Opaque3d>>().buffers.clear();
    scene.phase().frame_batches.clear();
    (void)system.run(scene.world);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * MESHES * INSTANCES_PER_MESH);
}
BENCHMARK(BM_GpuBinnedBatching)->Unit(benchmark::kMicrosecond);

}  // namespace mesh_batching_bench

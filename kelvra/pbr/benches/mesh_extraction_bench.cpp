/*
 * Measures mesh extraction and collection on a Scene that each benchmark builds for itself: a main
 * world and a render world, joined by a MainWorld resource. The measured systems run on the render
 * world alone. Scene's flag picks the CPU or the GPU instance map, and a benchmark has to ask for
 * the one its system works on. The GPU benchmarks also build GpuSystems, which runs extraction and
 * collection once before timing, so their loops start from meshes already known. Loops that need
 * changed meshes move them while the timer is paused, and where both systems run, extraction goes
 * first.
 */
#include <benchmark/benchmark.h>

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/main_world.hpp>

#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "kelvra_pbr/render/gpu_mesh_building.hpp"
#include "kelvra_pbr/render/mesh_extraction.hpp"

// Mesh instance extraction and collection over 10,000 visible meshes, each against the least its
// work can cost:
// - CPU extraction (every mesh, every frame, on the compute pool) against one thread reading the
//   same components by query into a reserved hash map of records;
// - GPU-path collection of 10,000 changed meshes against a loop making the same lookups (mesh
//   slices, material, lightmap, skin, instance map) and writing 96-byte records in place; and a
//   quiet frame (extraction and collection with nothing changed), which should cost next to
//   nothing next to it;
// - GPU-path extraction of 10,000 changed meshes, for reference.
namespace mesh_extraction_bench {

namespace gpu = platform::gpu;
namespace mesh = kelvra_pbr::render::mesh;
using kelvra_ecs::Entity;
using kelvra_render::MainEntity;
using kelvra_transform::GlobalTransform;

// Also sizes the hash maps and the reference's record array and scales the item counts, so it has
// to match the number of entities Scene spawns.
constexpr std::size_t MESHES = 10'000;
constexpr unsigned MATERIALS = 16;

// Serves only as a map key here. Scene calls it both for the bindings and for the per-mesh
// materials, so going from entity to material to binding finds an entry. With n from 0 to 15 the
// ids run from 0x7000 to 0x700F, apart from the mesh ids, which start at 0x100.
kelvra_asset::UntypedAssetId material_id(unsigned n) {
  return kelvra_asset::AssetId<kelvra_mesh::Mesh>(platform::base::Uuid::from_u128(0x7000 + n)).untyped();
}

struct Scene {
  kelvra_ecs::World main;
  kelvra_ecs::World render;
  // In spawn order: the index of an entity is also its x position, which move_all relies on.
  std::vector<Entity> meshes;
  float step = 0.0F;

  explicit Scene(bool gpu_path) {
    gpu::InstanceDescriptor instance;
    instance.backends = gpu::Backends::NOOP;
    // The null backend stands in for a real GPU, so no graphics hardware is needed. The device is
    // used only to build the SkinUniforms resource below.
    auto made = gpu::null::adapter(gpu::Instance(instance), gpu::null::Preset::Full).request_device({});
    render.init_resource<kelvra_pbr::material::RenderMaterialInstances>();
    render.init_resource<kelvra_pbr::material::RenderMaterialBindings>();
    auto& materials = render.resource_mut<kelvra_pbr::material::RenderMaterialInstances>();
    auto& bindings = render.resource_mut<kelvra_pbr::material::RenderMaterialBindings>();
    for (unsigned m = 0; m < MATERIALS; ++m) {
      bindings.bindings.insert_or_assign(material_id(m),
                                         kelvra_pbr::material_bind_groups::MaterialBindingId{{0}, {m}});
    }
    for (std::size_t i = 0; i < MESHES; ++i) {
      const auto x = static_cast<float>(i);
      // The 10,000 meshes share 64 mesh assets: meshes 0 and 64 both use 0x100, and mesh 63 uses
      // 0x13F.
      const Entity e = main.spawn(std::tuple{kelvra_mesh::Mesh3d{kelvra_asset::Handle<kelvra_mesh::Mesh>(
                                                 platform::base::Uuid::from_u128(0x100 + (i % 64)))},
                                             GlobalTransform::from_xyz(x, 0.0F, 0.0F),
                                             kelvra_camera::visibility::ViewVisibility{true}})
                           .id();
      // A quarter of the meshes, 2,500, cast no shadow. As 16 is a multiple of 4, these are the
      // meshes with materials 0, 4, 8 and 12.
      if (i % 4 == 0) main.entity_mut(e).insert(kelvra_light::NotShadowCaster{});
      // Material assignments go straight into the render world, keyed by the main-world entity, so
      // no material extraction has to run first.
      materials.entity_materials.insert_or_assign(
          MainEntity{e},
          kelvra_pbr::material::RenderMaterialInstance{material_id(static_cast<unsigned>(i % MATERIALS)), {}});
      meshes.push_back(e);
    }
    // Decides which accessor the benchmarks may dereference: cpu() after false, gpu() after true.
    render.insert_resource(mesh::RenderMeshInstances(gpu_path));
    render.init_resource<kelvra_render::view::visibility::range::RenderVisibilityRanges>();
    render.init_resource<mesh::RenderMeshInstanceGpuQueues>();
    render.init_resource<mesh::MeshesToReextractNextFrame>();
    render.insert_resource(kelvra_render::batching::gpu_preprocessing::BatchedInstanceBuffers(
        sizeof(mesh::MeshUniform), sizeof(mesh::MeshInputUniform)));
    render.init_resource<mesh::MeshCullingDataBuffer>();
    render.init_resource<kelvra_render::mesh::allocator::MeshAllocator>();
    render.init_resource<kelvra_pbr::lightmap::RenderLightmaps>();
    render.insert_resource(
        kelvra_pbr::render::skin::SkinUniforms(kelvra_render::renderer::RenderDevice(made->first)));
    render.insert_resource(kelvra_diagnostic::FrameCount{1});
    // The systems are run on the render world, and this resource is their way to the entities in
    // main.
    render.insert_resource(kelvra_render::MainWorld(main));
  }

  // Because step grows with each call, a mesh never gets the transform it already has: mesh 3 goes
  // from (3, 0, 0) to (3, 1, 0), then to (3, 2, 0).
  void move_all() {
    step += 1.0F;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
      *main.get_mut<GlobalTransform>(meshes[i]) =
          GlobalTransform::from_xyz(static_cast<float>(i), step, 0.0F);
    }
  }
};

// ---- CPU extraction

struct FlatRecords {
  kelvra_render::sync_world::MainEntityHashMap<mesh::RenderMeshInstanceCpu> map;
};

// Runs as a system with the same query as the real extraction, so the cost of starting a system
// and fetching its parameters falls on both sides of the comparison.
void reference_cpu_extraction(kelvra_ecs::ResMut<FlatRecords> records,
                              kelvra_render::Extract<mesh::CpuMeshQuery> meshes) {
  auto& map = records->map;
  // A large table's clear frees it: the room is asked for again.
  map.clear();
  // With room for all the meshes up front, no insertion below has to grow and rehash the table.
  map.reserve(MESHES);
  meshes->for_each([&](Entity entity, const kelvra_camera::visibility::ViewVisibility& visibility,
                       const GlobalTransform& transform,
                       const kelvra_pbr::prepass::PreviousGlobalTransform* previous,
                       const kelvra_mesh::Mesh3d& mesh_handle, const kelvra_mesh::MeshTag* tag, bool, bool,
                       bool, bool not_shadow_caster, bool no_automatic_batching, bool,
                       const kelvra_camera::visibility::RenderLayers*) {
    // Every entity in Scene is visible, so nothing is skipped here, but the check is part of the
    // work being compared.
    if (!visibility.get()) return;
    mesh::RenderMeshInstanceCpu record;
    record.shared.mesh_asset_id = mesh_handle.as_asset_id();
    // Bit 0 means the mesh casts shadows, bit 1 that it may be batched automatically, bit 2 that
    // it has a previous transform. The first two queried markers are negative, hence the inverted
    // tests: a mesh with only the no-shadow marker gets 0 | 2 | 0 = 2, one with no marker gets 1 |
    // 2 | 0 = 3.
    record.shared.flags = static_cast<std::uint8_t>(
        (not_shadow_caster ? 0 : 1) | (no_automatic_batching ? 0 : 2) | (previous != nullptr ? 4 : 0));
    record.shared.tag = tag != nullptr ? tag->value : 0;
    record.transforms.world_from_local = kelvra_math::Affine3::from(transform.affine());
    record.transforms.previous_world_from_local = record.transforms.world_from_local;
    map.insert_or_assign(MainEntity{entity}, std::move(record));
  });
}

void BM_CpuExtraction(benchmark::State& state) {
  Scene scene(false);
  auto system = kelvra_ecs::into_system<&mesh::extract_meshes_for_cpu_building>();
  (void)system.initialize(scene.render);
  for (auto _ : state) {
    (void)system.run(scene.render);
    // Reading the size keeps the result observable, so the optimizer can't treat the map as
    // unused.
    benchmark::DoNotOptimize(scene.render.resource<mesh::RenderMeshInstances>().cpu()->size());
  }
  // Turns the time into a rate per mesh, which compares directly with the reference's rate.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MESHES));
}
// The work is spread over pool threads, whose CPU time the main thread's clock would miss, so
// wall-clock time is used. The other benchmarks in the group do the same to stay comparable.
BENCHMARK(BM_CpuExtraction)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CpuExtractionReference(benchmark::State& state) {
  Scene scene(false);
  FlatRecords records;
  // The map is reserved before it moves into the world, so even the first iteration starts from a
  // table of full size.
  records.map.reserve(MESHES);
  scene.render.insert_resource(std::move(records));
  auto system = kelvra_ecs::into_system<&reference_cpu_extraction>();
  (void)system.initialize(scene.render);
  for (auto _ : state) {
    (void)system.run(scene.render);
    benchmark::DoNotOptimize(scene.render.resource<FlatRecords>().map.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MESHES));
}
BENCHMARK(BM_CpuExtractionReference)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- GPU path

struct GpuSystems {
  decltype(kelvra_ecs::into_system<&mesh::extract_meshes_for_gpu_building>()) extract =
      kelvra_ecs::into_system<&mesh::extract_meshes_for_gpu_building>();
  decltype(kelvra_ecs::into_system<&mesh::collect_meshes_for_gpu_building>()) collect =
      kelvra_ecs::into_system<&mesh::collect_meshes_for_gpu_building>();

  // Both systems are initialized before either runs, and extraction precedes collection because
  // collection works on what extraction found. This first pass takes in the freshly spawned
  // meshes, which keeps that one-time cost out of the timed loops.
  explicit GpuSystems(Scene& scene) {
    (void)extract.initialize(scene.render);
    (void)collect.initialize(scene.render);
    // Every mesh gets its slot once.
    (void)extract.run(scene.render);
    (void)collect.run(scene.render);
  }
};

void BM_GpuCollectChanged(benchmark::State& state) {
  Scene scene(true);
  GpuSystems systems(scene);
  for (auto _ : state) {
    // Moving the meshes and extracting them only prepares the input. Without this pause their cost
    // would be counted as collection.
    state.PauseTiming();
    scene.move_all();
    (void)systems.extract.run(scene.render);
    state.ResumeTiming();
    (void)systems.collect.run(scene.render);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MESHES));
}
BENCHMARK(BM_GpuCollectChanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What one changed mesh's collection cannot do without: the same lookups, and one record written in
// place at its slot.
void BM_GpuCollectReference(benchmark::State& state) {
  Scene scene(true);
  GpuSystems systems(scene);
  // These references stay valid through the loop because no system runs on the render world after
  // this point and no resource is added to it.
  const auto& instances = *scene.render.resource<mesh::RenderMeshInstances>().gpu();
  const auto& allocator = scene.render.resource<kelvra_render::mesh::allocator::MeshAllocator>();
  const auto& materials = scene.render.resource<kelvra_pbr::material::RenderMaterialInstances>();
  const auto& bindings = scene.render.resource<kelvra_pbr::material::RenderMaterialBindings>();
  const auto& lightmaps = scene.render.resource<kelvra_pbr::lightmap::RenderLightmaps>();
  const auto& skins = scene.render.resource<kelvra_pbr::render::skin::SkinUniforms>();
  // One element per mesh, written by input_uniform_index, so that index has to stay below MESHES.
  std::vector<mesh::MeshInputUniform> records(MESHES);
  // Gathered ahead of the loop so that reading transforms out of the main world isn't timed.
  std::vector<std::pair<MainEntity, kelvra_math::Affine3>> changed;
  for (Entity e : scene.meshes) {
    changed.emplace_back(MainEntity{e},
                         kelvra_math::Affine3::from(scene.main.get<GlobalTransform>(e)->affine()));
  }
  const auto mesh_of = [&](MainEntity e) { return instances.at(e).shared.mesh_asset_id; };
  for (auto _ : state) {
    for (const auto& [entity, transform] : changed) {
      const auto id = mesh_of(entity);
      mesh::MeshInputUniform record;
      // A mesh without a slice leaves the field as it was constructed. When there is one, the
      // count is its length: a slice from 300 to 336 gives 36 indices.
      if (const auto slice = allocator.mesh_vertex_slice(id)) record.first_vertex_index = slice->start;
      if (const auto slice = allocator.mesh_index_slice(id)) record.index_count = slice->end - slice->start;
      const auto binding = bindings.bindings.find(materials.material_id(entity));
      // A material without a binding falls back to slot 0.
      const std::uint32_t slot = binding != bindings.bindings.end() ? binding->second.slot.value : 0;
      const bool lightmapped = lightmaps.lightmap_by_entity.contains(entity);
      const auto skin = skins.skin_joint_byte_offset(entity);
      // The skin offset comes in bytes and is stored in units of 64 bytes, so 128 becomes 2. A
      // mesh without a skin gets the NO_SKIN_INDEX marker.
      record.current_skin_index = skin ? *skin / 64 : mesh::NO_SKIN_INDEX;
      // Packs two values into 32 bits: the material slot in the low half, and in the high half all
      // ones for no lightmap or zero for one. Slot 5 gives 0xFFFF0005 without a lightmap and
      // 0x00000005 with one. The slot has to fit in 16 bits or it would run into the high half.
      record.material_and_lightmap_bind_group_slot = slot | (lightmapped ? 0U : 0xFFFF0000U);
      record.world_from_local = mesh::transpose_affine(mesh::to_affine3a(transform));
      // Second search of the instance map for this mesh, now for its slot. The entry exists
      // because GpuSystems extracted every mesh in the scene.
      const auto found = instances.find(entity);
      std::memcpy(&records[found->second.input_uniform_index], &record, sizeof(record));
    }
    benchmark::DoNotOptimize(records.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MESHES));
}
BENCHMARK(BM_GpuCollectReference)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Nothing touches the main world between iterations, so this times what both systems cost merely
// to find that out. No item count is set, as no meshes are changed.
void BM_GpuQuietFrame(benchmark::State& state) {
  Scene scene(true);
  GpuSystems systems(scene);
  for (auto _ : state) {
    (void)systems.extract.run(scene.render);
    (void)systems.collect.run(scene.render);
  }
}
BENCHMARK(BM_GpuQuietFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_GpuExtractChanged(benchmark::State& state) {
  Scene scene(true);
  GpuSystems systems(scene);
  for (auto _ : state) {
    state.PauseTiming();
    scene.move_all();
    state.ResumeTiming();
    (void)systems.extract.run(scene.render);
    // Collection still follows each extraction, but untimed, so every timed extraction starts from
    // a finished frame as it would in a running program.
    state.PauseTiming();
    (void)systems.collect.run(scene.render);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MESHES));
}
BENCHMARK(BM_GpuExtractChanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace mesh_extraction_bench

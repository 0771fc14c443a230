// The per-frame cost of `specialize_material_meshes` with 10,000 visible mesh entities in one view:
// - `Steady`: nothing changed since the last run, so every entity is only looked up and its ticks
//   compared;
// - `FourFinds`: a plain loop doing the four hash-map finds per entity that the steady state needs
//   (material instance, mesh instance, specialization ticks, cached pipeline), on the same maps;
// - `ViewKeyChange`: the view's key flips between two MSAA settings every run, so every entity
//   builds its key and takes the layout map's fast path again.

#include "kelvra_pbr/material/material.hpp"
#include "kelvra_pbr/material/specialize.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"

#include <benchmark/benchmark.h>

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/render_phase/binned_phase_impl.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kelvra_pbr::material::specialize_bench {

// Serves both as the loop bound in `Scene` and as the item count in the benchmarks, so the
// reported rates are per entity and stay right if this number changes.
constexpr std::uint32_t ENTITIES = 10'000;

using kelvra_pbr::render::mesh::MeshPipelineKey;

// Equality and `fixed_hash` both depend on `word` alone, so equal keys hash alike. A field added
// here would join the defaulted comparison by itself but would have to be added to the hash by
// hand.
struct BenchSpecializeKey {
  std::uint64_t word = 0;
  friend bool operator==(BenchSpecializeKey, BenchSpecializeKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(word); }
};
// Returns the same key data from every instance, so the material gives the entities no reason to
// specialize differently from one another.
struct BenchSpecializeMaterial {
  [[nodiscard]] BenchSpecializeKey bind_group_data() const { return {7}; }
};

// A render world with one view seeing ENTITIES entities of one mesh and one material, after the
// run that specialized them all.
class Scene {
 public:
  // The order matters: resources are inserted before they are fetched with `resource_mut`, the
  // view exists before its key is set, and the system is initialized before the closing `run()`.
  Scene() {
    platform::gpu::InstanceDescriptor instance;
    instance.backends = platform::gpu::Backends::NOOP;
    const auto adapter =
        platform::gpu::null::adapter(platform::gpu::Instance(instance), platform::gpu::null::Preset::Full);
    auto made = adapter.request_device({});
    const kelvra_render::renderer::RenderDevice device(made->first);
    const kelvra_render::renderer::RenderAdapter render_adapter(adapter);
    const kelvra_pbr::render::mesh::MeshPipeline mesh_pipeline{
        kelvra_pbr::render::mesh_view_bindings::MeshPipelineViewLayouts(device, render_adapter),
        nullptr,
        device.get_supported_read_only_binding_type(3),
        kelvra_pbr::render::mesh::MeshLayouts::create(device, render_adapter),
        kelvra_asset::Handle<kelvra_shader::Shader>{},
        std::nullopt,
        false,
        false,
        false};

    world.init_resource<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>>();
    world.init_resource<kelvra_render::erased_render_asset::ErasedRenderAssets<PreparedMaterial>>();
    // `false` selects the CPU form of the instance store, which is why `cpu()` can be dereferenced
    // further down.
    world.insert_resource(kelvra_pbr::render::mesh::RenderMeshInstances(false));
    world.init_resource<RenderMaterialInstances>();
    world.init_resource<lightmap::RenderLightmaps>();
    world.init_resource<kelvra_render::view::visibility::range::RenderVisibilityRanges>();
    world.init_resource<kelvra_render::render_phase::ViewBinnedRenderPhases<kelvra_core_pipeline::core_3d::Opaque3d>>();
    world.init_resource<kelvra_render::render_phase::ViewBinnedRenderPhases<kelvra_core_pipeline::core_3d::AlphaMask3d>>();
    world.init_resource<kelvra_render::render_phase::ViewSortedRenderPhases<kelvra_core_pipeline::core_3d::Transmissive3d>>();
    world.init_resource<kelvra_render::render_phase::ViewSortedRenderPhases<kelvra_core_pipeline::core_3d::Transparent3d>>();
    world.init_resource<kelvra_pbr::render::mesh::ViewKeyCache>();
    world.init_resource<EntitySpecializationTicks>();
    world.init_resource<kelvra_pbr::render::mesh::ViewSpecializationTicks>();
    world.init_resource<SpecializedMaterialPipelineCache>();
    world.init_resource<MaterialMeshPipelines>();
    world.insert_resource(MaterialPipeline{mesh_pipeline});
    world.insert_resource(kelvra_render::render_resource::PipelineCache(device, render_adapter, false));

    kelvra_mesh::MeshVertexBufferLayout layout;
    layout.attribute_ids.push_back(kelvra_mesh::Mesh::ATTRIBUTE_POSITION.id);
    // A single attribute at offset 0 and shader location 0 makes up the whole vertex layout. The
    // id pushed above and this entry describe the same attribute, so the two lists must stay the
    // same length.
    layout.layout.attributes.push_back(
        platform::gpu::VertexAttribute{kelvra_mesh::Mesh::ATTRIBUTE_POSITION.format, 0, 0});
    layout.layout.array_stride = 12;
    const kelvra_asset::AssetId<kelvra_mesh::Mesh> mesh_id{kelvra_asset::AssetIndex{0, 1}};
    // `layout` is moved into a shared immutable object here and must not be used afterwards.
    world.resource_mut<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>>().insert(
        mesh_id, kelvra_render::mesh::RenderMesh{
                     .morph_targets = std::nullopt,
                     .indexing = {},
                     .layout = kelvra_mesh::MeshVertexBufferLayoutRef(
                         std::make_shared<const kelvra_mesh::MeshVertexBufferLayout>(std::move(layout)))});
    MaterialPreparationContext context;
    context.material_layout = mesh_pipeline.mesh_layouts.model_only;
    // Mesh and material use the same index pair. They don't clash, because each id carries its
    // asset type and the two assets are stored in different resources.
    const kelvra_asset::UntypedAssetId material_id =
        kelvra_asset::AssetId<BenchSpecializeMaterial>(kelvra_asset::AssetIndex{0, 1}).untyped();
    world.resource_mut<kelvra_render::erased_render_asset::ErasedRenderAssets<PreparedMaterial>>().insert(
        material_id, PreparedMaterial{{}, material_properties(BenchSpecializeMaterial{}, context)});

    const kelvra_ecs::Entity view_entity = world.spawn(kelvra_render::RenderVisibleEntities{}).id();
    kelvra_render::view::ExtractedView extracted;
    extracted.retained_view_entity.main_entity = kelvra_render::MainEntity{view_entity};
    // Kept as a member because `set_view_key` writes under this key and the four-finds benchmark
    // looks up the view's pipeline cache with it.
    view = extracted.retained_view_entity;
    world.entity_mut(view_entity).insert(extracted);
    // Only the opaque phase is prepared for the view. The alpha-mask, transmissive and transparent
    // phase resources exist but are given no entry for it here.
    world.resource_mut<kelvra_render::render_phase::ViewBinnedRenderPhases<kelvra_core_pipeline::core_3d::Opaque3d>>()
        .prepare_for_new_frame(view, kelvra_render::render_phase::InstanceBuildMode::CpuBuilt);
    set_view_key(MeshPipelineKey::from_msaa_samples(1));

    // Indexing by the `Mesh3d` type id creates the list of visible mesh entities, which the loop
    // below fills.
    auto& visible = world.get_mut<kelvra_render::RenderVisibleEntities>(view_entity)
                        ->entities[kelvra_ecs::type_id<kelvra_mesh::components::Mesh3d>()];
    auto& mesh_instances = *world.resource_mut<kelvra_pbr::render::mesh::RenderMeshInstances>().cpu();
    auto& material_instances = world.resource_mut<RenderMaterialInstances>().entity_materials;
    auto& ticks = world.resource_mut<EntitySpecializationTicks>().entity_ticks;
    // Every entity is entered in the mesh instances, the material instances, the specialization
    // ticks and the visible list, under the same `main` key. An entity missing from one of the
    // three maps would make a lookup miss and change what is measured.
    for (std::uint32_t i = 0; i < ENTITIES; ++i) {
      const kelvra_render::MainEntity main{world.spawn_empty().id()};
      kelvra_pbr::render::mesh::RenderMeshInstanceCpu instance;
      instance.shared.mesh_asset_id = mesh_id;
      mesh_instances.insert_or_assign(main, instance);
      material_instances.insert_or_assign(main, RenderMaterialInstance{material_id, {}});
      ticks.insert_or_assign(main, EntitySpecializationTickPair{world.change_tick(), {}});
      visible.emplace_back(kelvra_ecs::Entity(), main);
    }
    (void)system.initialize(world);
    // The first run does the expensive specialization outside any timed loop. It also fills the
    // view's entry in `SpecializedMaterialPipelineCache`, which the four-finds benchmark expects
    // to be there.
    run();
  }

  // Writes the key and its change tick together: the system compares ticks, so a new key with an
  // old tick would carry no sign that the view changed. `insert_or_assign` is needed because later
  // calls replace an existing entry.
  void set_view_key(MeshPipelineKey key) {
    world.resource_mut<kelvra_pbr::render::mesh::ViewKeyCache>().keys.insert_or_assign(view, key);
    world.resource_mut<kelvra_pbr::render::mesh::ViewSpecializationTicks>().ticks.insert_or_assign(
        view, world.change_tick());
  }
  // Advances the change tick before running, so a tick recorded by `set_view_key` beforehand is
  // older than the one this run starts from.
  void run() {
    world.increment_change_tick();
    (void)system.run(world);
  }

  kelvra_ecs::World world;
  kelvra_render::RetainedViewEntity view;
  // One system object is kept for the scene's whole life, so it is initialized once and whatever
  // state it holds carries over between runs.
  decltype(kelvra_ecs::into_system<&specialize_material_meshes>()) system =
      kelvra_ecs::into_system<&specialize_material_meshes>();
};

// The scene, including its first specializing run, is built before the timed loop starts.
void BM_SpecializeMaterialMeshesSteady(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) scene.run();
  state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_SpecializeMaterialMeshesSteady);

void BM_SpecializeMaterialMeshesFourFinds(benchmark::State& state) {
  Scene scene;
  // Looked up once, outside the loop, so the timed part holds only the finds per entity and not
  // the find of the view.
  const auto& view_cache = scene.world.resource<SpecializedMaterialPipelineCache>().views.at(scene.view);
  const auto& mesh_instances = *scene.world.resource<kelvra_pbr::render::mesh::RenderMeshInstances>().cpu();
  const auto& material_instances = scene.world.resource<RenderMaterialInstances>().entity_materials;
  const auto& ticks = scene.world.resource<EntitySpecializationTicks>().entity_ticks;
  std::vector<kelvra_render::MainEntity> entities;
  // The keys are copied out beforehand in the iteration order of `material_instances`. That order
  // decides how the finds below move through memory.
  for (const auto& [entity, instance] : material_instances) entities.push_back(entity);
  for (auto _ : state) {
    std::size_t found = 0;
    for (const kelvra_render::MainEntity entity : entities) {
      found += static_cast<std::size_t>(material_instances.find(entity) != material_instances.end());
      found += static_cast<std::size_t>(mesh_instances.find(entity) != mesh_instances.end());
      found += static_cast<std::size_t>(ticks.find(entity) != ticks.end());
      found += static_cast<std::size_t>(view_cache.find(entity) != view_cache.end());
    }
    // Summing the hits and passing on the total keeps the compiler from dropping the finds. With
    // every entity in all four maps the total is 4 * 10,000 = 40,000.
    benchmark::DoNotOptimize(found);
  }
  // One item is an entity, not a find, so the rate compares directly with the steady benchmark.
  state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_SpecializeMaterialMeshesFourFinds);

void BM_SpecializeMaterialMeshesViewKeyChange(benchmark::State& state) {
  Scene scene;
  bool four = false;
  for (auto _ : state) {
    // Flipped before use, so the first iteration sets 4 samples against the 1 sample set by the
    // constructor. The sequence is 4, 1, 4, 1, and no iteration repeats the key of the run before
    // it.
    four = !four;
    scene.set_view_key(MeshPipelineKey::from_msaa_samples(four ? 4 : 1));
    scene.run();
  }
  state.SetItemsProcessed(state.iterations() * ENTITIES);
}
BENCHMARK(BM_SpecializeMaterialMeshesViewKeyChange);

}  // namespace kelvra_pbr::material::specialize_bench

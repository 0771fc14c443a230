// The per-frame cost of the prepass systems with 10,000 visible static mesh entities (one mesh, one
// opaque material) in one view with `DepthPrepass`:
// - `Steady`: a frame after the one that specialized and binned everything: the view's two prepass
//   phases reset as the extraction does, then the view check, the specialization, the queueing and
//   the sweep of both phases. Nothing changed, so every entity is only looked up, its ticks compared
//   and its bin confirmed;
// - `SixFinds`: a plain loop over the same visible list doing, on the same maps, the six hash-map
//   finds per entity of a frame that looks everything up in turn: material instance, mesh instance,
//   specialization ticks and the view's cached pipeline for the specialization, the view's cached
//   pipeline and the phase's cached entity for the queueing. (The specialization skips a current
//   entity after the cache and tick finds, so `Steady` makes four of them.)

#include "kelvra_pbr/prepass/material_meshes.hpp"

#include "kelvra_pbr/material/labels.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"

#include "../tests/render/mesh_pipeline_support.hpp"
#include "../tests/render/render_device_support.hpp"
#include "queue_bench_support.hpp"

#include <benchmark/benchmark.h>

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/render_phase/binned_phase_impl.hpp>
#include <platform/base/hash.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kelvra_pbr::prepass::queue_bench {

namespace cp = kelvra_core_pipeline;
namespace rp = kelvra_render::render_phase;
namespace rr = kelvra_render::render_resource;
using kelvra_render::MainEntity;

constexpr std::uint32_t ENTITIES = 10'000;

struct BenchPrepassKey {
  std::uint64_t word = 0;
  friend bool operator==(BenchPrepassKey, BenchPrepassKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(word); }
};

// A render world with one depth-prepass view seeing ENTITIES entities of one mesh and one opaque
// material, after the frame that specialized and binned them all.
class PrepassScene {
 public:
  PrepassScene() {
    world.init_resource<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>>();
    world.init_resource<material::PreparedMaterials>();
    world.insert_resource(render::mesh::RenderMeshInstances(true));
    world.init_resource<material::RenderMaterialInstances>();
    world.init_resource<lightmap::RenderLightmaps>();
    world.init_resource<kelvra_render::view::visibility::range::RenderVisibilityRanges>();
    world.init_resource<ViewKeyPrepassCache>();
    world.init_resource<ViewPrepassSpecializationTicks>();
    world.init_resource<OpaquePrepassPhases>();
    world.init_resource<AlphaMaskPrepassPhases>();
    world.init_resource<OpaqueDeferredPhases>();
    world.init_resource<AlphaMaskDeferredPhases>();
    world.init_resource<SpecializedPrepassMaterialPipelineCache>();
    world.init_resource<material::EntitySpecializationTicks>();
    world.init_resource<PrepassMeshPipelines>();
    world.insert_resource(rr::PipelineCache(gpu_.device, gpu_.adapter, false));
    world.insert_resource(kelvra_render::batching::GpuPreprocessingSupport{
        kelvra_render::batching::GpuPreprocessingLevel::WithCulling});
    world.insert_resource(PrepassPipeline{layout("prepass_view_layout_motion_vectors"),
                                          layout("prepass_view_layout_no_motion_vectors"),
                                          mesh_pipeline_.mesh_layouts, layout("prepass_empty_layout"),
                                          kelvra_asset::Handle<kelvra_shader::Shader>{}, false, true, false,
                                          material::MaterialPipeline{mesh_pipeline_}});

    // The mesh, in a vertex and an index slab.
    const kelvra_asset::AssetId<kelvra_mesh::Mesh> mesh_id = queue_bench_support::insert_slabbed_mesh(world);

    // The opaque forward material, drawn with the prepass draw function.
    const kelvra_asset::UntypedAssetId material_id = queue_bench_support::insert_opaque_material(
        world, BenchPrepassKey{7}, layout("material"),
        {material::DeferredDrawFunction{}.intern(), rp::DrawFunctionId{6}});

    // The view, as the camera extraction leaves it.
    view_entity = world.spawn(kelvra_render::RenderVisibleEntities{}).id();
    kelvra_render::view::ExtractedView extracted;
    extracted.retained_view_entity.main_entity = MainEntity{view_entity};
    view = extracted.retained_view_entity;
    world.entity_mut(view_entity).insert(extracted);
    world.entity_mut(view_entity).insert(kelvra_render::view::Msaa{kelvra_render::view::Msaa::Off});
    world.entity_mut(view_entity).insert(cp::prepass::DepthPrepass{});

    auto& visible = world.get_mut<kelvra_render::RenderVisibleEntities>(view_entity)
                        ->entities[kelvra_ecs::type_id<kelvra_mesh::components::Mesh3d>()];
    auto& mesh_instances = *world.resource_mut<render::mesh::RenderMeshInstances>().gpu();
    auto& material_instances = world.resource_mut<material::RenderMaterialInstances>().entity_materials;
    auto& ticks = world.resource_mut<material::EntitySpecializationTicks>().entity_ticks;
    for (std::uint32_t i = 0; i < ENTITIES; ++i) {
      const kelvra_ecs::Entity render_entity = world.spawn_empty().id();
      const MainEntity main{world.spawn_empty().id()};
      render::mesh::RenderMeshInstanceGpu instance;
      instance.shared.mesh_asset_id = mesh_id;
      instance.shared.flags = render::mesh::mesh_instance_flags::AUTO_BATCH;
      instance.input_uniform_index = i;
      mesh_instances.insert_or_assign(main, instance);
      material_instances.insert_or_assign(main, material::RenderMaterialInstance{material_id, {}});
      ticks.insert_or_assign(main, material::EntitySpecializationTickPair{world.change_tick(), {}});
      visible.emplace_back(render_entity, main);
    }

    (void)check_.initialize(world);
    (void)specialize_.initialize(world);
    (void)queue_.initialize(world);
    (void)sweep_opaque_.initialize(world);
    (void)sweep_alpha_mask_.initialize(world);
    world.increment_change_tick();
    frame();  // specializes and bins every entity
    warm_tick_ = world.change_tick();
    if (!unchanged_since_warm_up())
      throw std::logic_error("the warm-up frame did not specialize and bin every entity");
  }

  // Whether every entity still has the pipeline and the bin the warm-up frame gave it: the frames
  // since then specialized and re-binned nothing.
  [[nodiscard]] bool unchanged_since_warm_up() const {
    const auto& caches = world.resource<SpecializedPrepassMaterialPipelineCache>().views;
    const auto cache = caches.find(view);
    const auto* phase = world.resource<OpaquePrepassPhases>().get(view);
    if (cache == caches.end() || cache->second.size() != ENTITIES || phase == nullptr ||
        phase->entity_bins.size() != ENTITIES) {
      return false;
    }
    for (const auto& [entity, entry] : cache->second) {
      if (entry.first.is_more_recent(warm_tick_, world.change_tick())) return false;
    }
    return true;
  }

  // One render frame: the view's prepass phases are reset, then the three systems and the sweeps run.
  void frame() {
    const auto mode = rp::InstanceBuildMode::GpuBuiltCulled;
    world.resource_mut<OpaquePrepassPhases>().prepare_for_new_frame(view, mode);
    world.resource_mut<AlphaMaskPrepassPhases>().prepare_for_new_frame(view, mode);
    ran(check_.run(world));
    ran(specialize_.run(world));
    ran(queue_.run(world));
    ran(sweep_opaque_.run(world));
    ran(sweep_alpha_mask_.run(world));
    world.increment_change_tick();
  }

  static void ran(const kelvra_ecs::SystemResult<void>& result) {
    if (!result) throw std::runtime_error(result.error().to_string());
  }

  rr::BindGroupLayout layout(const char* label) {
    platform::gpu::BindGroupLayoutDescriptor descriptor;
    descriptor.label = label;
    return rr::BindGroupLayout(gpu_.device.gpu_device().create_bind_group_layout(descriptor));
  }

  render::device_support::TestRenderDevice gpu_ =
      render::device_support::null_render_device_with_storage_buffers(8);
  render::mesh::MeshPipeline mesh_pipeline_ =
      kelvra_pbr::render::mesh_pipeline_support::bare_mesh_pipeline(gpu_);
  kelvra_ecs::World world;
  kelvra_ecs::Entity view_entity;
  kelvra_render::RetainedViewEntity view;

 private:
  kelvra_ecs::Tick warm_tick_;
  decltype(kelvra_ecs::into_system<&check_prepass_views_need_specialization>()) check_ =
      kelvra_ecs::into_system<&check_prepass_views_need_specialization>();
  decltype(kelvra_ecs::into_system<&specialize_prepass_material_meshes>()) specialize_ =
      kelvra_ecs::into_system<&specialize_prepass_material_meshes>();
  decltype(kelvra_ecs::into_system<&queue_prepass_material_meshes>()) queue_ =
      kelvra_ecs::into_system<&queue_prepass_material_meshes>();
  decltype(kelvra_ecs::into_system<&rp::sweep_old_entities<cp::prepass::Opaque3dPrepass>>()) sweep_opaque_ =
      kelvra_ecs::into_system<&rp::sweep_old_entities<cp::prepass::Opaque3dPrepass>>();
  decltype(kelvra_ecs::into_system<&rp::sweep_old_entities<cp::prepass::AlphaMask3dPrepass>>())
      sweep_alpha_mask_ = kelvra_ecs::into_system<&rp::sweep_old_entities<cp::prepass::AlphaMask3dPrepass>>();
};

void BM_PrepassQueueSteady(benchmark::State& state) {
  PrepassScene scene;
  for (auto _ : state) scene.frame();
  if (!scene.unchanged_since_warm_up())
    state.SkipWithError("a steady frame specialized or re-binned an entity");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * ENTITIES);
}
BENCHMARK(BM_PrepassQueueSteady);

void BM_PrepassQueueSixFinds(benchmark::State& state) {
  PrepassScene scene;
  const kelvra_ecs::World& world = scene.world;
  const auto& material_instances = world.resource<material::RenderMaterialInstances>().entity_materials;
  const auto& mesh_instances = *world.resource<render::mesh::RenderMeshInstances>().gpu();
  const auto& ticks = world.resource<material::EntitySpecializationTicks>().entity_ticks;
  const auto& caches = world.resource<SpecializedPrepassMaterialPipelineCache>().views;
  const auto& view_cache = caches.at(scene.view);
  const auto& bins = world.resource<OpaquePrepassPhases>().get(scene.view)->entity_bins;
  const auto& visible = *scene.world.entity(scene.view_entity).get<kelvra_render::RenderVisibleEntities>();
  const auto entities = visible.get<kelvra_mesh::components::Mesh3d>();
  for (auto _ : state) {
    // One pass over the visible list per system, as the frame makes them.
    std::size_t found = 0;
    for (const auto& [render_entity, main] : entities) {
      found += static_cast<std::size_t>(material_instances.find(main) != material_instances.end());
      found += static_cast<std::size_t>(mesh_instances.find(main) != mesh_instances.end());
      found += static_cast<std::size_t>(ticks.find(main) != ticks.end());
      found += static_cast<std::size_t>(view_cache.find(main) != view_cache.end());
    }
    for (const auto& [render_entity, main] : entities) {
      found += static_cast<std::size_t>(view_cache.find(main) != view_cache.end());
      found += static_cast<std::size_t>(bins.index_of(main).has_value());
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * ENTITIES);
}
BENCHMARK(BM_PrepassQueueSixFinds);

}  // namespace kelvra_pbr::prepass::queue_bench

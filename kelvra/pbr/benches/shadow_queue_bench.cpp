// The per-frame cost of the shadow systems with 10,000 static shadow casters (one mesh, one opaque
// material) seen by every shadow view of one camera view: a point light's six faces and a
// directional light's four cascades, ten shadow views in all:
// - `Steady`: a frame after the one that specialized and binned everything: the ten shadow phases
//   reset as light preparation does, then the light-key check, the specialization, the queueing
//   and the sweep of the phases. Nothing changed, so every (shadow view, caster) pair is only
//   looked up, its ticks compared and its bin confirmed;
// - `SevenFinds`: a plain loop over the same visible lists doing, on the same maps, the seven
//   hash-map finds per (shadow view, caster) pair of a frame that looks everything up in turn:
//   material instance, mesh instance, specialization ticks and the view's cached pipeline for the
//   specialization, the view's cached pipeline, the mesh instance and the phase's cached entity for
//   the queueing. (The specialization skips a current caster after the cache and tick finds, so
//   `Steady` makes five of them.)

#include "kelvra_pbr/render/light/shadow_queue.hpp"
#include "kelvra_pbr/render/light/shadow_specialize.hpp"

#include "kelvra_pbr/components.hpp"
#include "kelvra_pbr/material/labels.hpp"
#include "kelvra_pbr/render/mesh_pipeline.hpp"
#include "kelvra_pbr/render/mesh_view_bindings.hpp"

#include "../tests/render/mesh_pipeline_support.hpp"
#include "../tests/render/render_device_support.hpp"
#include "queue_bench_support.hpp"

#include <benchmark/benchmark.h>

#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/render_phase/binned_phase_impl.hpp>
#include <platform/base/hash.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::light::shadow_queue_bench {

namespace rp = kelvra_render::render_phase;
namespace rr = kelvra_render::render_resource;
using kelvra_render::MainEntity;
using kelvra_render::RetainedViewEntity;

constexpr std::uint32_t CASTERS = 10'000;
constexpr std::uint32_t CASCADES = 4;
constexpr std::size_t SHADOW_VIEWS = components::RenderCubemapVisibleEntities::FACES + CASCADES;

struct BenchShadowKey {
  std::uint64_t word = 0;
  friend bool operator==(BenchShadowKey, BenchShadowKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return platform::base::hash_u64(word); }
};

// A render world with one camera view whose ten shadow views all see CASTERS casters of one mesh and
// one opaque material, after the frame that specialized and binned them all.
class ShadowScene {
 public:
  ShadowScene() {
    world.init_resource<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>>();
    world.init_resource<material::PreparedMaterials>();
    world.insert_resource(mesh::RenderMeshInstances(true));
    world.init_resource<material::RenderMaterialInstances>();
    world.init_resource<lightmap::RenderLightmaps>();
    world.init_resource<ShadowPhases>();
    world.init_resource<prepass::PrepassMeshPipelines>();
    world.insert_resource(rr::PipelineCache(gpu_.device, gpu_.adapter, false));
    world.init_resource<LightKeyCache>();
    world.init_resource<LightSpecializationTicks>();
    world.init_resource<SpecializedShadowMaterialPipelineCache>();
    world.init_resource<material::EntitySpecializationTicks>();
    world.insert_resource(kelvra_render::batching::GpuPreprocessingSupport{
        kelvra_render::batching::GpuPreprocessingLevel::WithCulling});
    world.insert_resource(prepass::PrepassPipeline{
        layout("prepass_view_layout_motion_vectors"), layout("prepass_view_layout_no_motion_vectors"),
        mesh_pipeline_.mesh_layouts, layout("prepass_empty_layout"),
        kelvra_asset::Handle<kelvra_shader::Shader>{}, false, true, false,
        material::MaterialPipeline{mesh_pipeline_}});

    // The mesh, in a vertex and an index slab.
    const kelvra_asset::AssetId<kelvra_mesh::Mesh> mesh_id = queue_bench_support::insert_slabbed_mesh(world);

    // The opaque material, casting shadows with the shadow draw function.
    const kelvra_asset::UntypedAssetId material_id = queue_bench_support::insert_opaque_material(
        world, BenchShadowKey{7}, layout("material"),
        {material::ShadowsDrawFunction{}.intern(), rp::DrawFunctionId{7}});

    // The camera view and the two lights, with their visible lists for it.
    camera = world.spawn(ViewLightEntities{}).id();
    kelvra_render::view::ExtractedView camera_view;
    camera_view.retained_view_entity.main_entity = MainEntity{camera};
    world.entity_mut(camera).insert(camera_view);
    components::RenderCubemapVisibleEntities faces;
    components::RenderCascadesVisibleEntities cascades;
    std::vector<components::RenderVisibleMeshEntities>& camera_cascades = cascades.entities[camera];
    camera_cascades.resize(CASCADES);

    auto& mesh_instances = *world.resource_mut<mesh::RenderMeshInstances>().gpu();
    auto& material_instances = world.resource_mut<material::RenderMaterialInstances>().entity_materials;
    auto& ticks = world.resource_mut<material::EntitySpecializationTicks>().entity_ticks;
    for (std::uint32_t i = 0; i < CASTERS; ++i) {
      const kelvra_ecs::Entity render_entity = world.spawn_empty().id();
      const MainEntity main{world.spawn_empty().id()};
      mesh::RenderMeshInstanceGpu instance;
      instance.shared.mesh_asset_id = mesh_id;
      instance.shared.flags =
          mesh::mesh_instance_flags::CASTS_SHADOWS | mesh::mesh_instance_flags::AUTO_BATCH;
      instance.input_uniform_index = i;
      mesh_instances.insert_or_assign(main, instance);
      material_instances.insert_or_assign(main, material::RenderMaterialInstance{material_id, {}});
      ticks.insert_or_assign(main, material::EntitySpecializationTickPair{world.change_tick(), {}});
      for (auto& face : faces.data) face.entities.emplace_back(render_entity, main);
      for (auto& cascade : camera_cascades) cascade.entities.emplace_back(render_entity, main);
    }
    point_light = world.spawn(std::tuple{ExtractedPointLight{}, std::move(faces)}).id();
    directional_light = world.spawn(std::tuple{ExtractedDirectionalLight{}, std::move(cascades)}).id();

    // The shadow views, listed by the camera view in creation order: faces, then cascades.
    for (std::uint32_t face = 0; face < components::RenderCubemapVisibleEntities::FACES; ++face) {
      add_shadow_view({LightEntity::Point{point_light, face}});
    }
    for (std::uint32_t cascade = 0; cascade < CASCADES; ++cascade) {
      add_shadow_view({LightEntity::Directional{directional_light, cascade}});
    }

    (void)check_.initialize(world);
    (void)specialize_.initialize(world);
    (void)queue_.initialize(world);
    (void)sweep_.initialize(world);
    world.increment_change_tick();
    frame();  // stores the light keys, specializes and bins every pair
    warm_tick_ = world.change_tick();
    if (!unchanged_since_warm_up())
      throw std::logic_error("the warm-up frame did not specialize and bin every caster in every view");
  }

  // Whether every (shadow view, caster) pair still has the pipeline and the bin the warm-up frame
  // gave it: the frames since then specialized and re-binned nothing.
  [[nodiscard]] bool unchanged_since_warm_up() const {
    const auto& caches = world.resource<SpecializedShadowMaterialPipelineCache>().views;
    if (caches.size() != SHADOW_VIEWS) return false;
    for (const RetainedViewEntity& view : views) {
      const auto cache = caches.find(view);
      const auto* phase = world.resource<ShadowPhases>().get(view);
      if (cache == caches.end() || cache->second.size() != CASTERS || phase == nullptr ||
          phase->entity_bins.size() != CASTERS) {
        return false;
      }
      for (const auto& [entity, entry] : cache->second) {
        if (entry.first.is_more_recent(warm_tick_, world.change_tick())) return false;
      }
    }
    return true;
  }

  // One render frame: the shadow phases are reset, then the three systems and the sweep run.
  void frame() {
    auto& phases = world.resource_mut<ShadowPhases>();
    for (const RetainedViewEntity& view : views) {
      phases.prepare_for_new_frame(view, rp::InstanceBuildMode::GpuBuiltCulled);
    }
    ran(check_.run(world));
    ran(specialize_.run(world));
    ran(queue_.run(world));
    ran(sweep_.run(world));
    world.increment_change_tick();
  }

  // The caster list the shadow view `index` (in `views` order) reads.
  [[nodiscard]] const ShadowVisibleMeshes& visible_of(std::size_t index) {
    if (index < components::RenderCubemapVisibleEntities::FACES) {
      return world.get<components::RenderCubemapVisibleEntities>(point_light)->data[index].entities;
    }
    return world.get<components::RenderCascadesVisibleEntities>(directional_light)
        ->entities.at(camera)[index - components::RenderCubemapVisibleEntities::FACES]
        .entities;
  }

  static void ran(const kelvra_ecs::SystemResult<void>& result) {
    if (!result) throw std::runtime_error(result.error().to_string());
  }

  rr::BindGroupLayout layout(const char* label) {
    platform::gpu::BindGroupLayoutDescriptor descriptor;
    descriptor.label = label;
    return rr::BindGroupLayout(gpu_.device.gpu_device().create_bind_group_layout(descriptor));
  }

  device_support::TestRenderDevice gpu_ = device_support::null_render_device_with_storage_buffers(8);
  mesh::MeshPipeline mesh_pipeline_ = kelvra_pbr::render::mesh_pipeline_support::bare_mesh_pipeline(gpu_);
  kelvra_ecs::World world;
  kelvra_ecs::Entity camera;
  kelvra_ecs::Entity point_light;
  kelvra_ecs::Entity directional_light;
  // The shadow views' ids, in the camera view's order.
  std::vector<RetainedViewEntity> views;

 private:
  void add_shadow_view(const LightEntity& light) {
    const kelvra_ecs::Entity e = world.spawn(light).id();
    kelvra_render::view::ExtractedView extracted;
    extracted.retained_view_entity = RetainedViewEntity{MainEntity{e}, camera, 0};
    world.entity_mut(e).insert(extracted);
    world.get_mut<ViewLightEntities>(camera)->shadow_views.push_back(e);
    views.push_back(extracted.retained_view_entity);
  }

  kelvra_ecs::Tick warm_tick_;
  decltype(kelvra_ecs::into_system<&check_views_lights_need_specialization>()) check_ =
      kelvra_ecs::into_system<&check_views_lights_need_specialization>();
  decltype(kelvra_ecs::into_system<&specialize_shadows>()) specialize_ =
      kelvra_ecs::into_system<&specialize_shadows>();
  decltype(kelvra_ecs::into_system<&queue_shadows>()) queue_ = kelvra_ecs::into_system<&queue_shadows>();
  decltype(kelvra_ecs::into_system<&rp::sweep_old_entities<Shadow>>()) sweep_ =
      kelvra_ecs::into_system<&rp::sweep_old_entities<Shadow>>();
};

void BM_ShadowQueueSteady(benchmark::State& state) {
  ShadowScene scene;
  for (auto _ : state) scene.frame();
  if (!scene.unchanged_since_warm_up())
    state.SkipWithError("a steady frame specialized or re-binned a caster");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * CASTERS * SHADOW_VIEWS);
}
BENCHMARK(BM_ShadowQueueSteady);

void BM_ShadowQueueSevenFinds(benchmark::State& state) {
  ShadowScene scene;
  const kelvra_ecs::World& world = scene.world;
  const auto& material_instances = world.resource<material::RenderMaterialInstances>().entity_materials;
  const auto& mesh_instances = *world.resource<mesh::RenderMeshInstances>().gpu();
  const auto& ticks = world.resource<material::EntitySpecializationTicks>().entity_ticks;
  const auto& caches = world.resource<SpecializedShadowMaterialPipelineCache>().views;
  const auto& phases = world.resource<ShadowPhases>();
  struct ViewMaps {
    const ShadowVisibleMeshes* visible;
    const SpecializedShadowMaterialViewPipelineCache* cache;
    const decltype(rp::BinnedRenderPhase<Shadow>::entity_bins)* bins;
  };
  std::vector<ViewMaps> views;
  for (std::size_t i = 0; i < scene.views.size(); ++i) {
    views.push_back(
        {&scene.visible_of(i), &caches.at(scene.views[i]), &phases.get(scene.views[i])->entity_bins});
  }
  for (auto _ : state) {
    // One pass over every shadow view's list per system, as the frame makes them.
    std::size_t found = 0;
    for (const ViewMaps& view : views) {
      for (const auto& [render_entity, main] : *view.visible) {
        found += static_cast<std::size_t>(material_instances.find(main) != material_instances.end());
        found += static_cast<std::size_t>(mesh_instances.find(main) != mesh_instances.end());
        found += static_cast<std::size_t>(ticks.find(main) != ticks.end());
        found += static_cast<std::size_t>(view.cache->find(main) != view.cache->end());
      }
    }
    for (const ViewMaps& view : views) {
      for (const auto& [render_entity, main] : *view.visible) {
        found += static_cast<std::size_t>(view.cache->find(main) != view.cache->end());
        found += static_cast<std::size_t>(mesh_instances.find(main) != mesh_instances.end());
        found += static_cast<std::size_t>(view.bins->index_of(main).has_value());
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * CASTERS * SHADOW_VIEWS);
}
BENCHMARK(BM_ShadowQueueSevenFinds);

}  // namespace kelvra_pbr::render::light::shadow_queue_bench

// Queueing of shadow casters into the shadow phases of the shadow views.

#include "kelvra_pbr/render/light/shadow_queue.hpp"

#include "kelvra_pbr/material/labels.hpp"
#include "kelvra_pbr/material/queue.hpp"
#include "kelvra_pbr/render/mesh_records.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kelvra_pbr::render::light {


// Fills the phase of each shadow view with its visible casters, using the pipelines that
// specialize_shadows() left in the cache. A pipeline cached after this has run is picked up only
// by a later run. A failed lookup of a view, phase, cache, instance or material skips that view or
// caster alone.
void queue_shadows(
    kelvra_ecs::Res<mesh::RenderMeshInstances> render_mesh_instances,
    kelvra_ecs::Res<material::PreparedMaterials> render_materials,
    kelvra_ecs::Res<material::RenderMaterialInstances> render_material_instances,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<Shadow>> shadow_render_phases,
    kelvra_ecs::Res<kelvra_render::batching::GpuPreprocessingSupport> gpu_preprocessing_support,
    kelvra_ecs::Res<kelvra_render::mesh::allocator::MeshAllocator> mesh_allocator,
    ShadowQueueCameraViewsQuery view_lights, ShadowViewsQuery view_light_entities,
    PointLightVisibleMeshesQuery point_light_entities,
    DirectionalLightVisibleMeshesQuery directional_light_entities,
    SpotLightVisibleMeshesQuery spot_light_entities,
    kelvra_ecs::Res<SpecializedShadowMaterialPipelineCache> specialized_material_pipeline_cache) {
  namespace rp = kelvra_render::render_phase;
  using kelvra_camera::visibility::RenderLayers;
  const kelvra_render::batching::GpuPreprocessingSupport support = *gpu_preprocessing_support;
  const kelvra_ecs::Interned<kelvra_ecs::DrawFunctionLabel> shadow_label =
      material::ShadowsDrawFunction{}.intern();
  const auto& caches = specialized_material_pipeline_cache->views;
  rp::ViewBinnedRenderPhases<Shadow>& phases = *shadow_render_phases;

  view_lights.for_each(
      [&](kelvra_ecs::Entity view, const ViewLightEntities& lights, const RenderLayers* layers) {
        // A camera without layers gets the default ones, the same fallback the meshes get below,
        // so either side may lack them.
        const RenderLayers& view_layers = layers != nullptr ? *layers : RenderLayers::shared_default();
        for (const kelvra_ecs::Entity shadow_view : lights.shadow_views) {
          auto found = view_light_entities.get(shadow_view);
          if (!found) continue;
          const auto& [light, extracted] = *found;
          const kelvra_render::RetainedViewEntity& retained = extracted.retained_view_entity;
          rp::BinnedRenderPhase<Shadow>* phase = phases.get(retained);
          if (phase == nullptr) continue;
          const auto view_cache = caches.find(retained);
          if (view_cache == caches.end()) continue;
          const SpecializedShadowMaterialViewPipelineCache& pipelines = view_cache->second;
          // Reached only once the view has both a phase and a cache, because this lookup panics
          // instead of returning an empty list when the light's data is absent.
          const ShadowVisibleMeshes& visible = shadow_view_visible_meshes(
              light, view, point_light_entities, directional_light_entities, spot_light_entities);
          if (visible.empty() || pipelines.empty()) continue;

          for (const auto& [render_entity, main_entity] : visible) {
            // A visible caster can lack an entry, for instance when its material casts no shadows
            // and specialization erased it.
            const auto entry = pipelines.find(main_entity);
            if (entry == pipelines.end()) continue;
            const auto [tick, pipeline] = entry->second;
            const std::optional<mesh::MeshQueueData> mesh_data =
                render_mesh_instances->render_mesh_queue_data(main_entity);
            if (!mesh_data) continue;
            const mesh::RenderMeshInstanceShared& shared = *mesh_data->shared;
            // Specialization keeps the older entry of a caster that stopped casting, so this test
            // is what keeps it out of the phase.
            if ((shared.flags & mesh::mesh_instance_flags::CASTS_SHADOWS) == 0) continue;
            const RenderLayers& mesh_layers =
                shared.render_layers ? *shared.render_layers : RenderLayers::shared_default();
            if (!mesh_layers.intersects(view_layers)) continue;
            // The tick is the one stored when the pipeline was specialized, and add() below hands
            // the same value to the phase. A caster added with tick 40 is checked with 40 again on
            // the next run; once it is respecialized at 55, the check is made with 55. This comes
            // after the flag and layer tests so that a caster failing those is never validated.
            if (phase->validate_cached_entity(main_entity, tick)) continue;

            const material::RenderMaterialInstance* instance = render_material_instances->get(main_entity);
            if (instance == nullptr) continue;
            const material::PreparedMaterial* material = render_materials->get(instance->material_id);
            if (material == nullptr) continue;
            const std::optional<rp::DrawFunctionId> draw_function =
                material->properties->get_draw_function(shadow_label);
            if (!draw_function) continue;
            const kelvra_render::mesh::allocator::MeshSlabs slabs =
                mesh_allocator->mesh_slabs(shared.mesh_asset_id);

            // Casters agreeing on all these fields share a batch set, and the mesh asset then
            // picks the bin. Two meshes in the same slabs, with the same pipeline, draw function
            // and bind group, give one batch set key and two bin keys.
            ShadowBatchSetKey batch_set_key;
            batch_set_key.pipeline_id = pipeline;
            batch_set_key.draw_function_id = *draw_function;
            batch_set_key.material_bind_group_index = material->binding.group.value;
            // A missing vertex slab becomes a default id, while the index slab stays optional and
            // fixed_hash() mixes its absence in explicitly.
            batch_set_key.vertex_slab_id =
                slabs.vertex_slab_id.value_or(kelvra_render::mesh::allocator::SlabId{});
            batch_set_key.index_slab_id = slabs.index_slab_id;
            phase->add(batch_set_key, ShadowBinKey{shared.mesh_asset_id.untyped()},
                       rp::DrawnEntity{render_entity, main_entity}, mesh_data->input_uniform_index,
                       material::material_binning_kind(shared.flags, support), tick);
          }
        }
      });
}

}  // namespace kelvra_pbr::render::light

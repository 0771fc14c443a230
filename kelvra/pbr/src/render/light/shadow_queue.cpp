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

namespace shadow_queue_detail {

constexpr std::string_view DIRECTIONAL_MISSING = "Failed to get directional light visible entities";
constexpr std::string_view POINT_MISSING = "Failed to get point light visible entities";
constexpr std::string_view SPOT_MISSING = "Failed to get spot light visible entities";

[[noreturn]] void missing_lists(std::string_view message, const kelvra_ecs::QueryEntityError& error) {
  platform::base::panic(fmt::format("{}: {}", message, error.debug_string()));
}

}  // namespace shadow_queue_detail

const components::RenderVisibleMeshEntities& shadow_view_visible_entities(
    const LightEntity& light, kelvra_ecs::Entity view, PointLightVisibleEntitiesQuery& point_lights,
    DirectionalLightVisibleEntitiesQuery& directional_lights, SpotLightVisibleEntitiesQuery& spot_lights) {
  using namespace shadow_queue_detail;
  if (const auto* directional = std::get_if<LightEntity::Directional>(&light.value)) {
    auto found = directional_lights.get(directional->light_entity);
    if (!found) missing_lists(DIRECTIONAL_MISSING, found.error());
    const components::RenderCascadesVisibleEntities& cascades = found->get();
    const auto lists = cascades.entities.find(view);
    if (lists == cascades.entities.end())
      platform::base::panic(fmt::format("{} for view", DIRECTIONAL_MISSING));
    if (directional->cascade_index >= lists->second.size()) {
      platform::base::panic(fmt::format("{} for cascade", DIRECTIONAL_MISSING));
    }
    return lists->second[directional->cascade_index];
  }
  if (const auto* point = std::get_if<LightEntity::Point>(&light.value)) {
    auto found = point_lights.get(point->light_entity);
    if (!found) missing_lists(POINT_MISSING, found.error());
    const components::RenderCubemapVisibleEntities& faces = found->get();
    if (point->face_index >= faces.data.size()) platform::base::panic(std::string(POINT_MISSING));
    return faces.data[point->face_index];
  }
  const auto& spot = std::get<LightEntity::Spot>(light.value);
  auto found = spot_lights.get(spot.light_entity);
  if (!found) missing_lists(SPOT_MISSING, found.error());
  return found->get();
}

void queue_shadows(
    kelvra_ecs::Res<mesh::RenderMeshInstances> render_mesh_instances,
    kelvra_ecs::Res<material::PreparedMaterials> render_materials,
    kelvra_ecs::Res<material::RenderMaterialInstances> render_material_instances,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<Shadow>> shadow_render_phases,
    kelvra_ecs::Res<kelvra_render::batching::GpuPreprocessingSupport> gpu_preprocessing_support,
    kelvra_ecs::Res<kelvra_render::mesh::allocator::MeshAllocator> mesh_allocator,
    ShadowCameraViewsQuery view_lights, ShadowViewsQuery view_light_entities,
    PointLightVisibleEntitiesQuery point_light_entities,
    DirectionalLightVisibleEntitiesQuery directional_light_entities,
    SpotLightVisibleEntitiesQuery spot_light_entities,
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
          const components::RenderVisibleMeshEntities& visible = shadow_view_visible_entities(
              light, view, point_light_entities, directional_light_entities, spot_light_entities);
          if (visible.entities.empty() || pipelines.empty()) continue;

          for (const auto& [render_entity, main_entity] : visible.entities) {
            const auto entry = pipelines.find(main_entity);
            if (entry == pipelines.end()) continue;
            const auto [tick, pipeline] = entry->second;
            const std::optional<mesh::MeshQueueData> mesh_data =
                render_mesh_instances->render_mesh_queue_data(main_entity);
            if (!mesh_data) continue;
            const mesh::RenderMeshInstanceShared& shared = *mesh_data->shared;
            if ((shared.flags & mesh::mesh_instance_flags::CASTS_SHADOWS) == 0) continue;
            const RenderLayers& mesh_layers =
                shared.render_layers ? *shared.render_layers : RenderLayers::shared_default();
            if (!mesh_layers.intersects(view_layers)) continue;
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

            ShadowBatchSetKey batch_set_key;
            batch_set_key.pipeline_id = pipeline;
            batch_set_key.draw_function_id = *draw_function;
            batch_set_key.material_bind_group_index = material->binding.group.value;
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

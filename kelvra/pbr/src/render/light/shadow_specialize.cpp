// Shadow pipeline specialization of the shadow casters of every shadow view.

#include "kelvra_pbr/render/light/shadow_specialize.hpp"

#include "kelvra_pbr/render/mesh_records.hpp"

#include <platform/base/hash.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>

#include <string_view>
#include <variant>

namespace kelvra_pbr::render::light {

namespace shadow_specialize_detail {

constexpr std::string_view LOG_TARGET = "kelvra_pbr::render::light";

// The directional text serves three failures that only the ending tells apart: a failed light
// lookup appends the query error, a camera without an entry " for view", and an index out of range
// " for cascade".
constexpr std::string_view DIRECTIONAL_MESSAGE = "Failed to get directional light visible entities";
constexpr std::string_view POINT_MESSAGE = "Failed to get point light visible entities";
constexpr std::string_view SPOT_MESSAGE = "Failed to get spot light visible entities";

// Callers dereference their lookup result straight after calling this in the failure branch, so it
// must never return.
[[noreturn]] void lookup_failed(std::string_view message, const kelvra_ecs::QueryEntityError& error) {
  platform::base::panic(fmt::format("{}: {}", message, error.debug_string()));
}

}  // namespace shadow_specialize_detail

// Builds the part of the pipeline key that depends on the light alone. Point and spot lights share
// one key; a directional light adds the unclipped orthographic depth bit.
mesh::MeshPipelineKey shadow_light_key(const LightEntity& light) noexcept {
  using Key = mesh::MeshPipelineKey;
  if (std::holds_alternative<LightEntity::Directional>(light.value)) {
    return Key(Key::DEPTH_PREPASS | Key::UNCLIPPED_DEPTH_ORTHO);
  }
  return Key(Key::DEPTH_PREPASS);
}

// Written as an exclusion, so an alpha mode not named here, including one added later, counts as
// able to discard.
bool shadow_may_discard(const kelvra_render::AlphaMode& alpha_mode) noexcept {
  using kelvra_render::AlphaMode;
  const auto& mode = static_cast<const AlphaMode::variant&>(alpha_mode);
  return !std::holds_alternative<AlphaMode::Opaque>(mode) &&
         !std::holds_alternative<AlphaMode::Multiply>(mode);
}

// Only ever adds bits to those of the light and the mesh. An opaque, lightmapped caster under a
// spot light gets DEPTH_PREPASS, the mesh's own bits and LIGHTMAPPED, but not MAY_DISCARD.
mesh::MeshPipelineKey shadow_mesh_key(mesh::MeshPipelineKey light_key, std::uint64_t render_mesh_key_bits,
                                      bool lightmapped, const kelvra_render::AlphaMode& alpha_mode) noexcept {
  using Key = mesh::MeshPipelineKey;
  Key key(light_key.bits | render_mesh_key_bits);
  if (lightmapped) key.bits |= Key::LIGHTMAPPED;
  if (shadow_may_discard(alpha_mode)) key.bits |= Key::MAY_DISCARD;
  return key;
}

// Picks the list of casters that matches the light's kind: by camera and cascade for a directional
// light, by cube face for a point light, and a single list for a spot light. The camera therefore
// matters only to directional lights. The result refers into the light's component, so it must not
// outlive or overlap a change to that component. Missing data panics; an empty list is a normal
// result.
const ShadowVisibleMeshes& shadow_view_visible_meshes(const LightEntity& light,
                                                      kelvra_ecs::Entity camera_view,
                                                      PointLightVisibleMeshesQuery& point_lights,
                                                      DirectionalLightVisibleMeshesQuery& directional_lights,
                                                      SpotLightVisibleMeshesQuery& spot_lights) {
  using namespace shadow_specialize_detail;
  if (const auto* directional = std::get_if<LightEntity::Directional>(&light.value)) {
    const auto found = directional_lights.get(directional->light_entity);
    if (!found) lookup_failed(DIRECTIONAL_MESSAGE, found.error());
    const auto& per_view = found->get().entities;
    const auto cascades = per_view.find(camera_view);
    if (cascades == per_view.end()) platform::base::panic(fmt::format("{} for view", DIRECTIONAL_MESSAGE));
    // The index is zero-based: with two cascades stored, index 1 is accepted and index 2 panics.
    if (directional->cascade_index >= cascades->second.size()) {
      platform::base::panic(fmt::format("{} for cascade", DIRECTIONAL_MESSAGE));
    }
    return cascades->second[directional->cascade_index].entities;
  }
  if (const auto* point = std::get_if<LightEntity::Point>(&light.value)) {
    const auto found = point_lights.get(point->light_entity);
    if (!found) lookup_failed(POINT_MESSAGE, found.error());
    if (point->face_index >= components::RenderCubemapVisibleEntities::FACES) {
      platform::base::panic(std::string(POINT_MESSAGE));
    }
    return found->get().data[point->face_index].entities;
  }
  const auto& spot = std::get<LightEntity::Spot>(light.value);
  const auto found = spot_lights.get(spot.light_entity);
  if (!found) lookup_failed(SPOT_MESSAGE, found.error());
  return found->get().entities;
}

// Records when the light part of a shadow view's pipeline key last changed. specialize_shadows()
// compares that tick with the age of each cached pipeline, so this has to run before it for a new
// view or key to take effect in the same frame.
void check_views_lights_need_specialization(
    ShadowViewLightsQuery view_lights, ShadowViewsQuery view_light_entities,
    kelvra_ecs::Res<ShadowPhases> shadow_render_phases, kelvra_ecs::ResMut<LightKeyCache> light_key_cache,
    kelvra_ecs::ResMut<LightSpecializationTicks> light_specialization_ticks,
    kelvra_ecs::SystemChangeTick ticks) {
  const auto& phases = shadow_render_phases->phases;
  for (const ViewLightEntities& view_lights_of_camera : view_lights.iter()) {
    for (const kelvra_ecs::Entity shadow_view : view_lights_of_camera.shadow_views) {
      const auto found = view_light_entities.get(shadow_view);
      if (!found) continue;
      const auto& [light_entity, extracted_view] = *found;
      const kelvra_render::RetainedViewEntity& retained = extracted_view.retained_view_entity;
      if (!phases.contains(retained)) continue;
      const mesh::MeshPipelineKey key = shadow_light_key(light_entity);
      const auto cached = light_key_cache->keys.find(retained);
      // An unchanged key keeps its old tick; refreshing it on each run would make the view's
      // cached pipelines look outdated every time.
      if (cached != light_key_cache->keys.end() && cached->second == key) continue;
      // Key and tick are written together, because specialize_shadows() panics on a view that has
      // a key but no tick.
      light_key_cache.get_mut().keys.insert_or_assign(retained, key);
      light_specialization_ticks.get_mut().ticks.insert_or_assign(retained, ticks.this_run());
    }
  }
}

// Brings the pipeline cache of each shadow view up to date for its visible casters, and
// queue_shadows() then reads it. A caster with a missing instance, material or mesh is skipped
// without a cache write, so one that has no entry yet is tried again on the next run.
void specialize_shadows(
    kelvra_ecs::Res<prepass::PrepassPipeline> prepass_pipeline,
    kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>> render_meshes,
    kelvra_ecs::Res<mesh::RenderMeshInstances> render_mesh_instances,
    kelvra_ecs::Res<material::PreparedMaterials> render_materials,
    kelvra_ecs::Res<material::RenderMaterialInstances> render_material_instances,
    kelvra_ecs::Res<ShadowPhases> shadow_render_phases,
    kelvra_ecs::ResMut<prepass::PrepassMeshPipelines> pipelines,
    kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::Res<lightmap::RenderLightmaps> render_lightmaps, ShadowCameraViewsQuery view_lights,
    ShadowViewsQuery view_light_entities, PointLightVisibleMeshesQuery point_light_entities,
    DirectionalLightVisibleMeshesQuery directional_light_entities,
    SpotLightVisibleMeshesQuery spot_light_entities, kelvra_ecs::Res<LightKeyCache> light_key_cache,
    kelvra_ecs::ResMut<SpecializedShadowMaterialPipelineCache> specialized_material_pipeline_cache,
    kelvra_ecs::Res<LightSpecializationTicks> light_specialization_ticks,
    kelvra_ecs::Res<material::EntitySpecializationTicks> entity_specialization_ticks,
    kelvra_ecs::SystemChangeTick ticks) {
  using namespace shadow_specialize_detail;
  const kelvra_ecs::Tick now = ticks.this_run();
  auto& view_caches = specialized_material_pipeline_cache.get_mut().views;
  prepass::PrepassMeshPipelines& mesh_pipelines = pipelines.get_mut();
  const auto& phases = shadow_render_phases->phases;
  const auto& light_keys = light_key_cache->keys;
  const auto& view_ticks = light_specialization_ticks->ticks;
  const auto& material_instances = render_material_instances->entity_materials;
  const auto& lightmaps = render_lightmaps->lightmap_by_entity;

  platform::base::HashSet<kelvra_render::RetainedViewEntity> seen_views;
  for (auto [camera_view, view_lights_of_camera] : view_lights.iter()) {
    for (const kelvra_ecs::Entity shadow_view : view_lights_of_camera.shadow_views) {
      const auto found = view_light_entities.get(shadow_view);
      if (!found) continue;
      const auto& [light_entity, extracted_view] = *found;
      const kelvra_render::RetainedViewEntity& retained = extracted_view.retained_view_entity;
      // Marked before the phase and key tests, so a view that exists but is skipped below keeps
      // its cached pipelines.
      seen_views.insert(retained);
      if (!phases.contains(retained)) continue;
      const auto light_key = light_keys.find(retained);
      if (light_key == light_keys.end()) continue;

      const ShadowVisibleMeshes& visible = shadow_view_visible_meshes(
          light_entity, camera_view, point_light_entities, directional_light_entities, spot_light_entities);
      const auto view_tick = view_ticks.find(retained);
      if (view_tick == view_ticks.end()) {
        platform::base::panic("a shadow view with a light key has no light specialization tick");
      }
      // Creates an empty cache for a view met for the first time; queueing treats an empty cache
      // like a missing one.
      SpecializedShadowMaterialViewPipelineCache& view_cache = view_caches[retained];

      for (const auto& [render_entity, main_entity] : visible) {
        // A caster whose pipeline is as new as its view's key and its own ticks is skipped before
        // its instances are looked up: a missing instance would skip it just the same, so a steady
        // frame costs only the cache and tick finds per caster.
        const auto cached = view_cache.find(main_entity);
        // With an entry from tick 90 and a view key changed at tick 100, the pipeline is older
        // than its key and the caster goes on to be specialized again.
        if (cached != view_cache.end() &&
            !entity_specialization_ticks->needs_specialization(main_entity, cached->second.first,
                                                               view_tick->second, now)) {
          continue;
        }
        const auto instance = material_instances.find(main_entity);
        if (instance == material_instances.end()) continue;
        const auto queue_data = render_mesh_instances->render_mesh_queue_data(main_entity);
        if (!queue_data) continue;
        const material::PreparedMaterial* material = render_materials->get(instance->second.material_id);
        if (material == nullptr) continue;
        const material::MaterialProperties& properties = *material->properties;
        // A material that casts no shadows takes the caster's older pipeline with it: queueing
        // would otherwise keep drawing that pipeline with the new material's bind group.
        if (!properties.shadows_enabled) {
          view_cache.erase(main_entity);
          continue;
        }
        // `NotShadowCaster`: an older entry stays, and queueing skips the caster by this flag.
        if ((queue_data->shared->flags & mesh::mesh_instance_flags::CASTS_SHADOWS) == 0) continue;
        const kelvra_render::mesh::RenderMesh* render_mesh =
            render_meshes->get(queue_data->shared->mesh_asset_id);
        // Both the key bits and the vertex layout come from the render mesh, so no pipeline can be
        // chosen without it.
        if (render_mesh == nullptr) continue;

        const mesh::MeshPipelineKey mesh_key = shadow_mesh_key(
            light_key->second, render_mesh->key_bits, lightmaps.contains(main_entity), properties.alpha_mode);
        // The material's type id is part of the key, so two material types whose mesh and material
        // keys happen to be equal still get separate keys.
        const material::ErasedMaterialPipelineKey key{mesh_key, properties.material_key,
                                                      instance->second.material_id.type_id()};
        const prepass::PrepassPipelineSpecializer specializer{*prepass_pipeline, material->properties};
        auto pipeline_id = mesh_pipelines.specialize(*pipeline_cache, specializer, key, render_mesh->layout);
        // A failure is logged and leaves the cache as it was, and the loop moves on to the next
        // caster.
        if (!pipeline_id) {
          platform::log::error(LOG_TARGET, "{}", pipeline_id.error().to_string());
          continue;
        }
        // Replaces any older entry. The tick stored here serves twice: the test above uses it as
        // the pipeline's age, and queue_shadows() passes it to the phase.
        view_cache.insert_or_assign(main_entity, std::pair{now, *pipeline_id});
      }
    }
  }
  // Drops the caches of views that no camera lists any longer. This has to wait until all cameras
  // are visited, since a view of a later camera is not yet in the set while an earlier one is
  // handled.
  platform::base::erase_if(view_caches, [&seen_views](const auto& entry) { return !seen_views.contains(entry.first); });
}

}  // namespace kelvra_pbr::render::light

// Prepass pipeline specialization of the visible material meshes of every prepass and deferred view.

#include "kelvra_pbr/prepass/material_meshes.hpp"

#include "kelvra_pbr/material/specialize.hpp"

#include <kelvra_mesh/components.hpp>

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <string_view>
#include <utility>
#include <variant>

namespace kelvra_pbr::prepass {

namespace specialize_meshes_detail {

constexpr std::string_view LOG_TARGET = "kelvra_pbr::prepass";

using kelvra_pbr::render::mesh::MeshPipelineKey;

// Blending surfaces are drawn by the main pass alone: they write no depth another pass could use.
[[nodiscard]] bool blends(const kelvra_render::AlphaMode& alpha_mode) noexcept {
  using kelvra_render::AlphaMode;
  const auto& mode = static_cast<const AlphaMode::variant&>(alpha_mode);
  // A mode not named here returns false, so its mesh can still get a prepass pipeline.
  return std::holds_alternative<AlphaMode::Blend>(mode) || std::holds_alternative<AlphaMode::Premultiplied>(mode) ||
         std::holds_alternative<AlphaMode::Add>(mode) || std::holds_alternative<AlphaMode::Multiply>(mode);
}

}  // namespace specialize_meshes_detail

// Extends the key from material_mesh_key with the bits that depend on deferred output and the
// lightmap. With a bicubic lightmap, a deferred mesh gains DEFERRED_PREPASS, LIGHTMAPPED and
// LIGHTMAP_BICUBIC_SAMPLING, while a forward one gains LIGHTMAPPED alone. A null lightmap adds
// neither lightmap bit.
render::mesh::MeshPipelineKey prepass_mesh_key(
    render::mesh::MeshPipelineKey view_key, std::uint64_t render_mesh_key_bits,
    const material::MaterialProperties& properties, bool deferred, const lightmap::RenderLightmap* lightmap,
    const kelvra_render::view::visibility::range::RenderVisibilityEntityInfo* visibility_range,
    std::uint8_t instance_flags) noexcept {
  using Key = render::mesh::MeshPipelineKey;
  Key key = material::material_mesh_key(view_key, render_mesh_key_bits, properties, nullptr, visibility_range,
                                        instance_flags);
  if (deferred) key |= Key::DEFERRED_PREPASS;
  if (lightmap != nullptr) {
    key |= Key::LIGHTMAPPED;
    // Only the G-buffer samples the lightmap; the forward prepass merely keeps the layout.
    if (lightmap->bicubic_sampling && deferred) key |= Key::LIGHTMAP_BICUBIC_SAMPLING;
  }
  return key;
}

// Keeps, per view and entity, the pipeline id and the tick at which it was chosen;
// queue_prepass_material_meshes reads both. The view keys and ticks come from
// check_prepass_views_need_specialization, so that has to run first. Lookups that fail leave an
// existing entry alone and the entity can be tried again next run, whereas a material that must
// not be in the prepass has its entry erased.
void specialize_prepass_material_meshes(
    kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>> render_meshes,
    kelvra_ecs::Res<material::PreparedMaterials> render_materials,
    kelvra_ecs::Res<render::mesh::RenderMeshInstances> render_mesh_instances,
    kelvra_ecs::Res<material::RenderMaterialInstances> render_material_instances,
    kelvra_ecs::Res<lightmap::RenderLightmaps> render_lightmaps,
    kelvra_ecs::Res<kelvra_render::view::visibility::range::RenderVisibilityRanges> render_visibility_ranges,
    kelvra_ecs::Res<ViewKeyPrepassCache> view_key_cache, PrepassSpecializeViewsQuery views,
    kelvra_ecs::Res<OpaquePrepassPhases> opaque_prepass_render_phases,
    kelvra_ecs::Res<AlphaMaskPrepassPhases> alpha_mask_prepass_render_phases,
    kelvra_ecs::Res<OpaqueDeferredPhases> opaque_deferred_render_phases,
    kelvra_ecs::Res<AlphaMaskDeferredPhases> alpha_mask_deferred_render_phases,
    kelvra_ecs::ResMut<SpecializedPrepassMaterialPipelineCache> specialized_material_pipeline_cache,
    kelvra_ecs::SystemChangeTick ticks, kelvra_ecs::Res<PrepassPipeline> prepass_pipeline,
    kelvra_ecs::ResMut<PrepassMeshPipelines> pipelines,
    kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::Res<ViewPrepassSpecializationTicks> view_specialization_ticks,
    kelvra_ecs::Res<material::EntitySpecializationTicks> entity_specialization_ticks) {
  using namespace specialize_meshes_detail;
  // One tick serves the whole run, so all entries written below carry the same value.
  const kelvra_ecs::Tick now = ticks.this_run();
  auto& view_caches = specialized_material_pipeline_cache.get_mut().views;
  PrepassMeshPipelines& mesh_pipelines = pipelines.get_mut();
  const auto& material_instances = render_material_instances->entity_materials;
  const auto& lightmaps = render_lightmaps->lightmap_by_entity;
  const kelvra_ecs::TypeId mesh_class = kelvra_ecs::type_id<kelvra_mesh::components::Mesh3d>();

  for (auto [extracted_view, visible_entities, msaa, motion_vector_prepass, deferred_prepass] : views.iter()) {
    const kelvra_render::RetainedViewEntity& retained = extracted_view.retained_view_entity;
    // A view in none of the four phase maps has nowhere to queue its meshes, so no pipelines are
    // built for it.
    if (!opaque_deferred_render_phases->phases.contains(retained) &&
        !alpha_mask_deferred_render_phases->phases.contains(retained) &&
        !opaque_prepass_render_phases->phases.contains(retained) &&
        !alpha_mask_prepass_render_phases->phases.contains(retained)) {
      continue;
    }
    const auto view_key = view_key_cache->keys.find(retained);
    if (view_key == view_key_cache->keys.end()) continue;
    const auto view_tick = view_specialization_ticks->ticks.find(retained);
    // The key and the tick are written together by the view check, so a key without a tick means
    // that pairing was broken.
    if (view_tick == view_specialization_ticks->ticks.end()) {
      platform::base::panic("a view with a prepass key has no prepass specialization tick");
    }

    // Indexing creates an empty cache the first time a view is seen. The queueing pass treats an
    // empty cache as nothing to draw.
    SpecializedPrepassMaterialViewPipelineCache& view_cache = view_caches[retained];
    for (const auto& [render_entity, main_entity] : visible_entities.get(mesh_class)) {
      // An entity whose pipeline is as new as its view's key and its own ticks is skipped before
      // its instances are looked up: a missing instance would skip it just the same, so a steady
      // frame costs only the cache and tick finds per entity.
      const auto cached = view_cache.find(main_entity);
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
      // Either flag is enough to keep the entity. With both off, erasing the entry matters: a
      // stale pipeline left from before the material changed would still be found and queued.
      if (!properties.prepass_enabled && !properties.shadows_enabled) {
        view_cache.erase(main_entity);
        continue;
      }
      const kelvra_render::mesh::RenderMesh* render_mesh = render_meshes->get(queue_data->shared->mesh_asset_id);
      if (render_mesh == nullptr) continue;
      // Same erasure for a material that has turned to blending or to reading the transmission
      // texture after it got a pipeline.
      if (blends(properties.alpha_mode) || properties.reads_view_transmission_texture) {
        view_cache.erase(main_entity);
        continue;
      }

      bool deferred = false;
      switch (properties.render_method.value) {
        case material::OpaqueRendererMethod::Forward:
          break;
        case material::OpaqueRendererMethod::Deferred:
          // A deferred material is built as deferred only where the view has the deferred prepass;
          // in other views its key lacks DEFERRED_PREPASS and the forward prepass shaders are
          // used.
          deferred = deferred_prepass;
          break;
        default:
          platform::base::panic("internal error: entered unreachable code");
      }

      const auto lightmap = lightmaps.find(main_entity);
      const MeshPipelineKey mesh_key = prepass_mesh_key(
          view_key->second, render_mesh->key_bits, properties, deferred,
          lightmap == lightmaps.end() ? nullptr : &lightmap->second, render_visibility_ranges->get(main_entity),
          queue_data->shared->flags);
      // The material's type id is part of the key, so two material types whose material_key values
      // are equal are still kept apart.
      const material::ErasedMaterialPipelineKey key{mesh_key, properties.material_key,
                                                    instance->second.material_id.type_id()};
      const PrepassPipelineSpecializer specializer{*prepass_pipeline, material->properties};
      auto pipeline_id = mesh_pipelines.specialize(*pipeline_cache, specializer, key, render_mesh->layout);
      // Nothing is stored on failure, so the entity is tried and the error logged again on later
      // runs; an entry from an earlier success stays with its old tick.
      if (!pipeline_id) {
        platform::log::error(LOG_TARGET, "{}", pipeline_id.error().to_string());
        continue;
      }
      // Overwrites an older entry as well. Storing the new tick is what stops the next run from
      // specializing again and lets the queueing pass notice that the entity has to be filed anew.
      view_cache.insert_or_assign(main_entity, std::pair{now, *pipeline_id});
    }
  }
}

}  // namespace kelvra_pbr::prepass

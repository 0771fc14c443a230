// Queueing of material meshes into the four main 3D phases.

#include "kelvra_pbr/material/queue.hpp"

#include "kelvra_pbr/render/mesh_records.hpp"

#include <kelvra_mesh/components.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

namespace kelvra_pbr::material {

namespace {

namespace core_3d = kelvra_core_pipeline::core_3d;
namespace rp = kelvra_render::render_phase;

// The batch-set key of an opaque or alpha-masked item. The alpha-mask phase keys on no lightmap.
core_3d::Opaque3dBatchSetKey material_batch_set_key(kelvra_render::render_resource::CachedRenderPipelineId pipeline,
                                                    rp::DrawFunctionId draw_function,
                                                    const PreparedMaterial& material,
                                                    const kelvra_render::mesh::allocator::MeshSlabs& slabs,
                                                    std::optional<kelvra_pbr::lightmap::LightmapSlabIndex> lightmap) {
  // Two items share a batch set only if every field here agrees. A mesh without a vertex slab
  // falls back to the default slab id, while the index slab stays optional, which keeps indexed
  // and non-indexed meshes apart.
  core_3d::Opaque3dBatchSetKey key;
  key.pipeline = pipeline;
  key.draw_function = draw_function;
  key.material_group_slot = material.binding.group.value;
  key.vertex_slab_id = slabs.vertex_slab_id.value_or(kelvra_render::mesh::allocator::SlabId{});
  key.index_slab_id = slabs.index_slab_id;
  if (lightmap) key.lightmap_slab_id = lightmap->value;
  return key;
}

}  // namespace

// A mesh without the AUTO_BATCH flag is unbatchable whatever the device supports. With the flag
// set, culling support picks multidraw and its absence picks plain batching.
rp::BinnedRenderPhaseType material_binning_kind(std::uint8_t mesh_instance_flags,
                                                kelvra_render::batching::GpuPreprocessingSupport support) noexcept {
  if ((mesh_instance_flags & render::mesh::mesh_instance_flags::AUTO_BATCH) == 0)
    return rp::BinnedRenderPhaseType::UnbatchableMesh;
  return support.is_culling_supported() ? rp::BinnedRenderPhaseType::MultidrawableMesh
                                        : rp::BinnedRenderPhaseType::BatchableMesh;
}

// Files each visible mesh of each view into the phase its material asks for, using the pipelines
// that `specialize_material_meshes` stored. Work is saved at two levels: a settled view only
// confirms remembered bin positions, and in other views an entity whose bin entry still holds is
// confirmed without looking up its mesh or material.
void queue_material_meshes(
    kelvra_ecs::Res<PreparedMaterials> materials,
    kelvra_ecs::Res<render::mesh::RenderMeshInstances> mesh_instances,
    kelvra_ecs::Res<RenderMaterialInstances> material_instances,
    kelvra_ecs::Res<kelvra_render::mesh::allocator::MeshAllocator> mesh_allocator,
    kelvra_ecs::Res<kelvra_render::batching::GpuPreprocessingSupport> gpu_preprocessing_support,
    kelvra_ecs::ResMut<rp::ViewBinnedRenderPhases<core_3d::Opaque3d>> opaque_phases,
    kelvra_ecs::ResMut<rp::ViewBinnedRenderPhases<core_3d::AlphaMask3d>> alpha_mask_phases,
    kelvra_ecs::ResMut<rp::ViewSortedRenderPhases<core_3d::Transmissive3d>> transmissive_phases,
    kelvra_ecs::ResMut<rp::ViewSortedRenderPhases<core_3d::Transparent3d>> transparent_phases,
    MaterialQueueViews views, kelvra_ecs::ResMut<SpecializedMaterialPipelineCache> pipeline_cache,
    kelvra_ecs::Local<MaterialQueueMemo> memo) {
  const kelvra_render::batching::GpuPreprocessingSupport support = *gpu_preprocessing_support;
  const kelvra_ecs::TypeId mesh_class = kelvra_ecs::type_id<kelvra_mesh::Mesh3d>();
  const kelvra_ecs::Interned<kelvra_ecs::DrawFunctionLabel> draw_label = MaterialDrawFunction{}.intern();
  // Only read: the cache is declared exclusive so that no specialization runs beside the queueing.
  const SpecializedMaterialPipelineCache& caches = pipeline_cache.get();
  // No pipeline entry was added, replaced or dropped since the last run.
  const bool pipelines_unchanged = !pipeline_cache.is_changed();
  platform::base::HashSet<kelvra_render::RetainedViewEntity> seen_views;

  views.for_each([&](const kelvra_render::view::ExtractedView& view,
                     const kelvra_render::view::visibility::RenderVisibleEntities& visible) {
    const kelvra_render::RetainedViewEntity& retained = view.retained_view_entity;
    rp::BinnedRenderPhase<core_3d::Opaque3d>* opaque = opaque_phases->get(retained);
    rp::BinnedRenderPhase<core_3d::AlphaMask3d>* alpha_mask = alpha_mask_phases->get(retained);
    rp::SortedRenderPhase<core_3d::Transmissive3d>* transmissive = transmissive_phases->get(retained);
    rp::SortedRenderPhase<core_3d::Transparent3d>* transparent = transparent_phases->get(retained);
    // A view takes part only when all four phases exist for it. Returning here, before it is added
    // to `seen_views`, also lets its memo be dropped at the end.
    if (opaque == nullptr || alpha_mask == nullptr || transmissive == nullptr || transparent == nullptr) return;
    const auto view_cache = caches.views.find(retained);
    if (view_cache == caches.views.end()) return;
    const kelvra_render::view::Rangefinder3d rangefinder = view.rangefinder3d();
    seen_views.insert(retained);

    const std::span<const kelvra_render::view::visibility::VisibleEntityPair> entities =
        visible.get(mesh_class);
    MaterialQueueViewMemo& view_memo = memo->views[retained];
    // The pairs are compared in order, so the same entities in another order count as a change and
    // send the view through the full loop.
    const bool same_visible =
        std::equal(entities.begin(), entities.end(), view_memo.visible.begin(), view_memo.visible.end());
    // The sorted phases need no work on this path: an entity that reaches them leaves the view
    // unsettled, so a settled view holds only entities confirmed in the two binned phases. The
    // generations must match because the remembered positions refer to the phases' caches as they
    // stood when recorded.
    if (view_memo.settled && pipelines_unchanged && same_visible &&
        opaque->cache_generation() == view_memo.opaque_generation &&
        alpha_mask->cache_generation() == view_memo.alpha_mask_generation) {
      for (const std::uint32_t position : view_memo.opaque_positions)
        opaque->confirm_cached_position(position);
      for (const std::uint32_t position : view_memo.alpha_mask_positions) {
        alpha_mask->confirm_cached_position(position);
      }
      return;
    }
    if (!same_visible) view_memo.visible.assign(entities.begin(), entities.end());
    // The positions are gathered again from scratch by the loop, so leftovers from the last run
    // would confirm entities twice or confirm ones no longer visible.
    view_memo.opaque_positions.clear();
    view_memo.alpha_mask_positions.clear();
    // Settled when every entity is confirmed as it stood: a run that files nothing anew.
    bool settled = true;

    for (const auto& [render_entity, main_entity] : entities) {
      const auto entry = view_cache->second.find(main_entity);
      // Without a pipeline there is nothing to draw. The view stays unsettled, so the entity is
      // looked at again next run.
      if (entry == view_cache->second.end()) {
        settled = false;
        continue;
      }
      const auto [tick, pipeline] = entry->second;
      // The tick is the one the pipeline was stored under, and the same one is handed to `add`
      // below. A respecialized entity brings a new tick, which ties the validity of its bin entry
      // to that specialization.
      if (const auto position = opaque->validate_cached_entity_at(main_entity, tick)) {
        view_memo.opaque_positions.push_back(static_cast<std::uint32_t>(*position));
        continue;
      }
      // The material's phase is not known yet at this point, so both binned caches are asked in
      // turn.
      if (const auto position = alpha_mask->validate_cached_entity_at(main_entity, tick)) {
        view_memo.alpha_mask_positions.push_back(static_cast<std::uint32_t>(*position));
        continue;
      }
      // From here on the entity is either filed anew or skipped because some data is not there
      // yet. Both keep the view unsettled, so the look-ups below are tried again next run.
      settled = false;

      const RenderMaterialInstance* instance = material_instances->get(main_entity);
      if (instance == nullptr) continue;
      const std::optional<render::mesh::MeshQueueData> mesh = mesh_instances->render_mesh_queue_data(main_entity);
      if (!mesh) continue;
      const PreparedMaterial* material = materials->get(instance->material_id);
      if (material == nullptr) continue;
      const MaterialProperties& properties = *material->properties;
      const kelvra_render::mesh::allocator::MeshSlabs slabs = mesh_allocator->mesh_slabs(mesh->shared->mesh_asset_id);
      const std::optional<rp::DrawFunctionId> draw_function = properties.get_draw_function(draw_label);
      if (!draw_function) continue;

      const rp::DrawnEntity entity{render_entity, main_entity};
      switch (properties.render_phase) {
        case MaterialPhaseKind::Opaque: {
          // A deferred material is not drawn in the main opaque phase. The cache is still told of
          // the entity, with no bin, under the current tick.
          if (properties.render_method == OpaqueRendererMethod::Deferred) {
            opaque->update_cache(main_entity, std::nullopt, tick);
            break;
          }
          opaque->add(material_batch_set_key(pipeline, *draw_function, *material, slabs, mesh->shared->lightmap_slab),
                      core_3d::Opaque3dBinKey{mesh->shared->mesh_asset_id.untyped()}, entity,
                      mesh->input_uniform_index, material_binning_kind(mesh->shared->flags, support), tick);
          break;
        }
        case MaterialPhaseKind::AlphaMask:
          alpha_mask->add(material_batch_set_key(pipeline, *draw_function, *material, slabs, std::nullopt),
                          core_3d::Opaque3dBinKey{mesh->shared->mesh_asset_id.untyped()}, entity,
                          mesh->input_uniform_index, material_binning_kind(mesh->shared->flags, support), tick);
          break;
        case MaterialPhaseKind::Transmissive:
          // The sort key is the view distance plus the material's bias: a distance of 12 with a
          // bias of 0.5 sorts at 12.5. Sorted items are not cached, so they are added again each
          // run. The last argument tells whether the mesh is indexed.
          transmissive->add(core_3d::Transmissive3d(rangefinder.distance(mesh->translation) + properties.depth_bias,
                                                    pipeline, entity, *draw_function,
                                                    slabs.index_slab_id.has_value()));
          break;
        case MaterialPhaseKind::Transparent:
          transparent->add(core_3d::Transparent3d(rangefinder.distance(mesh->translation) + properties.depth_bias,
                                                  pipeline, entity, *draw_function, slabs.index_slab_id.has_value()));
          break;
      }
    }
    // The generations are read after the loop, because the adds above may have moved them. Values
    // taken before it could fail the comparison next run although nothing else had changed.
    view_memo.settled = settled;
    view_memo.opaque_generation = opaque->cache_generation();
    view_memo.alpha_mask_generation = alpha_mask->cache_generation();
  });
  // Views that were missing or left out this run lose their memo, so one that comes back goes
  // through the full loop first.
  platform::base::erase_if(memo->views,
                           [&seen_views](const auto& entry) { return !seen_views.contains(entry.first); });
}

}  // namespace kelvra_pbr::material

// Queueing of material meshes into the opaque and alpha-mask prepass and deferred phases.

#include "kelvra_pbr/prepass/material_meshes.hpp"

#include "kelvra_pbr/material/queue.hpp"

#include <kelvra_mesh/components.hpp>

#include <platform/base/panic.hpp>

namespace kelvra_pbr::prepass {

namespace queue_meshes_detail {

namespace rp = kelvra_render::render_phase;
using kelvra_core_pipeline::prepass::OpaqueNoLightmap3dBatchSetKey;
using kelvra_core_pipeline::prepass::OpaqueNoLightmap3dBinKey;

// What every prepass and deferred bin of one entity is filed with.
struct PrepassBinning {
  OpaqueNoLightmap3dBatchSetKey batch_set_key;
  OpaqueNoLightmap3dBinKey bin_key;
  rp::DrawnEntity entity;
  std::uint32_t input_uniform_index = 0;
  rp::BinnedRenderPhaseType kind = rp::BinnedRenderPhaseType::UnbatchableMesh;
  // Taken from the entity's pipeline cache entry, not from the current run, so the phase files the
  // entity under the same value that confirmed() offers it on a later run.
  kelvra_ecs::Tick tick;
};

template <class P>
void add_binned(rp::BinnedRenderPhase<P>& phase, const PrepassBinning& binning) {
  phase.add(binning.batch_set_key, binning.bin_key, binning.entity, binning.input_uniform_index, binning.kind,
            binning.tick);
}

// A null phase means the view does not have it and counts as no confirmation. A true result lets
// the queueing loop leave the entity as it is filed, without looking up its material or mesh.
template <class P>
[[nodiscard]] bool confirmed(rp::BinnedRenderPhase<P>* phase, kelvra_render::MainEntity entity, kelvra_ecs::Tick tick) {
  return phase != nullptr && phase->validate_cached_entity(entity, tick);
}

}  // namespace queue_meshes_detail

// For each view, walks the visible Mesh3d entities and files those with a cached pipeline in at
// most one of the view's four phases. The cache is filled by specialize_prepass_material_meshes,
// which has to run first for a new pipeline to be queued in the same frame; this function only
// reads it. An entity with missing data is passed over without an error, while an unexpected
// render method or a missing draw function panics.
void queue_prepass_material_meshes(
    kelvra_ecs::Res<render::mesh::RenderMeshInstances> render_mesh_instances,
    kelvra_ecs::Res<material::PreparedMaterials> render_materials,
    kelvra_ecs::Res<material::RenderMaterialInstances> render_material_instances,
    kelvra_ecs::Res<kelvra_render::mesh::allocator::MeshAllocator> mesh_allocator,
    kelvra_ecs::Res<kelvra_render::batching::GpuPreprocessingSupport> gpu_preprocessing_support,
    kelvra_ecs::ResMut<OpaquePrepassPhases> opaque_prepass_render_phases,
    kelvra_ecs::ResMut<AlphaMaskPrepassPhases> alpha_mask_prepass_render_phases,
    kelvra_ecs::ResMut<OpaqueDeferredPhases> opaque_deferred_render_phases,
    kelvra_ecs::ResMut<AlphaMaskDeferredPhases> alpha_mask_deferred_render_phases, PrepassQueueViewsQuery views,
    kelvra_ecs::Res<SpecializedPrepassMaterialPipelineCache> specialized_material_pipeline_cache) {
  using namespace queue_meshes_detail;
  using material::MaterialPhaseKind;
  using material::OpaqueRendererMethod;
  const kelvra_render::batching::GpuPreprocessingSupport support = *gpu_preprocessing_support;
  const kelvra_ecs::TypeId mesh_class = kelvra_ecs::type_id<kelvra_mesh::Mesh3d>();
  const kelvra_ecs::Interned<kelvra_ecs::DrawFunctionLabel> prepass_label = material::PrepassDrawFunction{}.intern();
  const kelvra_ecs::Interned<kelvra_ecs::DrawFunctionLabel> deferred_label = material::DeferredDrawFunction{}.intern();
  const auto& caches = specialized_material_pipeline_cache->views;

  views.for_each([&](const kelvra_render::view::ExtractedView& view,
                     const kelvra_render::view::visibility::RenderVisibleEntities& visible) {
    const kelvra_render::RetainedViewEntity& retained = view.retained_view_entity;
    // Each pointer is null when the view lacks that phase, so later code has to test the one it
    // picks before dereferencing it.
    auto* opaque_prepass = opaque_prepass_render_phases->get(retained);
    auto* alpha_mask_prepass = alpha_mask_prepass_render_phases->get(retained);
    auto* opaque_deferred = opaque_deferred_render_phases->get(retained);
    auto* alpha_mask_deferred = alpha_mask_deferred_render_phases->get(retained);
    const auto view_cache = caches.find(retained);
    if (view_cache == caches.end()) return;
    if (opaque_prepass == nullptr && alpha_mask_prepass == nullptr && opaque_deferred == nullptr &&
        alpha_mask_deferred == nullptr) {
      return;
    }
    const auto entities = visible.get(mesh_class);
    if (entities.empty() || view_cache->second.empty()) return;

    for (const auto& [render_entity, main_entity] : entities) {
      // Specialization erases the entries of materials that blend, read the transmission texture
      // or have both prepass and shadows disabled, so those entities drop out here.
      const auto entry = view_cache->second.find(main_entity);
      if (entry == view_cache->second.end()) continue;
      const auto [tick, pipeline] = entry->second;
      // All four phases are asked because the material, which decides the phase, has not been
      // looked up yet. For example, an entity filed with tick 12 is offered again as 12 while its
      // cache entry stands; once specialization rewrites the entry at tick 20, the phases are
      // asked about 20 and the entity can be filed anew.
      if (confirmed(opaque_prepass, main_entity, tick) || confirmed(alpha_mask_prepass, main_entity, tick) ||
          confirmed(opaque_deferred, main_entity, tick) || confirmed(alpha_mask_deferred, main_entity, tick)) {
        continue;
      }

      const material::RenderMaterialInstance* instance = render_material_instances->get(main_entity);
      if (instance == nullptr) continue;
      const std::optional<render::mesh::MeshQueueData> mesh = render_mesh_instances->render_mesh_queue_data(main_entity);
      if (!mesh) continue;
      const material::PreparedMaterial* material = render_materials->get(instance->material_id);
      if (material == nullptr) continue;
      const material::MaterialProperties& properties = *material->properties;
      const kelvra_render::mesh::allocator::MeshSlabs slabs = mesh_allocator->mesh_slabs(mesh->shared->mesh_asset_id);

      bool deferred = false;
      // The method alone picks between the deferred and the prepass pair of phases, with no
      // fallback to the other pair. Specialization panics on the same unexpected values.
      switch (properties.render_method.value) {
        case OpaqueRendererMethod::Forward:
          break;
        case OpaqueRendererMethod::Deferred:
          deferred = true;
          break;
        default:
          platform::base::panic("internal error: entered unreachable code");
      }
      const bool opaque = properties.render_phase == MaterialPhaseKind::Opaque;
      if (!opaque && properties.render_phase != MaterialPhaseKind::AlphaMask) continue;
      // Narrows the four phases to one: a deferred alpha-mask material, say, looks at
      // alpha_mask_deferred alone. Passing this test is what makes the dereferences at the end of
      // the loop valid.
      const bool has_phase = deferred ? (opaque ? opaque_deferred != nullptr : alpha_mask_deferred != nullptr)
                                      : (opaque ? opaque_prepass != nullptr : alpha_mask_prepass != nullptr);
      if (!has_phase) continue;

      // Looked up after the phase test, so a material without this draw function panics only when
      // it would really be queued.
      const std::optional<rp::DrawFunctionId> draw_function =
          properties.get_draw_function(deferred ? deferred_label : prepass_label);
      if (!draw_function) platform::base::panic("an opaque or alpha-masked material has no prepass draw function");

      OpaqueNoLightmap3dBatchSetKey batch_set_key;
      batch_set_key.pipeline = pipeline;
      batch_set_key.draw_function = *draw_function;
      batch_set_key.material_bind_group_index = material->binding.group.value;
      // A mesh without a vertex slab gets the default SlabId so that the key still has a value;
      // the index slab is copied as it comes.
      batch_set_key.vertex_slab = slabs.vertex_slab_id.value_or(kelvra_render::mesh::allocator::SlabId{});
      batch_set_key.index_slab = slabs.index_slab_id;
      const PrepassBinning binning{batch_set_key,
                                   OpaqueNoLightmap3dBinKey{mesh->shared->mesh_asset_id.untyped()},
                                   rp::DrawnEntity{render_entity, main_entity},
                                   mesh->input_uniform_index,
                                   material::material_binning_kind(mesh->shared->flags, support),
                                   tick};
      if (deferred) {
        if (opaque) add_binned(*opaque_deferred, binning);
        else add_binned(*alpha_mask_deferred, binning);
      } else {
        if (opaque) add_binned(*opaque_prepass, binning);
        else add_binned(*alpha_mask_prepass, binning);
      }
    }
  });
}

}  // namespace kelvra_pbr::prepass

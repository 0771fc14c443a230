#pragma once

// Queueing of material meshes into the main 3D phases, module kelvra_pbr::material.
//
// `queue_material_meshes` (`RenderSystems::QueueMeshes`, after the specialization of
// `RenderSystems::PrepareMeshes`) files every visible mesh entity with a material into its view's
// phase of the material's phase kind: `Opaque3d` and `AlphaMask3d` are binned and keep their bins
// across frames, `Transmissive3d` and `Transparent3d` are sorted and refilled every frame.
//
// - A view is skipped unless it has all four phases and an entry in
//   `SpecializedMaterialPipelineCache`; an entity is skipped without a pipeline entry there, a
//   material instance, mesh queue data, a prepared material or a `MaterialDrawFunction` draw
//   function. Nothing is logged; the entity is tried again next frame.
// - An entity the opaque or the alpha-mask phase still holds under the tick of its pipeline entry is
//   confirmed there and not looked at further: unchanged entities cost a few hash lookups.
// - Binned entities are filed under the tick of their pipeline entry, so they are confirmed until
//   the entity is specialized again. An opaque material drawn deferred is recorded in the opaque
//   phase's cache without a bin: it is confirmed like a binned one but never drawn there.
// - A view whose entities were all confirmed in the last run, with the same visible list, no
//   pipeline entry changed and neither binned phase's cache changed since, has the same entries
//   confirmed again from their remembered positions.
// - Sorted items carry the mesh's view-space depth plus the material's depth bias.

#include "kelvra_pbr/material.hpp"
#include "kelvra_pbr/material/draw.hpp"
#include "kelvra_pbr/material/pipeline_cache.hpp"
#include "kelvra_pbr/render/mesh_instances.hpp"

#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/mesh/allocator.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/sorted_phase.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/retained_view_entity.hpp>
#include <kelvra_render/view/visibility/render_visible_entities.hpp>

#include <platform/base/hash.hpp>

#include <cstdint>
#include <tuple>
#include <vector>

namespace kelvra_pbr::material {

using MaterialQueueViews = kelvra_ecs::Query<
    std::tuple<const kelvra_render::view::ExtractedView&, const kelvra_render::view::visibility::RenderVisibleEntities&>>;

// What one run of `queue_material_meshes` learnt of a view: the visible mesh entities it walked,
// whether the opaque or the alpha-mask phase confirmed every one of them as it stood, where in each
// phase's cache of entities it confirmed them, and the phases' cache generations then. While the
// list, the pipeline cache and both phases' caches stay as they were, a later run would confirm the
// same entries again, and does so from the positions without walking the view.
struct MaterialQueueViewMemo {
  std::vector<kelvra_render::view::visibility::VisibleEntityPair> visible;
  std::vector<std::uint32_t> opaque_positions;
  std::vector<std::uint32_t> alpha_mask_positions;
  std::uint64_t opaque_generation = 0;
  std::uint64_t alpha_mask_generation = 0;
  bool settled = false;
};

// The system's own state: one memo per view seen in its last run.
struct MaterialQueueMemo {
  platform::base::HashMap<kelvra_render::RetainedViewEntity, MaterialQueueViewMemo> views;
};

// How a binned entity is filed: multi-drawable when it may be batched and the device culls on the
// GPU, batchable when it may be batched otherwise, unbatchable when its instance forbids batching.
[[nodiscard]] kelvra_render::render_phase::BinnedRenderPhaseType material_binning_kind(
    std::uint8_t mesh_instance_flags, kelvra_render::batching::GpuPreprocessingSupport support) noexcept;

void queue_material_meshes(
    kelvra_ecs::Res<PreparedMaterials> materials, kelvra_ecs::Res<render::mesh::RenderMeshInstances> mesh_instances,
    kelvra_ecs::Res<RenderMaterialInstances> material_instances,
    kelvra_ecs::Res<kelvra_render::mesh::allocator::MeshAllocator> mesh_allocator,
    kelvra_ecs::Res<kelvra_render::batching::GpuPreprocessingSupport> gpu_preprocessing_support,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<kelvra_core_pipeline::core_3d::Opaque3d>>
        opaque_phases,
    kelvra_ecs::ResMut<kelvra_render::render_phase::ViewBinnedRenderPhases<kelvra_core_pipeline::core_3d::AlphaMask3d>>
        alpha_mask_phases,
    kelvra_ecs::ResMut<
        kelvra_render::render_phase::ViewSortedRenderPhases<kelvra_core_pipeline::core_3d::Transmissive3d>>
        transmissive_phases,
    kelvra_ecs::ResMut<
        kelvra_render::render_phase::ViewSortedRenderPhases<kelvra_core_pipeline::core_3d::Transparent3d>>
        transparent_phases,
    MaterialQueueViews views, kelvra_ecs::ResMut<SpecializedMaterialPipelineCache> pipeline_cache,
    kelvra_ecs::Local<MaterialQueueMemo> memo);

}  // namespace kelvra_pbr::material

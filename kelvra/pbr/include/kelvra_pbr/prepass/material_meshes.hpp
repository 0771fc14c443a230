#pragma once

// Prepass and G-buffer pipelines and bins of the visible material meshes, module kelvra_pbr::prepass.
//
// - `specialize_prepass_material_meshes` (`RenderSystems::PrepareMeshes`): per view with a prepass
//   or deferred phase and per visible mesh entity, specializes again only when the view's prepass
//   key or the entity's specialization tick is newer than the entity's cached pipeline, and records
//   (run tick, pipeline) in `SpecializedPrepassMaterialPipelineCache`. A material that takes part
//   in neither the prepass nor the shadows, blends, or reads the view transmission texture loses
//   the entity's entry instead.
// - `queue_prepass_material_meshes` (`RenderSystems::QueueMeshes`): files each entity with an entry
//   into the view's opaque or alpha-mask prepass phase (forward materials) or deferred phase
//   (deferred materials drawn deferred in this view), under the tick of its entry. An entity a phase
//   still holds under that tick is confirmed there and not looked at further.
//
// Nothing here drops a view's entries: they stay for views that are gone.

#include "kelvra_pbr/lightmap.hpp"
#include "kelvra_pbr/material.hpp"
#include "kelvra_pbr/material/draw.hpp"
#include "kelvra_pbr/material/properties.hpp"
#include "kelvra_pbr/material/render_specialization_tracking.hpp"
#include "kelvra_pbr/prepass/pipeline.hpp"
#include "kelvra_pbr/prepass/specialized_prepass_cache.hpp"
#include "kelvra_pbr/prepass/specializer.hpp"
#include "kelvra_pbr/prepass/view_keys.hpp"
#include "kelvra_pbr/render/mesh_instances.hpp"
#include "kelvra_pbr/render/mesh_pipeline_key.hpp"

#include <kelvra_core_pipeline/deferred/phase_items.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_core_pipeline/prepass/phase_items.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_render/batching/gpu_preprocessing.hpp>
#include <kelvra_render/mesh/allocator.hpp>
#include <kelvra_render/mesh/render_mesh.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/visibility/range.hpp>
#include <kelvra_render/view/visibility/render_visible_entities.hpp>

#include <cstdint>
#include <optional>
#include <tuple>

namespace kelvra_pbr::prepass {

template <class P>
using PrepassPhases = kelvra_render::render_phase::ViewBinnedRenderPhases<P>;
using OpaquePrepassPhases = PrepassPhases<kelvra_core_pipeline::prepass::Opaque3dPrepass>;
using AlphaMaskPrepassPhases = PrepassPhases<kelvra_core_pipeline::prepass::AlphaMask3dPrepass>;
using OpaqueDeferredPhases = PrepassPhases<kelvra_core_pipeline::deferred::Opaque3dDeferred>;
using AlphaMaskDeferredPhases = PrepassPhases<kelvra_core_pipeline::deferred::AlphaMask3dDeferred>;

// The prepass key of one mesh in one view, for a material that takes part (it neither blends nor
// reads the view transmission texture): the main pass's mesh key without its lightmap bits (the
// view key, the render mesh's bits, the discard bit of a cut-off and of alpha to coverage without
// multisampling or the alpha-to-coverage blend value, visibility-range dither, previous skin and
// morph in a motion-vector view), then the deferred bit when `deferred`, the lightmap bit for a
// lightmapped mesh and its bicubic bit for a deferred one.
[[nodiscard]] render::mesh::MeshPipelineKey prepass_mesh_key(
    render::mesh::MeshPipelineKey view_key, std::uint64_t render_mesh_key_bits,
    const material::MaterialProperties& properties, bool deferred, const lightmap::RenderLightmap* lightmap,
    const kelvra_render::view::visibility::range::RenderVisibilityEntityInfo* visibility_range,
    std::uint8_t instance_flags) noexcept;

using PrepassSpecializeViewsQuery = kelvra_ecs::Query<
    std::tuple<const kelvra_render::view::ExtractedView&, const kelvra_render::view::visibility::RenderVisibleEntities&,
               const kelvra_render::view::Msaa&, kelvra_ecs::Has<kelvra_core_pipeline::prepass::MotionVectorPrepass>,
               kelvra_ecs::Has<kelvra_core_pipeline::prepass::DeferredPrepass>>>;

// Failed specializations are logged at error level under "kelvra_pbr::prepass", one line per entity
// per run, and keep the entity's earlier entry. An entity with a material instance but no
// specialization ticks yet (listed after this frame's check ran) is specialized as if its tick were
// this run's.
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
    kelvra_ecs::Res<material::EntitySpecializationTicks> entity_specialization_ticks);

using PrepassQueueViewsQuery = kelvra_ecs::Query<
    std::tuple<const kelvra_render::view::ExtractedView&, const kelvra_render::view::visibility::RenderVisibleEntities&>>;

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
    kelvra_ecs::Res<SpecializedPrepassMaterialPipelineCache> specialized_material_pipeline_cache);

}  // namespace kelvra_pbr::prepass

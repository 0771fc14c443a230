#pragma once

// Choosing the main-pass pipeline of every visible material mesh, module kelvra_pbr::material.
//
// - `MaterialPipelineSpecializer`: the mesh pipeline's descriptor with a material's contribution on
//   top: its shaders, its layout at group 3, the MATERIAL_BIND_GROUP and BINDLESS definitions and
//   its own specialize hook. Built per specialization and never stored; it borrows the
//   render-world `MaterialPipeline` and shares the prepared material's properties.
// - `MaterialMeshPipelines`: the render-world resource that caches its pipelines by mesh layout and
//   key.
// - `specialize_material_meshes`: per view and visible mesh entity, specializes again only when
//   the view's key or the entity's mesh or material changed since the entity's cached pipeline was
//   chosen, and records (run tick, pipeline) in `SpecializedMaterialPipelineCache`.
// - `material_mesh_key`: the mesh key of one entity in one view.
//
// An entity whose cached pipeline is up to date is passed over before any other lookup; a view whose
// visible entities were all up to date in the last run, and in which nothing they depend on changed
// since, is passed over whole.
//
// An entity with a material instance but no specialization ticks yet (listed for the first time
// after this frame's check ran) is specialized as if its tick were this run's.

#include "kelvra_pbr/lightmap.hpp"
#include "kelvra_pbr/material.hpp"
#include "kelvra_pbr/material/keys.hpp"
#include "kelvra_pbr/material/pipeline_cache.hpp"
#include "kelvra_pbr/material/properties.hpp"
#include "kelvra_pbr/material/render_specialization_tracking.hpp"
#include "kelvra_pbr/render/mesh_instances.hpp"
#include "kelvra_pbr/render/mesh_pipeline_key.hpp"

#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_mesh/vertex_buffer_layout.hpp>
#include <kelvra_render/alpha.hpp>
#include <kelvra_render/erased_render_asset.hpp>
#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/mesh/render_mesh.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_phase/binned_phase.hpp>
#include <kelvra_render/render_phase/sorted_phase.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_descriptor.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/view/retained_view_entity.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/visibility/range.hpp>
#include <kelvra_render/view/visibility/render_visible_entities.hpp>

#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>

#include <memory>
#include <tuple>
#include <vector>

namespace kelvra_pbr::material {

struct MaterialPipelineSpecializer {
  using Key = ErasedMaterialPipelineKey;

  // The render-world resource; the specializer lives only inside one run of the system.
  const MaterialPipeline* pipeline = nullptr;
  std::shared_ptr<const MaterialProperties> properties;

  // The mesh pipeline's descriptor for the key's mesh key, then MATERIAL_BIND_GROUP = 3 in both
  // stages, the material's vertex and fragment shaders where it has them, its layout at group 3,
  // its hook (given a copy of the key) and, for a bindless material, BINDLESS in both stages. The
  // mesh pipeline's and the hook's errors come back unchanged.
  [[nodiscard]] platform::base::Expected<kelvra_render::render_resource::RenderPipelineDescriptor,
                                         kelvra_render::render_resource::SpecializedMeshPipelineError>
  specialize(const Key& key, const kelvra_mesh::MeshVertexBufferLayoutRef& layout) const;
};

// Render-world resource: the material pipelines queued so far, by mesh layout and key.
using MaterialMeshPipelines = kelvra_render::render_resource::SpecializedMeshPipelines<MaterialPipelineSpecializer>;

// The key bits of an alpha mode in a view whose key is `view_key`. Alpha to coverage discards in a
// view without multisampling and blends to coverage in one with it.
[[nodiscard]] kelvra_pbr::render::mesh::MeshPipelineKey alpha_mode_pipeline_key(
    const kelvra_render::AlphaMode& alpha_mode, kelvra_pbr::render::mesh::MeshPipelineKey view_key) noexcept;

// The OR of the view key, the render mesh's key bits, the material's precomputed bits and alpha
// mode, the lightmap bits (bicubic sampling with the lightmap's flag), visibility-range dither for
// a fading range, and, in a view with a motion-vector prepass, the previous skin and morph bits of
// the instance flags.
[[nodiscard]] kelvra_pbr::render::mesh::MeshPipelineKey material_mesh_key(
    kelvra_pbr::render::mesh::MeshPipelineKey view_key, std::uint64_t render_mesh_key_bits,
    const MaterialProperties& properties, const lightmap::RenderLightmap* lightmap,
    const kelvra_render::view::visibility::range::RenderVisibilityEntityInfo* visibility_range,
    std::uint8_t instance_flags) noexcept;

// What one run of `specialize_material_meshes` learnt of a view: the visible mesh entities it
// walked, the view's specialization tick then, and whether every one of them already had an
// up-to-date pipeline. While the list, the tick, the entities' specialization ticks and the
// pipeline cache stay as they were, a later run finds every entity up to date again and skips the
// view's walk.
struct MaterialSpecializeViewMemo {
  std::vector<kelvra_render::MainEntity> visible;
  kelvra_ecs::Tick view_tick{};
  bool settled = false;
};

// The system's own state: one memo per view seen in its last run.
struct MaterialSpecializeMemo {
  platform::base::HashMap<kelvra_render::RetainedViewEntity, MaterialSpecializeViewMemo> views;
};

using MaterialSpecializeViewsQuery = kelvra_ecs::Query<
    std::tuple<const kelvra_render::view::ExtractedView&, const kelvra_render::RenderVisibleEntities&>>;

// Render, in `RenderSystems::PrepareMeshes`. A view keeps its cache while it is in the query, even
// in a run where it has no main phase or no key; the caches of views gone from the query are
// dropped at the end of the run. Failed specializations are logged at error level, one line per
// entity per run, and keep the entity's earlier entry.
void specialize_material_meshes(
    kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>> render_meshes,
    kelvra_ecs::Res<kelvra_render::erased_render_asset::ErasedRenderAssets<PreparedMaterial>> render_materials,
    kelvra_ecs::Res<kelvra_pbr::render::mesh::RenderMeshInstances> render_mesh_instances,
    kelvra_ecs::Res<RenderMaterialInstances> render_material_instances,
    kelvra_ecs::Res<lightmap::RenderLightmaps> render_lightmaps,
    kelvra_ecs::Res<kelvra_render::view::visibility::range::RenderVisibilityRanges> render_visibility_ranges,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<kelvra_core_pipeline::core_3d::Opaque3d>>
        opaque_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewBinnedRenderPhases<kelvra_core_pipeline::core_3d::AlphaMask3d>>
        alpha_mask_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewSortedRenderPhases<kelvra_core_pipeline::core_3d::Transmissive3d>>
        transmissive_phases,
    kelvra_ecs::Res<kelvra_render::render_phase::ViewSortedRenderPhases<kelvra_core_pipeline::core_3d::Transparent3d>>
        transparent_phases,
    MaterialSpecializeViewsQuery views, kelvra_ecs::Res<kelvra_pbr::render::mesh::ViewKeyCache> view_key_cache,
    kelvra_ecs::Res<EntitySpecializationTicks> entity_specialization_ticks,
    kelvra_ecs::Res<kelvra_pbr::render::mesh::ViewSpecializationTicks> view_specialization_ticks,
    kelvra_ecs::ResMut<SpecializedMaterialPipelineCache> specialized_material_pipeline_cache,
    kelvra_ecs::ResMut<MaterialMeshPipelines> pipelines, kelvra_ecs::Res<MaterialPipeline> pipeline,
    kelvra_ecs::Res<kelvra_render::render_resource::PipelineCache> pipeline_cache,
    kelvra_ecs::SystemChangeTick ticks, kelvra_ecs::Local<MaterialSpecializeMemo> memo);

}  // namespace kelvra_pbr::material

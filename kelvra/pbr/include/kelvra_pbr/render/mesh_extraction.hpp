#pragma once

// Mesh instances on the CPU building path, module kelvra_pbr::render::mesh.
//
// `extract_meshes_for_cpu_building` rebuilds the `Cpu` variant of `RenderMeshInstances` from every
// visible mesh entity of the main world each frame: the query is walked in parallel batches on the
// compute task pool, every batch appending to its thread's list, and the lists are merged into the
// map once all batches are done. `set_mesh_motion_vector_flags` then marks, on either variant, the
// instances that had a skin or morph weights in the previous frame.

#include "kelvra_pbr/lightmap.hpp"
#include "kelvra_pbr/material.hpp"
#include "kelvra_pbr/prepass/previous_global_transform.hpp"
#include "kelvra_pbr/render/mesh_instances.hpp"
#include "kelvra_pbr/render/mesh_records.hpp"
#include "kelvra_pbr/render/morph.hpp"
#include "kelvra_pbr/render/skin.hpp"

#include <kelvra_camera/primitives/aabb.hpp>
#include <kelvra_camera/visibility/range.hpp>
#include <kelvra_camera/visibility/render_layers.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_light/shadow_settings.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_render/batching/no_automatic_batching.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/view/visibility/range.hpp>
#include <kelvra_tasks/parallel.hpp>
#include <kelvra_transform/global_transform.hpp>

#include <tuple>
#include <utility>
#include <vector>

namespace kelvra_tasks {
class TaskPool;
}  // namespace kelvra_tasks

namespace kelvra_pbr::render::mesh {

// The mesh flags word of an entity: its visibility-range index when it has a `VisibilityRange`
// and the render world tracks any ranged entity (0xFFFF when it is not listed), the shadow and
// culling bits, and the sign of its world 3x3's determinant.
[[nodiscard]] std::uint32_t mesh_flags_of(
    kelvra_ecs::Entity entity, bool has_visibility_range,
    const kelvra_render::view::visibility::range::RenderVisibilityRanges& ranges, bool no_frustum_culling,
    bool not_shadow_receiver, bool transmitted_shadow_receiver,
    const kelvra_transform::GlobalTransform& transform) noexcept;

using CpuMeshQueryData = std::tuple<
    kelvra_ecs::Entity, const kelvra_camera::visibility::ViewVisibility&,
    const kelvra_transform::GlobalTransform&, kelvra_ecs::Option<const prepass::PreviousGlobalTransform&>,
    const kelvra_mesh::Mesh3d&, kelvra_ecs::Option<const kelvra_mesh::MeshTag&>,
    kelvra_ecs::Has<kelvra_camera::visibility::NoFrustumCulling>,
    kelvra_ecs::Has<kelvra_light::NotShadowReceiver>,
    kelvra_ecs::Has<kelvra_light::TransmittedShadowReceiver>, kelvra_ecs::Has<kelvra_light::NotShadowCaster>,
    kelvra_ecs::Has<kelvra_render::batching::NoAutomaticBatching>,
    kelvra_ecs::Has<kelvra_camera::visibility::VisibilityRange>,
    kelvra_ecs::Option<const kelvra_camera::visibility::RenderLayers&>>;
// Every mesh entity, every frame: CPU building has no change filter.
using CpuMeshQuery = kelvra_ecs::Query<CpuMeshQueryData>;

// The per-thread lists one CPU extraction fills; emptied into the map at its end.
using RenderMeshInstanceCpuQueues =
    kelvra_tasks::Parallel<std::vector<std::pair<kelvra_ecs::Entity, RenderMeshInstanceCpu>>>;

// The body of `extract_meshes_for_cpu_building`, walking the query on `pool` (on the calling thread
// when the pool has fewer than two workers). Panics, once the lists are filled, when `instances` is
// the `Gpu` variant.
void extract_meshes_for_cpu_building_in(
    const kelvra_tasks::TaskPool& pool, RenderMeshInstances& instances,
    const material::RenderMaterialInstances& material_instances,
    const material::RenderMaterialBindings& material_bindings,
    const kelvra_render::view::visibility::range::RenderVisibilityRanges& ranges,
    RenderMeshInstanceCpuQueues& queues, CpuMeshQuery& meshes);

// One record per visible mesh entity, on the compute task pool. Runs in `ExtractSchedule`, in
// `MeshExtractionSystems`, on the CPU building path only.
void extract_meshes_for_cpu_building(
    kelvra_ecs::ResMut<RenderMeshInstances> instances,
    kelvra_ecs::Res<material::RenderMaterialInstances> material_instances,
    kelvra_ecs::Res<material::RenderMaterialBindings> material_bindings,
    kelvra_ecs::Res<kelvra_render::view::visibility::range::RenderVisibilityRanges> ranges,
    kelvra_ecs::Local<RenderMeshInstanceCpuQueues> queues, kelvra_render::Extract<CpuMeshQuery> meshes);

// Sets `HAS_PREV_SKIN` on every instance whose entity holds a joint run and `HAS_PREV_MORPH` on
// every instance whose entity had morph weights in the previous frame; entities without an
// instance are left. Runs in `Render`, in `RenderSystems::PrepareMeshes`, after GPU-path collection.
void set_mesh_motion_vector_flags(kelvra_ecs::ResMut<RenderMeshInstances> instances,
                                  kelvra_ecs::Res<skin::SkinUniforms> skin_uniforms,
                                  kelvra_ecs::Res<morph::MorphIndices> morph_indices);

}  // namespace kelvra_pbr::render::mesh

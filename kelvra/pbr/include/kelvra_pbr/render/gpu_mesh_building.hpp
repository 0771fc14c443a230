#pragma once

// Mesh instances on the GPU building path, module kelvra_pbr::render::mesh.
//
// The `Gpu` variant of `RenderMeshInstances` and the mesh input records persist across frames and
// change only where the main world changed:
//
// - `extract_meshes_for_gpu_building` (ExtractSchedule) visits the mesh entities whose drawn
//   components changed, those a previous collection deferred, and those that lost an optional or
//   marker component, and turns each into a `RenderMeshInstanceGpuBuilder` (with a
//   `MeshCullingData` when a camera culls on the GPU) in its thread's queue; hidden and mesh-less
//   entities become removals.
// - `collect_meshes_for_gpu_building` (Render, PrepareMeshes) drains the queues on one thread: each
//   builder rewrites its mesh's input record in place (saving the old one in the previous input
//   buffer for motion vectors) or takes a slot, reusing the most recently freed one; removals free
//   slots; meshes whose material has no binding yet are deferred to the next frame.
// - `write_mesh_culling_data_buffer` uploads the culling records, one per input slot.

#include "kelvra_pbr/lightmap.hpp"
#include "kelvra_pbr/material.hpp"
#include "kelvra_pbr/prepass/previous_global_transform.hpp"
#include "kelvra_pbr/render/mesh.hpp"
#include "kelvra_pbr/render/mesh_instances.hpp"
#include "kelvra_pbr/render/mesh_records.hpp"
#include "kelvra_pbr/render/skin.hpp"

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/primitives/aabb.hpp>
#include <kelvra_camera/visibility/range.hpp>
#include <kelvra_camera/visibility/render_layers.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_diagnostic/frame_count_diagnostics_plugin.hpp>
#include <kelvra_ecs/component/removed_components_param.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_data.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_light/shadow_settings.hpp>
#include <kelvra_math/affine3.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/skinning.hpp>
#include <kelvra_render/batching/gpu_preprocessing_buffers.hpp>
#include <kelvra_render/batching/no_automatic_batching.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/mesh/allocator.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_render/view/visibility/range.hpp>
#include <kelvra_tasks/parallel.hpp>
#include <kelvra_transform/global_transform.hpp>

#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <variant>
#include <vector>

namespace kelvra_tasks {
class TaskPool;
}  // namespace kelvra_tasks

namespace kelvra_pbr::render::mesh {

// Render-world resource: the mesh entities whose material had no binding at the last collection,
// extracted again at the next extraction. Emptied by every collection.
struct MeshesToReextractNextFrame {
  kelvra_render::sync_world::MainEntityHashSet entities;
};

// One changed mesh, as extraction saw it. The material binding and the lightmap slab of `shared`
// are filled in by `update`.
struct RenderMeshInstanceGpuBuilder {
  RenderMeshInstanceShared shared{};
  kelvra_math::Affine3 world_from_local{};
  vecmath::UVec2 lightmap_uv_rect{0, 0};
  // The mesh flags word.
  std::uint32_t flags = 0;
  // Last frame's transform, when the mesh keeps one: what a mesh new to the instances (entering
  // view, say) moved from.
  std::optional<vecmath::Affine3A> previous_world_from_local{};

  // Writes the mesh's input record and its instance, answering the slot written: the slot the mesh
  // already has (its old record saved into `previous_input` and named by the new record's
  // `previous_input_index`), or a new one, the most recently freed first; a new one with a previous
  // transform other than its current one saves a copy of its record at that transform instead. A
  // mesh whose material has no binding yet (the placeholder always has one) joins `to_reextract`
  // and nothing is written: the answer is none. Panics when the mesh's recorded slot is outside `current_input`.
  std::optional<std::uint32_t> update(
      kelvra_render::MainEntity entity, RenderMeshInstancesGpu& instances,
      kelvra_render::batching::gpu_preprocessing::InstanceInputUniformBuffer& current_input,
      kelvra_render::batching::gpu_preprocessing::InstanceInputUniformBuffer& previous_input,
      const kelvra_render::mesh::allocator::MeshAllocator& mesh_allocator,
      const material::RenderMaterialInstances& material_instances,
      const material::RenderMaterialBindings& material_bindings, const lightmap::RenderLightmaps& lightmaps,
      const skin::SkinUniforms& skin_uniforms, std::uint32_t timestamp,
      MeshesToReextractNextFrame& to_reextract) &&;
};

// One thread's extraction output: changed meshes (with culling records exactly when some camera
// culls on the GPU) and meshes whose instance goes. The lists keep their room across frames.
class RenderMeshInstanceGpuQueue {
 public:
  struct Update {
    kelvra_render::MainEntity entity;
    RenderMeshInstanceGpuBuilder builder;
  };
  struct CulledUpdate {
    kelvra_render::MainEntity entity;
    RenderMeshInstanceGpuBuilder builder;
    MeshCullingData culling;
  };
  struct Empty {};
  struct WithoutCullingData {
    std::vector<Update> updates;
    std::vector<kelvra_render::MainEntity> removals;
  };
  struct WithCullingData {
    std::vector<CulledUpdate> updates;
    std::vector<kelvra_render::MainEntity> removals;
  };

  // Empties both lists of a queue of the mode's kind (keeping their room); any other queue becomes
  // an empty one of that kind.
  void reset(bool any_gpu_culling);
  // Appends an update. When the presence of `culling` does not match the queue's kind, the queue
  // is replaced by one of the matching kind holding only this update.
  void enqueue(kelvra_render::MainEntity entity, RenderMeshInstanceGpuBuilder builder,
               std::optional<MeshCullingData> culling);
  // Appends a removal; an `Empty` queue first becomes an empty queue of the mode's kind.
  void remove(kelvra_render::MainEntity entity, bool gpu_culling);

  [[nodiscard]] bool is_empty_kind() const noexcept { return std::holds_alternative<Empty>(value_); }
  [[nodiscard]] const WithoutCullingData* without_culling_data() const noexcept {
    return std::get_if<WithoutCullingData>(&value_);
  }
  [[nodiscard]] const WithCullingData* with_culling_data() const noexcept {
    return std::get_if<WithCullingData>(&value_);
  }
  [[nodiscard]] WithoutCullingData* without_culling_data() noexcept {
    return std::get_if<WithoutCullingData>(&value_);
  }
  [[nodiscard]] WithCullingData* with_culling_data() noexcept {
    return std::get_if<WithCullingData>(&value_);
  }
  // The queued removals; empty for an `Empty` queue.
  [[nodiscard]] const std::vector<kelvra_render::MainEntity>* removals() const noexcept;
  // The number of queued updates.
  [[nodiscard]] std::size_t update_count() const noexcept;

 private:
  std::variant<Empty, WithoutCullingData, WithCullingData> value_;
};

// Render-world resource: one queue per thread that ever extracted, made `Empty` on its first use.
struct RenderMeshInstanceGpuQueues : kelvra_tasks::Parallel<RenderMeshInstanceGpuQueue> {};

using GpuMeshQueryData = std::tuple<
    kelvra_ecs::Entity, const kelvra_camera::visibility::ViewVisibility&,
    const kelvra_transform::GlobalTransform&, kelvra_ecs::Option<const prepass::PreviousGlobalTransform&>,
    kelvra_ecs::Option<const lightmap::Lightmap&>, kelvra_ecs::Option<const kelvra_camera::primitives::Aabb&>,
    const kelvra_mesh::Mesh3d&, kelvra_ecs::Option<const kelvra_mesh::MeshTag&>,
    kelvra_ecs::Has<kelvra_camera::visibility::NoFrustumCulling>,
    kelvra_ecs::Has<kelvra_light::NotShadowReceiver>,
    kelvra_ecs::Has<kelvra_light::TransmittedShadowReceiver>, kelvra_ecs::Has<kelvra_light::NotShadowCaster>,
    kelvra_ecs::Has<kelvra_render::batching::NoAutomaticBatching>,
    kelvra_ecs::Has<kelvra_camera::visibility::VisibilityRange>,
    kelvra_ecs::Option<const kelvra_camera::visibility::RenderLayers&>>;
// Passes when any component a mesh instance or its input record is made from changed (or was
// added) since the last run.
using GpuMeshChangeFilter =
    kelvra_ecs::Or<kelvra_ecs::Changed<kelvra_camera::visibility::ViewVisibility>,
                   kelvra_ecs::Changed<kelvra_transform::GlobalTransform>,
                   kelvra_ecs::Changed<prepass::PreviousGlobalTransform>,
                   kelvra_ecs::Changed<lightmap::Lightmap>,
                   kelvra_ecs::Changed<kelvra_camera::primitives::Aabb>,
                   kelvra_ecs::Changed<kelvra_mesh::Mesh3d>, kelvra_ecs::Changed<kelvra_mesh::MeshTag>,
                   kelvra_ecs::Changed<kelvra_camera::visibility::NoFrustumCulling>,
                   kelvra_ecs::Changed<kelvra_light::NotShadowReceiver>,
                   kelvra_ecs::Changed<kelvra_light::TransmittedShadowReceiver>,
                   kelvra_ecs::Changed<kelvra_light::NotShadowCaster>,
                   kelvra_ecs::Changed<kelvra_render::batching::NoAutomaticBatching>,
                   kelvra_ecs::Changed<kelvra_camera::visibility::VisibilityRange>,
                   kelvra_ecs::Changed<kelvra_mesh::SkinnedMesh>,
                   kelvra_ecs::Changed<kelvra_camera::visibility::RenderLayers>>;
using ChangedGpuMeshQuery = kelvra_ecs::Query<GpuMeshQueryData, GpuMeshChangeFilter>;
using AllGpuMeshQuery = kelvra_ecs::Query<GpuMeshQueryData>;
// The cameras that cull on the GPU.
using GpuCullingCameraQuery =
    kelvra_ecs::Query<kelvra_ecs::Entity,
                      std::tuple<kelvra_ecs::With<kelvra_camera::camera::Camera>,
                                 kelvra_ecs::Without<kelvra_render::view::NoIndirectDrawing>>>;

template <class T>
using ExtractRemoved = kelvra_render::Extract<kelvra_ecs::RemovedComponents<T>>;

// The removal readers of the optional and marker components an instance is made from. Losing one
// changes the instance without any present component changing, so their entities are extracted
// again.
struct RemovedMeshMarkers {
  std::vector<kelvra_ecs::Entity> entities;

  template <class... Readers>
  void gather(Readers&... readers) {
    entities.clear();
    (
        [&] {
          for (kelvra_ecs::Entity entity : readers->read()) entities.push_back(entity);
        }(),
        ...);
  }
};

// One row of the mesh queries.
struct GpuMeshRow {
  kelvra_ecs::Entity entity;
  const kelvra_camera::visibility::ViewVisibility* visibility = nullptr;
  const kelvra_transform::GlobalTransform* transform = nullptr;
  const prepass::PreviousGlobalTransform* previous_transform = nullptr;
  const lightmap::Lightmap* lightmap = nullptr;
  const kelvra_camera::primitives::Aabb* aabb = nullptr;
  const kelvra_mesh::Mesh3d* mesh = nullptr;
  const kelvra_mesh::MeshTag* tag = nullptr;
  bool no_frustum_culling = false;
  bool not_shadow_receiver = false;
  bool transmitted_shadow_receiver = false;
  bool not_shadow_caster = false;
  bool no_automatic_batching = false;
  bool has_visibility_range = false;
  const kelvra_camera::visibility::RenderLayers* render_layers = nullptr;

  // The row of a query item's elements, in `GpuMeshQueryData` order.
  [[nodiscard]] static GpuMeshRow of(
      kelvra_ecs::Entity entity, const kelvra_camera::visibility::ViewVisibility& visibility,
      const kelvra_transform::GlobalTransform& transform,
      const prepass::PreviousGlobalTransform* previous_transform, const lightmap::Lightmap* lightmap,
      const kelvra_camera::primitives::Aabb* aabb, const kelvra_mesh::Mesh3d& mesh,
      const kelvra_mesh::MeshTag* tag, bool no_frustum_culling, bool not_shadow_receiver,
      bool transmitted_shadow_receiver, bool not_shadow_caster, bool no_automatic_batching,
      bool has_visibility_range, const kelvra_camera::visibility::RenderLayers* render_layers) noexcept {
    return GpuMeshRow{entity,
                      &visibility,
                      &transform,
                      previous_transform,
                      lightmap,
                      aabb,
                      &mesh,
                      tag,
                      no_frustum_culling,
                      not_shadow_receiver,
                      transmitted_shadow_receiver,
                      not_shadow_caster,
                      no_automatic_batching,
                      has_visibility_range,
                      render_layers};
  }
};

// Extracts one row: a hidden mesh becomes a removal, a visible one an update, with its culling
// record when `any_gpu_culling`.
void extract_mesh_for_gpu_building(
    const GpuMeshRow& row, const kelvra_render::view::visibility::range::RenderVisibilityRanges& ranges,
    RenderMeshInstanceGpuQueue& queue, bool any_gpu_culling);

// The body of `extract_meshes_for_gpu_building`, the changed meshes walked on `pool` (on the
// calling thread when the pool has fewer than two workers). `removed_markers` lists the entities
// that lost an optional or marker component since the last run.
void extract_meshes_for_gpu_building_in(
    const kelvra_tasks::TaskPool& pool, RenderMeshInstances& instances,
    const kelvra_render::view::visibility::range::RenderVisibilityRanges& ranges,
    RenderMeshInstanceGpuQueues& queues, ChangedGpuMeshQuery& changed_meshes, AllGpuMeshQuery& all_meshes,
    kelvra_ecs::RemovedComponents<kelvra_mesh::Mesh3d>& removed_meshes,
    std::span<const kelvra_ecs::Entity> removed_markers, bool any_gpu_culling,
    MeshesToReextractNextFrame& to_reextract);

// Queues this frame's mesh changes. Runs in `ExtractSchedule`, in `MeshExtractionSystems`, on the
// GPU building path only; panics on the `Cpu` variant.
void extract_meshes_for_gpu_building(
    kelvra_ecs::ResMut<RenderMeshInstances> instances,
    kelvra_ecs::Res<kelvra_render::view::visibility::range::RenderVisibilityRanges> ranges,
    kelvra_ecs::ResMut<RenderMeshInstanceGpuQueues> queues,
    kelvra_render::Extract<ChangedGpuMeshQuery> changed_meshes,
    kelvra_render::Extract<AllGpuMeshQuery> all_meshes, ExtractRemoved<kelvra_mesh::Mesh3d> removed_meshes,
    kelvra_render::Extract<GpuCullingCameraQuery> gpu_culling_cameras,
    kelvra_ecs::ResMut<MeshesToReextractNextFrame> to_reextract,
    kelvra_ecs::Local<RemovedMeshMarkers> markers,
    ExtractRemoved<prepass::PreviousGlobalTransform> removed_previous_transforms,
    ExtractRemoved<lightmap::Lightmap> removed_lightmaps,
    ExtractRemoved<kelvra_camera::primitives::Aabb> removed_aabbs,
    ExtractRemoved<kelvra_mesh::MeshTag> removed_tags,
    ExtractRemoved<kelvra_camera::visibility::NoFrustumCulling> removed_no_frustum_culling,
    ExtractRemoved<kelvra_light::NotShadowReceiver> removed_not_shadow_receivers,
    ExtractRemoved<kelvra_light::TransmittedShadowReceiver> removed_transmitted_shadow_receivers,
    ExtractRemoved<kelvra_light::NotShadowCaster> removed_not_shadow_casters,
    ExtractRemoved<kelvra_render::batching::NoAutomaticBatching> removed_no_automatic_batching,
    ExtractRemoved<kelvra_camera::visibility::VisibilityRange> removed_visibility_ranges,
    ExtractRemoved<kelvra_mesh::SkinnedMesh> removed_skins,
    ExtractRemoved<kelvra_camera::visibility::RenderLayers> removed_render_layers);

// The body of `collect_meshes_for_gpu_building`; nothing on the `Cpu` variant.
void collect_meshes_for_gpu_building_with(
    RenderMeshInstances& instances,
    kelvra_render::batching::gpu_preprocessing::BatchedInstanceBuffers& buffers,
    MeshCullingDataBuffer& culling, RenderMeshInstanceGpuQueues& queues,
    const kelvra_render::mesh::allocator::MeshAllocator& mesh_allocator,
    const material::RenderMaterialInstances& material_instances,
    const material::RenderMaterialBindings& material_bindings, const lightmap::RenderLightmaps& lightmaps,
    const skin::SkinUniforms& skin_uniforms, std::uint32_t frame_count,
    MeshesToReextractNextFrame& to_reextract);

// Drains the extraction queues into the instances, the input buffers and the culling records.
// Runs in `Render`, in `RenderSystems::PrepareMeshes`, before `set_mesh_motion_vector_flags`.
void collect_meshes_for_gpu_building(
    kelvra_ecs::ResMut<RenderMeshInstances> instances,
    kelvra_ecs::ResMut<kelvra_render::batching::gpu_preprocessing::BatchedInstanceBuffers> buffers,
    kelvra_ecs::ResMut<MeshCullingDataBuffer> culling, kelvra_ecs::ResMut<RenderMeshInstanceGpuQueues> queues,
    kelvra_ecs::Res<kelvra_render::mesh::allocator::MeshAllocator> mesh_allocator,
    kelvra_ecs::Res<material::RenderMaterialInstances> material_instances,
    kelvra_ecs::Res<material::RenderMaterialBindings> material_bindings,
    kelvra_ecs::Res<lightmap::RenderLightmaps> lightmaps, kelvra_ecs::Res<skin::SkinUniforms> skin_uniforms,
    kelvra_ecs::Res<kelvra_diagnostic::FrameCount> frame_count,
    kelvra_ecs::ResMut<MeshesToReextractNextFrame> to_reextract);

// Stores a culling record at input slot `slot`, zero-filling the records before it.
void store_mesh_culling_data(MeshCullingDataBuffer& culling, std::uint32_t slot, const MeshCullingData& data);

// Uploads the culling records: nothing without records; a new GPU buffer of exactly their count
// when they outgrew the old one.
void write_mesh_culling_data_buffer(kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                                    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                                    kelvra_ecs::ResMut<MeshCullingDataBuffer> culling);

}  // namespace kelvra_pbr::render::mesh

/*
 * Turns one mesh entity into what batching needs: a finished MeshUniform on the CPU path, or the
 * index of an input record on the GPU path. Each entry point first asks the instance table for its
 * own variant, and logs an error and returns nothing when the other one is active. The CPU path
 * gathers the vertex slice, skin offset and lightmap here, while the GPU path reads an index
 * already stored with the instance. Both build compare data through the same helper, so the
 * conditions for merging two instances do not depend on the path.
 */
#include "kelvra_pbr/render/mesh_batch_data.hpp"

#include <platform/log/log.hpp>

#include <cstdint>

namespace kelvra_pbr::render::mesh {

namespace mesh_batch_data_internal {

using kelvra_render::MainEntity;
using kelvra_render::render_phase::InputUniformIndex;

// The entity's lightmap, null without one.
const lightmap::RenderLightmap* find_lightmap(const MeshBatchDataParam& param, MainEntity entity) {
  const auto& lightmaps = param.lightmaps().lightmap_by_entity;
  const auto found = lightmaps.find(entity);
  // The pointer borrows from the lightmap table, so it must not be kept across a change to that
  // table.
  return found == lightmaps.end() ? nullptr : &found->second;
}

bool batches_automatically(const RenderMeshInstanceShared& shared) noexcept {
  return (shared.flags & mesh_instance_flags::AUTO_BATCH) != 0;
}

// Holds what two instances must have in common to be merged, and leaves out what may vary per
// record. Two instances of one mesh with material group 3 and slots 5 and 9 compare equal, since
// the CPU path packs the slot into the MeshUniform; lightmaps in different slabs make them differ.
MeshBatchCompareData compare_data_of(const RenderMeshInstanceShared& shared, const lightmap::RenderLightmap* lightmap) {
  std::optional<lightmap::LightmapSlabIndex> slab;
  if (lightmap != nullptr) slab = lightmap->slab;
  return {shared.material_binding.group, shared.mesh_asset_id, slab};
}

// The finished record of a CPU-path instance.
MeshUniform cpu_mesh_uniform(const MeshBatchDataParam& param, MainEntity entity, const RenderMeshInstanceCpu& instance,
                             const lightmap::RenderLightmap* lightmap) {
  // A mesh without a vertex slice gets first vertex 0 and still yields a record.
  const auto vertices = param.mesh_vertex_slice(instance.shared.mesh_asset_id);
  const std::uint32_t first_vertex_index = vertices ? vertices->start : 0;
  const std::uint32_t skin_index = param.skin_uniforms().skin_joint_offset(entity).value_or(NO_SKIN_INDEX);
  // Both optionals are filled together or left empty together, so the packing calls below see a
  // complete lightmap or none.
  std::optional<kelvra_math::Rect> uv_rect;
  std::optional<std::uint16_t> lightmap_slot;
  if (lightmap != nullptr) {
    uv_rect = lightmap->uv_rect;
    lightmap_slot = lightmap->slot.value;
  }
  const MeshInstanceTransforms& transforms = instance.transforms;
  return MeshUniform::make(to_affine3a(transforms.world_from_local), to_affine3a(transforms.previous_world_from_local),
                           transforms.flags, pack_lightmap_uv_rect(uv_rect), first_vertex_index, skin_index,
                           material_and_lightmap_slot(instance.shared.material_binding.slot.value, lightmap_slot),
                           instance.shared.tag);
}

const RenderMeshInstanceCpu* find_cpu_instance(const RenderMeshInstancesCpu& map, MainEntity entity) {
  const auto found = map.find(entity);
  return found == map.end() ? nullptr : &found->second;
}

const RenderMeshInstanceGpu* find_gpu_instance(const RenderMeshInstancesGpu& map, MainEntity entity) {
  const auto found = map.find(entity);
  return found == map.end() ? nullptr : &found->second;
}

void report_wrong_path(std::string_view hook, std::string_view path) {
  platform::log::error(BATCH_DATA_LOG_TARGET, "`{}` should never be called in {} mesh uniform building mode", hook, path);
}

}  // namespace mesh_batch_data_internal

using namespace mesh_batch_data_internal;

// The two levels of optional differ in meaning: an empty outer value means there is nothing to
// draw for this entity, while an empty inner value means there is a record but it must not be
// merged by comparison.
std::optional<std::pair<MeshUniform, std::optional<MeshPipelineBatchData::CompareData>>>
MeshPipelineBatchData::get_batch_data(const Param& param, kelvra_render::render_phase::DrawnEntity entity) {
  const RenderMeshInstancesCpu* instances = param.mesh_instances().cpu();
  if (instances == nullptr) {
    platform::log::error(BATCH_DATA_LOG_TARGET, "`get_batch_data` should never be called in GPU mesh uniform building mode");
    return std::nullopt;
  }
  const MainEntity main_entity = entity.second;
  const RenderMeshInstanceCpu* instance = find_cpu_instance(*instances, main_entity);
  if (instance == nullptr) return std::nullopt;
  // Looked up even when batching is off, because the uniform needs the lightmap's rect and slot as
  // well.
  const lightmap::RenderLightmap* lightmap = find_lightmap(param, main_entity);
  MeshUniform uniform = cpu_mesh_uniform(param, main_entity, *instance, lightmap);
  std::optional<CompareData> compare;
  if (batches_automatically(instance->shared)) compare = compare_data_of(instance->shared, lightmap);
  return std::pair{uniform, compare};
}

std::optional<std::pair<InputUniformIndex, std::optional<MeshPipelineBatchData::CompareData>>>
MeshPipelineBatchData::get_index_and_compare_data(const Param& param, MainEntity entity) {
  const RenderMeshInstancesGpu* instances = param.mesh_instances().gpu();
  if (instances == nullptr) {
    platform::log::error(BATCH_DATA_LOG_TARGET,
                         "`get_index_and_compare_data` should never be called in CPU mesh uniform building mode");
    return std::nullopt;
  }
  const RenderMeshInstanceGpu* instance = find_gpu_instance(*instances, entity);
  if (instance == nullptr) return std::nullopt;
  std::optional<CompareData> compare;
  // The lightmap lookup is made just for instances that batch, as nothing else here uses it.
  if (batches_automatically(instance->shared)) compare = compare_data_of(instance->shared, find_lightmap(param, entity));
  return std::pair{InputUniformIndex{instance->input_uniform_index}, compare};
}

// Returns no compare data, so a caller that needs to know whether neighbours may merge has to use
// get_index_and_compare_data.
std::optional<InputUniformIndex> MeshPipelineBatchData::get_binned_index(const Param& param, MainEntity entity) {
  const RenderMeshInstancesGpu* instances = param.mesh_instances().gpu();
  if (instances == nullptr) {
    platform::log::error(BATCH_DATA_LOG_TARGET,
                         "`get_binned_index` should never be called in CPU mesh uniform building mode");
    return std::nullopt;
  }
  const RenderMeshInstanceGpu* instance = find_gpu_instance(*instances, entity);
  if (instance == nullptr) return std::nullopt;
  return instance->input_uniform_index;
}

}  // namespace kelvra_pbr::render::mesh

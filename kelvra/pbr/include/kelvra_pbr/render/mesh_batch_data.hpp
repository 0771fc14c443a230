#pragma once

// What the batching systems of the mesh phases ask of the mesh pipeline, module
// kelvra_pbr::render::mesh.
//
// `MeshPipelineBatchData` is the batch-data provider of every mesh phase item type: the mesh
// pipeline resource derives from it, so the phase plugins instantiated with the pipeline find its
// hooks and associated types. It holds only static members:
//
// - `Param`: the render-world data the hooks read, fetched once per run of a batching system:
//   `RenderMeshInstances`, `RenderLightmaps`, `RenderAssets<RenderMesh>` (declared so that every
//   batching system reads it for scheduling; no hook looks at it), `MeshAllocator`, `SkinUniforms`.
// - `BufferData` = `MeshUniform` (CPU path), `BufferInputData` = `MeshInputUniform` (GPU path).
// - `CompareData`: what two sorted items must share, besides their pipeline, draw function and
//   dynamic offset, to be drawn together: the material bind group, the mesh asset and the lightmap
//   slab (absent without a lightmap; an absent slab equals only an absent slab).
// - The CPU-path hooks `get_batch_data` (sorted phases) and `get_binned_batch_data` (binned
//   phases) build the instance's finished `MeshUniform`; the GPU-path hooks
//   `get_index_and_compare_data` (sorted phases) and `get_binned_index` (unbatchable binned
//   entities) answer the slot of its `MeshInputUniform` in the current input buffer.
//
// Compare data comes only with instances whose `AUTO_BATCH` bit is set: the others are never merged.
// An entity without an instance on the asking path gets nothing, and a hook asked on the other path
// logs an error and answers nothing. Each hook does one lookup in the instance map and at most one
// each in the lightmaps, the skins and the allocator; none allocates.
//
// The indirect-draw metadata of the GPU path is written by the generic batching itself, not by a
// hook of this provider.

#include "kelvra_pbr/lightmap.hpp"
#include "kelvra_pbr/material_bind_groups.hpp"
#include "kelvra_pbr/render/mesh_instances.hpp"
#include "kelvra_pbr/render/mesh_records.hpp"
#include "kelvra_pbr/render/skin.hpp"

#include <kelvra_asset/id.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/batching/batching.hpp>
#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/mesh/allocator.hpp>
#include <kelvra_render/mesh/render_mesh.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_phase/render_bin.hpp>

#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

namespace kelvra_pbr::render::mesh {

inline constexpr std::string_view BATCH_DATA_LOG_TARGET = "kelvra_pbr::render::mesh";

// The hooks' parameter set: read-only views of the five resources, in this order.
class MeshBatchDataParam {
 public:
  using Params = kelvra_render::render_asset::StaticParams<
      kelvra_ecs::Res<RenderMeshInstances>, kelvra_ecs::Res<lightmap::RenderLightmaps>,
      kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>>,
      kelvra_ecs::Res<kelvra_render::mesh::allocator::MeshAllocator>, kelvra_ecs::Res<skin::SkinUniforms>>;

  explicit MeshBatchDataParam(Params params) noexcept
      : mesh_instances_(std::move(params.get<0>())),
        lightmaps_(std::move(params.get<1>())),
        render_meshes_(std::move(params.get<2>())),
        mesh_allocator_(std::move(params.get<3>())),
        skin_uniforms_(std::move(params.get<4>())) {}

  [[nodiscard]] const RenderMeshInstances& mesh_instances() const noexcept { return *mesh_instances_; }
  [[nodiscard]] const lightmap::RenderLightmaps& lightmaps() const noexcept { return *lightmaps_; }
  [[nodiscard]] const kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>& render_meshes()
      const noexcept {
    return *render_meshes_;
  }
  [[nodiscard]] const kelvra_render::mesh::allocator::MeshAllocator& mesh_allocator() const noexcept {
    return *mesh_allocator_;
  }
  [[nodiscard]] const skin::SkinUniforms& skin_uniforms() const noexcept { return *skin_uniforms_; }

  // The mesh's vertex slice in the allocator. The last mesh asked is remembered: the entities of a
  // bin share their mesh, and the allocator does not change while a system holds the parameter.
  [[nodiscard]] std::optional<kelvra_render::mesh::allocator::MeshBufferRange> mesh_vertex_slice(
      const kelvra_asset::AssetId<kelvra_mesh::Mesh>& mesh) const {
    if (!last_vertex_slice_ || !(last_vertex_slice_->first == mesh)) {
      last_vertex_slice_.emplace(mesh, mesh_allocator_->mesh_vertex_slice(mesh));
    }
    return last_vertex_slice_->second;
  }

 private:
  kelvra_ecs::Res<RenderMeshInstances> mesh_instances_;
  kelvra_ecs::Res<lightmap::RenderLightmaps> lightmaps_;
  kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>> render_meshes_;
  kelvra_ecs::Res<kelvra_render::mesh::allocator::MeshAllocator> mesh_allocator_;
  kelvra_ecs::Res<skin::SkinUniforms> skin_uniforms_;
  mutable std::optional<std::pair<kelvra_asset::AssetId<kelvra_mesh::Mesh>,
                                  std::optional<kelvra_render::mesh::allocator::MeshBufferRange>>>
      last_vertex_slice_;
};

// (material bind group, mesh asset, lightmap slab).
using MeshBatchCompareData = std::tuple<material_bind_groups::MaterialBindGroupIndex,
                                        kelvra_asset::AssetId<kelvra_mesh::Mesh>,
                                        std::optional<lightmap::LightmapSlabIndex>>;

struct MeshPipelineBatchData {
  using Param = MeshBatchDataParam;
  using BufferData = MeshUniform;
  using BufferInputData = MeshInputUniform;
  using CompareData = MeshBatchCompareData;

  // CPU path, sorted phases: the item's uniform, with compare data when it batches automatically.
  [[nodiscard]] static std::optional<std::pair<MeshUniform, std::optional<CompareData>>> get_batch_data(
      const Param& param, kelvra_render::render_phase::DrawnEntity entity);
  // CPU path, binned phases: the entity's uniform.
  [[nodiscard]] static std::optional<MeshUniform> get_binned_batch_data(const Param& param,
                                                                        kelvra_render::MainEntity entity);
  // GPU path, sorted phases: the entity's input slot, with compare data when it batches
  // automatically.
  [[nodiscard]] static std::optional<std::pair<kelvra_render::render_phase::InputUniformIndex, std::optional<CompareData>>>
  get_index_and_compare_data(const Param& param, kelvra_render::MainEntity entity);
  // GPU path, unbatchable binned entities: the entity's input slot.
  [[nodiscard]] static std::optional<kelvra_render::render_phase::InputUniformIndex> get_binned_index(
      const Param& param, kelvra_render::MainEntity entity);
};

static_assert(kelvra_render::batching::GetFullBatchData<MeshPipelineBatchData>);

namespace mesh_batch_data_internal {

// The parts of the CPU-path hooks, in the library.
[[nodiscard]] const RenderMeshInstanceCpu* find_cpu_instance(const RenderMeshInstancesCpu& map,
                                                             kelvra_render::MainEntity entity);
[[nodiscard]] const lightmap::RenderLightmap* find_lightmap(const MeshBatchDataParam& param,
                                                            kelvra_render::MainEntity entity);
[[nodiscard]] MeshUniform cpu_mesh_uniform(const MeshBatchDataParam& param, kelvra_render::MainEntity entity,
                                           const RenderMeshInstanceCpu& instance,
                                           const lightmap::RenderLightmap* lightmap);
// Logs that hook `hook` was asked on the other instance-building path.
[[gnu::cold]] void report_wrong_path(std::string_view hook, std::string_view path);

}  // namespace mesh_batch_data_internal

// Defined here, not in the library: the binned phases' batching asks it once for every entity, and
// its body belongs in that loop in whichever source instantiates the batching system. Behind a call
// into another unit, a frame of 100,000 static cubes on the CPU path took several per cent longer.
inline std::optional<MeshUniform> MeshPipelineBatchData::get_binned_batch_data(const Param& param,
                                                                             kelvra_render::MainEntity entity) {
  const RenderMeshInstancesCpu* instances = param.mesh_instances().cpu();
  if (instances == nullptr) [[unlikely]] {
    mesh_batch_data_internal::report_wrong_path("get_binned_batch_data", "GPU");
    return std::nullopt;
  }
  const RenderMeshInstanceCpu* instance = mesh_batch_data_internal::find_cpu_instance(*instances, entity);
  if (instance == nullptr) return std::nullopt;
  return mesh_batch_data_internal::cpu_mesh_uniform(param, entity, *instance,
                                                    mesh_batch_data_internal::find_lightmap(param, entity));
}

}  // namespace kelvra_pbr::render::mesh

template <>
struct kelvra_ecs::SystemParamTraits<kelvra_pbr::render::mesh::MeshBatchDataParam>
    : SystemParamTraits<kelvra_pbr::render::mesh::MeshBatchDataParam::Params> {
  using Group = SystemParamTraits<kelvra_pbr::render::mesh::MeshBatchDataParam::Params>;
  [[nodiscard]] static kelvra_pbr::render::mesh::MeshBatchDataParam get_param(State& state, const SystemMetadata& meta,
                                                                            UnsafeWorldCell world, Tick this_run) {
    return kelvra_pbr::render::mesh::MeshBatchDataParam(Group::get_param(state, meta, world, this_run));
  }
};

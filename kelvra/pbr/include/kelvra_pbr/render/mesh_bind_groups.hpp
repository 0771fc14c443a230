#pragma once

// The mesh bind groups of a frame, module kelvra_pbr::render::mesh.
//
// Every frame that has a per-instance buffer, `prepare_mesh_bind_groups` builds group 2 afresh for
// every kind of mesh: one plain group, one skinned pair, one morphed pair per morphed mesh asset and
// one lightmapped group per lightmap slab. On the CPU building path one set serves all phases; on
// the GPU path each phase with an output buffer gets its own, bound to that buffer. A draw picks its
// group with `MeshPhaseBindGroups::get`.

#include "kelvra_pbr/lightmap.hpp"
#include "kelvra_pbr/render/mesh_layouts.hpp"
#include "kelvra_pbr/render/mesh_records.hpp"

#include <kelvra_asset/id.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/type_id.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/batching/gpu_preprocessing_buffers.hpp>
#include <kelvra_render/batching/no_gpu_preprocessing.hpp>
#include <kelvra_render/mesh/render_mesh.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_resource/bind_group.hpp>

#include <platform/base/hash.hpp>
#include <platform/gpu/descriptors.hpp>

#include <platform/base/hash.hpp>

#include <optional>
#include <variant>

namespace kelvra_render::renderer {
class RenderDevice;
}  // namespace kelvra_render::renderer

namespace kelvra_pbr::render::skin {
struct SkinUniforms;
}  // namespace kelvra_pbr::render::skin

namespace kelvra_pbr::render::morph {
struct MorphUniforms;
}  // namespace kelvra_pbr::render::morph

namespace kelvra_pbr::render::mesh {

struct MeshPipeline;

// Two bind groups made for the same mesh data: on a layout with the previous-frame bindings, and on
// the matching one without them.
struct MeshBindGroupPair {
  kelvra_render::render_resource::BindGroup with_motion;
  kelvra_render::render_resource::BindGroup without_motion;

  [[nodiscard]] const kelvra_render::render_resource::BindGroup& get(bool motion_vectors) const noexcept {
    return motion_vectors ? with_motion : without_motion;
  }
};

// The mesh bind groups serving one phase (or every phase, on the CPU building path).
struct MeshPhaseBindGroups {
  std::optional<kelvra_render::render_resource::BindGroup> model_only_group;
  std::optional<MeshBindGroupPair> skinned_pair;
  platform::base::HashMap<kelvra_asset::AssetId<kelvra_mesh::Mesh>, MeshBindGroupPair> morphed_pairs;
  platform::base::HashMap<lightmap::LightmapSlabIndex, kelvra_render::render_resource::BindGroup> lightmapped_groups;

  // The group of a draw: a morphed mesh's pair, else the skinned pair, else its lightmap slab's
  // group, else the plain group; of a pair, the motion one when the view has motion vectors. A
  // lightmapped mesh that is also skinned or morphed gets no lightmaps. Null when the group it needs
  // was not made.
  [[nodiscard]] const kelvra_render::render_resource::BindGroup* get(
      kelvra_asset::AssetId<kelvra_mesh::Mesh> asset_id, std::optional<lightmap::LightmapSlabIndex> lightmap,
      bool is_skinned, bool morph, bool motion_vectors) const;
};

// Render-world resource: this frame's mesh bind groups, replaced whenever a per-instance buffer
// exists; absent before the first such frame.
struct MeshBindGroups {
  // The CPU building path: one set for all phases.
  struct Cpu {
    MeshPhaseBindGroups groups;
  };
  // The GPU building path: a set per phase item type that has an output buffer.
  struct Gpu {
    platform::base::HashMap<kelvra_ecs::TypeId, MeshPhaseBindGroups, kelvra_camera::visibility::TypeIdHash> groups;
  };

  std::variant<Cpu, Gpu> value;

  // The set serving phase item type `phase`: the shared one on the CPU path; null on the GPU path
  // when the phase had no output buffer.
  [[nodiscard]] const MeshPhaseBindGroups* get(kelvra_ecs::TypeId phase) const;
  [[nodiscard]] const Cpu* cpu() const noexcept { return std::get_if<Cpu>(&value); }
  [[nodiscard]] const Gpu* gpu() const noexcept { return std::get_if<Gpu>(&value); }
};

// The bind groups of every kind of mesh on `model` (binding 0): the plain group, the skinned pair
// (made whether or not anything is skinned), a morphed pair per render mesh with morph targets (only
// once the current weights have a GPU buffer; the previous weights fall back to them), and one
// lightmapped group per slab, under its index.
[[nodiscard]] MeshPhaseBindGroups prepare_mesh_bind_groups_for_phase(
    const platform::gpu::BindingResource& model,
    const kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>& meshes,
    const MeshPipeline& mesh_pipeline, const kelvra_render::renderer::RenderDevice& device,
    const skin::SkinUniforms& skin_uniforms, const morph::MorphUniforms& morph_uniforms,
    lightmap::RenderLightmaps& render_lightmaps);

using CpuMeshInstanceBuffer = kelvra_render::batching::no_gpu_preprocessing::BatchedInstanceBuffer<MeshUniform>;
using GpuMeshInstanceBuffers = kelvra_render::batching::gpu_preprocessing::BatchedInstanceBuffers;

// Builds this frame's `MeshBindGroups`: from the CPU path's instance buffer when it has a GPU
// buffer (`Cpu`), else from the GPU path's per-phase output buffers that exist (`Gpu`, empty when
// none does); with neither, the resource stays as it was. The insertion is deferred.
void prepare_mesh_bind_groups(
    kelvra_ecs::Commands commands,
    kelvra_ecs::Res<kelvra_render::render_asset::RenderAssets<kelvra_render::mesh::RenderMesh>> meshes,
    kelvra_ecs::Res<MeshPipeline> mesh_pipeline, kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
    std::optional<kelvra_ecs::Res<CpuMeshInstanceBuffer>> cpu_batched_instance_buffer,
    std::optional<kelvra_ecs::Res<GpuMeshInstanceBuffers>> gpu_batched_instance_buffers,
    kelvra_ecs::Res<skin::SkinUniforms> skin_uniforms, kelvra_ecs::Res<morph::MorphUniforms> morph_uniforms,
    kelvra_ecs::ResMut<lightmap::RenderLightmaps> render_lightmaps);

}  // namespace kelvra_pbr::render::mesh

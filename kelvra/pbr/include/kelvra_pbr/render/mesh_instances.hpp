#pragma once

// The render world's table of the mesh entities drawn this frame, module kelvra_pbr::render::mesh.
//
// `RenderMeshInstances` is keyed by main entity and exists in one variant for the whole run: `Cpu`
// is refilled from nothing every frame by the CPU-path extraction, `Gpu` is kept up to date
// incrementally by the GPU-path extraction and collection, each record naming the slot of the
// mesh's input record in the current input buffer.

#include "kelvra_pbr/lightmap.hpp"
#include "kelvra_pbr/material_bind_groups.hpp"

#include <kelvra_asset/id.hpp>
#include <kelvra_camera/visibility/render_layers.hpp>
#include <kelvra_math/affine3.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_render/main_entity.hpp>

#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <optional>
#include <variant>

namespace kelvra_mesh::components {
struct Mesh3d;
struct MeshTag;
}  // namespace kelvra_mesh::components

namespace kelvra_pbr::prepass {
struct PreviousGlobalTransform;
}  // namespace kelvra_pbr::prepass

namespace kelvra_pbr::render::mesh {

// What both paths keep of one mesh instance.
struct RenderMeshInstanceShared {
  kelvra_asset::AssetId<kelvra_mesh::Mesh> mesh_asset_id{};
  material_bind_groups::MaterialBindingId material_binding{};
  // The bits of `mesh_instance_flags`.
  std::uint8_t flags = 0;
  // Set by the GPU path only.
  std::optional<lightmap::LightmapSlabIndex> lightmap_slab{};
  std::uint32_t tag = 0;
  std::optional<kelvra_camera::visibility::RenderLayers> render_layers{};

  // The shared part of an entity: `CASTS_SHADOWS` unless `not_shadow_caster`, `AUTO_BATCH` unless
  // `no_automatic_batching`, `HAS_PREV_TRANSFORM` with a previous transform; no lightmap slab.
  [[nodiscard]] static RenderMeshInstanceShared for_cpu_building(
      const prepass::PreviousGlobalTransform* previous_transform, const kelvra_mesh::components::Mesh3d& mesh,
      const kelvra_mesh::components::MeshTag* tag, material_bind_groups::MaterialBindingId material_binding,
      bool not_shadow_caster, bool no_automatic_batching,
      const kelvra_camera::visibility::RenderLayers* render_layers);
};

// This frame's and last frame's world transform and the mesh flags word.
struct MeshInstanceTransforms {
  kelvra_math::Affine3 world_from_local{};
  kelvra_math::Affine3 previous_world_from_local{};
  std::uint32_t flags = 0;
};

struct RenderMeshInstanceCpu {
  RenderMeshInstanceShared shared{};
  MeshInstanceTransforms transforms{};
};

struct RenderMeshInstanceGpu {
  RenderMeshInstanceShared shared{};
  // The slot of the mesh's input record in the current input buffer; never 0xFFFFFFFF.
  std::uint32_t input_uniform_index = 0;
  vecmath::Vec3 translation{};
};

using RenderMeshInstancesCpu = kelvra_render::sync_world::MainEntityHashMap<RenderMeshInstanceCpu>;
using RenderMeshInstancesGpu = kelvra_render::sync_world::MainEntityHashMap<RenderMeshInstanceGpu>;

// What queueing reads of one instance.
struct MeshQueueData {
  const RenderMeshInstanceShared* shared = nullptr;
  vecmath::Vec3 translation{};
  std::uint32_t input_uniform_index = 0;
};

// Render-world resource.
class RenderMeshInstances {
 public:
  // An empty table of the CPU variant, or of the GPU variant when `gpu`.
  explicit RenderMeshInstances(bool gpu = false);

  [[nodiscard]] bool is_cpu() const noexcept { return std::holds_alternative<RenderMeshInstancesCpu>(maps_); }
  [[nodiscard]] bool is_gpu() const noexcept { return !is_cpu(); }
  // The map of the variant, null on the other variant.
  [[nodiscard]] RenderMeshInstancesCpu* cpu() noexcept { return std::get_if<RenderMeshInstancesCpu>(&maps_); }
  [[nodiscard]] const RenderMeshInstancesCpu* cpu() const noexcept {
    return std::get_if<RenderMeshInstancesCpu>(&maps_);
  }
  [[nodiscard]] RenderMeshInstancesGpu* gpu() noexcept { return std::get_if<RenderMeshInstancesGpu>(&maps_); }
  [[nodiscard]] const RenderMeshInstancesGpu* gpu() const noexcept {
    return std::get_if<RenderMeshInstancesGpu>(&maps_);
  }

  // The entity's mesh asset, none without a record.
  [[nodiscard]] std::optional<kelvra_asset::AssetId<kelvra_mesh::Mesh>> mesh_asset_id(
      kelvra_render::MainEntity entity) const;
  // The entity's shared part, translation and input slot (0 on the CPU variant); none without a
  // record. The pointer stays valid until the table next changes.
  [[nodiscard]] std::optional<MeshQueueData> render_mesh_queue_data(kelvra_render::MainEntity entity) const;
  // ORs `flags` into the entity's record; nothing without one.
  void insert_mesh_instance_flags(kelvra_render::MainEntity entity, std::uint8_t flags);

 private:
  std::variant<RenderMeshInstancesCpu, RenderMeshInstancesGpu> maps_;
};

// The aligned form of a stored transform.
[[nodiscard]] vecmath::Affine3A to_affine3a(const kelvra_math::Affine3& transform) noexcept;

}  // namespace kelvra_pbr::render::mesh

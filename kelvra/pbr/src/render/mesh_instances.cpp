/*
 * Builds the per-entity mesh record and answers lookups by main-world entity over a variant that
 * holds either the CPU or the GPU instance map. Lookups that need only the shared part visit both
 * map types with one lambda. Queue data branches instead, because the two entry types keep the
 * translation in different places. An entity without an entry gives an empty optional on reads and
 * is skipped on flag writes.
 */
#include "kelvra_pbr/render/mesh_instances.hpp"

#include "kelvra_pbr/prepass/previous_global_transform.hpp"
#include "kelvra_pbr/render/mesh_records.hpp"

#include <kelvra_mesh/components.hpp>

namespace kelvra_pbr::render::mesh {

// The two bools are opt-outs, so they are inverted here: false, false and a null previous
// transform give CASTS_SHADOWS | AUTO_BATCH. A null tag is stored as 0 and looks the same as a tag
// of 0; null render layers keep the member's default.
RenderMeshInstanceShared RenderMeshInstanceShared::for_cpu_building(
    const prepass::PreviousGlobalTransform* previous_transform, const kelvra_mesh::components::Mesh3d& mesh,
    const kelvra_mesh::components::MeshTag* tag, material_bind_groups::MaterialBindingId material_binding,
    bool not_shadow_caster, bool no_automatic_batching,
    const kelvra_camera::visibility::RenderLayers* render_layers) {
  RenderMeshInstanceShared shared;
  shared.mesh_asset_id = mesh.as_asset_id();
  shared.material_binding = material_binding;
  if (!not_shadow_caster) shared.flags |= mesh_instance_flags::CASTS_SHADOWS;
  if (!no_automatic_batching) shared.flags |= mesh_instance_flags::AUTO_BATCH;
  if (previous_transform != nullptr) shared.flags |= mesh_instance_flags::HAS_PREV_TRANSFORM;
  shared.tag = tag != nullptr ? tag->value : 0;
  if (render_layers != nullptr) shared.render_layers = *render_layers;
  return shared;
}

RenderMeshInstances::RenderMeshInstances(bool gpu) {
  if (gpu) maps_.emplace<RenderMeshInstancesGpu>();
}

std::optional<kelvra_asset::AssetId<kelvra_mesh::Mesh>> RenderMeshInstances::mesh_asset_id(
    kelvra_render::MainEntity entity) const {
  return std::visit(
      [entity](const auto& map) -> std::optional<kelvra_asset::AssetId<kelvra_mesh::Mesh>> {
        const auto it = map.find(entity);
        if (it == map.end()) return std::nullopt;
        return it->second.shared.mesh_asset_id;
      },
      maps_);
}

// The result points into the map entry, so use it before that entry is erased or the map is
// changed.
std::optional<MeshQueueData> RenderMeshInstances::render_mesh_queue_data(kelvra_render::MainEntity entity) const {
  if (const auto* map = cpu()) {
    const auto it = map->find(entity);
    if (it == map->end()) return std::nullopt;
    return MeshQueueData{&it->second.shared, it->second.transforms.world_from_local.translation, 0};
  }
  const auto& map = *gpu();
  const auto it = map.find(entity);
  if (it == map.end()) return std::nullopt;
  return MeshQueueData{&it->second.shared, it->second.translation, it->second.input_uniform_index};
}

// Bits are only added, never cleared.
void RenderMeshInstances::insert_mesh_instance_flags(kelvra_render::MainEntity entity, std::uint8_t flags) {
  std::visit(
      [entity, flags](auto& map) {
        const auto it = map.find(entity);
        if (it != map.end()) it->second.shared.flags |= flags;
      },
      maps_);
}

vecmath::Affine3A to_affine3a(const kelvra_math::Affine3& transform) noexcept {
  const auto& m = transform.matrix3;
  vecmath::Affine3A out;
  out.matrix3.x_axis = vecmath::Vec3A(m.x_axis.x, m.x_axis.y, m.x_axis.z);
  out.matrix3.y_axis = vecmath::Vec3A(m.y_axis.x, m.y_axis.y, m.y_axis.z);
  out.matrix3.z_axis = vecmath::Vec3A(m.z_axis.x, m.z_axis.y, m.z_axis.z);
  out.translation = vecmath::Vec3A(transform.translation.x, transform.translation.y, transform.translation.z);
  return out;
}

}  // namespace kelvra_pbr::render::mesh

#pragma once

// The render world's view of mesh materials, module kelvra_pbr::material.
//
// - `RenderMaterialInstances`: every drawable mesh entity's material, one entry per main entity
//   whatever its material type, kept by the extraction systems of material/instances.hpp.
// - `RenderMaterialBindings`: the binding of every material whose bind group data is prepared.
// - The placeholder material id that meshes without a material instance are bound with.

#include "kelvra_pbr/material_bind_groups.hpp"

#include <kelvra_asset/id.hpp>
#include <kelvra_ecs/change_detection/tick.hpp>
#include <kelvra_render/main_entity.hpp>

#include <platform/base/hash.hpp>
#include <platform/base/uuid.hpp>

namespace kelvra_pbr::pbr_material {
struct StandardMaterial;
}  // namespace kelvra_pbr::pbr_material

namespace kelvra_pbr::material {

// The UUID of the material that meshes without a material instance are drawn with.
inline constexpr platform::base::Uuid PLACEHOLDER_MATERIAL_UUID = platform::base::Uuid::from_u128(
    (platform::base::UuidBits{0x51928a2e91ad413cULL} << 64) | platform::base::UuidBits{0xa910d02c6a716cc8ULL});

// The placeholder material id: the UUID form of a standard material's id.
[[nodiscard]] kelvra_asset::UntypedAssetId placeholder_material_id() noexcept;

// One mesh entity's material in the render world.
struct RenderMaterialInstance {
  // The id held by the entity's material handle, tagged with its material type.
  kelvra_asset::UntypedAssetId material_id;
  // The `extraction_tick` of the extraction that last wrote this entry.
  kelvra_ecs::Tick written_tick{};
};

// Render-world resource: the material instance of every visible mesh entity that has a material,
// by main entity, for all material types together.
struct RenderMaterialInstances {
  kelvra_render::sync_world::MainEntityHashMap<RenderMaterialInstance> entity_materials;
  // Numbers the extractions: 0 during the first, one more (wrapping) after each. Not a change tick
  // of either world; only ever compared for equality.
  kelvra_ecs::Tick extraction_tick{};

  // The entity's instance; null when it has none.
  [[nodiscard]] const RenderMaterialInstance* get(kelvra_render::MainEntity entity) const noexcept;
  // The entity's material id, the placeholder's when it has no instance.
  [[nodiscard]] kelvra_asset::UntypedAssetId material_id(kelvra_render::MainEntity entity) const noexcept;
};

// Render-world resource: the binding of every material whose bind group data is prepared.
struct RenderMaterialBindings {
  platform::base::HashMap<kelvra_asset::UntypedAssetId, material_bind_groups::MaterialBindingId> bindings;
};

}  // namespace kelvra_pbr::material

#pragma once

// The render world's view of mesh materials, module kelvra_pbr::material.
//
// Stand-in: the two maps the mesh pipeline reads and the placeholder material id. The material
// plugins that fill them come with the material system.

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

// Render-world resource: each mesh entity's material asset, with the tick of the last change.
struct RenderMaterialInstances {
  kelvra_render::sync_world::MainEntityHashMap<kelvra_asset::UntypedAssetId> instances;
  kelvra_ecs::Tick current_change_tick{};

  // The entity's material id, the placeholder's when it has none.
  [[nodiscard]] kelvra_asset::UntypedAssetId material_id(kelvra_render::MainEntity entity) const noexcept;
};

// Render-world resource: the binding of every material whose bind group data is prepared.
struct RenderMaterialBindings {
  platform::base::HashMap<kelvra_asset::UntypedAssetId, material_bind_groups::MaterialBindingId> bindings;
};

}  // namespace kelvra_pbr::material

/*
 * Finds the material of a main-world entity; `material_id` builds on `get` and answers with the
 * placeholder id where `get` finds no entry.
 */
#include "kelvra_pbr/material.hpp"

#include <kelvra_reflect/type/type_id.hpp>

namespace kelvra_pbr::material {

kelvra_asset::UntypedAssetId placeholder_material_id() noexcept {
  return kelvra_asset::UntypedAssetId(kelvra_reflect::type_id_of<pbr_material::StandardMaterial>(),
                                      kelvra_asset::InternalAssetId(PLACEHOLDER_MATERIAL_UUID));
}

// The pointer leads into `entity_materials`, so it must not be kept once that entry is erased.
const RenderMaterialInstance* RenderMaterialInstances::get(kelvra_render::MainEntity entity) const noexcept {
  const auto it = entity_materials.find(entity);
  return it == entity_materials.end() ? nullptr : &it->second;
}

kelvra_asset::UntypedAssetId RenderMaterialInstances::material_id(kelvra_render::MainEntity entity) const noexcept {
  const RenderMaterialInstance* instance = get(entity);
  return instance == nullptr ? placeholder_material_id() : instance->material_id;
}

}  // namespace kelvra_pbr::material

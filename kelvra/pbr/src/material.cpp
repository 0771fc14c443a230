#include "kelvra_pbr/material.hpp"

#include <kelvra_reflect/type/type_id.hpp>

namespace kelvra_pbr::material {

kelvra_asset::UntypedAssetId placeholder_material_id() noexcept {
  return kelvra_asset::UntypedAssetId(kelvra_reflect::type_id_of<pbr_material::StandardMaterial>(),
                                      kelvra_asset::InternalAssetId(PLACEHOLDER_MATERIAL_UUID));
}

kelvra_asset::UntypedAssetId RenderMaterialInstances::material_id(kelvra_render::MainEntity entity) const noexcept {
  const auto it = instances.find(entity);
  return it == instances.end() ? placeholder_material_id() : it->second;
}

}  // namespace kelvra_pbr::material

/*
 * Words the failures met while materials are prepared: a missing draw function or allocator panics
 * on the spot, while a bind group refusal is returned as text, leaving the caller to decide what
 * happens next.
 */
#include "kelvra_pbr/material/prepare.hpp"

#include <fmt/format.h>

#include <platform/base/panic.hpp>

namespace kelvra_pbr::material::prepare_detail {

void missing_material_draw_function(std::string_view command, std::string_view phase) {
  platform::base::panic(fmt::format("Draw function {} not found for {}", command, phase));
}

void missing_material_allocator(std::string_view material) {
  platform::base::panic(fmt::format(
      "No material bind group allocator for {}: its material plugin creates it at render start-up",
      material));
}

// The typed id leads the message, so the text tells which asset was refused.
std::string view_dimension_refusal(std::string_view material, kelvra_asset::InternalAssetId id,
                                   const kelvra_render::render_resource::AsBindGroupError& error) {
  return fmt::format("{} is left out: {}", kelvra_asset::id_detail::typed_id_text(material, id),
                     error.display());
}

}  // namespace kelvra_pbr::material::prepare_detail

/*
 * Exposes the embedded WGSL bytes as a text view without copying them; the plugin registers that
 * text as its shader.
 */
#include "kelvra_pbr/volumetric_fog.hpp"

#include "volumetric_fog/volumetric_fog.wgsl.hpp"

namespace kelvra_pbr::volumetric_fog {

std::string_view volumetric_fog_shader_source() noexcept {
  return {reinterpret_cast<const char*>(kestry_embedded::volumetric_fog_volumetric_fog_wgsl.data()),
          kestry_embedded::volumetric_fog_volumetric_fog_wgsl.size()};
}

}  // namespace kelvra_pbr::volumetric_fog

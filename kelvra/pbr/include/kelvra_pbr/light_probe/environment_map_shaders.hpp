#pragma once

// The texts of the environment-map and irradiance-volume shading libraries, which the light-probe
// plugin embeds and loads: "environment_map.wgsl" (`kelvra_pbr::environment_map`) gives a fragment
// the diffuse and specular light of its reflection probe or of the view's own environment map;
// "irradiance_volume.wgsl" (`kelvra_pbr::irradiance_volume`) the diffuse light of its irradiance
// volume.

#include <string_view>

namespace kelvra_pbr::light_probe::environment_map {
[[nodiscard]] std::string_view environment_map_shader_source() noexcept;
}  // namespace kelvra_pbr::light_probe::environment_map

namespace kelvra_pbr::light_probe::irradiance_volume {
[[nodiscard]] std::string_view irradiance_volume_shader_source() noexcept;
}  // namespace kelvra_pbr::light_probe::irradiance_volume

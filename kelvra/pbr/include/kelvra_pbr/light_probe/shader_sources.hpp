#pragma once

// The shader library of module kelvra_pbr::light_probe: "light_probe.wgsl", import path
// `kelvra_pbr::light_probe`, which finds the probe of a kind that holds a fragment.

#include <string_view>

namespace kelvra_pbr::light_probe {

// The text of "light_probe.wgsl".
[[nodiscard]] std::string_view light_probe_shader_source() noexcept;

}  // namespace kelvra_pbr::light_probe

#pragma once

// The GPU layer's environment reader: back ends, power preference, the Direct3D 12 and GL ES
// options and the debug switches, as variables set them. A value that is not valid text counts
// as unset. Each reader has a pure form over the text for tests and callers with their own source.

#include <optional>
#include <string_view>

#include "platform/gpu/types.hpp"

namespace platform::gpu {

// A comma-separated list of back-end names, letter case and spaces around each name ignored:
// "vulkan" ("vk"), "metal" ("mtl"), "dx12" ("d3d12"), "gl" ("gles", "opengl"), "webgpu" and
// "null" ("noop"). Unknown names are skipped, so a list naming none gives the empty set.
[[nodiscard]] Backends parse_backends(std::string_view list);
// `GPU_BACKEND` through `parse_backends`; none when unset.
[[nodiscard]] std::optional<Backends> backends_from_env();

// "low", "high" or "none" after lowercasing; none for any other text.
[[nodiscard]] std::optional<PowerPreference> parse_power_preference(std::string_view text);
// `GPU_POWER_PREF` through `parse_power_preference`; none when unset or unrecognised.
[[nodiscard]] std::optional<PowerPreference> power_preference_from_env();

// `GPU_DX12_COMPILER`: "fxc", "dxc" (with `GPU_DXC_PATH` and `GPU_DXC_SHADER_MODEL`) or
// "static-dxc"; none when unset or unrecognised. Accepted and kept; no back end here uses it.
[[nodiscard]] std::optional<Dx12Compiler> dx12_compiler_from_env();
// `GPU_GLES_MINOR_VERSION`: "automatic", "0", "1" or "2"; none otherwise. Accepted and kept.
[[nodiscard]] std::optional<Gles3MinorVersion> gles_minor_version_from_env();

// DEBUG and VALIDATION in builds with assertions, nothing in release builds.
[[nodiscard]] InstanceFlags default_instance_flags();
// `flags` adjusted by the switches `GPU_DEBUG`, `GPU_VALIDATION`, `GPU_DISCARD_HAL_LABELS` and
// `GPU_GPU_BASED_VALIDATION`: "1" or "true" turns a flag on, "0" or "false" off; anything else,
// or unset, leaves it.
[[nodiscard]] InstanceFlags instance_flags_with_env(InstanceFlags flags);

}  // namespace platform::gpu

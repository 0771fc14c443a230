#pragma once

// The GPU settings of the engine: which back ends, adapter and device to ask for, and the preset
// that decides the device's features and limits. The engine's defaults come from the environment
// (`GPU_BACKEND`, `GPU_POWER_PREF`, `GPU_SETTINGS_PRIO` and the GPU layer's own switches), read
// through an `EnvReader` so that callers and tests can give their own variables.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gpu/types.hpp"

namespace kelvra_render::settings {

// The raw bytes of an environment variable, none when it is unset.
using EnvReader = std::function<std::optional<std::string>(std::string_view name)>;

// Reads the process environment.
[[nodiscard]] EnvReader process_env();

// The variable's value when it is set and is well-formed UTF-8 text; none otherwise.
[[nodiscard]] std::optional<std::string> env_text(const EnvReader& env, std::string_view name);

// The preset that decides the features and limits of the device.
enum class GpuSettingsPriority : std::uint8_t {
  Compatibility = 0,  // the settings' limits, no adapter features
  Functionality = 1,  // the adapter's own features and limits
  WebGl2 = 2,         // the WebGL2 limit preset
};

// "compatibility", "functionality" or "webgl2" in any letter case; none for any other text.
[[nodiscard]] std::optional<GpuSettingsPriority> parse_settings_priority(std::string_view text);
// `GPU_SETTINGS_PRIO` through `parse_settings_priority`; none when unset, not text or unknown.
[[nodiscard]] std::optional<GpuSettingsPriority> settings_priority_from_env(const EnvReader& env);
[[nodiscard]] std::optional<GpuSettingsPriority> settings_priority_from_env();

struct GpuSettings {
  std::optional<std::string> device_label{};
  // With none, the renderer is not created automatically.
  std::optional<platform::gpu::Backends> backends = platform::gpu::Backends::ALL;
  platform::gpu::PowerPreference power_preference = platform::gpu::PowerPreference::HighPerformance;
  GpuSettingsPriority priority = GpuSettingsPriority::Functionality;
  // Always added to the request, after `disabled_features` is removed.
  platform::gpu::Features features = platform::gpu::FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES;
  std::optional<platform::gpu::Features> disabled_features{};
  // Requested unless the preset takes the adapter's limits.
  platform::gpu::Limits limits{};
  // Applied last to the requested limits (see `bounded_limits`).
  std::optional<platform::gpu::Limits> limit_bounds{};
  platform::gpu::Dx12Compiler dx12_compiler{};
  platform::gpu::Gles3MinorVersion gles_minor_version = platform::gpu::Gles3MinorVersion::Automatic;
  platform::gpu::InstanceFlags instance_flags = platform::gpu::InstanceFlags::NONE;
  platform::gpu::MemoryHints memory_hint{};
  platform::gpu::MemoryBudgetThresholds memory_budget_thresholds{};
  bool force_fallback_adapter = false;
  std::optional<std::string> adapter_name{};

  // The engine's defaults: back ends, power preference and priority from `env`; the Direct3D 12
  // compiler, GL ES minor version and instance flags from the GPU layer's own reader of the process
  // environment. The WebGL2 limit preset when the priority read is `WebGl2`.
  [[nodiscard]] static GpuSettings from_env(const EnvReader& env);
  [[nodiscard]] static GpuSettings from_env();
};

// `requested` with `bounds` applied limit by limit: the smaller of the two for the maximums, the
// larger for the alignments and the minimum subgroup size, and no acceleration structures per
// shader stage.
[[nodiscard]] platform::gpu::Limits bounded_limits(const platform::gpu::Limits& requested,
                                                   const platform::gpu::Limits& bounds);

}  // namespace kelvra_render::settings

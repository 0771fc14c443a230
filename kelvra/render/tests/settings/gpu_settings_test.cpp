/*
 * Checks how GPU settings are worked out from environment variables and how requested limits are
 * combined with bounds. The tests pass an `EnvReader` backed by a map in place of the process
 * environment, so the outcome does not depend on the machine's variables. The priority word is
 * first read alone, then through `GpuSettings::from_env`, where it also picks the limits. The
 * remaining tests cover the backend and power variables, `bounded_limits`, and the default form of
 * `RenderCreation`.
 */
#include "kelvra_render/settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace gpu_settings_test {

namespace gpu = platform::gpu;
using kelvra_render::settings::EnvReader;
using kelvra_render::settings::GpuSettings;
using kelvra_render::settings::GpuSettingsPriority;

// An environment made of the given variables only.
EnvReader env_of(std::map<std::string, std::string, std::less<>> vars) {
  // The closure owns the map, so the reader stays usable after `env_of` returns. The map's
  // `std::less<>` lets `find` take the `string_view` without building a string.
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    // An absent name gives nullopt, while a variable set to "" comes back as an empty string, so
    // tests can tell the two apart.
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(SettingsPriority, ReadsTheThreeWordsInAnyCaseAndNothingElse) {
  struct Case {
    std::string value;
    std::optional<GpuSettingsPriority> expected;
  };
  // The embedded NUL case passes its length, 7, because a plain literal would end at the NUL and
  // become the valid word "webgl2". The last case is 1048576 characters long, to show that an
  // oversized value is simply not recognised.
  const Case cases[] = {
      {"WeBgL2", GpuSettingsPriority::WebGl2},
      {"COMPATIBILITY", GpuSettingsPriority::Compatibility},
      {"functionality", GpuSettingsPriority::Functionality},
      {" webgl2", std::nullopt},  // compared exactly: no trimming
      {"webgl", std::nullopt},
      {std::string("webgl2\0", 7), std::nullopt},  // an embedded NUL
      {"", std::nullopt},
      {"\xff\xfewebgl2", std::nullopt},  // not UTF-8: unset
      {"\xc3\xa9webgl2", std::nullopt},  // non-ASCII letter
      {"\xe2\x84\xaa"
       "ompatibility",
       std::nullopt},  // Kelvin sign is no 'c'
      {std::string(1 << 20, 'w'), std::nullopt},
  };
  // On failure the message shows at most 40 characters, which keeps the very long case from
  // flooding the output.
  for (const Case& c : cases) {
    EXPECT_EQ(kelvra_render::settings::settings_priority_from_env(env_of({{"GPU_SETTINGS_PRIO", c.value}})),
              c.expected)
        << c.value.substr(0, 40);
  }
  EXPECT_EQ(kelvra_render::settings::settings_priority_from_env(env_of({})), std::nullopt);
}

TEST(Settings, DefaultsWithoutVariables) {
  const GpuSettings settings = GpuSettings::from_env(env_of({}));
  EXPECT_EQ(settings.backends, gpu::Backends::ALL);
  EXPECT_EQ(settings.power_preference, gpu::PowerPreference::HighPerformance);
  EXPECT_EQ(settings.priority, GpuSettingsPriority::Functionality);
  EXPECT_EQ(settings.features, gpu::Features(gpu::FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES));
  EXPECT_EQ(settings.limits, gpu::Limits{});
  // These four are optional, and without variables none of them holds a value.
  EXPECT_FALSE(settings.limit_bounds || settings.disabled_features || settings.adapter_name ||
               settings.device_label);
  EXPECT_FALSE(settings.force_fallback_adapter);
  EXPECT_EQ(settings.memory_hint.kind, gpu::MemoryHints::Kind::Performance);
}

TEST(Settings, WebGl2PriorityTakesTheWebGl2LimitColumn) {
  const GpuSettings settings = GpuSettings::from_env(env_of({{"GPU_SETTINGS_PRIO", "WeBgL2"}}));
  EXPECT_EQ(settings.priority, GpuSettingsPriority::WebGl2);
  const gpu::Limits& l = settings.limits;
  EXPECT_EQ(l.max_texture_dimension_2d, 2048U);
  EXPECT_EQ(l.max_texture_dimension_3d, 256U);
  // Zero here and for compute workgroups below means that this column grants no storage buffers in
  // shaders and no compute dispatch.
  EXPECT_EQ(l.max_storage_buffers_per_shader_stage, 0U);
  EXPECT_EQ(l.max_uniform_buffers_per_shader_stage, 11U);
  EXPECT_EQ(l.max_uniform_buffer_binding_size, 16384U);
  EXPECT_EQ(l.max_vertex_buffer_array_stride, 255U);
  EXPECT_EQ(l.max_inter_stage_shader_components, 31U);
  EXPECT_EQ(l.max_color_attachments, 4U);
  EXPECT_EQ(l.max_compute_workgroups_per_dimension, 0U);
  EXPECT_EQ(l.max_buffer_size, 268435456U);

  // Any other priority keeps the default column.
  EXPECT_EQ(GpuSettings::from_env(env_of({{"GPU_SETTINGS_PRIO", "compatibility"}})).limits, gpu::Limits{});
}

TEST(Settings, BackendAndPowerVariables) {
  struct Case {
    std::map<std::string, std::string, std::less<>> vars;
    gpu::Backends backends;
    gpu::PowerPreference power;
  };
  // Backend names are split at commas, trimmed and matched in any case, so " Null , VK" gives NOOP
  // | VULKAN. Readable text without a known name gives NONE, but bytes that are not UTF-8 count as
  // unset and give ALL. For power, "none" is a word of its own, while the unknown "lowish" falls
  // back to HighPerformance.
  const Case cases[] = {
      {{{"GPU_BACKEND", " Null , VK"}, {"GPU_POWER_PREF", "LOW"}},
       gpu::Backends::NOOP | gpu::Backends::VULKAN,
       gpu::PowerPreference::LowPower},
      {{{"GPU_BACKEND", "nonsense"}, {"GPU_POWER_PREF", "none"}},
       gpu::Backends::NONE,
       gpu::PowerPreference::None},
      {{{"GPU_BACKEND", "\x80\x80"}, {"GPU_POWER_PREF", "\xff"}},
       gpu::Backends::ALL,
       gpu::PowerPreference::HighPerformance},
      {{{"GPU_BACKEND", std::string(1 << 20, ',')}, {"GPU_POWER_PREF", "lowish"}},
       gpu::Backends::NONE,
       gpu::PowerPreference::HighPerformance},
  };
  for (const Case& c : cases) {
    const GpuSettings settings = GpuSettings::from_env(env_of(c.vars));
    EXPECT_EQ(settings.backends, c.backends);
    EXPECT_EQ(settings.power_preference, c.power);
  }
}

TEST(Settings, LimitBoundsTakeTheMinimumOrMaximumAndClearAccelerationStructures) {
  gpu::Limits requested;
  // Request 16 and bound 64 would give 16 by the minimum rule, so the 0 expected below shows that
  // the field is cleared whatever the two values are.
  requested.max_acceleration_structures_per_shader_stage = 16;
  gpu::Limits bounds;
  // For a `min_` limit the larger value wins: the default request of 256 against a bound of 512
  // gives 512.
  bounds.min_uniform_buffer_offset_alignment = 512;
  bounds.max_texture_dimension_2d = 4096;
  bounds.max_acceleration_structures_per_shader_stage = 64;
  bounds.max_buffer_size = 1ULL << 40;  // a bound above the request changes nothing
  bounds.min_subgroup_size = 8;

  const gpu::Limits out = kelvra_render::settings::bounded_limits(requested, bounds);
  EXPECT_EQ(out.min_uniform_buffer_offset_alignment, 512U);
  EXPECT_EQ(out.max_texture_dimension_2d, 4096U);
  EXPECT_EQ(out.max_acceleration_structures_per_shader_stage, 0U);
  EXPECT_EQ(out.max_buffer_size, requested.max_buffer_size);
  EXPECT_EQ(out.min_subgroup_size, 8U);
  EXPECT_EQ(out.min_storage_buffer_offset_alignment, 256U);

  // Lower alignment bounds do not lower the request.
  gpu::Limits fine;
  fine.min_uniform_buffer_offset_alignment = 32;
  EXPECT_EQ(kelvra_render::settings::bounded_limits(requested, fine).min_uniform_buffer_offset_alignment,
            256U);
}

TEST(Settings, RenderCreationDefaultsToAutomatic) {
  // The accessor of the form that is not held returns null, so exactly one of the two pointers is
  // set.
  const kelvra_render::RenderCreation creation;
  ASSERT_NE(creation.automatic(), nullptr);
  EXPECT_EQ(creation.manual(), nullptr);
}

}  // namespace gpu_settings_test

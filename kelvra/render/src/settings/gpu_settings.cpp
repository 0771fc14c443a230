/*
 * Gathers GPU settings from environment variables, and separately bounds one set of GPU limits by
 * another. Named variables are read through an EnvReader, a callable from a name to optional text,
 * so the same parsing runs over the process environment or over a reader the caller supplies. Text
 * that is absent or not UTF-8 counts as unset, and from_env then falls back to a default, so it
 * has no failure to report. bounded_limits reads no environment and works on its two arguments
 * alone.
 */
#include "kelvra_render/settings/gpu_settings.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/base/utf8.hpp"
#include "platform/gpu/env.hpp"

namespace kelvra_render::settings {

EnvReader process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    // std::getenv needs a null-terminated name, which a string_view does not promise, hence the
    // copy.
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    // Copied because a later change to the environment may invalidate the pointer. A variable that
    // is set but empty gives an empty string here, not nullopt.
    return std::string(value);
  };
}

// An empty reader behaves like an environment with nothing set and is not called. Dropping text
// that is not UTF-8 means the parsers that take their text from here see valid UTF-8 only.
std::optional<std::string> env_text(const EnvReader& env, std::string_view name) {
  if (!env) return std::nullopt;
  std::optional<std::string> value = env(name);
  if (!value || !platform::base::is_utf8(*value)) return std::nullopt;
  return value;
}

// Matches whole words without regard to ASCII case: "WebGL2" folds to "webgl2" and gives WebGl2,
// while " webgl2" with a leading space gives nullopt, since nothing is trimmed.
std::optional<GpuSettingsPriority> parse_settings_priority(std::string_view text) {
  // The words are ASCII, and no other character lowercases to an ASCII letter of theirs (the
  // Kelvin sign, the one that lowercases to ASCII, gives a 'k'), so folding ASCII capitals and
  // refusing anything else compares as a full Unicode lowercasing would.
  std::string word(text);
  for (char& c : word) {
    // The cast matters where char is signed: a byte such as 0xE2 would be negative there and slip
    // past the comparison.
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (word == "compatibility") return GpuSettingsPriority::Compatibility;
  if (word == "functionality") return GpuSettingsPriority::Functionality;
  if (word == "webgl2") return GpuSettingsPriority::WebGl2;
  return std::nullopt;
}

// Unset and unrecognised text both come back as nullopt, so a caller cannot tell a misspelt word
// from a missing variable.
std::optional<GpuSettingsPriority> settings_priority_from_env(const EnvReader& env) {
  std::optional<std::string> text = env_text(env, "GPU_SETTINGS_PRIO");
  if (!text) return std::nullopt;
  return parse_settings_priority(*text);
}

std::optional<GpuSettingsPriority> settings_priority_from_env() {
  return settings_priority_from_env(process_env());
}

GpuSettings GpuSettings::from_env(const EnvReader& env) {
  namespace gpu = platform::gpu;
  GpuSettings settings;
  // Read in this order: back ends, power preference, priority, then the layer's own switches.
  if (std::optional<std::string> list = env_text(env, "GPU_BACKEND")) {
    // A variable that is set, even to an empty string, leaves the choice to parse_backends; ALL
    // applies only when env_text returns nothing.
    settings.backends = gpu::parse_backends(*list);
  } else {
    settings.backends = gpu::Backends::ALL;
  }
  std::optional<gpu::PowerPreference> power;
  if (std::optional<std::string> text = env_text(env, "GPU_POWER_PREF"))
    power = gpu::parse_power_preference(*text);
  settings.power_preference = power.value_or(gpu::PowerPreference::HighPerformance);
  const std::optional<GpuSettingsPriority> priority = settings_priority_from_env(env);
  settings.priority = priority.value_or(GpuSettingsPriority::Functionality);
  // This and the next two settings come from the GPU layer's own functions, which are not handed
  // env, so a custom reader has no influence on them.
  settings.dx12_compiler = gpu::dx12_compiler_from_env().value_or(gpu::Dx12Compiler{});
  settings.gles_minor_version =
      gpu::gles_minor_version_from_env().value_or(gpu::Gles3MinorVersion::Automatic);
  settings.instance_flags = gpu::instance_flags_with_env(gpu::default_instance_flags());
  // Compares the optional itself, and an empty optional equals no priority. Only an explicit
  // WebGl2 selects the downlevel limits; Compatibility, Functionality and an unset variable all
  // get the default ones.
  settings.limits =
      priority == GpuSettingsPriority::WebGl2 ? gpu::Limits::downlevel_webgl2_defaults() : gpu::Limits{};
  return settings;
}

GpuSettings GpuSettings::from_env() { return from_env(process_env()); }

// Takes the stricter of two values, field by field. A max_ limit is stricter when smaller and a
// min_ limit when larger: a requested max_texture_dimension_2d of 8192 bounded by 4096 gives 4096,
// and a requested 2048 stays 2048.
platform::gpu::Limits bounded_limits(const platform::gpu::Limits& requested,
                                     const platform::gpu::Limits& bounds) {
  // Starting from a copy means that a field with no line below keeps its requested value
  // unbounded, so a limit added to the struct needs its own line here.
  platform::gpu::Limits out = requested;
  const auto lower = [](auto& value, auto bound) { value = std::min(value, bound); };
  const auto raise = [](auto& value, auto bound) { value = std::max(value, bound); };
  lower(out.max_texture_dimension_1d, bounds.max_texture_dimension_1d);
  lower(out.max_texture_dimension_2d, bounds.max_texture_dimension_2d);
  lower(out.max_texture_dimension_3d, bounds.max_texture_dimension_3d);
  lower(out.max_texture_array_layers, bounds.max_texture_array_layers);
  lower(out.max_bind_groups, bounds.max_bind_groups);
  lower(out.max_bindings_per_bind_group, bounds.max_bindings_per_bind_group);
  lower(out.max_dynamic_uniform_buffers_per_pipeline_layout,
        bounds.max_dynamic_uniform_buffers_per_pipeline_layout);
  lower(out.max_dynamic_storage_buffers_per_pipeline_layout,
        bounds.max_dynamic_storage_buffers_per_pipeline_layout);
  lower(out.max_sampled_textures_per_shader_stage, bounds.max_sampled_textures_per_shader_stage);
  lower(out.max_samplers_per_shader_stage, bounds.max_samplers_per_shader_stage);
  lower(out.max_storage_buffers_per_shader_stage, bounds.max_storage_buffers_per_shader_stage);
  lower(out.max_storage_textures_per_shader_stage, bounds.max_storage_textures_per_shader_stage);
  lower(out.max_uniform_buffers_per_shader_stage, bounds.max_uniform_buffers_per_shader_stage);
  lower(out.max_binding_array_elements_per_shader_stage, bounds.max_binding_array_elements_per_shader_stage);
  lower(out.max_binding_array_sampler_elements_per_shader_stage,
        bounds.max_binding_array_sampler_elements_per_shader_stage);
  lower(out.max_uniform_buffer_binding_size, bounds.max_uniform_buffer_binding_size);
  lower(out.max_storage_buffer_binding_size, bounds.max_storage_buffer_binding_size);
  lower(out.max_vertex_buffers, bounds.max_vertex_buffers);
  lower(out.max_buffer_size, bounds.max_buffer_size);
  lower(out.max_vertex_attributes, bounds.max_vertex_attributes);
  lower(out.max_vertex_buffer_array_stride, bounds.max_vertex_buffer_array_stride);
  // Alignments are powers of two, so the larger one satisfies both sides: an offset aligned to 256
  // is also aligned to 64. Lowering here would permit offsets that the bounds forbid.
  raise(out.min_uniform_buffer_offset_alignment, bounds.min_uniform_buffer_offset_alignment);
  raise(out.min_storage_buffer_offset_alignment, bounds.min_storage_buffer_offset_alignment);
  lower(out.max_inter_stage_shader_components, bounds.max_inter_stage_shader_components);
  lower(out.max_color_attachments, bounds.max_color_attachments);
  lower(out.max_color_attachment_bytes_per_sample, bounds.max_color_attachment_bytes_per_sample);
  lower(out.max_compute_workgroup_storage_size, bounds.max_compute_workgroup_storage_size);
  lower(out.max_compute_invocations_per_workgroup, bounds.max_compute_invocations_per_workgroup);
  lower(out.max_compute_workgroup_size_x, bounds.max_compute_workgroup_size_x);
  lower(out.max_compute_workgroup_size_y, bounds.max_compute_workgroup_size_y);
  lower(out.max_compute_workgroup_size_z, bounds.max_compute_workgroup_size_z);
  lower(out.max_compute_workgroups_per_dimension, bounds.max_compute_workgroups_per_dimension);
  // The subgroup range narrows from both ends: 4 to 128 bounded by 8 to 64 gives 8 to 64.
  raise(out.min_subgroup_size, bounds.min_subgroup_size);
  lower(out.max_subgroup_size, bounds.max_subgroup_size);
  lower(out.max_push_constant_size, bounds.max_push_constant_size);
  lower(out.max_non_sampler_bindings, bounds.max_non_sampler_bindings);
  lower(out.max_blas_primitive_count, bounds.max_blas_primitive_count);
  lower(out.max_blas_geometry_count, bounds.max_blas_geometry_count);
  lower(out.max_tlas_instance_count, bounds.max_tlas_instance_count);
  // Fixed at zero whatever either argument holds, unlike the BLAS and TLAS counts above, which are
  // bounded in the usual way.
  out.max_acceleration_structures_per_shader_stage = 0;
  return out;
}

}  // namespace kelvra_render::settings

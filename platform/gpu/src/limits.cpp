// Features and limits as records: their debug forms, the WebGL2 preset and the check of a request
// against an offer.

#include <fmt/format.h>

#include "core.hpp"

namespace platform::gpu {

namespace {

// Which way a limit is better: larger (the "max" limits), smaller (the alignments), or neither
// (the subgroup sizes, which describe the device and are not asked for).
enum class Better : std::uint8_t { Larger, Smaller, Either };

// Each limit by name with its field and which way it is better.
template <class Visit>
void for_each_limit(const Limits& limits, Visit&& visit) {
  // The order of these calls shows in the results: debug_string prints the limits in it, and
  // first_unsatisfied names the earliest one that fails. A field without a call here is neither
  // printed nor checked, so a new limit needs its line in this walk. The values differ in width,
  // which is why visitors take them as auto.
  visit("max_texture_dimension_1d", limits.max_texture_dimension_1d, Better::Larger);
  visit("max_texture_dimension_2d", limits.max_texture_dimension_2d, Better::Larger);
  visit("max_texture_dimension_3d", limits.max_texture_dimension_3d, Better::Larger);
  visit("max_texture_array_layers", limits.max_texture_array_layers, Better::Larger);
  visit("max_bind_groups", limits.max_bind_groups, Better::Larger);
  visit("max_bindings_per_bind_group", limits.max_bindings_per_bind_group, Better::Larger);
  visit("max_dynamic_uniform_buffers_per_pipeline_layout", limits.max_dynamic_uniform_buffers_per_pipeline_layout, Better::Larger);
  visit("max_dynamic_storage_buffers_per_pipeline_layout", limits.max_dynamic_storage_buffers_per_pipeline_layout, Better::Larger);
  visit("max_sampled_textures_per_shader_stage", limits.max_sampled_textures_per_shader_stage, Better::Larger);
  visit("max_samplers_per_shader_stage", limits.max_samplers_per_shader_stage, Better::Larger);
  visit("max_storage_buffers_per_shader_stage", limits.max_storage_buffers_per_shader_stage, Better::Larger);
  visit("max_storage_textures_per_shader_stage", limits.max_storage_textures_per_shader_stage, Better::Larger);
  visit("max_uniform_buffers_per_shader_stage", limits.max_uniform_buffers_per_shader_stage, Better::Larger);
  visit("max_binding_array_elements_per_shader_stage", limits.max_binding_array_elements_per_shader_stage, Better::Larger);
  visit("max_binding_array_sampler_elements_per_shader_stage",
        limits.max_binding_array_sampler_elements_per_shader_stage, Better::Larger);
  visit("max_uniform_buffer_binding_size", limits.max_uniform_buffer_binding_size, Better::Larger);
  visit("max_storage_buffer_binding_size", limits.max_storage_buffer_binding_size, Better::Larger);
  visit("max_vertex_buffers", limits.max_vertex_buffers, Better::Larger);
  visit("max_buffer_size", limits.max_buffer_size, Better::Larger);
  visit("max_vertex_attributes", limits.max_vertex_attributes, Better::Larger);
  visit("max_vertex_buffer_array_stride", limits.max_vertex_buffer_array_stride, Better::Larger);
  // An alignment is the step an offset must keep to, so a smaller one is the stronger offer. A
  // device with 32 can serve a request for 256, as each multiple of 256 is also a multiple of 32,
  // but it can't serve a request for 16.
  visit("min_uniform_buffer_offset_alignment", limits.min_uniform_buffer_offset_alignment, Better::Smaller);
  visit("min_storage_buffer_offset_alignment", limits.min_storage_buffer_offset_alignment, Better::Smaller);
  visit("max_inter_stage_shader_components", limits.max_inter_stage_shader_components, Better::Larger);
  visit("max_color_attachments", limits.max_color_attachments, Better::Larger);
  visit("max_color_attachment_bytes_per_sample", limits.max_color_attachment_bytes_per_sample, Better::Larger);
  visit("max_compute_workgroup_storage_size", limits.max_compute_workgroup_storage_size, Better::Larger);
  visit("max_compute_invocations_per_workgroup", limits.max_compute_invocations_per_workgroup, Better::Larger);
  visit("max_compute_workgroup_size_x", limits.max_compute_workgroup_size_x, Better::Larger);
  visit("max_compute_workgroup_size_y", limits.max_compute_workgroup_size_y, Better::Larger);
  visit("max_compute_workgroup_size_z", limits.max_compute_workgroup_size_z, Better::Larger);
  visit("max_compute_workgroups_per_dimension", limits.max_compute_workgroups_per_dimension, Better::Larger);
  // Either makes the check pass whatever the two numbers are. The sizes still go through the walk
  // so that they are printed and the two passes of first_unsatisfied stay in step.
  visit("min_subgroup_size", limits.min_subgroup_size, Better::Either);
  visit("max_subgroup_size", limits.max_subgroup_size, Better::Either);
  visit("max_push_constant_size", limits.max_push_constant_size, Better::Larger);
  visit("max_non_sampler_bindings", limits.max_non_sampler_bindings, Better::Larger);
  visit("max_blas_primitive_count", limits.max_blas_primitive_count, Better::Larger);
  visit("max_blas_geometry_count", limits.max_blas_geometry_count, Better::Larger);
  visit("max_tlas_instance_count", limits.max_tlas_instance_count, Better::Larger);
  visit("max_acceleration_structures_per_shader_stage", limits.max_acceleration_structures_per_shader_stage, Better::Larger);
}

// Pairs one flag with its printed name. Flags of the WebGPU and the native set both convert to
// Features, so one table can hold both kinds.
struct FeatureName {
  Features feature;
  // Points at a string literal, so it stays valid for the whole run and is not owned here.
  const char* name;
};

// debug_string tests a feature set against these rows and prints the hits in this order. The table
// has 13 WebGPU rows and then 37 native ones, the same counts that the Full preset's masks are
// built from. A flag without a row would be left out of the text silently, so a new flag needs a
// row here as well as a wider mask there.
constexpr FeatureName FEATURE_NAMES[] = {
    {FeaturesWebGpu::DEPTH_CLIP_CONTROL, "DEPTH_CLIP_CONTROL"},
    {FeaturesWebGpu::DEPTH32FLOAT_STENCIL8, "DEPTH32FLOAT_STENCIL8"},
    {FeaturesWebGpu::TEXTURE_COMPRESSION_BC, "TEXTURE_COMPRESSION_BC"},
    {FeaturesWebGpu::TEXTURE_COMPRESSION_ETC2, "TEXTURE_COMPRESSION_ETC2"},
    {FeaturesWebGpu::TEXTURE_COMPRESSION_ASTC, "TEXTURE_COMPRESSION_ASTC"},
    {FeaturesWebGpu::TIMESTAMP_QUERY, "TIMESTAMP_QUERY"},
    {FeaturesWebGpu::INDIRECT_FIRST_INSTANCE, "INDIRECT_FIRST_INSTANCE"},
    {FeaturesWebGpu::SHADER_F16, "SHADER_F16"},
    {FeaturesWebGpu::RG11B10UFLOAT_RENDERABLE, "RG11B10UFLOAT_RENDERABLE"},
    {FeaturesWebGpu::BGRA8UNORM_STORAGE, "BGRA8UNORM_STORAGE"},
    {FeaturesWebGpu::FLOAT32_FILTERABLE, "FLOAT32_FILTERABLE"},
    {FeaturesWebGpu::CLIP_DISTANCES, "CLIP_DISTANCES"},
    {FeaturesWebGpu::DUAL_SOURCE_BLENDING, "DUAL_SOURCE_BLENDING"},
    {FeaturesNative::TEXTURE_FORMAT_16BIT_NORM, "TEXTURE_FORMAT_16BIT_NORM"},
    {FeaturesNative::TEXTURE_COMPRESSION_ASTC_HDR, "TEXTURE_COMPRESSION_ASTC_HDR"},
    {FeaturesNative::PIPELINE_STATISTICS_QUERY, "PIPELINE_STATISTICS_QUERY"},
    {FeaturesNative::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES, "TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES"},
    {FeaturesNative::TIMESTAMP_QUERY_INSIDE_ENCODERS, "TIMESTAMP_QUERY_INSIDE_ENCODERS"},
    {FeaturesNative::TIMESTAMP_QUERY_INSIDE_PASSES, "TIMESTAMP_QUERY_INSIDE_PASSES"},
    {FeaturesNative::MAPPABLE_PRIMARY_BUFFERS, "MAPPABLE_PRIMARY_BUFFERS"},
    {FeaturesNative::TEXTURE_BINDING_ARRAY, "TEXTURE_BINDING_ARRAY"},
    {FeaturesNative::BUFFER_BINDING_ARRAY, "BUFFER_BINDING_ARRAY"},
    {FeaturesNative::STORAGE_RESOURCE_BINDING_ARRAY, "STORAGE_RESOURCE_BINDING_ARRAY"},
    {FeaturesNative::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING,
     "SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING"},
    {FeaturesNative::STORAGE_TEXTURE_ARRAY_NON_UNIFORM_INDEXING, "STORAGE_TEXTURE_ARRAY_NON_UNIFORM_INDEXING"},
    {FeaturesNative::UNIFORM_BUFFER_BINDING_ARRAYS, "UNIFORM_BUFFER_BINDING_ARRAYS"},
    {FeaturesNative::PARTIALLY_BOUND_BINDING_ARRAY, "PARTIALLY_BOUND_BINDING_ARRAY"},
    {FeaturesNative::MULTI_DRAW_INDIRECT, "MULTI_DRAW_INDIRECT"},
    {FeaturesNative::MULTI_DRAW_INDIRECT_COUNT, "MULTI_DRAW_INDIRECT_COUNT"},
    {FeaturesNative::PUSH_CONSTANTS, "PUSH_CONSTANTS"},
    {FeaturesNative::ADDRESS_MODE_CLAMP_TO_ZERO, "ADDRESS_MODE_CLAMP_TO_ZERO"},
    {FeaturesNative::ADDRESS_MODE_CLAMP_TO_BORDER, "ADDRESS_MODE_CLAMP_TO_BORDER"},
    {FeaturesNative::POLYGON_MODE_LINE, "POLYGON_MODE_LINE"},
    {FeaturesNative::POLYGON_MODE_POINT, "POLYGON_MODE_POINT"},
    {FeaturesNative::CONSERVATIVE_RASTERIZATION, "CONSERVATIVE_RASTERIZATION"},
    {FeaturesNative::MULTIVIEW, "MULTIVIEW"},
    {FeaturesNative::SHADER_F64, "SHADER_F64"},
    {FeaturesNative::SHADER_PRIMITIVE_INDEX, "SHADER_PRIMITIVE_INDEX"},
    {FeaturesNative::SHADER_EARLY_DEPTH_TEST, "SHADER_EARLY_DEPTH_TEST"},
    {FeaturesNative::SHADER_INT64, "SHADER_INT64"},
    {FeaturesNative::SUBGROUP, "SUBGROUP"},
    {FeaturesNative::SUBGROUP_VERTEX, "SUBGROUP_VERTEX"},
    {FeaturesNative::SUBGROUP_BARRIER, "SUBGROUP_BARRIER"},
    {FeaturesNative::SHADER_INT64_ATOMIC_MIN_MAX, "SHADER_INT64_ATOMIC_MIN_MAX"},
    {FeaturesNative::SHADER_INT64_ATOMIC_ALL_OPS, "SHADER_INT64_ATOMIC_ALL_OPS"},
    {FeaturesNative::SHADER_FLOAT32_ATOMIC, "SHADER_FLOAT32_ATOMIC"},
    {FeaturesNative::TEXTURE_ATOMIC, "TEXTURE_ATOMIC"},
    {FeaturesNative::TEXTURE_INT64_ATOMIC, "TEXTURE_INT64_ATOMIC"},
    {FeaturesNative::EXPERIMENTAL_RAY_QUERY, "EXPERIMENTAL_RAY_QUERY"},
    {FeaturesNative::EXPERIMENTAL_RAY_HIT_VERTEX_RETURN, "EXPERIMENTAL_RAY_HIT_VERTEX_RETURN"},
};

}  // namespace

// Starts from the default values of Limits and lowers or sets just the fields named below. Those
// not named, such as max_bind_groups, keep their defaults, so a change to the defaults also
// changes this preset.
Limits Limits::downlevel_webgl2_defaults() {
  Limits limits;
  limits.max_texture_dimension_1d = 2048;
  limits.max_texture_dimension_2d = 2048;
  limits.max_texture_dimension_3d = 256;
  // Zero means the resource can't be used at all: as an offer, it fails a request for even one.
  // WebGL2 has no storage buffers or storage textures, so their counts and the storage binding
  // size go to zero together.
  limits.max_dynamic_storage_buffers_per_pipeline_layout = 0;
  limits.max_storage_buffers_per_shader_stage = 0;
  limits.max_storage_textures_per_shader_stage = 0;
  limits.max_uniform_buffers_per_shader_stage = 11;
  // 16 KiB, in bytes, a quarter of the 65536 that both null presets offer.
  limits.max_uniform_buffer_binding_size = 16384;
  limits.max_storage_buffer_binding_size = 0;
  // An odd number on purpose of the limit, not a rounded 256: a stride of 256 does not fit, and
  // the largest one that is a multiple of 4 is 252.
  limits.max_vertex_buffer_array_stride = 255;
  limits.max_inter_stage_shader_components = 31;
  limits.max_color_attachments = 4;
  // WebGL2 has no compute shaders, so this and the next five limits are zero. A request that keeps
  // a nonzero compute limit fails against this preset, and first_unsatisfied names the first such
  // limit in walk order.
  limits.max_compute_workgroup_storage_size = 0;
  limits.max_compute_invocations_per_workgroup = 0;
  limits.max_compute_workgroup_size_x = 0;
  limits.max_compute_workgroup_size_y = 0;
  limits.max_compute_workgroup_size_z = 0;
  limits.max_compute_workgroups_per_dimension = 0;
  return limits;
}

// The object itself is the offer and the argument is the request. The result is the name of the
// first limit, in the order of for_each_limit, that the offer can't meet, or nullopt when all fit.
// Later failures are not reported, so a caller that corrects one limit may be told of another on
// the next try.
std::optional<std::string> Limits::first_unsatisfied(const Limits& requested) const {
  std::optional<std::string> failed;
  // Both records walk their fields in the same order; pair them up by position.
  std::vector<std::pair<std::uint64_t, Better>> offered;
  // Widens each value to 64 bits so that 32-bit counts and 64-bit sizes share one vector without
  // loss.
  for_each_limit(*this, [&](const char*, auto value, Better better) {
    offered.emplace_back(static_cast<std::uint64_t>(value), better);
  });
  std::size_t index = 0;
  // The direction is ignored here because the first walk has already stored it beside the offer.
  for_each_limit(requested, [&](const char* name, auto value, Better) {
    // The index can't run past the end: both walks are the same function, which makes the same
    // calls whatever the values are. A visit that depended on a value would break this pairing.
    const auto [offer, better] = offered[index++];
    const auto wanted = static_cast<std::uint64_t>(value);
    // Equality fits both ways. With an offer of 8 bind groups, a request for 8 passes and one for
    // 9 fails. With an offered alignment of 32, a request for 64 passes and one for 16 fails,
    // since 16 >= 32 is false.
    const bool fits = better == Better::Larger ? wanted <= offer : better == Better::Smaller ? wanted >= offer : true;
    // The walk has no way to stop early, so the test of failed keeps the first name from being
    // overwritten by later ones.
    if (!fits && !failed) failed = name;
  });
  return failed;
}

// Gives one indented line for each limit, such as "max_bind_groups: 8," between the braces. The
// generic lambda lets fmt print each field in its own type.
std::string debug_string(const Limits& limits) {
  std::string text = "Limits {\n";
  for_each_limit(limits, [&](const char* name, auto value, Better) { text += fmt::format("    {}: {},\n", name, value); });
  text += "}";
  return text;
}

// Lists just the features that are set, in table order and without values. An empty set gives the
// opening and closing lines with nothing between them.
std::string debug_string(Features features) {
  std::string text = "Features {\n";
  for (const auto& [feature, name] : FEATURE_NAMES) {
    // Both halves of the set are tested through the same call, so WebGPU names come before native
    // ones without a separate loop.
    if (features.contains(feature)) text += fmt::format("    {},\n", name);
  }
  text += "}";
  return text;
}

}  // namespace platform::gpu

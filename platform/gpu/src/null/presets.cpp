// What the null back end's two adapters offer: the software rasteriser of this machine (Mesa's
// lavapipe on Debian 12, as its Vulkan device reports itself through this layer), and every
// feature the layer knows with generous limits.

#include "core.hpp"
#include "platform/gpu/null.hpp"

namespace platform::gpu::null {

namespace {

// The lowest 37 bits set, one for each native flag in the name table of limits.cpp. A new flag at
// bit 37 needs a shift of 38 here, or the Full preset will not offer it.
constexpr auto ALL_NATIVE = static_cast<FeaturesNative>((1ULL << 37) - 1);
// The same for the 13 WebGPU flags: (1 << 13) - 1 = 8191, which is bits 0 to 12.
constexpr auto ALL_WEBGPU = static_cast<FeaturesWebGpu>((1ULL << 13) - 1);

}  // namespace

// Full takes both masks whole. Lavapipe lists its features one by one, so a newly added flag stays
// off there until it is named.
Features preset_features(Preset preset) {
  if (preset == Preset::Full) return {ALL_NATIVE, ALL_WEBGPU};
  using N = FeaturesNative;
  using W = FeaturesWebGpu;
  // No binding arrays or descriptor indexing, no ETC2 or ASTC: the render code's fallbacks apply.
  const auto native = N::TEXTURE_FORMAT_16BIT_NORM | N::PIPELINE_STATISTICS_QUERY |
                      N::TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES | N::TIMESTAMP_QUERY_INSIDE_ENCODERS |
                      N::TIMESTAMP_QUERY_INSIDE_PASSES | N::MAPPABLE_PRIMARY_BUFFERS | N::MULTI_DRAW_INDIRECT |
                      N::MULTI_DRAW_INDIRECT_COUNT | N::PUSH_CONSTANTS | N::ADDRESS_MODE_CLAMP_TO_ZERO |
                      N::ADDRESS_MODE_CLAMP_TO_BORDER | N::POLYGON_MODE_LINE | N::POLYGON_MODE_POINT |
                      N::MULTIVIEW | N::SHADER_F64 | N::SHADER_PRIMITIVE_INDEX | N::SHADER_EARLY_DEPTH_TEST |
                      N::SHADER_INT64 | N::SUBGROUP | N::SUBGROUP_BARRIER | N::SHADER_INT64_ATOMIC_MIN_MAX |
                      N::SHADER_INT64_ATOMIC_ALL_OPS | N::SHADER_FLOAT32_ATOMIC;
  const auto webgpu = W::DEPTH_CLIP_CONTROL | W::DEPTH32FLOAT_STENCIL8 | W::TEXTURE_COMPRESSION_BC |
                      W::TIMESTAMP_QUERY | W::INDIRECT_FIRST_INSTANCE | W::SHADER_F16 | W::RG11B10UFLOAT_RENDERABLE |
                      W::BGRA8UNORM_STORAGE | W::FLOAT32_FILTERABLE | W::CLIP_DISTANCES | W::DUAL_SOURCE_BLENDING;
  return {native, webgpu};
}

// Both branches start from the defaults of Limits. The Lavapipe branch leaves the acceleration
// structure limits and max_non_sampler_bindings at those defaults, while the Full branch sets each
// limit that for_each_limit visits.
Limits preset_limits(Preset preset) {
  Limits limits;
  if (preset == Preset::Lavapipe) {
    limits.max_texture_dimension_1d = 16384;
    limits.max_texture_dimension_2d = 16384;
    limits.max_texture_dimension_3d = 4096;
    limits.max_texture_array_layers = 2048;
    limits.max_bind_groups = 8;
    limits.max_bindings_per_bind_group = 1000;
    limits.max_dynamic_uniform_buffers_per_pipeline_layout = 256;
    limits.max_dynamic_storage_buffers_per_pipeline_layout = 256;
    limits.max_sampled_textures_per_shader_stage = 128;
    limits.max_samplers_per_shader_stage = 32;
    limits.max_storage_buffers_per_shader_stage = 32;
    limits.max_storage_textures_per_shader_stage = 64;
    limits.max_uniform_buffers_per_shader_stage = 15;
    // Zero agrees with preset_features, which gives this preset no binding array features. The two
    // must change together.
    limits.max_binding_array_elements_per_shader_stage = 0;
    limits.max_binding_array_sampler_elements_per_shader_stage = 0;
    limits.max_uniform_buffer_binding_size = 65536;
    limits.max_storage_buffer_binding_size = 134217728;
    limits.max_vertex_buffers = 16;
    // One byte less than 4 GiB. This is what a request is checked against; creating a buffer on
    // the null device stops earlier, at 1 GiB, with an OutOfMemory error.
    limits.max_buffer_size = 4294967295ULL;
    limits.max_vertex_attributes = 32;
    limits.max_vertex_buffer_array_stride = 2048;
    // The driver allows 16; the layer never reports finer than 32.
    limits.min_uniform_buffer_offset_alignment = 32;
    limits.min_storage_buffer_offset_alignment = 32;
    limits.max_inter_stage_shader_components = 124;
    limits.max_color_attachments = 8;
    limits.max_color_attachment_bytes_per_sample = 128;
    limits.max_compute_workgroup_storage_size = 32768;
    limits.max_compute_invocations_per_workgroup = 1024;
    limits.max_compute_workgroup_size_x = 1024;
    limits.max_compute_workgroup_size_y = 1024;
    limits.max_compute_workgroup_size_z = 1024;
    limits.max_compute_workgroups_per_dimension = 65535;
    // Equal bounds mean subgroups of exactly 8, whereas the Full preset spans 4 to 128.
    // first_unsatisfied ignores both.
    limits.min_subgroup_size = 8;
    limits.max_subgroup_size = 8;
    limits.max_push_constant_size = 128;
    return limits;
  }
  limits.max_texture_dimension_1d = 16384;
  limits.max_texture_dimension_2d = 16384;
  limits.max_texture_dimension_3d = 4096;
  limits.max_texture_array_layers = 2048;
  limits.max_bind_groups = 8;
  limits.max_bindings_per_bind_group = 1000;
  // Full is not above Lavapipe in everything: it offers 16 here against 256. A request for 64
  // dynamic uniform buffers passes on Lavapipe and fails on Full, and the same holds for the
  // storage buffers below.
  limits.max_dynamic_uniform_buffers_per_pipeline_layout = 16;
  limits.max_dynamic_storage_buffers_per_pipeline_layout = 16;
  limits.max_sampled_textures_per_shader_stage = 1048576;
  limits.max_samplers_per_shader_stage = 4096;
  limits.max_storage_buffers_per_shader_stage = 1048576;
  limits.max_storage_textures_per_shader_stage = 1048576;
  limits.max_uniform_buffers_per_shader_stage = 1048576;
  // Above zero, as this preset has the binding array features that Lavapipe lacks.
  limits.max_binding_array_elements_per_shader_stage = 500000;
  limits.max_binding_array_sampler_elements_per_shader_stage = 4096;
  limits.max_uniform_buffer_binding_size = 65536;
  // 2147483644, the largest multiple of 4 below 2 GiB. The unsigned suffixes keep the arithmetic
  // in unsigned types.
  limits.max_storage_buffer_binding_size = 2147483648U - 4U;
  limits.max_vertex_buffers = 16;
  // 1 TiB. The shift has to be done in 64 bits, as 40 is more than the width of a 32-bit int.
  limits.max_buffer_size = 1ULL << 40;
  limits.max_vertex_attributes = 32;
  limits.max_vertex_buffer_array_stride = 2048;
  limits.min_uniform_buffer_offset_alignment = 32;
  limits.min_storage_buffer_offset_alignment = 32;
  limits.max_inter_stage_shader_components = 124;
  limits.max_color_attachments = 8;
  limits.max_color_attachment_bytes_per_sample = 128;
  limits.max_compute_workgroup_storage_size = 65536;
  limits.max_compute_invocations_per_workgroup = 1024;
  limits.max_compute_workgroup_size_x = 1024;
  limits.max_compute_workgroup_size_y = 1024;
  limits.max_compute_workgroup_size_z = 1024;
  limits.max_compute_workgroups_per_dimension = 65535;
  limits.min_subgroup_size = 4;
  limits.max_subgroup_size = 128;
  limits.max_push_constant_size = 256;
  limits.max_non_sampler_bindings = 1000000;
  // 268435456 primitives; the two limits below use a shift of 24, which is 16777216.
  limits.max_blas_primitive_count = 1U << 28;
  limits.max_blas_geometry_count = 1U << 24;
  limits.max_tlas_instance_count = 1U << 24;
  limits.max_acceleration_structures_per_shader_stage = 16;
  return limits;
}

// Both presets start with all flags, so the preset is ignored. A test that needs a weaker adapter
// lowers them afterwards with set_downlevel.
DownlevelCapabilities preset_downlevel(Preset /*preset*/) { return {DownlevelFlags::ALL}; }

}  // namespace platform::gpu::null

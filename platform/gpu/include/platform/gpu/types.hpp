#pragma once

// The plain records of the GPU layer: back ends, adapters and what they offer (features, limits,
// downlevel flags), device requests, and the errors the layer reports.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/gpu/bits.hpp"

namespace platform::gpu {

// ---- Back ends and instances -------------------------------------------------------------------

enum class Backend : std::uint8_t { Null, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };

// A 32-bit set of back ends. `all()` holds every back end that drives a GPU; the null back end,
// which records instead of drawing, takes part only when named.
enum class Backends : std::uint32_t {
  NONE = 0,
  VULKAN = 1U << 1,
  GL = 1U << 2,
  METAL = 1U << 3,
  DX12 = 1U << 4,
  BROWSER_WEBGPU = 1U << 5,
  NOOP = 1U << 6,
  PRIMARY = VULKAN | METAL | DX12 | BROWSER_WEBGPU,
  SECONDARY = GL,
  ALL = PRIMARY | SECONDARY,
};
constexpr bool enable_bits(Backends) { return true; }
[[nodiscard]] constexpr Backends backend_bit(Backend backend) noexcept {
  switch (backend) {
    case Backend::Null: return Backends::NOOP;
    case Backend::Vulkan: return Backends::VULKAN;
    case Backend::Metal: return Backends::METAL;
    case Backend::Dx12: return Backends::DX12;
    case Backend::Gl: return Backends::GL;
    case Backend::BrowserWebGpu: return Backends::BROWSER_WEBGPU;
  }
  return Backends::NONE;
}
// "Null", "Vulkan", "Metal", "Dx12", "Gl", "BrowserWebGpu".
[[nodiscard]] const char* backend_name(Backend backend) noexcept;

// Debug and validation switches of an instance.
enum class InstanceFlags : std::uint32_t {
  NONE = 0,
  DEBUG = 1U << 0,                 // debug labels and markers reach the driver
  VALIDATION = 1U << 1,            // the driver's own validation layer, when installed
  DISCARD_HAL_LABELS = 1U << 2,    // labels stay in the layer and never reach the driver
  ALLOW_UNDERLYING_NONCOMPLIANT_ADAPTER = 1U << 3,
  GPU_BASED_VALIDATION = 1U << 4,
};
constexpr bool enable_bits(InstanceFlags) { return true; }

// Direct3D 12 shader-compiler choice and GL ES minor version: accepted and kept, never used here.
struct Dx12Compiler {
  enum class Kind : std::uint8_t { Fxc, DynamicDxc, StaticDxc };
  Kind kind = Kind::Fxc;
  std::string library_path{};     // DynamicDxc only
  std::uint8_t shader_model = 0;  // DynamicDxc only

  friend bool operator==(const Dx12Compiler&, const Dx12Compiler&) = default;
};
enum class Gles3MinorVersion : std::uint8_t { Automatic = 0, Version0 = 1, Version1 = 2, Version2 = 3 };

// Thresholds in per cent of the memory budget at which allocations fail or the device reports loss.
struct MemoryBudgetThresholds {
  std::optional<std::uint8_t> for_resource_creation{};
  std::optional<std::uint8_t> for_device_loss{};

  friend bool operator==(const MemoryBudgetThresholds&, const MemoryBudgetThresholds&) = default;
};

struct InstanceDescriptor {
  Backends backends = Backends::ALL;
  InstanceFlags flags = InstanceFlags::NONE;
  MemoryBudgetThresholds memory_budget_thresholds{};
  Dx12Compiler dx12_shader_compiler{};
  Gles3MinorVersion gles_minor_version = Gles3MinorVersion::Automatic;
};

// ---- Adapters ----------------------------------------------------------------------------------

enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
enum class PowerPreference : std::uint8_t { None = 0, LowPower = 1, HighPerformance = 2 };

struct AdapterInfo {
  std::string name{};
  std::uint32_t vendor = 0;
  std::uint32_t device = 0;
  DeviceType device_type = DeviceType::Other;
  std::string driver{};
  std::string driver_info{};
  Backend backend = Backend::Null;

  friend bool operator==(const AdapterInfo&, const AdapterInfo&) = default;
};

// Optional abilities of an adapter, as two 64-bit words: the layer's own (native) features and
// the standard WebGPU ones.
enum class FeaturesNative : std::uint64_t {
  NONE = 0,
  TEXTURE_FORMAT_16BIT_NORM = 1ULL << 0,
  TEXTURE_COMPRESSION_ASTC_HDR = 1ULL << 1,
  PIPELINE_STATISTICS_QUERY = 1ULL << 2,
  TEXTURE_ADAPTER_SPECIFIC_FORMAT_FEATURES = 1ULL << 3,
  TIMESTAMP_QUERY_INSIDE_ENCODERS = 1ULL << 4,
  TIMESTAMP_QUERY_INSIDE_PASSES = 1ULL << 5,
  MAPPABLE_PRIMARY_BUFFERS = 1ULL << 6,
  TEXTURE_BINDING_ARRAY = 1ULL << 7,
  BUFFER_BINDING_ARRAY = 1ULL << 8,
  STORAGE_RESOURCE_BINDING_ARRAY = 1ULL << 9,
  SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING = 1ULL << 10,
  STORAGE_TEXTURE_ARRAY_NON_UNIFORM_INDEXING = 1ULL << 11,
  UNIFORM_BUFFER_BINDING_ARRAYS = 1ULL << 12,
  PARTIALLY_BOUND_BINDING_ARRAY = 1ULL << 13,
  MULTI_DRAW_INDIRECT = 1ULL << 14,
  MULTI_DRAW_INDIRECT_COUNT = 1ULL << 15,
  PUSH_CONSTANTS = 1ULL << 16,
  ADDRESS_MODE_CLAMP_TO_ZERO = 1ULL << 17,
  ADDRESS_MODE_CLAMP_TO_BORDER = 1ULL << 18,
  POLYGON_MODE_LINE = 1ULL << 19,
  POLYGON_MODE_POINT = 1ULL << 20,
  CONSERVATIVE_RASTERIZATION = 1ULL << 21,
  MULTIVIEW = 1ULL << 22,
  SHADER_F64 = 1ULL << 23,
  SHADER_PRIMITIVE_INDEX = 1ULL << 24,
  SHADER_EARLY_DEPTH_TEST = 1ULL << 25,
  SHADER_INT64 = 1ULL << 26,
  SUBGROUP = 1ULL << 27,
  SUBGROUP_VERTEX = 1ULL << 28,
  SUBGROUP_BARRIER = 1ULL << 29,
  SHADER_INT64_ATOMIC_MIN_MAX = 1ULL << 30,
  SHADER_INT64_ATOMIC_ALL_OPS = 1ULL << 31,
  SHADER_FLOAT32_ATOMIC = 1ULL << 32,
  TEXTURE_ATOMIC = 1ULL << 33,
  TEXTURE_INT64_ATOMIC = 1ULL << 34,
  EXPERIMENTAL_RAY_QUERY = 1ULL << 35,
  EXPERIMENTAL_RAY_HIT_VERTEX_RETURN = 1ULL << 36,
};
constexpr bool enable_bits(FeaturesNative) { return true; }

enum class FeaturesWebGpu : std::uint64_t {
  NONE = 0,
  DEPTH_CLIP_CONTROL = 1ULL << 0,
  DEPTH32FLOAT_STENCIL8 = 1ULL << 1,
  TEXTURE_COMPRESSION_BC = 1ULL << 2,
  TEXTURE_COMPRESSION_ETC2 = 1ULL << 3,
  TEXTURE_COMPRESSION_ASTC = 1ULL << 4,
  TIMESTAMP_QUERY = 1ULL << 5,
  INDIRECT_FIRST_INSTANCE = 1ULL << 6,
  SHADER_F16 = 1ULL << 7,
  RG11B10UFLOAT_RENDERABLE = 1ULL << 8,
  BGRA8UNORM_STORAGE = 1ULL << 9,
  FLOAT32_FILTERABLE = 1ULL << 10,
  CLIP_DISTANCES = 1ULL << 11,
  DUAL_SOURCE_BLENDING = 1ULL << 12,
};
constexpr bool enable_bits(FeaturesWebGpu) { return true; }

struct Features {
  FeaturesNative native = FeaturesNative::NONE;
  FeaturesWebGpu webgpu = FeaturesWebGpu::NONE;

  constexpr Features() = default;
  constexpr Features(FeaturesNative n) : native(n) {}  // NOLINT: a single word converts
  constexpr Features(FeaturesWebGpu w) : webgpu(w) {}  // NOLINT
  constexpr Features(FeaturesNative n, FeaturesWebGpu w) : native(n), webgpu(w) {}

  [[nodiscard]] constexpr bool contains(Features other) const noexcept {
    return gpu::contains(native, other.native) && gpu::contains(webgpu, other.webgpu);
  }
  [[nodiscard]] constexpr bool is_empty() const noexcept { return gpu::empty(native) && gpu::empty(webgpu); }
  [[nodiscard]] constexpr Features difference(Features other) const noexcept {
    return {native & ~other.native, webgpu & ~other.webgpu};
  }
  friend constexpr Features operator|(Features a, Features b) noexcept { return {a.native | b.native, a.webgpu | b.webgpu}; }
  friend constexpr Features operator&(Features a, Features b) noexcept { return {a.native & b.native, a.webgpu & b.webgpu}; }
  friend constexpr bool operator==(Features, Features) = default;
};
// The multi-line debug form: one feature name per line, "Features {" ... "}".
[[nodiscard]] std::string debug_string(Features features);

// The 40 limits of an adapter or device: 39 unsigned 32-bit limits and the 64-bit buffer size.
// Defaults are the WebGPU defaults; `downlevel_webgl2_defaults()` the WebGL2 preset.
struct Limits {
  std::uint32_t max_texture_dimension_1d = 8192;
  std::uint32_t max_texture_dimension_2d = 8192;
  std::uint32_t max_texture_dimension_3d = 2048;
  std::uint32_t max_texture_array_layers = 256;
  std::uint32_t max_bind_groups = 4;
  std::uint32_t max_bindings_per_bind_group = 1000;
  std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  std::uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 4;
  std::uint32_t max_sampled_textures_per_shader_stage = 16;
  std::uint32_t max_samplers_per_shader_stage = 16;
  std::uint32_t max_storage_buffers_per_shader_stage = 8;
  std::uint32_t max_storage_textures_per_shader_stage = 4;
  std::uint32_t max_uniform_buffers_per_shader_stage = 12;
  std::uint32_t max_binding_array_elements_per_shader_stage = 0;
  std::uint32_t max_binding_array_sampler_elements_per_shader_stage = 0;
  std::uint32_t max_uniform_buffer_binding_size = 65536;
  std::uint32_t max_storage_buffer_binding_size = 134217728;
  std::uint32_t max_vertex_buffers = 8;
  std::uint64_t max_buffer_size = 268435456;
  std::uint32_t max_vertex_attributes = 16;
  std::uint32_t max_vertex_buffer_array_stride = 2048;
  std::uint32_t min_uniform_buffer_offset_alignment = 256;
  std::uint32_t min_storage_buffer_offset_alignment = 256;
  std::uint32_t max_inter_stage_shader_components = 60;
  std::uint32_t max_color_attachments = 8;
  std::uint32_t max_color_attachment_bytes_per_sample = 32;
  std::uint32_t max_compute_workgroup_storage_size = 16384;
  std::uint32_t max_compute_invocations_per_workgroup = 256;
  std::uint32_t max_compute_workgroup_size_x = 256;
  std::uint32_t max_compute_workgroup_size_y = 256;
  std::uint32_t max_compute_workgroup_size_z = 64;
  std::uint32_t max_compute_workgroups_per_dimension = 65535;
  std::uint32_t min_subgroup_size = 0;
  std::uint32_t max_subgroup_size = 0;
  std::uint32_t max_push_constant_size = 0;
  std::uint32_t max_non_sampler_bindings = 1000000;
  std::uint32_t max_blas_primitive_count = 0;
  std::uint32_t max_blas_geometry_count = 0;
  std::uint32_t max_tlas_instance_count = 0;
  std::uint32_t max_acceleration_structures_per_shader_stage = 0;

  [[nodiscard]] static Limits downlevel_webgl2_defaults();
  // The first limit of `requested` that `this` (what an adapter offers) does not satisfy, by its
  // field name: a "max" limit above the offer or a "min" (alignment) limit below it. None when all fit.
  [[nodiscard]] std::optional<std::string> first_unsatisfied(const Limits& requested) const;
  friend bool operator==(const Limits&, const Limits&) = default;
};
// The multi-line debug form: "Limits {", one "    name: value," per line, "}".
[[nodiscard]] std::string debug_string(const Limits& limits);

// What an adapter lacks of full WebGPU: the flags it does support.
enum class DownlevelFlags : std::uint32_t {
  NONE = 0,
  COMPUTE_SHADERS = 1U << 0,
  BASE_VERTEX = 1U << 1,  // indexed draws with a non-zero base vertex
  CUBE_ARRAY_TEXTURES = 1U << 2,
  MULTISAMPLED_SHADING = 1U << 3,
  FRAGMENT_WRITABLE_STORAGE = 1U << 4,  // fragment shaders may write storage buffers
  ALL = (1U << 5) - 1,
};
constexpr bool enable_bits(DownlevelFlags) { return true; }

struct DownlevelCapabilities {
  DownlevelFlags flags = DownlevelFlags::ALL;

  friend bool operator==(const DownlevelCapabilities&, const DownlevelCapabilities&) = default;
};

struct RequestAdapterOptions;  // gpu.hpp: names a surface

// ---- Devices -----------------------------------------------------------------------------------

// How the device sizes its memory blocks: for speed, for low use, or within given block sizes.
struct MemoryHints {
  enum class Kind : std::uint8_t { Performance, MemoryUsage, Manual };
  Kind kind = Kind::Performance;
  std::uint64_t suballocated_device_memory_block_min = 0;  // Manual only
  std::uint64_t suballocated_device_memory_block_max = 0;  // Manual only

  friend bool operator==(const MemoryHints&, const MemoryHints&) = default;
};

struct DeviceDescriptor {
  std::optional<std::string> label{};
  Features required_features{};
  Limits required_limits{};
  MemoryHints memory_hints{};
};

// Why an adapter refused a device: a feature or limit it does not offer.
struct RequestDeviceError {
  std::string message{};
  friend bool operator==(const RequestDeviceError&, const RequestDeviceError&) = default;
};

// ---- Errors ------------------------------------------------------------------------------------

enum class ErrorFilter : std::uint8_t { Validation, OutOfMemory, Internal };

// An error the layer raised: misuse (validation), a failed allocation or a fault of the driver.
// `message` names the call and the object, with its label, and what was wrong.
struct Error {
  ErrorFilter kind = ErrorFilter::Validation;
  std::string message{};

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace platform::gpu

// Vulkan descriptor set layouts and sets, pipeline layouts, shader stages and pipelines.
//
// Image layouts the descriptor sets are written with, which the command recorder must have moved
// each bound subresource to before a draw or dispatch reads it:
//   - sampled textures (BindingKind::Texture) of colour formats: VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
//   - sampled textures of depth and/or stencil formats: VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
//   - storage textures (BindingKind::StorageTexture), any access: VK_IMAGE_LAYOUT_GENERAL.
// `bound_image_layout` below answers it per view, for the recorder to share.
//
// Shader stages are written to SPIR-V when a pipeline is made (one entry point at a time, so the
// overrides that size a workgroup stay specialisable), loaded as a VkShaderModule for that pipeline
// only and destroyed once the pipeline exists. SPIR-V 1.6 for Vulkan 1.3 devices (the only ones
// offered); the version follows the device's API version.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "platform/shader/ir/module.hpp"
#include "platform/shader/spirv/writer.hpp"
#include "vulkan/vk_common.hpp"
#include <platform/base/never_destroyed.hpp>

namespace platform::gpu::detail::vk {

namespace {

namespace ir = shader::ir;

// Sets in a device's first descriptor pool. allocate_set doubles the newest pool's capacity for
// the next one: 64, 128, 256.
constexpr std::uint32_t FIRST_POOL_SETS = 64;
// Descriptors of each type a pool holds per set, unless a layout asks for more.
constexpr std::uint32_t POOL_DESCRIPTORS_PER_SET = 16;

// Covers each type descriptor_type_of can return, so a pool made for one layout can serve others.
// A new type must be added here as well, or the pools would hold no descriptors of it.
constexpr std::array<VkDescriptorType, 7> POOL_TYPES = {
    VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
    VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, VK_DESCRIPTOR_TYPE_SAMPLER, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
    VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
};

// Held while the observer is replaced and while it is called, so threads making pipelines take
// turns in it. The mutex isn't recursive: an observer must not call set_spirv_observer or make a
// pipeline itself.
std::mutex spirv_observer_mutex;
// Built on first use, so it doesn't depend on the order in which static objects are initialised.
// It returns a reference, so the caller must hold spirv_observer_mutex for as long as it uses the
// result.
SpirvObserver& spirv_observer() {
  static platform::base::NeverDestroyed<SpirvObserver> observer;
  return observer.get();
}

// Used both when a layout is made and when its sets are written, which keeps the two types equal,
// as Vulkan requires. Dynamic offsets exist for buffers alone, so the flag is ignored for the
// other kinds.
VkDescriptorType descriptor_type_of(const BindingType& ty) noexcept {
  switch (ty.kind) {
    case BindingKind::UniformBuffer:
      return ty.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case BindingKind::StorageBuffer:
      return ty.has_dynamic_offset ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case BindingKind::Sampler: return VK_DESCRIPTOR_TYPE_SAMPLER;
    case BindingKind::Texture: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case BindingKind::StorageTexture: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
  }
  // Reached for a value outside the enumeration. The switch has no default case, which lets the
  // compiler warn when a new kind isn't handled; the other mappings below are built the same way.
  return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
}

// ---- Fixed-function state ----

VkFormat vertex_format_of(VertexFormat format) noexcept {
  using F = VertexFormat;
  // Formats of 8 and 16 bits come with two or four components, those of 32 bits with one to four.
  // Unorm and Snorm reach the shader as floats, Uint and Sint as integers.
  switch (format) {
    case F::Uint8x2: return VK_FORMAT_R8G8_UINT;
    case F::Uint8x4: return VK_FORMAT_R8G8B8A8_UINT;
    case F::Sint8x2: return VK_FORMAT_R8G8_SINT;
    case F::Sint8x4: return VK_FORMAT_R8G8B8A8_SINT;
    case F::Unorm8x2: return VK_FORMAT_R8G8_UNORM;
    case F::Unorm8x4: return VK_FORMAT_R8G8B8A8_UNORM;
    case F::Snorm8x2: return VK_FORMAT_R8G8_SNORM;
    case F::Snorm8x4: return VK_FORMAT_R8G8B8A8_SNORM;
    case F::Uint16x2: return VK_FORMAT_R16G16_UINT;
    case F::Uint16x4: return VK_FORMAT_R16G16B16A16_UINT;
    case F::Sint16x2: return VK_FORMAT_R16G16_SINT;
    case F::Sint16x4: return VK_FORMAT_R16G16B16A16_SINT;
    case F::Unorm16x2: return VK_FORMAT_R16G16_UNORM;
    case F::Unorm16x4: return VK_FORMAT_R16G16B16A16_UNORM;
    case F::Snorm16x2: return VK_FORMAT_R16G16_SNORM;
    case F::Snorm16x4: return VK_FORMAT_R16G16B16A16_SNORM;
    case F::Float32: return VK_FORMAT_R32_SFLOAT;
    case F::Float32x2: return VK_FORMAT_R32G32_SFLOAT;
    case F::Float32x3: return VK_FORMAT_R32G32B32_SFLOAT;
    case F::Float32x4: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case F::Uint32: return VK_FORMAT_R32_UINT;
    case F::Uint32x2: return VK_FORMAT_R32G32_UINT;
    case F::Uint32x3: return VK_FORMAT_R32G32B32_UINT;
    case F::Uint32x4: return VK_FORMAT_R32G32B32A32_UINT;
    case F::Sint32: return VK_FORMAT_R32_SINT;
    case F::Sint32x2: return VK_FORMAT_R32G32_SINT;
    case F::Sint32x3: return VK_FORMAT_R32G32B32_SINT;
    case F::Sint32x4: return VK_FORMAT_R32G32B32A32_SINT;
  }
  return VK_FORMAT_UNDEFINED;
}

// The two strip topologies matter again in create_render_pipeline, which enables primitive restart
// for them alone.
VkPrimitiveTopology topology_of(PrimitiveTopology topology) noexcept {
  switch (topology) {
    case PrimitiveTopology::PointList: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case PrimitiveTopology::LineList: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case PrimitiveTopology::LineStrip: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case PrimitiveTopology::TriangleList: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case PrimitiveTopology::TriangleStrip: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
  }
  return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
}

// Line and Point need Vulkan's fillModeNonSolid, which features_of reports as POLYGON_MODE_LINE
// and POLYGON_MODE_POINT.
VkPolygonMode polygon_mode_of(PolygonMode mode) noexcept {
  switch (mode) {
    case PolygonMode::Fill: return VK_POLYGON_MODE_FILL;
    case PolygonMode::Line: return VK_POLYGON_MODE_LINE;
    case PolygonMode::Point: return VK_POLYGON_MODE_POINT;
  }
  return VK_POLYGON_MODE_FILL;
}

// Clamp and wrap differ at the ends of the range. With 8 stencil bits, incrementing 255 gives 255
// or 0, and decrementing 0 gives 0 or 255.
VkStencilOp stencil_op_of(StencilOperation op) noexcept {
  using S = StencilOperation;
  switch (op) {
    case S::Keep: return VK_STENCIL_OP_KEEP;
    case S::Zero: return VK_STENCIL_OP_ZERO;
    case S::Replace: return VK_STENCIL_OP_REPLACE;
    case S::Invert: return VK_STENCIL_OP_INVERT;
    case S::IncrementClamp: return VK_STENCIL_OP_INCREMENT_AND_CLAMP;
    case S::DecrementClamp: return VK_STENCIL_OP_DECREMENT_AND_CLAMP;
    case S::IncrementWrap: return VK_STENCIL_OP_INCREMENT_AND_WRAP;
    case S::DecrementWrap: return VK_STENCIL_OP_DECREMENT_AND_WRAP;
  }
  return VK_STENCIL_OP_KEEP;
}

// The layer has one read mask and one write mask for both faces where Vulkan has them per face, so
// the same masks go into front and back. The reference value stays zero here and is not used,
// because the pipeline declares it as dynamic state.
VkStencilOpState stencil_face_of(const StencilFaceState& face, const StencilState& stencil) noexcept {
  VkStencilOpState out{};
  out.failOp = stencil_op_of(face.fail_op);
  out.passOp = stencil_op_of(face.pass_op);
  out.depthFailOp = stencil_op_of(face.depth_fail_op);
  out.compareOp = to_vk(face.compare);
  out.compareMask = stencil.read_mask;
  out.writeMask = stencil.write_mask;
  return out;
}

VkBlendFactor blend_factor_of(BlendFactor factor) noexcept {
  using B = BlendFactor;
  switch (factor) {
    case B::Zero: return VK_BLEND_FACTOR_ZERO;
    case B::One: return VK_BLEND_FACTOR_ONE;
    case B::Src: return VK_BLEND_FACTOR_SRC_COLOR;
    case B::OneMinusSrc: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case B::SrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case B::OneMinusSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case B::Dst: return VK_BLEND_FACTOR_DST_COLOR;
    case B::OneMinusDst: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case B::DstAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
    case B::OneMinusDstAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case B::SrcAlphaSaturated: return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    // Constant colour factors weigh alpha by the constant's alpha, as the layer means.
    case B::Constant: return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case B::OneMinusConstant: return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    // The Src1 factors read the fragment shader's second colour output. They need dualSrcBlend,
    // reported by features_of as DUAL_SOURCE_BLENDING.
    case B::Src1: return VK_BLEND_FACTOR_SRC1_COLOR;
    case B::OneMinusSrc1: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case B::Src1Alpha: return VK_BLEND_FACTOR_SRC1_ALPHA;
    case B::OneMinusSrc1Alpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
  }
  return VK_BLEND_FACTOR_ONE;
}

// Subtract is source minus destination, ReverseSubtract the other way round. Vulkan ignores the
// blend factors for Min and Max.
VkBlendOp blend_op_of(BlendOperation op) noexcept {
  switch (op) {
    case BlendOperation::Add: return VK_BLEND_OP_ADD;
    case BlendOperation::Subtract: return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::ReverseSubtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::Min: return VK_BLEND_OP_MIN;
    case BlendOperation::Max: return VK_BLEND_OP_MAX;
  }
  return VK_BLEND_OP_ADD;
}

// ---- Shader stages ----

// The SPIR-V version a device of the API version loads: 1.6 from Vulkan 1.3 on, 1.5 for 1.2,
// 1.3 below (the writer's oldest).
std::uint32_t spirv_version_for(std::uint32_t api_version) noexcept {
  const auto major = VK_API_VERSION_MAJOR(api_version);
  const auto minor = VK_API_VERSION_MINOR(api_version);
  // SPIR-V packs its version with the major number in bits 16 to 23 and the minor in bits 8 to 15,
  // so 0x10600 is 1.6. The patch number plays no part, and a major above 1 passes whatever its
  // minor.
  if (major > 1 || minor >= 3) return 0x10600;
  if (minor == 2) return 0x10500;
  return 0x10300;
}

// IEEE half bits of `value`, rounded to nearest even, saturating to infinity.
std::uint16_t half_bits(float value) noexcept {
  // Takes the float apart: the sign moves from bit 31 to bit 15, where a half keeps it, next to 8
  // exponent bits and 23 mantissa bits.
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t sign = (bits >> 16) & 0x8000U;
  const std::uint32_t exponent = (bits >> 23) & 0xFFU;
  std::uint32_t mantissa = bits & 0x7FFFFFU;
  // Infinity and NaN. A NaN gets a fixed mantissa bit, since dropping the low bits of its payload
  // could leave zero and turn it into infinity.
  if (exponent == 0xFFU) return static_cast<std::uint16_t>(sign | 0x7C00U | (mantissa != 0 ? 0x200U : 0U));
  // Changes the exponent bias from 127 to 15. For 1.0 the exponent is 127, e is 15 and the result
  // 15 << 10, which is 0x3C00. A half keeps exponent 31 for infinity, so 65536.0, with exponent
  // 143 and e of 31, saturates.
  const int e = static_cast<int>(exponent) - 127 + 15;
  if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7C00U);
  if (e <= 0) {
    // Below 2^-25 the nearest half is zero, with its sign kept. At e = -10 the general path still
    // matters: exactly 2^-25 ties and goes to even zero, and anything larger at that exponent
    // rounds up to the smallest subnormal.
    if (e < -10) return static_cast<std::uint16_t>(sign);
    // Subnormal halves have no implicit leading one, so it is written out before the shift. For
    // 2^-24 the exponent is 103 and e is -9; the shift is 23, and 0x800000 >> 23 gives 1, the
    // smallest subnormal.
    mantissa |= 0x800000U;
    const auto shift = static_cast<std::uint32_t>(14 - e);
    std::uint32_t half = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1U << shift) - 1U);
    const std::uint32_t halfway = 1U << (shift - 1U);
    // A carry out of the ten mantissa bits needs no special case: 0x3FF plus 1 is 0x400, the
    // smallest normal half.
    if (rest > halfway || (rest == halfway && (half & 1U) != 0)) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  // Keeps the top 10 of 23 mantissa bits; the 13 dropped have their halfway point at 0x1000.
  // 65520.0 gives an odd 0x7BFF with exactly 0x1000 left over, so it rounds up to 0x7C00,
  // infinity.
  std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
  const std::uint32_t rest = mantissa & 0x1FFFU;
  if (rest > 0x1000U || (rest == 0x1000U && (half & 1U) != 0)) ++half;  // may carry into infinity
  return static_cast<std::uint16_t>(sign | half);
}

// `value` as an integer of the range, saturating (NaN is zero): never undefined behaviour.
template <typename T>
T saturate_to(double value) noexcept {
  if (std::isnan(value)) return T{0};
  // The largest 64-bit integers have no exact double and round up to 2^63 or 2^64. Comparing with
  // >= sends a value at that bound to the maximum instead of into a cast that would overflow. For
  // 32 bits, 3e9 as signed gives 2147483647, -1 as unsigned gives 0, and 2.9 is cut to 2.
  const auto low = static_cast<double>(std::numeric_limits<T>::min());
  const auto high = static_cast<double>(std::numeric_limits<T>::max());
  if (value <= low) return std::numeric_limits<T>::min();
  if (value >= high) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

// `value` as a float, infinite past the float range (a plain conversion would be undefined).
float to_float(double value) noexcept {
  // NaN fails both comparisons and is converted as NaN. 1e39 becomes infinity, which half_bits
  // then carries over as the half infinity.
  constexpr auto MAX = static_cast<double>(std::numeric_limits<float>::max());
  if (value > MAX) return std::numeric_limits<float>::infinity();
  if (value < -MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// A stage written to SPIR-V and loaded, with the specialisation its constants give.
struct LoadedStage {
  // Serves the destructor. load_stage sets it right after the module has been created, and resets
  // the module to null on failure, so a module handle comes with its device.
  VkDevice device = VK_NULL_HANDLE;
  VkShaderModule module = VK_NULL_HANDLE;
  std::string entry_point;
  // Each entry holds a constant's id with its offset and size in data, the packed bytes of the
  // values. Both are filled by specialise.
  std::vector<VkSpecializationMapEntry> entries;
  std::vector<std::uint8_t> data;
  VkSpecializationInfo specialization{};

  LoadedStage() = default;
  // Two copies would destroy the same shader module. Deleting the copy also leaves no move, so the
  // addresses that info hands out stay right.
  LoadedStage(const LoadedStage&) = delete;
  LoadedStage& operator=(const LoadedStage&) = delete;
  // Vulkan lets a shader module go once the pipeline is made. The stages are locals of the two
  // create functions, so this runs after success and on error returns alike.
  ~LoadedStage() {
    if (module != VK_NULL_HANDLE) vkDestroyShaderModule(device, module, nullptr);
  }

  // Filled in once the object stops moving.
  VkPipelineShaderStageCreateInfo info(VkShaderStageFlagBits stage) {
    // The returned structure points into this object: at entry_point, at specialization and
    // through that at entries and data. The stage must therefore outlive the pipeline call, and
    // its vectors must not change after this.
    specialization.mapEntryCount = static_cast<std::uint32_t>(entries.size());
    specialization.pMapEntries = entries.data();
    specialization.dataSize = data.size();
    specialization.pData = data.data();
    VkPipelineShaderStageCreateInfo out{};
    out.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    out.stage = stage;
    out.module = module;
    out.pName = entry_point.c_str();
    // Null when no constant was given; the defaults written in the shader then apply.
    out.pSpecializationInfo = entries.empty() ? nullptr : &specialization;
    return out;
  }
};

// The pipeline's constants as specialisation data, keyed by the SpecId the writer gives each
// override: its own id, else ids after the largest given one in arena order. Overrides computed
// from other overrides are no specialisation constants (the shader computes them from those), so
// a value given for one of them is not passed.
void specialise(const StageState& stage, LoadedStage& out) {
  const auto& module = *stage.module->module;
  // The first pass finds the first number above the explicit ids: 3 and 7 give 8, and no ids give
  // 0. The counting has to follow the writer's, or a value would reach another override.
  std::uint32_t next_id = 0;
  for (const auto& entry : module.overrides) {
    if (entry.value.id) next_id = std::max<std::uint32_t>(next_id, *entry.value.id + 1U);
  }
  for (const auto& entry : module.overrides) {
    const ir::Override& o = entry.value;
    // An initialiser that isn't a literal marks the override as computed. It is skipped before a
    // number is drawn, so it uses none: with A literal, B computed from A and C literal, all
    // without ids, A gets 0 and C gets 1.
    if (o.init && module.global_expressions.contains(*o.init) &&
        module.global_expressions[*o.init].get_if<ir::expr::Literal>() == nullptr) {
      continue;
    }
    // Drawn before it is known whether a value was given, because an override without one still
    // takes its number and the following ids must not shift.
    const std::uint32_t spec_id = o.id ? *o.id : next_id++;
    // The last value named for the override wins, by name or by id.
    const std::pair<std::string, double>* given = nullptr;
    // There is no break, which is what makes a later match replace an earlier one. A constant
    // named "7" matches the override with id 7; an override with neither name nor id can't be
    // given a value.
    for (const auto& constant : stage.options.constants) {
      if ((o.name && *o.name == constant.first) || (o.id && std::to_string(*o.id) == constant.first)) {
        given = &constant;
      }
    }
    // With no value given, no entry is written and the shader's own default stands.
    if (given == nullptr || !module.types.contains(o.ty)) continue;
    const auto* scalar = std::get_if<ir::type::Scalar>(&module.types[o.ty].inner);
    if (scalar == nullptr) continue;
    const double value = given->second;
    std::uint8_t bytes[8] = {};
    // Four bytes suit Bool and the 32-bit kinds. The wider and narrower cases change size inside
    // their memcpy call, and it then drives the alignment and the entry below.
    std::size_t size = 4;
    switch (scalar->scalar.kind) {
      case ir::ScalarKind::Bool: {
        // Vulkan reads boolean constants as a four-byte VkBool32. Any value other than zero counts
        // as true, 0.5 included.
        const VkBool32 truth = value != 0.0 ? VK_TRUE : VK_FALSE;
        std::memcpy(bytes, &truth, 4);
        break;
      }
      case ir::ScalarKind::Sint:
        if (scalar->scalar.width == 8) {
          const auto v = saturate_to<std::int64_t>(value);
          std::memcpy(bytes, &v, size = 8);
        } else {
          const auto v = saturate_to<std::int32_t>(value);
          std::memcpy(bytes, &v, 4);
        }
        break;
      case ir::ScalarKind::Uint:
        if (scalar->scalar.width == 8) {
          const auto v = saturate_to<std::uint64_t>(value);
          std::memcpy(bytes, &v, size = 8);
        } else {
          const auto v = saturate_to<std::uint32_t>(value);
          std::memcpy(bytes, &v, 4);
        }
        break;
      case ir::ScalarKind::Float:
        if (scalar->scalar.width == 8) {
          std::memcpy(bytes, &value, size = 8);
        } else if (scalar->scalar.width == 2) {
          const auto v = half_bits(to_float(value));
          std::memcpy(bytes, &v, size = 2);
        } else {
          const auto v = to_float(value);
          std::memcpy(bytes, &v, 4);
        }
        break;
      case ir::ScalarKind::AbstractInt:
      // This continue leaves the switch and moves on to the next override, so no bytes are written
      // for an abstract type.
      case ir::ScalarKind::AbstractFloat: continue;
    }
    // Keep every value aligned to its size.
    while (out.data.size() % size != 0) out.data.push_back(0);
    // The offset is the length after padding, so the entry must be recorded before the bytes go
    // in. A 2-byte half followed by a 4-byte float gives offsets 0 and 4, with two bytes of
    // padding and 8 bytes in total.
    out.entries.push_back({spec_id, static_cast<std::uint32_t>(out.data.size()), size});
    out.data.insert(out.data.end(), bytes, bytes + size);
  }
}

// Writes the stage's entry point alone to SPIR-V and loads it into `loaded`.
std::optional<Error> load_stage(VulkanDevice& device, const StageState& stage, const char* call, const char* which,
                                LoadedStage& loaded) {
  const auto& module = *stage.module->module;
  const auto& entry = module.entry_points[stage.entry_point];
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(device.physical(), &properties);
  shader::spirv::WriterOptions options;
  // A 1.4 device under an instance made for 1.3 counts as 1.3 and gets SPIR-V 1.6.
  options.version = spirv_version_for(std::min(properties.apiVersion, device.instance()->api_version));
  options.entry_point = entry.name;
  // The checks belong to the shader module, so the vertex and fragment stages of one pipeline can
  // differ in them.
  options.bounds_checks = stage.module->checks.bounds_checks;
  options.loop_bounding = stage.module->checks.force_loop_bounding;
  options.zero_initialize_workgroup_memory = stage.options.zero_initialize_workgroup_memory;
  options.debug_names = true;
  using N = FeaturesNative;
  // One of the three features is enough to turn the option on for the whole stage.
  options.non_uniform_indexing = device.features().contains(N::SAMPLED_TEXTURE_AND_STORAGE_BUFFER_ARRAY_NON_UNIFORM_INDEXING) ||
                                 device.features().contains(N::STORAGE_TEXTURE_ARRAY_NON_UNIFORM_INDEXING) ||
                                 device.features().contains(N::UNIFORM_BUFFER_BINDING_ARRAYS);
  auto words = shader::spirv::write_module(module, options);
  if (!words) {
    // The module passed the layer's validation: a writer refusal is the back end's fault.
    return Error{ErrorFilter::Internal, fmt::format("{}: the SPIR-V writer refused the {} stage '{}': {}", call, which,
                                                    entry.name, words.error().message)};
  }
  {
    // The observer gets the words before the driver does, so a module the driver then refuses has
    // still been seen. The enclosing braces release the lock ahead of the driver call, and an
    // empty observer is passed over.
    const std::scoped_lock lock(spirv_observer_mutex);
    if (SpirvObserver& observer = spirv_observer()) observer(*words);
  }
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // Vulkan counts the code in bytes, the writer in 32-bit words: 100 words are 400 bytes.
  info.codeSize = words->size() * sizeof(std::uint32_t);
  info.pCode = words->data();
  if (const auto result = vkCreateShaderModule(device.handle(), &info, nullptr, &loaded.module); result != VK_SUCCESS) {
    // Makes sure the destructor of LoadedStage finds nothing to destroy after a failed creation.
    loaded.module = VK_NULL_HANDLE;
    return device.error_of(result, call);
  }
  loaded.device = device.handle();
  loaded.entry_point = entry.name;
  specialise(stage, loaded);
  return std::nullopt;
}

}  // namespace

// Affects pipelines of all devices in the process. An empty observer ends the reports, and the
// lock makes the replacement wait for a call in progress.
void set_spirv_observer(SpirvObserver observer) {
  const std::scoped_lock lock(spirv_observer_mutex);
  spirv_observer() = std::move(observer);
}

// create_bind_group writes this layout into its image descriptors, so a recorder that asks here
// agrees with them. The kind is tested before the format, and a view with no texture state counts
// as colour.
VkImageLayout bound_image_layout(const TextureViewState& view, BindingKind kind) noexcept {
  if (kind == BindingKind::StorageTexture) return VK_IMAGE_LAYOUT_GENERAL;
  if (view.texture != nullptr && is_depth_stencil_format(view.texture->descriptor.format)) {
    return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
  }
  return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

// ---- Bind group layouts ------------------------------------------------------------------------

VkBindGroupLayoutObject::~VkBindGroupLayoutObject() {
  // The device pointer is set after creation has succeeded, so an object dropped on the error path
  // stops here. Otherwise the handle and device are copied into locals, because the deferred call
  // may run when this object no longer exists.
  if (device == nullptr || layout == VK_NULL_HANDLE) return;
  auto* owner = device;
  const auto handle = layout;
  owner->defer([owner, handle] { vkDestroyDescriptorSetLayout(owner->handle(), handle, nullptr); });
}

// Builds the Vulkan layout and, in the same pass, the number of descriptors per type in
// object->sizes. allocate_set needs those totals when it has to make a pool roomy enough for this
// layout.
RawResult VulkanDevice::create_bind_group_layout(BindGroupLayoutState& layout) {
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  std::vector<VkDescriptorBindingFlags> flags;
  bindings.reserve(layout.entries.size());
  auto object = std::make_unique<VkBindGroupLayoutObject>();
  const bool partial = features_.contains(FeaturesNative::PARTIALLY_BOUND_BINDING_ARRAY);
  bool any_flags = false;
  for (const auto& entry : layout.entries) {
    VkDescriptorSetLayoutBinding binding{};
    binding.binding = entry.binding;
    binding.descriptorType = descriptor_type_of(entry.ty);
    // An entry without a count is a single descriptor; one with a count is an array of that many.
    binding.descriptorCount = entry.count.value_or(1);
    binding.stageFlags = to_vk(entry.visibility);
    bindings.push_back(binding);
    // Binding arrays may hold fewer elements than their count when the device allows it.
    const bool partly = partial && entry.count.has_value();
    // Pushed even when zero, because Vulkan matches flags to bindings by position and wants as
    // many of one as of the other.
    flags.push_back(partly ? VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT : 0);
    any_flags = any_flags || partly;
    // Adds up descriptors by type over the entries: two uniform buffers and an array of 8 textures
    // give 2 uniform buffers and 8 sampled images.
    auto size = std::find_if(object->sizes.begin(), object->sizes.end(),
                             [&](const VkDescriptorPoolSize& s) { return s.type == binding.descriptorType; });
    if (size == object->sizes.end()) {
      object->sizes.push_back({binding.descriptorType, binding.descriptorCount});
    } else {
      size->descriptorCount += binding.descriptorCount;
    }
  }
  VkDescriptorSetLayoutBindingFlagsCreateInfo binding_flags{};
  binding_flags.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO;
  binding_flags.bindingCount = static_cast<std::uint32_t>(flags.size());
  binding_flags.pBindingFlags = flags.data();
  VkDescriptorSetLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  // Chained only when a binding carries a flag; a plain layout goes without the structure.
  info.pNext = any_flags ? &binding_flags : nullptr;
  info.bindingCount = static_cast<std::uint32_t>(bindings.size());
  info.pBindings = bindings.data();
  if (const auto result = vkCreateDescriptorSetLayout(device_, &info, nullptr, &object->layout);
      result != VK_SUCCESS) {
    return base::Unexpected(error_of(result, "create_bind_group_layout"));
  }
  object->device = this;
  return std::unique_ptr<RawObject>(std::move(object));
}

// ---- Descriptor pools --------------------------------------------------------------------------

base::Expected<std::pair<VkDescriptorSet, VkDescriptorPool>, Error> VulkanDevice::allocate_set(
    VkBindGroupLayoutObject& layout) {
  // Guards pools_ and pool_live_sets_, two vectors that correspond index by index. release_set
  // changes them too, but takes no lock, because its caller already holds this mutex.
  const std::scoped_lock lock(queue_mutex_);
  VkDescriptorSetAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  info.descriptorSetCount = 1;
  info.pSetLayouts = &layout.layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  // Points the shared allocation structure at one pool and counts the set on success, so the live
  // counts keep step with the driver.
  const auto try_pool = [&](std::size_t index) -> VkResult {
    info.descriptorPool = pools_[index].pool;
    const auto result = vkAllocateDescriptorSets(device_, &info, &set);
    if (result == VK_SUCCESS) ++pool_live_sets_[index];
    return result;
  };
  // These two results mean that another pool may still do. Others, such as running out of device
  // memory, are returned to the caller at once.
  const auto full = [](VkResult result) {
    return result == VK_ERROR_OUT_OF_POOL_MEMORY || result == VK_ERROR_FRAGMENTED_POOL;
  };
  // The newest pool first, then older ones with sets freed since they filled.
  for (std::size_t i = pools_.size(); i-- > 0;) {
    // Saves a driver call for a pool whose sets are used up. One below capacity may still refuse
    // when descriptors of some type run out, and the loop then moves on to an older pool.
    if (pool_live_sets_[i] >= pools_[i].capacity) continue;
    const auto result = try_pool(i);
    if (result == VK_SUCCESS) return std::pair{set, pools_[i].pool};
    if (!full(result)) return base::Unexpected(error_of(result, "create_bind_group"));
  }
  // A new pool, twice the last, roomy enough for this layout's sets too.
  const std::uint32_t sets = pools_.empty() ? FIRST_POOL_SETS : pools_.back().capacity * 2;
  std::vector<VkDescriptorPoolSize> sizes;
  for (const auto type : POOL_TYPES) {
    // The larger of 16 and what this layout needs. A layout with 100 sampled images gives a first
    // pool 100 * 64 = 6400 of those and 16 * 64 = 1024 of a type it doesn't use.
    std::uint32_t per_set = POOL_DESCRIPTORS_PER_SET;
    for (const auto& size : layout.sizes) {
      if (size.type == type) per_set = std::max(per_set, size.descriptorCount);
    }
    // Multiplied in 64 bits, as the product can pass 32: 100 million descriptors times 64 sets is
    // 6.4 billion, which is cut to 4294967295 instead of wrapping to a small number.
    const auto total = std::min<std::uint64_t>(std::uint64_t{per_set} * sets, std::numeric_limits<std::uint32_t>::max());
    sizes.push_back({type, static_cast<std::uint32_t>(total)});
  }
  VkDescriptorPoolCreateInfo pool_info{};
  pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  // Without this flag Vulkan forbids vkFreeDescriptorSets, which release_set uses to return sets
  // one by one.
  pool_info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  pool_info.maxSets = sets;
  pool_info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
  pool_info.pPoolSizes = sizes.data();
  VkDescriptorPool pool = VK_NULL_HANDLE;
  if (const auto result = vkCreateDescriptorPool(device_, &pool_info, nullptr, &pool); result != VK_SUCCESS) {
    return base::Unexpected(error_of(result, "create_bind_group"));
  }
  // Both vectors must grow together, with the capacity equal to maxSets. The pool is kept even if
  // the allocation below fails, so later calls can try it.
  pools_.push_back({pool, sets});
  pool_live_sets_.push_back(0);
  const auto result = try_pool(pools_.size() - 1);
  // A fresh pool that refuses is a real error; there is no further attempt.
  if (result != VK_SUCCESS) return base::Unexpected(error_of(result, "create_bind_group"));
  return std::pair{set, pool};
}

// Expects the queue mutex to be held. A bind group remembers its pool by handle, so the index is
// searched for here; the lowered count lets allocate_set try that pool again. The pool itself
// stays, even when empty.
void VulkanDevice::release_set(VkDescriptorPool pool, VkDescriptorSet set) {
  for (std::size_t i = 0; i < pools_.size(); ++i) {
    if (pools_[i].pool != pool) continue;
    vkFreeDescriptorSets(device_, pool, 1, &set);
    if (pool_live_sets_[i] > 0) --pool_live_sets_[i];
    return;
  }
}

// ---- Bind groups -------------------------------------------------------------------------------

VkBindGroupObject::~VkBindGroupObject() {
  // Like a layout, but the set goes back to its pool instead of being destroyed. Pool and set are
  // copied because the deferred call must not read this object.
  if (device == nullptr || set == VK_NULL_HANDLE) return;
  auto* owner = device;
  const auto held_pool = pool;
  const auto held_set = set;
  // Deferred destruction runs with the queue mutex held, which guards the pools.
  owner->defer([owner, held_pool, held_set] { owner->release_set(held_pool, held_set); });
}

// First gathers the descriptors and the writes that point at them, then takes a set, then aims the
// writes at it and updates. A missing resource is thus reported before a set has been taken from a
// pool.
RawResult VulkanDevice::create_bind_group(BindGroupState& group) {
  if (group.layout == nullptr || group.layout->raw == nullptr) {
    return base::Unexpected(Error{ErrorFilter::Internal, "create_bind_group: the layout has no Vulkan object"});
  }
  auto& layout = static_cast<VkBindGroupLayoutObject&>(*group.layout->raw);
  // Counts ahead so the arrays can be reserved at full size. Samplers and views share one array,
  // as Vulkan describes both with VkDescriptorImageInfo.
  std::size_t buffer_count = 0;
  std::size_t image_count = 0;
  for (const auto& entry : group.entries) {
    buffer_count += entry.buffers.size();
    image_count += entry.samplers.size() + entry.views.size();
  }
  std::vector<VkDescriptorBufferInfo> buffers;
  std::vector<VkDescriptorImageInfo> images;
  std::vector<VkWriteDescriptorSet> writes;
  buffers.reserve(buffer_count);  // the writes point into these: no reallocation
  images.reserve(image_count);
  writes.reserve(group.entries.size());
  const auto missing = [](const char* what) {
    return base::Unexpected(
        Error{ErrorFilter::Internal, fmt::format("create_bind_group: a bound {} has no Vulkan object", what)});
  };
  for (const auto& entry : group.entries) {
    const auto* layout_entry = group.layout->find(entry.binding);
    // A binding the layout doesn't have gets no write.
    if (layout_entry == nullptr) continue;
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstBinding = entry.binding;
    // Taken from the layout rather than from the resource, because Vulkan requires the write to
    // match the type the layout was made with.
    write.descriptorType = descriptor_type_of(layout_entry->ty);
    if (!entry.buffers.empty()) {
      // The address of the next element to be pushed. With three buffers gathered so far, this
      // write starts at index 3 and its own descriptors follow without a gap.
      write.pBufferInfo = buffers.data() + buffers.size();
      // A bound size of zero is passed as VK_WHOLE_SIZE, which reaches from the offset to the end
      // of the buffer.
      for (const auto& bound : entry.buffers) {
        if (bound.buffer == nullptr || bound.buffer->raw == nullptr) return missing("buffer");
        // Dynamic bindings start at the binding's own offset; offsets given at bind time add to it.
        buffers.push_back({static_cast<VkBufferObject&>(*bound.buffer->raw).buffer, bound.offset,
                           bound.size != 0 ? bound.size : VK_WHOLE_SIZE});
      }
      write.descriptorCount = static_cast<std::uint32_t>(entry.buffers.size());
    } else if (!entry.samplers.empty()) {
      write.pImageInfo = images.data() + images.size();
      for (const auto& sampler : entry.samplers) {
        if (sampler == nullptr || sampler->raw == nullptr) return missing("sampler");
        // For a plain sampler Vulkan reads just the sampler field, so the view and the layout are
        // left empty.
        images.push_back({static_cast<VkSamplerObject&>(*sampler->raw).sampler, VK_NULL_HANDLE,
                          VK_IMAGE_LAYOUT_UNDEFINED});
      }
      write.descriptorCount = static_cast<std::uint32_t>(entry.samplers.size());
    } else if (!entry.views.empty()) {
      write.pImageInfo = images.data() + images.size();
      for (const auto& view : entry.views) {
        if (view == nullptr || view->raw == nullptr) return missing("texture view");
        // The reverse of a sampler: sampled textures and samplers are separate bindings here, so
        // this field is null and the view carries its image layout.
        images.push_back({VK_NULL_HANDLE, static_cast<VkViewObject&>(*view->raw).view,
                          bound_image_layout(*view, layout_entry->ty.kind)});
      }
      write.descriptorCount = static_cast<std::uint32_t>(entry.views.size());
    } else {
      // An entry with no resources is passed over, since a write of zero descriptors is invalid in
      // Vulkan.
      continue;
    }
    writes.push_back(write);
  }
  // The last step that returns an error. The set then goes into an object whose destructor hands
  // it back.
  auto allocated = allocate_set(layout);
  if (!allocated) return base::Unexpected(allocated.error());
  auto object = std::make_unique<VkBindGroupObject>();
  object->device = this;
  object->set = allocated->first;
  object->pool = allocated->second;
  // The writes were built before there was a set, so the target is filled in now.
  for (auto& write : writes) write.dstSet = object->set;
  if (!writes.empty()) {
    vkUpdateDescriptorSets(device_, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
  }
  return std::unique_ptr<RawObject>(std::move(object));
}

// ---- Pipeline layouts --------------------------------------------------------------------------

VkPipelineLayoutObject::~VkPipelineLayoutObject() {
  // Here too a failed creation leaves device null, so nothing is deferred; otherwise the handle is
  // copied out before this object goes.
  if (device == nullptr || layout == VK_NULL_HANDLE) return;
  auto* owner = device;
  const auto handle = layout;
  owner->defer([owner, handle] { vkDestroyPipelineLayout(owner->handle(), handle, nullptr); });
}

// A group's position in the list is its set number in the shaders. A missing layout is therefore
// an error: leaving it out would move the following groups down by one.
RawResult VulkanDevice::create_pipeline_layout(PipelineLayoutState& layout) {
  std::vector<VkDescriptorSetLayout> sets;
  sets.reserve(layout.bind_group_layouts.size());
  for (const auto& group : layout.bind_group_layouts) {
    if (group == nullptr || group->raw == nullptr) {
      return base::Unexpected(
          Error{ErrorFilter::Internal, "create_pipeline_layout: a bind group layout has no Vulkan object"});
    }
    sets.push_back(static_cast<VkBindGroupLayoutObject&>(*group->raw).layout);
  }
  std::vector<VkPushConstantRange> ranges;
  ranges.reserve(layout.push_constant_ranges.size());
  for (const auto& range : layout.push_constant_ranges) {
    // The layer gives start and end, Vulkan wants offset and size: 16 to 80 becomes offset 16,
    // size 64.
    ranges.push_back({to_vk(range.stages), range.start, range.end - range.start});
  }
  VkPipelineLayoutCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  info.setLayoutCount = static_cast<std::uint32_t>(sets.size());
  info.pSetLayouts = sets.data();
  info.pushConstantRangeCount = static_cast<std::uint32_t>(ranges.size());
  info.pPushConstantRanges = ranges.data();
  auto object = std::make_unique<VkPipelineLayoutObject>();
  if (const auto result = vkCreatePipelineLayout(device_, &info, nullptr, &object->layout); result != VK_SUCCESS) {
    return base::Unexpected(error_of(result, "create_pipeline_layout"));
  }
  object->device = this;
  return std::unique_ptr<RawObject>(std::move(object));
}

// ---- Shader modules and stages -----------------------------------------------------------------

RawResult VulkanDevice::create_shader_module(ShaderModuleState&) {
  return std::unique_ptr<RawObject>(std::make_unique<VkShaderModuleObject>());
}

// ---- Pipelines ---------------------------------------------------------------------------------

namespace {

// A pipeline made once the program is ending: no driver object, which nothing submitted can name
// (submissions are abandoned too).
RawResult abandoned_pipeline(VulkanDevice& device, std::unique_ptr<VkPipelineObject> object) {
  // Reported as a success, so callers need no special case. With the pipeline handle null, the
  // destructor defers nothing.
  object->pipeline = VK_NULL_HANDLE;
  object->device = &device;
  return std::unique_ptr<RawObject>(std::move(object));
}

}  // namespace

VkPipelineObject::~VkPipelineObject() {
  if (device == nullptr || pipeline == VK_NULL_HANDLE) return;
  auto* owner = device;
  const auto handle = pipeline;
  owner->defer([owner, handle] { vkDestroyPipeline(owner->handle(), handle, nullptr); });
}

// Translates the state part by part into structures that the create info merely points at, so the
// locals here must stay alive and in place until vkCreateGraphicsPipelines returns. Writing the
// shaders comes first and happens outside the compile lock.
RawResult VulkanDevice::create_render_pipeline(RenderPipelineState& pipeline) {
  constexpr const char* CALL = "create_render_pipeline";
  if (pipeline.layout == nullptr || pipeline.layout->raw == nullptr) {
    return base::Unexpected(Error{ErrorFilter::Internal, "create_render_pipeline: the layout has no Vulkan object"});
  }
  LoadedStage vertex;
  if (auto error = load_stage(*this, pipeline.vertex, CALL, "vertex", vertex)) return base::Unexpected(std::move(*error));
  LoadedStage fragment;
  if (pipeline.fragment) {
    if (auto error = load_stage(*this, *pipeline.fragment, CALL, "fragment", fragment)) {
      return base::Unexpected(std::move(*error));
    }
  }
  // info is called once the stages are loaded, and they are not touched afterwards, so its
  // pointers hold. A pipeline without a fragment stage, such as one for depth alone, has a single
  // entry here.
  std::vector<VkPipelineShaderStageCreateInfo> stages{vertex.info(VK_SHADER_STAGE_VERTEX_BIT)};
  if (pipeline.fragment) stages.push_back(fragment.info(VK_SHADER_STAGE_FRAGMENT_BIT));

  // Vertex input: one binding per buffer slot, at the slot's index.
  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
  for (std::size_t slot = 0; slot < pipeline.buffers.size(); ++slot) {
    const auto& buffer = pipeline.buffers[slot];
    const auto binding = static_cast<std::uint32_t>(slot);
    bindings.push_back({binding, static_cast<std::uint32_t>(buffer.array_stride),
                        buffer.step_mode == VertexStepMode::Instance ? VK_VERTEX_INPUT_RATE_INSTANCE
                                                                      : VK_VERTEX_INPUT_RATE_VERTEX});
    for (const auto& attribute : buffer.attributes) {
      // The location is the shader's input number. The offset counts from the start of an element
      // in this slot's buffer.
      attributes.push_back({attribute.shader_location, binding, vertex_format_of(attribute.format),
                            static_cast<std::uint32_t>(attribute.offset)});
    }
  }
  VkPipelineVertexInputStateCreateInfo vertex_input{};
  vertex_input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  vertex_input.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
  vertex_input.pVertexBindingDescriptions = bindings.data();
  vertex_input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
  vertex_input.pVertexAttributeDescriptions = attributes.data();

  const auto& primitive = pipeline.primitive;
  VkPipelineInputAssemblyStateCreateInfo assembly{};
  assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  assembly.topology = topology_of(primitive.topology);
  const bool strip = primitive.topology == PrimitiveTopology::LineStrip ||
                     primitive.topology == PrimitiveTopology::TriangleStrip;
  // Vulkan forbids restart for list topologies unless a further feature is enabled, so it takes
  // both a strip and a strip index format.
  assembly.primitiveRestartEnable = strip && primitive.strip_index_format ? VK_TRUE : VK_FALSE;

  VkPipelineViewportStateCreateInfo viewport{};
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  // Counts alone: the rectangles are dynamic state, so their pointers can stay null.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;

  VkPipelineRasterizationStateCreateInfo raster{};
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  // Enabling the clamp in Vulkan also turns off clipping at the near and far planes, which gives
  // unclipped depth.
  raster.depthClampEnable = primitive.unclipped_depth ? VK_TRUE : VK_FALSE;
  raster.polygonMode = polygon_mode_of(primitive.polygon_mode);
  raster.cullMode = !primitive.cull_mode                   ? VK_CULL_MODE_NONE
                    : *primitive.cull_mode == Face::Front ? VK_CULL_MODE_FRONT_BIT
                                                          : VK_CULL_MODE_BACK_BIT;
  raster.frontFace = primitive.front_face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
  raster.lineWidth = 1.0F;

  VkPipelineDepthStencilStateCreateInfo depth_stencil{};
  depth_stencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  // Left undefined, these tell dynamic rendering that the pipeline has no such attachment. A
  // combined format sets both, a depth format just the first.
  VkFormat depth_format = VK_FORMAT_UNDEFINED;
  VkFormat stencil_format = VK_FORMAT_UNDEFINED;
  if (const auto& ds = pipeline.depth_stencil) {
    const auto format = to_vk(ds->format);
    if (has_depth_aspect(ds->format)) {
      depth_format = format;
      // Vulkan writes depth only while the test is enabled, so a pipeline that writes needs it
      // even with Always. Always without writes changes nothing, and the test stays off.
      depth_stencil.depthTestEnable =
          ds->depth_compare != CompareFunction::Always || ds->depth_write_enabled ? VK_TRUE : VK_FALSE;
      depth_stencil.depthWriteEnable = ds->depth_write_enabled ? VK_TRUE : VK_FALSE;
      depth_stencil.depthCompareOp = to_vk(ds->depth_compare);
    }
    if (has_stencil_aspect(ds->format)) {
      stencil_format = format;
      // A face that compares with Always and keeps the value in each case has no effect. One face
      // that does something is enough to enable the test for both.
      const auto in_use = [](const StencilFaceState& face) {
        return face.compare != CompareFunction::Always || face.fail_op != StencilOperation::Keep ||
               face.depth_fail_op != StencilOperation::Keep || face.pass_op != StencilOperation::Keep;
      };
      depth_stencil.stencilTestEnable = in_use(ds->stencil.front) || in_use(ds->stencil.back) ? VK_TRUE : VK_FALSE;
      depth_stencil.front = stencil_face_of(ds->stencil.front, ds->stencil);
      depth_stencil.back = stencil_face_of(ds->stencil.back, ds->stencil);
    }
    const auto& bias = ds->bias;
    // The clamp isn't tested, since it has nothing to limit when the constant and the slope are
    // both zero.
    if (bias.constant != 0 || bias.slope_scale != 0.0F) {
      raster.depthBiasEnable = VK_TRUE;
      raster.depthBiasConstantFactor = static_cast<float>(bias.constant);
      raster.depthBiasSlopeFactor = bias.slope_scale;
      raster.depthBiasClamp = bias.clamp;
    }
  }

  const auto& ms = pipeline.multisample;
  // Vulkan takes the mask as 32-bit words with the low samples first: 0x10000000F splits into 0xF
  // and 0x1. Up to 32 samples it reads just the first word.
  const std::array<VkSampleMask, 2> sample_mask{static_cast<VkSampleMask>(ms.mask),
                                                static_cast<VkSampleMask>(ms.mask >> 32)};
  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  // Vulkan's sample count bits have the value of the count, so 4 is VK_SAMPLE_COUNT_4_BIT and a
  // cast is enough. The count must be a power of two.
  multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(ms.count);
  multisample.pSampleMask = sample_mask.data();
  multisample.alphaToCoverageEnable = ms.alpha_to_coverage_enabled ? VK_TRUE : VK_FALSE;

  // Colour targets; holes are attachments that are neither written nor blended.
  std::vector<VkFormat> color_formats;
  std::vector<VkPipelineColorBlendAttachmentState> blends;
  for (const auto& target : pipeline.targets) {
    VkPipelineColorBlendAttachmentState blend{};
    if (!target) {
      // A hole keeps its place in both lists so that later targets keep their index: A, none, B
      // gives formats A, undefined, B. The zeroed state has an empty write mask.
      color_formats.push_back(VK_FORMAT_UNDEFINED);
      blends.push_back(blend);
      continue;
    }
    color_formats.push_back(to_vk(target->format));
    // The cast relies on the layer's mask using Vulkan's bits: 1 for red, 2 green, 4 blue, 8
    // alpha.
    blend.colorWriteMask = static_cast<VkColorComponentFlags>(target->write_mask);
    // Without a blend state blendEnable stays off, and the shader's colour replaces what was
    // there, within the write mask.
    if (const auto& b = target->blend) {
      blend.blendEnable = VK_TRUE;
      blend.srcColorBlendFactor = blend_factor_of(b->color.src_factor);
      blend.dstColorBlendFactor = blend_factor_of(b->color.dst_factor);
      blend.colorBlendOp = blend_op_of(b->color.operation);
      blend.srcAlphaBlendFactor = blend_factor_of(b->alpha.src_factor);
      blend.dstAlphaBlendFactor = blend_factor_of(b->alpha.dst_factor);
      blend.alphaBlendOp = blend_op_of(b->alpha.operation);
    }
    blends.push_back(blend);
  }
  VkPipelineColorBlendStateCreateInfo color_blend{};
  color_blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  color_blend.attachmentCount = static_cast<std::uint32_t>(blends.size());
  color_blend.pAttachments = blends.data();

  // Left out of the pipeline, so one object serves different viewports, stencil references and
  // blend constants. The command recorder has to set those the draws use.
  constexpr std::array<VkDynamicState, 4> DYNAMIC = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                                     VK_DYNAMIC_STATE_STENCIL_REFERENCE,
                                                     VK_DYNAMIC_STATE_BLEND_CONSTANTS};
  VkPipelineDynamicStateCreateInfo dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic.dynamicStateCount = static_cast<std::uint32_t>(DYNAMIC.size());
  dynamic.pDynamicStates = DYNAMIC.data();

  // Takes the place of a render pass, and info.renderPass stays null. The formats here must match
  // the attachments rendering begins with.
  VkPipelineRenderingCreateInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO;
  rendering.colorAttachmentCount = static_cast<std::uint32_t>(color_formats.size());
  rendering.pColorAttachmentFormats = color_formats.data();
  rendering.depthAttachmentFormat = depth_format;
  rendering.stencilAttachmentFormat = stencil_format;

  VkGraphicsPipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  info.pNext = &rendering;
  info.stageCount = static_cast<std::uint32_t>(stages.size());
  info.pStages = stages.data();
  info.pVertexInputState = &vertex_input;
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth_stencil;
  info.pColorBlendState = &color_blend;
  info.pDynamicState = &dynamic;
  info.layout = static_cast<VkPipelineLayoutObject&>(*pipeline.layout->raw).layout;
  auto object = std::make_unique<VkPipelineObject>();
  // A shared lock lets several threads compile at once, while a thread wanting the mutex
  // exclusively waits for the compiles under way. ending_ is read under the lock, so the driver
  // isn't called once it is seen set.
  const std::shared_lock compiling(compile_mutex_);
  if (ending_) return abandoned_pipeline(*this, std::move(object));
  if (const auto result = vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, &object->pipeline);
      result != VK_SUCCESS) {
    object->pipeline = VK_NULL_HANDLE;
    return base::Unexpected(error_of(result, CALL));
  }
  // Set after success, so that an object dropped on the error path above defers nothing in its
  // destructor.
  object->device = this;
  return std::unique_ptr<RawObject>(std::move(object));
}

// The same course as for a render pipeline, without the fixed-function state: load the stage,
// lock, test ending_, create.
RawResult VulkanDevice::create_compute_pipeline(ComputePipelineState& pipeline) {
  constexpr const char* CALL = "create_compute_pipeline";
  if (pipeline.layout == nullptr || pipeline.layout->raw == nullptr) {
    return base::Unexpected(Error{ErrorFilter::Internal, "create_compute_pipeline: the layout has no Vulkan object"});
  }
  LoadedStage stage;
  if (auto error = load_stage(*this, pipeline.stage, CALL, "compute", stage)) return base::Unexpected(std::move(*error));
  VkComputePipelineCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  // The stage structure is copied into info, but its pointers still lead into the local stage,
  // which has to live until the driver call returns.
  info.stage = stage.info(VK_SHADER_STAGE_COMPUTE_BIT);
  info.layout = static_cast<VkPipelineLayoutObject&>(*pipeline.layout->raw).layout;
  auto object = std::make_unique<VkPipelineObject>();
  // Taken after the shader has been written and loaded, so the lock covers just the test of
  // ending_ and the driver's own work.
  const std::shared_lock compiling(compile_mutex_);
  if (ending_) return abandoned_pipeline(*this, std::move(object));
  if (const auto result = vkCreateComputePipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, &object->pipeline);
      result != VK_SUCCESS) {
    object->pipeline = VK_NULL_HANDLE;
    return base::Unexpected(error_of(result, CALL));
  }
  object->device = this;
  return std::unique_ptr<RawObject>(std::move(object));
}

}  // namespace platform::gpu::detail::vk

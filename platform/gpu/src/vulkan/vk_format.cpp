// The layer's formats, usages, stages and compare functions as Vulkan's.

#include <array>

#include "vulkan/vk_common.hpp"

namespace platform::gpu::detail::vk {

namespace {

// In the order of `TextureFormat` up to the first ASTC format.
constexpr std::array<VkFormat, static_cast<std::size_t>(TextureFormat::AstcFirst)> VK_FORMATS = {
    VK_FORMAT_R8_UNORM, VK_FORMAT_R8_SNORM, VK_FORMAT_R8_UINT, VK_FORMAT_R8_SINT,
    VK_FORMAT_R16_UINT, VK_FORMAT_R16_SINT, VK_FORMAT_R16_UNORM, VK_FORMAT_R16_SNORM, VK_FORMAT_R16_SFLOAT,
    VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8_SNORM, VK_FORMAT_R8G8_UINT, VK_FORMAT_R8G8_SINT,
    VK_FORMAT_R32_UINT, VK_FORMAT_R32_SINT, VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_R16G16_UINT, VK_FORMAT_R16G16_SINT, VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16_SNORM,
    VK_FORMAT_R16G16_SFLOAT,
    VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_R8G8B8A8_SNORM, VK_FORMAT_R8G8B8A8_UINT,
    VK_FORMAT_R8G8B8A8_SINT,
    VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_SRGB,
    VK_FORMAT_E5B9G9R9_UFLOAT_PACK32, VK_FORMAT_A2B10G10R10_UINT_PACK32, VK_FORMAT_A2B10G10R10_UNORM_PACK32,
    VK_FORMAT_B10G11R11_UFLOAT_PACK32,
    VK_FORMAT_R64_UINT,
    VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32_SINT, VK_FORMAT_R32G32_SFLOAT,
    VK_FORMAT_R16G16B16A16_UINT, VK_FORMAT_R16G16B16A16_SINT, VK_FORMAT_R16G16B16A16_UNORM,
    VK_FORMAT_R16G16B16A16_SNORM, VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R32G32B32A32_UINT, VK_FORMAT_R32G32B32A32_SINT, VK_FORMAT_R32G32B32A32_SFLOAT,
    VK_FORMAT_S8_UINT, VK_FORMAT_D16_UNORM, VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_D24_UNORM_S8_UINT,
    VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT_S8_UINT,
    VK_FORMAT_G8_B8R8_2PLANE_420_UNORM,
    VK_FORMAT_BC1_RGBA_UNORM_BLOCK, VK_FORMAT_BC1_RGBA_SRGB_BLOCK, VK_FORMAT_BC2_UNORM_BLOCK,
    VK_FORMAT_BC2_SRGB_BLOCK, VK_FORMAT_BC3_UNORM_BLOCK, VK_FORMAT_BC3_SRGB_BLOCK, VK_FORMAT_BC4_UNORM_BLOCK,
    VK_FORMAT_BC4_SNORM_BLOCK, VK_FORMAT_BC5_UNORM_BLOCK, VK_FORMAT_BC5_SNORM_BLOCK, VK_FORMAT_BC6H_UFLOAT_BLOCK,
    VK_FORMAT_BC6H_SFLOAT_BLOCK, VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_BC7_SRGB_BLOCK,
    VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8_SRGB_BLOCK, VK_FORMAT_ETC2_R8G8B8A1_UNORM_BLOCK,
    VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK, VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK, VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK,
    VK_FORMAT_EAC_R11_UNORM_BLOCK, VK_FORMAT_EAC_R11_SNORM_BLOCK, VK_FORMAT_EAC_R11G11_UNORM_BLOCK,
    VK_FORMAT_EAC_R11G11_SNORM_BLOCK,
};

// ASTC LDR formats by block, unorm then sRGB; the HDR ones come from an extension not used here.
constexpr std::array<std::array<VkFormat, 2>, 14> VK_ASTC = {{
    {VK_FORMAT_ASTC_4x4_UNORM_BLOCK, VK_FORMAT_ASTC_4x4_SRGB_BLOCK},
    {VK_FORMAT_ASTC_5x4_UNORM_BLOCK, VK_FORMAT_ASTC_5x4_SRGB_BLOCK},
    {VK_FORMAT_ASTC_5x5_UNORM_BLOCK, VK_FORMAT_ASTC_5x5_SRGB_BLOCK},
    {VK_FORMAT_ASTC_6x5_UNORM_BLOCK, VK_FORMAT_ASTC_6x5_SRGB_BLOCK},
    {VK_FORMAT_ASTC_6x6_UNORM_BLOCK, VK_FORMAT_ASTC_6x6_SRGB_BLOCK},
    {VK_FORMAT_ASTC_8x5_UNORM_BLOCK, VK_FORMAT_ASTC_8x5_SRGB_BLOCK},
    {VK_FORMAT_ASTC_8x6_UNORM_BLOCK, VK_FORMAT_ASTC_8x6_SRGB_BLOCK},
    {VK_FORMAT_ASTC_8x8_UNORM_BLOCK, VK_FORMAT_ASTC_8x8_SRGB_BLOCK},
    {VK_FORMAT_ASTC_10x5_UNORM_BLOCK, VK_FORMAT_ASTC_10x5_SRGB_BLOCK},
    {VK_FORMAT_ASTC_10x6_UNORM_BLOCK, VK_FORMAT_ASTC_10x6_SRGB_BLOCK},
    {VK_FORMAT_ASTC_10x8_UNORM_BLOCK, VK_FORMAT_ASTC_10x8_SRGB_BLOCK},
    {VK_FORMAT_ASTC_10x10_UNORM_BLOCK, VK_FORMAT_ASTC_10x10_SRGB_BLOCK},
    {VK_FORMAT_ASTC_12x10_UNORM_BLOCK, VK_FORMAT_ASTC_12x10_SRGB_BLOCK},
    {VK_FORMAT_ASTC_12x12_UNORM_BLOCK, VK_FORMAT_ASTC_12x12_SRGB_BLOCK},
}};

}  // namespace

// Returns VK_FORMAT_UNDEFINED for a format with no counterpart here, so a caller has to test for
// that before creating an image. The ASTC formats are tried first because VK_FORMATS stops just
// before them.
VkFormat to_vk(TextureFormat format) noexcept {
  if (const auto astc = astc_parts(format)) {
    // HDR has to leave before the lookup: VK_ASTC has only two columns, and the test below would
    // put an HDR format in the unorm one.
    if (astc->channel == AstcChannel::Hdr) return VK_FORMAT_UNDEFINED;
    // The block's numeric value picks the row, so the rows must stay in the order of that enum;
    // nothing checks it. Block value 4 with UnormSrgb, for example, reads VK_ASTC[4][1], which is
    // VK_FORMAT_ASTC_6x6_SRGB_BLOCK.
    return VK_ASTC[static_cast<std::size_t>(astc->block)][astc->channel == AstcChannel::UnormSrgb ? 1 : 0];
  }
  // The enumerator's value is the table index: 0 gives VK_FORMAT_R8_UNORM and 4 gives
  // VK_FORMAT_R16_UINT. A format inserted in the enum without an entry at the same place in the
  // table shifts all the later ones, and it still compiles, because the array's unfilled tail is
  // zero, which is VK_FORMAT_UNDEFINED.
  const auto index = static_cast<std::size_t>(format);
  return index < VK_FORMATS.size() ? VK_FORMATS[index] : VK_FORMAT_UNDEFINED;
}

// A request for one aspect is answered as it stands, without checking that the format has it; only
// All looks at the format.
VkImageAspectFlags aspects_of(TextureFormat format, TextureAspect aspect) noexcept {
  switch (aspect) {
    case TextureAspect::DepthOnly: return VK_IMAGE_ASPECT_DEPTH_BIT;
    case TextureAspect::StencilOnly: return VK_IMAGE_ASPECT_STENCIL_BIT;
    case TextureAspect::Plane0: return VK_IMAGE_ASPECT_PLANE_0_BIT;
    case TextureAspect::Plane1: return VK_IMAGE_ASPECT_PLANE_1_BIT;
    case TextureAspect::Plane2: return VK_IMAGE_ASPECT_PLANE_2_BIT;
    // Leaves the switch so that the flags are gathered from the format below.
    case TextureAspect::All: break;
  }
  VkImageAspectFlags flags = 0;
  // Depth and stencil are tested separately because a combined format needs both bits:
  // VK_FORMAT_D24_UNORM_S8_UINT has to yield DEPTH | STENCIL.
  if (has_depth_aspect(format)) flags |= VK_IMAGE_ASPECT_DEPTH_BIT;
  if (has_stencil_aspect(format)) flags |= VK_IMAGE_ASPECT_STENCIL_BIT;
  // Two planes cover the one multi-planar entry of VK_FORMATS, VK_FORMAT_G8_B8R8_2PLANE_420_UNORM.
  // A format with three planes would need the third bit here too.
  if (is_multi_planar(format)) flags |= VK_IMAGE_ASPECT_PLANE_0_BIT | VK_IMAGE_ASPECT_PLANE_1_BIT;
  // Colour is what remains when no test matched, so the result is never zero. The cast gives both
  // arms of the conditional the same type.
  return flags != 0 ? flags : static_cast<VkImageAspectFlags>(VK_IMAGE_ASPECT_COLOR_BIT);
}

// Usages without a test below, such as MAP_READ and MAP_WRITE, add no flag: in Vulkan mapping
// depends on the memory type, which create_buffer chooses from the same usages. VERTEX | MAP_WRITE
// thus gives the two transfer bits and the vertex bit. The transfer destination bit is also what
// lets create_buffer clear a new buffer with vkCmdFillBuffer.
VkBufferUsageFlags to_vk(BufferUsages usage) noexcept {
  using U = BufferUsages;
  // Every buffer may be the target of staged queue writes and the source of its own read-backs.
  VkBufferUsageFlags flags = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  if (contains(usage, U::INDEX)) flags |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
  if (contains(usage, U::VERTEX)) flags |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  if (contains(usage, U::UNIFORM)) flags |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  if (contains(usage, U::STORAGE)) flags |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  if (contains(usage, U::INDIRECT)) flags |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
  return flags;
}

// The format matters only for attachments, where it decides which attachment bit applies.
VkImageUsageFlags to_vk(TextureUsages usage, TextureFormat format) noexcept {
  using U = TextureUsages;
  // Uploads and read-backs of every texture go through transfers.
  VkImageUsageFlags flags = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (contains(usage, U::TEXTURE_BINDING)) flags |= VK_IMAGE_USAGE_SAMPLED_BIT;
  // Vulkan has a single storage usage for images, covering plain and atomic access, so either
  // usage sets it.
  if (contains(usage, U::STORAGE_BINDING) || contains(usage, U::STORAGE_ATOMIC)) flags |= VK_IMAGE_USAGE_STORAGE_BIT;
  if (contains(usage, U::RENDER_ATTACHMENT)) {
    // Vulkan keeps separate attachment usages for colour and depth-stencil, so exactly one is set,
    // according to the format.
    flags |= is_depth_stencil_format(format) ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                             : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  }
  return flags;
}

// Stages combine as bits, so VERTEX | FRAGMENT gives both Vulkan bits, and an empty set gives 0.
VkShaderStageFlags to_vk(ShaderStages stages) noexcept {
  VkShaderStageFlags flags = 0;
  if (contains(stages, ShaderStages::VERTEX)) flags |= VK_SHADER_STAGE_VERTEX_BIT;
  if (contains(stages, ShaderStages::FRAGMENT)) flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
  if (contains(stages, ShaderStages::COMPUTE)) flags |= VK_SHADER_STAGE_COMPUTE_BIT;
  return flags;
}

VkCompareOp to_vk(CompareFunction function) noexcept {
  switch (function) {
    case CompareFunction::Never: return VK_COMPARE_OP_NEVER;
    case CompareFunction::Less: return VK_COMPARE_OP_LESS;
    case CompareFunction::Equal: return VK_COMPARE_OP_EQUAL;
    case CompareFunction::LessEqual: return VK_COMPARE_OP_LESS_OR_EQUAL;
    case CompareFunction::Greater: return VK_COMPARE_OP_GREATER;
    case CompareFunction::NotEqual: return VK_COMPARE_OP_NOT_EQUAL;
    case CompareFunction::GreaterEqual: return VK_COMPARE_OP_GREATER_OR_EQUAL;
    case CompareFunction::Always: return VK_COMPARE_OP_ALWAYS;
  }
  // Reached only by a value outside the enumerators, since each case above returns; such a value
  // makes the comparison always pass.
  return VK_COMPARE_OP_ALWAYS;
}

}  // namespace platform::gpu::detail::vk

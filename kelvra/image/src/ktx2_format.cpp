/*
 * Maps the pixel format stated in a KTX2 texture to a platform TextureFormat, or returns an error
 * that either refuses the format or asks for transcoding first. There are two entry routes: a
 * Vulkan format number goes through compile-time tables and a computed ASTC range, while a
 * data-format descriptor is dispatched on its colour model and then on its samples. Descriptor
 * helpers that depend on numeric class share sample_information_to_data_type, which reads the
 * qualifier bits of one sample. No state is kept between calls, and the caller's is_srgb flag, not
 * the format's own suffix, picks the sRGB variant.
 */
#include "kelvra_image/ktx2_format.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra_image::ktx2 {

// The helpers live in a namespace of their own: this file is compiled in one unit with others.
namespace format_mapping {
namespace {

using platform::gpu::AstcBlock;
using platform::gpu::AstcChannel;
using platform::gpu::TextureFormat;
using platform::ktx2::SampleInformation;
using FormatResult = platform::base::Expected<TextureFormat, image::TextureError>;
using TranscodeKind = image::TranscodeFormat::Kind;

// Builds the refusal error used throughout the mapping. It returns the Unexpected wrapper, not a
// full result, so the same helper can end functions with different success types: those returning
// a TextureFormat and sample_information_to_data_type, which returns a SampleDataType.
platform::base::Unexpected<image::TextureError> format_refused(std::string text) {
  return platform::base::Unexpected(
      image::TextureError::with_text(image::TextureError::Kind::UnsupportedTextureFormat, std::move(text)));
}

// Reports, through the error channel, that the pixels must be converted before upload, so callers
// have to tell this case apart from a real refusal. Only the UASTC branch passes a data format of
// its own; the other kinds leave the Rgb default in place.
platform::base::Unexpected<image::TextureError> needs_transcoding(
    TranscodeKind kind, image::DataFormat uastc = image::DataFormat::Rgb) {
  return platform::base::Unexpected(
      image::TextureError::requires_transcoding(image::TranscodeFormat{kind, uastc}));
}

// ---------------------------------------------------------------------------------------------
// Vulkan format numbers

// Names of the core Vulkan formats 0 to 184, without their VK_FORMAT_ prefix.
constexpr std::array<std::string_view, 185> CORE_VK_FORMAT_NAMES = {
    "UNDEFINED",
    "R4G4_UNORM_PACK8",
    "R4G4B4A4_UNORM_PACK16",
    "B4G4R4A4_UNORM_PACK16",
    "R5G6B5_UNORM_PACK16",
    "B5G6R5_UNORM_PACK16",
    "R5G5B5A1_UNORM_PACK16",
    "B5G5R5A1_UNORM_PACK16",
    "A1R5G5B5_UNORM_PACK16",
    // 9
    "R8_UNORM",
    "R8_SNORM",
    "R8_USCALED",
    "R8_SSCALED",
    "R8_UINT",
    "R8_SINT",
    "R8_SRGB",
    // 16
    "R8G8_UNORM",
    "R8G8_SNORM",
    "R8G8_USCALED",
    "R8G8_SSCALED",
    "R8G8_UINT",
    "R8G8_SINT",
    "R8G8_SRGB",
    // 23
    "R8G8B8_UNORM",
    "R8G8B8_SNORM",
    "R8G8B8_USCALED",
    "R8G8B8_SSCALED",
    "R8G8B8_UINT",
    "R8G8B8_SINT",
    "R8G8B8_SRGB",
    // 30
    "B8G8R8_UNORM",
    "B8G8R8_SNORM",
    "B8G8R8_USCALED",
    "B8G8R8_SSCALED",
    "B8G8R8_UINT",
    "B8G8R8_SINT",
    "B8G8R8_SRGB",
    // 37
    "R8G8B8A8_UNORM",
    "R8G8B8A8_SNORM",
    "R8G8B8A8_USCALED",
    "R8G8B8A8_SSCALED",
    "R8G8B8A8_UINT",
    "R8G8B8A8_SINT",
    "R8G8B8A8_SRGB",
    // 44
    "B8G8R8A8_UNORM",
    "B8G8R8A8_SNORM",
    "B8G8R8A8_USCALED",
    "B8G8R8A8_SSCALED",
    "B8G8R8A8_UINT",
    "B8G8R8A8_SINT",
    "B8G8R8A8_SRGB",
    // 51
    "A8B8G8R8_UNORM_PACK32",
    "A8B8G8R8_SNORM_PACK32",
    "A8B8G8R8_USCALED_PACK32",
    "A8B8G8R8_SSCALED_PACK32",
    "A8B8G8R8_UINT_PACK32",
    "A8B8G8R8_SINT_PACK32",
    "A8B8G8R8_SRGB_PACK32",
    // 58
    "A2R10G10B10_UNORM_PACK32",
    "A2R10G10B10_SNORM_PACK32",
    "A2R10G10B10_USCALED_PACK32",
    "A2R10G10B10_SSCALED_PACK32",
    "A2R10G10B10_UINT_PACK32",
    "A2R10G10B10_SINT_PACK32",
    // 64
    "A2B10G10R10_UNORM_PACK32",
    "A2B10G10R10_SNORM_PACK32",
    "A2B10G10R10_USCALED_PACK32",
    "A2B10G10R10_SSCALED_PACK32",
    "A2B10G10R10_UINT_PACK32",
    "A2B10G10R10_SINT_PACK32",
    // 70
    "R16_UNORM",
    "R16_SNORM",
    "R16_USCALED",
    "R16_SSCALED",
    "R16_UINT",
    "R16_SINT",
    "R16_SFLOAT",
    // 77
    "R16G16_UNORM",
    "R16G16_SNORM",
    "R16G16_USCALED",
    "R16G16_SSCALED",
    "R16G16_UINT",
    "R16G16_SINT",
    "R16G16_SFLOAT",
    // 84
    "R16G16B16_UNORM",
    "R16G16B16_SNORM",
    "R16G16B16_USCALED",
    "R16G16B16_SSCALED",
    "R16G16B16_UINT",
    "R16G16B16_SINT",
    "R16G16B16_SFLOAT",
    // 91
    "R16G16B16A16_UNORM",
    "R16G16B16A16_SNORM",
    "R16G16B16A16_USCALED",
    "R16G16B16A16_SSCALED",
    "R16G16B16A16_UINT",
    "R16G16B16A16_SINT",
    "R16G16B16A16_SFLOAT",
    // 98
    "R32_UINT",
    "R32_SINT",
    "R32_SFLOAT",
    "R32G32_UINT",
    "R32G32_SINT",
    "R32G32_SFLOAT",
    "R32G32B32_UINT",
    "R32G32B32_SINT",
    "R32G32B32_SFLOAT",
    "R32G32B32A32_UINT",
    "R32G32B32A32_SINT",
    "R32G32B32A32_SFLOAT",
    // 110
    "R64_UINT",
    "R64_SINT",
    "R64_SFLOAT",
    "R64G64_UINT",
    "R64G64_SINT",
    "R64G64_SFLOAT",
    "R64G64B64_UINT",
    "R64G64B64_SINT",
    "R64G64B64_SFLOAT",
    "R64G64B64A64_UINT",
    "R64G64B64A64_SINT",
    "R64G64B64A64_SFLOAT",
    // 122
    "B10G11R11_UFLOAT_PACK32",
    "E5B9G9R9_UFLOAT_PACK32",
    "D16_UNORM",
    "X8_D24_UNORM_PACK32",
    "D32_SFLOAT",
    "S8_UINT",
    "D16_UNORM_S8_UINT",
    "D24_UNORM_S8_UINT",
    "D32_SFLOAT_S8_UINT",
    // 131
    "BC1_RGB_UNORM_BLOCK",
    "BC1_RGB_SRGB_BLOCK",
    "BC1_RGBA_UNORM_BLOCK",
    "BC1_RGBA_SRGB_BLOCK",
    "BC2_UNORM_BLOCK",
    "BC2_SRGB_BLOCK",
    "BC3_UNORM_BLOCK",
    "BC3_SRGB_BLOCK",
    "BC4_UNORM_BLOCK",
    "BC4_SNORM_BLOCK",
    "BC5_UNORM_BLOCK",
    "BC5_SNORM_BLOCK",
    "BC6H_UFLOAT_BLOCK",
    "BC6H_SFLOAT_BLOCK",
    "BC7_UNORM_BLOCK",
    "BC7_SRGB_BLOCK",
    // 147
    "ETC2_R8G8B8_UNORM_BLOCK",
    "ETC2_R8G8B8_SRGB_BLOCK",
    "ETC2_R8G8B8A1_UNORM_BLOCK",
    "ETC2_R8G8B8A1_SRGB_BLOCK",
    "ETC2_R8G8B8A8_UNORM_BLOCK",
    "ETC2_R8G8B8A8_SRGB_BLOCK",
    "EAC_R11_UNORM_BLOCK",
    "EAC_R11_SNORM_BLOCK",
    "EAC_R11G11_UNORM_BLOCK",
    "EAC_R11G11_SNORM_BLOCK",
    // 157
    "ASTC_4x4_UNORM_BLOCK",
    "ASTC_4x4_SRGB_BLOCK",
    "ASTC_5x4_UNORM_BLOCK",
    "ASTC_5x4_SRGB_BLOCK",
    "ASTC_5x5_UNORM_BLOCK",
    "ASTC_5x5_SRGB_BLOCK",
    "ASTC_6x5_UNORM_BLOCK",
    "ASTC_6x5_SRGB_BLOCK",
    "ASTC_6x6_UNORM_BLOCK",
    "ASTC_6x6_SRGB_BLOCK",
    "ASTC_8x5_UNORM_BLOCK",
    "ASTC_8x5_SRGB_BLOCK",
    "ASTC_8x6_UNORM_BLOCK",
    "ASTC_8x6_SRGB_BLOCK",
    "ASTC_8x8_UNORM_BLOCK",
    "ASTC_8x8_SRGB_BLOCK",
    "ASTC_10x5_UNORM_BLOCK",
    "ASTC_10x5_SRGB_BLOCK",
    "ASTC_10x6_UNORM_BLOCK",
    "ASTC_10x6_SRGB_BLOCK",
    "ASTC_10x8_UNORM_BLOCK",
    "ASTC_10x8_SRGB_BLOCK",
    "ASTC_10x10_UNORM_BLOCK",
    "ASTC_10x10_SRGB_BLOCK",
    "ASTC_12x10_UNORM_BLOCK",
    "ASTC_12x10_SRGB_BLOCK",
    "ASTC_12x12_UNORM_BLOCK",
    "ASTC_12x12_SRGB_BLOCK",
};

// The array size is fixed at 185, so too many names fail to compile, but too few would leave empty
// entries at the end and shift the rest. These spot checks at the starts of several runs and at
// the last index catch a dropped or doubled name: losing one entry before index 58, for example,
// moves the A2R10G10B10 name to 57 and breaks the build.
static_assert(CORE_VK_FORMAT_NAMES[9] == "R8_UNORM" &&
              CORE_VK_FORMAT_NAMES[58] == "A2R10G10B10_UNORM_PACK32" &&
              CORE_VK_FORMAT_NAMES[98] == "R32_UINT" && CORE_VK_FORMAT_NAMES[131] == "BC1_RGB_UNORM_BLOCK" &&
              CORE_VK_FORMAT_NAMES[157] == "ASTC_4x4_UNORM_BLOCK" &&
              CORE_VK_FORMAT_NAMES[184] == "ASTC_12x12_SRGB_BLOCK");

// Formats numbered outside the core range, in runs of consecutive numbers.
struct NamedRun {
  // Number of the first name in the run; the name at index i belongs to format first + i.
  std::uint32_t first;
  // A view of one of the constant arrays below, not a copy. Those arrays have static storage, so
  // the view stays valid for the whole run of the program.
  std::span<const std::string_view> names;
};

// Order matters in this array and the ones that follow, because a name is found by its distance
// from the start of its run. Here 1000054003 is index 3, PVRTC2_4BPP_UNORM_BLOCK_IMG. These
// numbers have no entry in VK_MAPPINGS, so the names serve only to make refusal messages readable.
constexpr std::string_view PVRTC_NAMES[] = {
    "PVRTC1_2BPP_UNORM_BLOCK_IMG", "PVRTC1_4BPP_UNORM_BLOCK_IMG", "PVRTC2_2BPP_UNORM_BLOCK_IMG",
    "PVRTC2_4BPP_UNORM_BLOCK_IMG", "PVRTC1_2BPP_SRGB_BLOCK_IMG",  "PVRTC1_4BPP_SRGB_BLOCK_IMG",
    "PVRTC2_2BPP_SRGB_BLOCK_IMG",  "PVRTC2_4BPP_SRGB_BLOCK_IMG",
};
// One name per footprint, without unorm/sRGB pairs, so the index is the plain footprint position:
// 1000066004 gives index 4, the 6x6 block.
constexpr std::string_view ASTC_FLOAT_NAMES[] = {
    "ASTC_4x4_SFLOAT_BLOCK",   "ASTC_5x4_SFLOAT_BLOCK",   "ASTC_5x5_SFLOAT_BLOCK",  "ASTC_6x5_SFLOAT_BLOCK",
    "ASTC_6x6_SFLOAT_BLOCK",   "ASTC_8x5_SFLOAT_BLOCK",   "ASTC_8x6_SFLOAT_BLOCK",  "ASTC_8x8_SFLOAT_BLOCK",
    "ASTC_10x5_SFLOAT_BLOCK",  "ASTC_10x6_SFLOAT_BLOCK",  "ASTC_10x8_SFLOAT_BLOCK", "ASTC_10x10_SFLOAT_BLOCK",
    "ASTC_12x10_SFLOAT_BLOCK", "ASTC_12x12_SFLOAT_BLOCK",
};
// Thirty-four consecutive numbers, 1000156000 to 1000156033. The 8-bit layouts come first, then
// the 10-, 12- and 16-bit ones; 1000156007, for instance, is R10X6_UNORM_PACK16.
constexpr std::string_view YCBCR_NAMES[] = {
    "G8B8G8R8_422_UNORM",
    "B8G8R8G8_422_UNORM",
    "G8_B8_R8_3PLANE_420_UNORM",
    "G8_B8R8_2PLANE_420_UNORM",
    "G8_B8_R8_3PLANE_422_UNORM",
    "G8_B8R8_2PLANE_422_UNORM",
    "G8_B8_R8_3PLANE_444_UNORM",
    "R10X6_UNORM_PACK16",
    "R10X6G10X6_UNORM_2PACK16",
    "R10X6G10X6B10X6A10X6_UNORM_4PACK16",
    "G10X6B10X6G10X6R10X6_422_UNORM_4PACK16",
    "B10X6G10X6R10X6G10X6_422_UNORM_4PACK16",
    "G10X6_B10X6_R10X6_3PLANE_420_UNORM_3PACK16",
    "G10X6_B10X6R10X6_2PLANE_420_UNORM_3PACK16",
    "G10X6_B10X6_R10X6_3PLANE_422_UNORM_3PACK16",
    "G10X6_B10X6R10X6_2PLANE_422_UNORM_3PACK16",
    "G10X6_B10X6_R10X6_3PLANE_444_UNORM_3PACK16",
    "R12X4_UNORM_PACK16",
    "R12X4G12X4_UNORM_2PACK16",
    "R12X4G12X4B12X4A12X4_UNORM_4PACK16",
    "G12X4B12X4G12X4R12X4_422_UNORM_4PACK16",
    "B12X4G12X4R12X4G12X4_422_UNORM_4PACK16",
    "G12X4_B12X4_R12X4_3PLANE_420_UNORM_3PACK16",
    "G12X4_B12X4R12X4_2PLANE_420_UNORM_3PACK16",
    "G12X4_B12X4_R12X4_3PLANE_422_UNORM_3PACK16",
    "G12X4_B12X4R12X4_2PLANE_422_UNORM_3PACK16",
    "G12X4_B12X4_R12X4_3PLANE_444_UNORM_3PACK16",
    "G16B16G16R16_422_UNORM",
    "B16G16R16G16_422_UNORM",
    "G16_B16_R16_3PLANE_420_UNORM",
    "G16_B16R16_2PLANE_420_UNORM",
    "G16_B16_R16_3PLANE_422_UNORM",
    "G16_B16R16_2PLANE_422_UNORM",
    "G16_B16_R16_3PLANE_444_UNORM",
};
// The two-plane 4:4:4 layouts are numbered apart from the other YCbCr formats, so they need a run
// of their own and can't be appended to YCBCR_NAMES.
constexpr std::string_view YCBCR_444_NAMES[] = {
    "G8_B8R8_2PLANE_444_UNORM",
    "G10X6_B10X6R10X6_2PLANE_444_UNORM_3PACK16",
    "G12X4_B12X4R12X4_2PLANE_444_UNORM_3PACK16",
    "G16_B16R16_2PLANE_444_UNORM",
};
constexpr std::string_view PACKED_4444_NAMES[] = {"A4R4G4B4_UNORM_PACK16", "A4B4G4R4_UNORM_PACK16"};

// Adding a run means adding a names array and one row here. The runs may stand in any order as
// long as their number ranges don't overlap, since the lookup takes the first run that contains
// the number.
constexpr NamedRun EXTENDED_VK_FORMAT_NAMES[] = {
    {1000054000, PVRTC_NAMES},     {1000066000, ASTC_FLOAT_NAMES},  {1000156000, YCBCR_NAMES},
    {1000330000, YCBCR_444_NAMES}, {1000340000, PACKED_4444_NAMES},
};

// The name of a Vulkan format number without its prefix, or "Format(N)" for a number without one.
std::string vk_format_name(std::uint32_t vk_format) {
  // Core numbers index the table directly, so 0 gives "UNDEFINED" and 184 is the last number
  // answered here.
  if (vk_format < CORE_VK_FORMAT_NAMES.size()) return std::string(CORE_VK_FORMAT_NAMES[vk_format]);
  for (const NamedRun& run : EXTENDED_VK_FORMAT_NAMES) {
    // The lower-bound test must come first: the subtraction is unsigned, and the second test is
    // meant to see a true offset and not a wrapped one. The upper bound is exclusive, so
    // 1000054007 is the last PVRTC number and 1000054008 falls through to the numeric fallback.
    if (vk_format >= run.first && vk_format - run.first < run.names.size()) {
      return std::string(run.names[vk_format - run.first]);
    }
  }
  // Reached for gaps between the runs as well as for numbers beyond them; 200 becomes
  // "Format(200)".
  return "Format(" + std::to_string(vk_format) + ")";
}

// What a Vulkan format maps to in one of its two forms: a texture format, or a transcoding request.
struct VkTarget {
  // Selects which of the two fields below counts. When true, only transcode_kind is read; when
  // false, only format is.
  bool transcode = false;
  // Holds a filler value when transcode is true, because the struct keeps both fields in place of
  // a variant so that the table stays a simple constexpr aggregate.
  TextureFormat format = TextureFormat::R8Unorm;
  TranscodeKind transcode_kind = TranscodeKind::Etc1s;
};
// Wraps a directly usable format; the transcode kind it fills in is never read because the flag is
// false.
constexpr VkTarget gpu(TextureFormat format) { return {false, format, TranscodeKind::Etc1s}; }
// Wraps a transcoding request; the R8Unorm it fills in is never read because the flag is true.
constexpr VkTarget transcoded(TranscodeKind kind) { return {true, TextureFormat::R8Unorm, kind}; }

// One table row: a Vulkan number and its result for each value of the caller's is_srgb flag. The
// flag wins over the number, so both numbers of a unorm/sRGB pair usually carry the same two
// targets. Format 43 (R8G8B8A8_SRGB) with the flag off gives Rgba8Unorm, and 37 (R8G8B8A8_UNORM)
// with it on gives Rgba8UnormSrgb.
struct VkMapping {
  std::uint32_t vk_format;
  VkTarget linear;
  VkTarget srgb;
};
// For formats that have no separate sRGB target here, such as the float, integer and depth ones.
// Both columns hold the same format, so the caller's flag has no effect: 76 is R16Float either
// way.
constexpr VkMapping any_srgb(std::uint32_t vk, TextureFormat format) {
  return {vk, gpu(format), gpu(format)};
}
// For formats whose target exists in both a linear and an sRGB version. Mind the argument order,
// since both parameters have the same type and a swap would compile.
constexpr VkMapping linear_srgb(std::uint32_t vk, TextureFormat linear, TextureFormat srgb) {
  return {vk, gpu(linear), gpu(srgb)};
}

using F = TextureFormat;
// Every mapped number below the ASTC range, in ascending order; the ASTC unorm/sRGB blocks
// (157 to 184) are computed from their number.
constexpr VkMapping VK_MAPPINGS[] = {
    {9, gpu(F::R8Unorm), transcoded(TranscodeKind::R8UnormSrgb)},
    any_srgb(10, F::R8Snorm),
    any_srgb(13, F::R8Uint),
    any_srgb(14, F::R8Sint),
    {15, gpu(F::R8Unorm), transcoded(TranscodeKind::R8UnormSrgb)},
    {16, gpu(F::Rg8Unorm), transcoded(TranscodeKind::Rg8UnormSrgb)},
    any_srgb(17, F::Rg8Snorm),
    any_srgb(20, F::Rg8Uint),
    any_srgb(21, F::Rg8Sint),
    {22, gpu(F::Rg8Unorm), transcoded(TranscodeKind::Rg8UnormSrgb)},
    {23, transcoded(TranscodeKind::Rgb8), transcoded(TranscodeKind::Rgb8)},
    {29, transcoded(TranscodeKind::Rgb8), transcoded(TranscodeKind::Rgb8)},
    linear_srgb(37, F::Rgba8Unorm, F::Rgba8UnormSrgb),
    any_srgb(38, F::Rgba8Snorm),
    any_srgb(41, F::Rgba8Uint),
    any_srgb(42, F::Rgba8Sint),
    linear_srgb(43, F::Rgba8Unorm, F::Rgba8UnormSrgb),
    linear_srgb(44, F::Bgra8Unorm, F::Bgra8UnormSrgb),
    linear_srgb(50, F::Bgra8Unorm, F::Bgra8UnormSrgb),
    any_srgb(58, F::Rgb10a2Unorm),
    any_srgb(70, F::R16Unorm),
    any_srgb(71, F::R16Snorm),
    any_srgb(74, F::R16Uint),
    any_srgb(75, F::R16Sint),
    any_srgb(76, F::R16Float),
    any_srgb(77, F::Rg16Unorm),
    any_srgb(78, F::Rg16Snorm),
    any_srgb(81, F::Rg16Uint),
    any_srgb(82, F::Rg16Sint),
    any_srgb(83, F::Rg16Float),
    any_srgb(91, F::Rgba16Unorm),
    any_srgb(92, F::Rgba16Snorm),
    any_srgb(95, F::Rgba16Uint),
    any_srgb(96, F::Rgba16Sint),
    any_srgb(97, F::Rgba16Float),
    any_srgb(98, F::R32Uint),
    any_srgb(99, F::R32Sint),
    any_srgb(100, F::R32Float),
    any_srgb(101, F::Rg32Uint),
    any_srgb(102, F::Rg32Sint),
    any_srgb(103, F::Rg32Float),
    any_srgb(107, F::Rgba32Uint),
    any_srgb(108, F::Rgba32Sint),
    any_srgb(109, F::Rgba32Float),
    any_srgb(122, F::Rg11b10Ufloat),
    any_srgb(123, F::Rgb9e5Ufloat),
    any_srgb(125, F::Depth24Plus),
    any_srgb(126, F::Depth32Float),
    any_srgb(129, F::Depth24PlusStencil8),
    linear_srgb(131, F::Bc1RgbaUnorm, F::Bc1RgbaUnormSrgb),
    linear_srgb(132, F::Bc1RgbaUnorm, F::Bc1RgbaUnormSrgb),
    linear_srgb(133, F::Bc1RgbaUnorm, F::Bc1RgbaUnormSrgb),
    linear_srgb(134, F::Bc1RgbaUnorm, F::Bc1RgbaUnormSrgb),
    linear_srgb(135, F::Bc2RgbaUnorm, F::Bc2RgbaUnormSrgb),
    linear_srgb(136, F::Bc2RgbaUnorm, F::Bc2RgbaUnormSrgb),
    linear_srgb(137, F::Bc3RgbaUnorm, F::Bc3RgbaUnormSrgb),
    linear_srgb(138, F::Bc3RgbaUnorm, F::Bc3RgbaUnormSrgb),
    any_srgb(139, F::Bc4RUnorm),
    any_srgb(140, F::Bc4RSnorm),
    any_srgb(141, F::Bc5RgUnorm),
    any_srgb(142, F::Bc5RgSnorm),
    any_srgb(143, F::Bc6hRgbUfloat),
    any_srgb(144, F::Bc6hRgbFloat),
    linear_srgb(145, F::Bc7RgbaUnorm, F::Bc7RgbaUnormSrgb),
    linear_srgb(146, F::Bc7RgbaUnorm, F::Bc7RgbaUnormSrgb),
    linear_srgb(147, F::Etc2Rgb8Unorm, F::Etc2Rgb8UnormSrgb),
    linear_srgb(148, F::Etc2Rgb8Unorm, F::Etc2Rgb8UnormSrgb),
    linear_srgb(149, F::Etc2Rgb8A1Unorm, F::Etc2Rgb8A1UnormSrgb),
    linear_srgb(150, F::Etc2Rgb8A1Unorm, F::Etc2Rgb8A1UnormSrgb),
    linear_srgb(151, F::Etc2Rgba8Unorm, F::Etc2Rgba8UnormSrgb),
    linear_srgb(152, F::Etc2Rgba8Unorm, F::Etc2Rgba8UnormSrgb),
    any_srgb(153, F::EacR11Unorm),
    any_srgb(154, F::EacR11Snorm),
    any_srgb(155, F::EacRg11Unorm),
    any_srgb(156, F::EacRg11Snorm),
};

// Runs at compile time through the static_assert below. The comparison is strict, so it rejects
// duplicates as well as rows out of order. A duplicate matters because the lookup stops at the
// first match, and a second row with the same number would silently have no effect.
constexpr bool mappings_ascending() {
  // Starts at 1 because each step looks back at the row before it.
  for (std::size_t i = 1; i < std::size(VK_MAPPINGS); ++i) {
    if (VK_MAPPINGS[i - 1].vk_format >= VK_MAPPINGS[i].vk_format) return false;
  }
  return true;
}
static_assert(mappings_ascending());

// The bounds are inclusive at both ends and cover 28 numbers, which is 14 footprints with a unorm
// and an sRGB number each. ktx2_format_to_texture_format relies on that pairing when it halves the
// offset.
constexpr std::uint32_t VK_ASTC_FIRST = 157;  // ASTC_4x4_UNORM_BLOCK
constexpr std::uint32_t VK_ASTC_LAST = 184;   // ASTC_12x12_SRGB_BLOCK

constexpr AstcChannel astc_channel(bool is_srgb) {
  return is_srgb ? AstcChannel::UnormSrgb : AstcChannel::Unorm;
}

// ---------------------------------------------------------------------------------------------
// Data-format descriptors

namespace color_model {
// These codes are compared with the raw colour-model byte of the descriptor. The ones below 16
// describe uncompressed samples, and the ones from 128 up describe block-compressed data, where
// samples say which kinds of block are present and not how single texels are laid out.
constexpr std::uint8_t Unspecified = 0;
constexpr std::uint8_t Rgbsda = 1;
constexpr std::uint8_t Xyzw = 6;
constexpr std::uint8_t Bc1a = 128;
constexpr std::uint8_t Bc2 = 129;
constexpr std::uint8_t Bc3 = 130;
constexpr std::uint8_t Bc4 = 131;
constexpr std::uint8_t Bc5 = 132;
constexpr std::uint8_t Bc6h = 133;
constexpr std::uint8_t Bc7 = 134;
constexpr std::uint8_t Etc1 = 160;
constexpr std::uint8_t Etc2 = 161;
constexpr std::uint8_t Astc = 162;
constexpr std::uint8_t Etc1s = 163;
constexpr std::uint8_t Pvrtc = 164;
constexpr std::uint8_t Pvrtc2 = 165;
constexpr std::uint8_t Uastc = 166;
}  // namespace color_model

// The colour models this mapping refuses by name, codes 2 to 15 (6, XYZW, is read).
constexpr std::array<std::string_view, 16> REFUSED_COLOR_MODEL_NAMES = {
    "",        "",        "YUVSDA",  "YIQSDA", "LabSDA",   "CMYKA", "",       "HSVAAng",
    "HSLAAng", "HSVAHex", "HSLAHex", "YCgCoA", "YcCbcCrc", "ICtCp", "CIEXYZ", "CIEXYY",
};

// The qualifiers are single bits that can be combined, so they must be tested with a mask: a
// sample marked both signed and float carries 4 + 8 = 12. Bits other than these three play no part
// in the classification.
constexpr std::uint8_t QUALIFIER_EXPONENT = 2;
constexpr std::uint8_t QUALIFIER_SIGNED = 4;
constexpr std::uint8_t QUALIFIER_FLOAT = 8;
// The bit pattern of the 32-bit float 1.0. Sample bounds are stored as raw 32-bit words, so the
// comparison is made on bits without converting to float.
constexpr std::uint32_t FLOAT_ONE_BITS = 0x3F800000;

// Channel numbers of the RGBSDA model, where alpha is 15 and not 3. The other models number their
// channels differently: the fourth XYZW channel is 3, and UASTC uses the number to tell its data
// layouts apart. These constants must therefore not be reused for those models.
constexpr std::uint8_t CHANNEL_RED = 0;
constexpr std::uint8_t CHANNEL_GREEN = 1;
constexpr std::uint8_t CHANNEL_BLUE = 2;
constexpr std::uint8_t CHANNEL_ALPHA = 15;

// Compares the size and the numeric bounds of two samples, and the qualifiers only on request.
// Channel order isn't looked at; callers check that themselves. Once this holds for all samples,
// the first one can stand for the whole texel when the data type is derived.
bool same_layout(const SampleInformation& a, const SampleInformation& b, bool with_qualifiers) {
  return a.bit_length == b.bit_length && a.lower == b.lower && a.upper == b.upper &&
         (!with_qualifiers || a.channel_type_qualifiers == b.channel_type_qualifiers);
}

// The parameter type turns 8-bit fields and sample counts alike into a plain number for messages.
// A count passed as size_t is narrowed to unsigned, which keeps any count below 2^32 intact.
std::string num(unsigned value) { return std::to_string(value); }

// One- and two-sample RGBSDA formats by bit length and class; `rg` picks the two-channel column.
FormatResult rgbsda_one_or_two(const SampleInformation& first, bool rg) {
  // The flag is passed as false, so the classification can't yield UnormSrgb here. The UnormSrgb
  // labels below only keep the switches complete over the enumeration. For two channels the caller
  // has already shown that both samples match, so reading the first is enough.
  const auto data_type = sample_information_to_data_type(first, false);
  if (!data_type) return platform::base::Unexpected(data_type.error());
  const char* const small = rg ? "Rg8" : "R8";
  const char* const large = rg ? "Rg32" : "R32";
  // Bit length picks the family and data type picks the member. With a 16-bit sample classed as
  // Float, rg decides between Rg16Float and R16Float. Pairs without a texture format, such as
  // 8-bit float or 32-bit unorm, are refused with a message of their own.
  switch (first.bit_length) {
    case 8:
      switch (*data_type) {
        case SampleDataType::Unorm:
        case SampleDataType::UnormSrgb:
          return rg ? F::Rg8Unorm : F::R8Unorm;
        case SampleDataType::Snorm:
          return rg ? F::Rg8Snorm : F::R8Snorm;
        case SampleDataType::Float:
          return format_refused(std::string("Float not supported for ") + small);
        case SampleDataType::Uint:
          return rg ? F::Rg8Uint : F::R8Uint;
        case SampleDataType::Sint:
          return rg ? F::Rg8Sint : F::R8Sint;
      }
      break;
    case 16:
      switch (*data_type) {
        case SampleDataType::Unorm:
        case SampleDataType::UnormSrgb:
          return rg ? F::Rg16Unorm : F::R16Unorm;
        case SampleDataType::Snorm:
          return rg ? F::Rg16Snorm : F::R16Snorm;
        case SampleDataType::Float:
          return rg ? F::Rg16Float : F::R16Float;
        case SampleDataType::Uint:
          return rg ? F::Rg16Uint : F::R16Uint;
        case SampleDataType::Sint:
          return rg ? F::Rg16Sint : F::R16Sint;
      }
      break;
    case 32:
      switch (*data_type) {
        case SampleDataType::Unorm:
        case SampleDataType::UnormSrgb:
          return format_refused(std::string("Unorm not supported for ") + large);
        case SampleDataType::Snorm:
          return format_refused(std::string("Snorm not supported for ") + large);
        case SampleDataType::Float:
          return rg ? F::Rg32Float : F::R32Float;
        case SampleDataType::Uint:
          return rg ? F::Rg32Uint : F::R32Uint;
        case SampleDataType::Sint:
          return rg ? F::Rg32Sint : F::R32Sint;
      }
      break;
    // Other lengths, 24 for example, leave the switch and get the general message at the end,
    // which names the channel count and the length found.
    default:
      break;
  }
  return format_refused(std::string("Unsupported sample bit length for RGBSDA ") + (rg ? "2" : "1") +
                        "-channel format: " + num(first.bit_length));
}

// Needs exactly three samples, which the dispatch in rgbsda ensures. The result rests only on
// channel order and bit lengths; bounds and qualifiers are not read, and a blue-first order
// matches none of the layouts.
FormatResult rgbsda_three(std::span<const SampleInformation> s) {
  const auto layout_is = [&](unsigned r, unsigned g, unsigned b) {
    return s[0].channel_type == CHANNEL_RED && s[0].bit_length == r && s[1].channel_type == CHANNEL_GREEN &&
           s[1].bit_length == g && s[2].channel_type == CHANNEL_BLUE && s[2].bit_length == b;
  };
  // Three 8-bit channels have no direct texture format here, so the caller is asked to transcode,
  // just as the Vulkan numbers 23 and 29 do.
  if (layout_is(8, 8, 8)) return needs_transcoding(TranscodeKind::Rgb8);
  if (layout_is(9, 9, 9)) return F::Rgb9e5Ufloat;
  // The lengths are matched per channel, so the 10-bit channel has to be blue: 11/11/10 is
  // accepted and 10/11/11 is refused.
  if (layout_is(11, 11, 10)) return F::Rg11b10Ufloat;
  return format_refused("3-component formats not supported");
}

// Needs exactly four samples. Channel order is settled first, then the packed 10/10/10/2 case,
// then equal layout, and only after that is the first sample allowed to speak for all four.
FormatResult rgbsda_four(std::span<const SampleInformation> s, bool is_srgb) {
  const std::uint8_t first_channel = s[0].channel_type;
  // Blue first means BGRA. The check below then expects red in third place, and for RGBA it
  // expects blue there; green second and alpha last are required for both orders.
  const bool bgra = first_channel == CHANNEL_BLUE;
  if ((first_channel != CHANNEL_RED && !bgra) || s[1].channel_type != CHANNEL_GREEN ||
      s[2].channel_type != (bgra ? CHANNEL_RED : CHANNEL_BLUE) || s[3].channel_type != CHANNEL_ALPHA) {
    return format_refused("Only RGBA- or BGRA-ordered four-component KTX2 RGBSDA formats supported");
  }
  // Must stand before the equal-layout loop, because the 2-bit alpha sample would fail the
  // comparison with the 10-bit first sample.
  if (s[0].bit_length == 10 && s[1].bit_length == 10 && s[2].bit_length == 10 && s[3].bit_length == 2) {
    return F::Rgb10a2Unorm;
  }
  // Qualifiers are left out of the comparison, so an alpha sample whose qualifiers differ from
  // those of the colour samples is still accepted.
  for (std::size_t i = 1; i < 4; ++i) {
    if (!same_layout(s[0], s[i], false)) {
      return format_refused("Four-component KTX2 RGBSDA samples differ in bit length or bounds");
    }
  }
  // This is the one sample-layout helper that passes the real is_srgb flag on, so UnormSrgb can
  // come out of the classification here.
  const auto data_type = sample_information_to_data_type(s[0], is_srgb);
  if (!data_type) return platform::base::Unexpected(data_type.error());
  switch (s[0].bit_length) {
    case 8:
      if (!bgra) {
        switch (*data_type) {
          case SampleDataType::Unorm:
            return F::Rgba8Unorm;
          case SampleDataType::UnormSrgb:
            return F::Rgba8UnormSrgb;
          case SampleDataType::Snorm:
          case SampleDataType::Sint:
            return F::Rgba8Snorm;
          case SampleDataType::Float:
            return format_refused("Float not supported for Rgba8/Bgra8");
          // Samples with no qualifier bits set are classed as Uint, and this 8-bit RGBA path maps
          // them to the normalized format: qualifiers 0 with is_srgb on gives Rgba8UnormSrgb. The
          // XYZW path differs and returns Rgba8Uint for the same class.
          case SampleDataType::Uint:
            return is_srgb ? F::Rgba8UnormSrgb : F::Rgba8Unorm;
        }
      } else {
        switch (*data_type) {
          case SampleDataType::Unorm:
            return F::Bgra8Unorm;
          case SampleDataType::UnormSrgb:
            return F::Bgra8UnormSrgb;
          case SampleDataType::Snorm:
            return format_refused("Bgra8 not supported for Snorm");
          case SampleDataType::Float:
            return format_refused("Float not supported for Rgba8/Bgra8");
          case SampleDataType::Uint:
            return format_refused("Bgra8 not supported for Uint");
          case SampleDataType::Sint:
            return format_refused("Bgra8 not supported for Sint");
        }
      }
      break;
    case 16:
      // Refusing this class before the order is looked at gives RGBA and BGRA the same message and
      // leaves the switches below with no sRGB case to serve.
      if (*data_type == SampleDataType::UnormSrgb)
        return format_refused("UnormSrgb not supported for Rgba16/Bgra16");
      if (!bgra) {
        switch (*data_type) {
          case SampleDataType::Unorm:
          case SampleDataType::UnormSrgb:  // refused above
            return F::Rgba16Unorm;
          case SampleDataType::Snorm:
            return F::Rgba16Snorm;
          case SampleDataType::Float:
            return F::Rgba16Float;
          case SampleDataType::Uint:
            return F::Rgba16Uint;
          case SampleDataType::Sint:
            return F::Rgba16Sint;
        }
      } else {
        switch (*data_type) {
          case SampleDataType::Unorm:
          case SampleDataType::UnormSrgb:  // refused above
            return format_refused("Bgra16 not supported for Unorm");
          case SampleDataType::Snorm:
            return format_refused("Bgra16 not supported for Snorm");
          case SampleDataType::Float:
            return format_refused("Bgra16 not supported for Float");
          case SampleDataType::Uint:
            return format_refused("Bgra16 not supported for Uint");
          case SampleDataType::Sint:
            return format_refused("Bgra16 not supported for Sint");
        }
      }
      break;
    // BGRA has no 32-bit target, so each class that RGBA supports tests the order first. Classes
    // that neither order supports share one message.
    case 32:
      switch (*data_type) {
        case SampleDataType::Unorm:
          return format_refused("Unorm not supported for Rgba32/Bgra32");
        case SampleDataType::UnormSrgb:
          return format_refused("UnormSrgb not supported for Rgba32/Bgra32");
        case SampleDataType::Snorm:
          return format_refused("Snorm not supported for Rgba32/Bgra32");
        case SampleDataType::Float:
          if (bgra) return format_refused("Bgra32 not supported for Float");
          return F::Rgba32Float;
        case SampleDataType::Uint:
          if (bgra) return format_refused("Bgra32 not supported for Uint");
          return F::Rgba32Uint;
        case SampleDataType::Sint:
          if (bgra) return format_refused("Bgra32 not supported for Sint");
          return F::Rgba32Sint;
      }
      break;
    default:
      break;
  }
  return format_refused("Unsupported sample bit length for RGBSDA 4-channel format: " + num(s[0].bit_length));
}

// Chooses the helper by sample count and checks channel order for one and two channels, where the
// shared helper can't. An empty span ends in the default branch, so no s[0] access happens without
// a sample. The is_srgb flag is handed on only for four channels; the smaller layouts don't depend
// on it.
FormatResult rgbsda(std::span<const SampleInformation> s, bool is_srgb) {
  switch (s.size()) {
    case 1:
      if (s[0].channel_type != CHANNEL_RED) {
        return format_refused("Only red-component single-component KTX2 RGBSDA formats supported");
      }
      return rgbsda_one_or_two(s[0], false);
    case 2:
      if (s[0].channel_type != CHANNEL_RED || s[1].channel_type != CHANNEL_GREEN) {
        return format_refused("Only red-green-component two-component KTX2 RGBSDA formats supported");
      }
      // Qualifiers are compared too, because the data type is read from the red sample alone and
      // would otherwise misdescribe a green sample of another class.
      if (!same_layout(s[0], s[1], true)) {
        return format_refused("Two-component KTX2 RGBSDA samples differ in bit length, qualifiers or bounds");
      }
      return rgbsda_one_or_two(s[0], true);
    case 3:
      return rgbsda_three(s);
    case 4:
      return rgbsda_four(s, is_srgb);
    default:
      return format_refused("Unsupported channel count for RGBSDA format: " + num(s.size()));
  }
}

// Handles only four-channel texels and takes no is_srgb flag, so its results are linear formats.
// Unlike rgbsda_four, it requires equal qualifiers on all samples and keeps 8-bit integer classes
// as integer formats.
FormatResult xyzw(const platform::ktx2::BasicDataFormatDescriptor& block,
                  std::span<const SampleInformation> s) {
  if (s.size() != 4) return format_refused("Unsupported channel count for XYZW format: " + num(s.size()));
  if (block.texel_block_dimensions[0] != s.size()) {
    return format_refused("KTX2 XYZW sample count " + num(s.size()) + " differs from the texel block width " +
                          num(block.texel_block_dimensions[0]));
  }
  for (std::size_t i = 0; i < 4; ++i) {
    // In this model the channel number equals the position, 0 to 3. Starting at 0 matters for this
    // test, since it checks the first sample as well; for that sample the layout comparison is
    // merely with itself.
    if (s[i].channel_type != i) {
      return format_refused("Only XYZW-ordered four-component KTX2 XYZW formats supported");
    }
    if (!same_layout(s[0], s[i], true)) {
      return format_refused("Four-component KTX2 XYZW samples differ in bit length, qualifiers or bounds");
    }
  }
  // Passing false rules out UnormSrgb, so its labels below share the Unorm branches only to keep
  // the switches complete.
  const auto data_type = sample_information_to_data_type(s[0], false);
  if (!data_type) return platform::base::Unexpected(data_type.error());
  switch (s[0].bit_length) {
    case 8:
      switch (*data_type) {
        case SampleDataType::Unorm:
        case SampleDataType::UnormSrgb:
          return F::Rgba8Unorm;
        case SampleDataType::Snorm:
          return F::Rgba8Snorm;
        case SampleDataType::Float:
          return format_refused("Float not supported for Rgba8/Bgra8");
        case SampleDataType::Uint:
          return F::Rgba8Uint;
        case SampleDataType::Sint:
          return F::Rgba8Sint;
      }
      break;
    case 16:
      switch (*data_type) {
        case SampleDataType::Unorm:
        case SampleDataType::UnormSrgb:
          return F::Rgba16Unorm;
        case SampleDataType::Snorm:
          return F::Rgba16Snorm;
        case SampleDataType::Float:
          return F::Rgba16Float;
        case SampleDataType::Uint:
          return F::Rgba16Uint;
        case SampleDataType::Sint:
          return F::Rgba16Sint;
      }
      break;
    case 32:
      switch (*data_type) {
        case SampleDataType::Unorm:
        case SampleDataType::UnormSrgb:
          return format_refused("Unorm not supported for Rgba32/Bgra32");
        case SampleDataType::Snorm:
          return format_refused("Snorm not supported for Rgba32/Bgra32");
        case SampleDataType::Float:
          return F::Rgba32Float;
        case SampleDataType::Uint:
          return F::Rgba32Uint;
        case SampleDataType::Sint:
          return F::Rgba32Sint;
      }
      break;
    default:
      break;
  }
  return format_refused("Unsupported sample bit length for XYZW 4-channel format: " + num(s[0].bit_length));
}

// Tells the ETC2 and EAC formats apart by the channel numbers of their samples and by the order in
// which they come. The is_srgb flag applies to the colour formats, and the EAC one- and
// two-channel formats ignore it.
FormatResult etc2(std::span<const SampleInformation> s, bool is_srgb) {
  if (s.size() == 1) {
    switch (s[0].channel_type) {
      // A lone sample on channel 0 is the single-channel EAC format, whose signed bit picks snorm
      // or unorm. Channel 2 stands for the RGB colour block.
      case 0:
        return (s[0].channel_type_qualifiers & QUALIFIER_SIGNED) != 0 ? F::EacR11Snorm : F::EacR11Unorm;
      case 2:
        return is_srgb ? F::Etc2Rgb8UnormSrgb : F::Etc2Rgb8Unorm;
      default:
        return format_refused("Invalid ETC2 sample channel type: " + num(s[0].channel_type));
    }
  }
  if (s.size() == 2) {
    const unsigned a = s[0].channel_type;
    const unsigned b = s[1].channel_type;
    // For two EAC channels only the first sample's signed bit is read, so it decides for both.
    if (a == 0 && b == 1) {
      return (s[0].channel_type_qualifiers & QUALIFIER_SIGNED) != 0 ? F::EacRg11Snorm : F::EacRg11Unorm;
    }
    // Order carries meaning here: colour followed by alpha (2, 15) is the 1-bit alpha format, and
    // alpha followed by colour (15, 2) is the format with full alpha. Sorting the samples
    // beforehand would merge the two.
    if (a == 2 && b == 15) return is_srgb ? F::Etc2Rgb8A1UnormSrgb : F::Etc2Rgb8A1Unorm;
    if (a == 15 && b == 2) return is_srgb ? F::Etc2Rgba8UnormSrgb : F::Etc2Rgba8Unorm;
    return format_refused("Invalid ETC2 2-sample channel types: " + num(a) + " " + num(b));
  }
  return format_refused("Unsupported channel count for ETC2 format: " + num(s.size()));
}

// Finds the block by its exact width and height in texels, so the descriptor has to supply real
// sizes: 6 and 6 for a 6x6 block. Only the first two dimensions are read, and no sample is needed.
// A pair not in the list, such as 5 x 6, is refused with both numbers in the message.
FormatResult astc(const platform::ktx2::BasicDataFormatDescriptor& block, bool is_srgb) {
  struct Footprint {
    std::uint8_t width;
    std::uint8_t height;
    AstcBlock block;
  };
  static constexpr Footprint FOOTPRINTS[] = {
      {4, 4, AstcBlock::B4x4},     {5, 4, AstcBlock::B5x4},     {5, 5, AstcBlock::B5x5},
      {6, 5, AstcBlock::B6x5},     {6, 6, AstcBlock::B6x6},     {8, 5, AstcBlock::B8x5},
      {8, 6, AstcBlock::B8x6},     {8, 8, AstcBlock::B8x8},     {10, 5, AstcBlock::B10x5},
      {10, 6, AstcBlock::B10x6},   {10, 8, AstcBlock::B10x8},   {10, 10, AstcBlock::B10x10},
      {12, 10, AstcBlock::B12x10}, {12, 12, AstcBlock::B12x12},
  };
  const std::uint8_t width = block.texel_block_dimensions[0];
  const std::uint8_t height = block.texel_block_dimensions[1];
  for (const Footprint& footprint : FOOTPRINTS) {
    if (footprint.width == width && footprint.height == height) {
      return platform::gpu::astc_format(footprint.block, astc_channel(is_srgb));
    }
  }
  return format_refused("Invalid ASTC dimension: " + num(width) + " x " + num(height));
}

}  // namespace
}  // namespace format_mapping

// Looks up a Vulkan format number. The ASTC range is computed first, then the table is scanned,
// and what remains is refused under its readable name. A result that needs transcoding arrives as
// an error and not as a format.
platform::base::Expected<platform::gpu::TextureFormat, image::TextureError> ktx2_format_to_texture_format(
    std::uint32_t vk_format, bool is_srgb) {
  using namespace format_mapping;
  if (vk_format >= VK_ASTC_FIRST && vk_format <= VK_ASTC_LAST) {
    // Unorm and sRGB numbers alternate, so halving the offset drops the suffix and leaves the
    // footprint index. Format 166 (ASTC_6x6_SRGB) has offset 9, and 9 / 2 = 4 is the 6x6 block.
    // The cast relies on AstcBlock counting its footprints from 0 in the order of the Vulkan
    // numbers. The dropped bit isn't used: is_srgb alone sets the channel.
    const std::uint32_t offset = vk_format - VK_ASTC_FIRST;
    return platform::gpu::astc_format(static_cast<AstcBlock>(offset / 2), astc_channel(is_srgb));
  }
  // A linear scan is enough for a table this small, and the compile-time check on the table
  // ensures that at most one row matches.
  for (const VkMapping& mapping : VK_MAPPINGS) {
    if (mapping.vk_format != vk_format) continue;
    const VkTarget& target = is_srgb ? mapping.srgb : mapping.linear;
    if (target.transcode) return needs_transcoding(target.transcode_kind);
    return target.format;
  }
  return format_refused(vk_format_name(vk_format));
}

// Classes one sample by its qualifier bits. The bit length isn't considered, so callers combine
// the two themselves. The helpers above can call this function because its declaration comes
// before them through the include.
platform::base::Expected<SampleDataType, image::TextureError> sample_information_to_data_type(
    const platform::ktx2::SampleInformation& sample, bool is_srgb) {
  using namespace format_mapping;
  const std::uint8_t qualifiers = sample.channel_type_qualifiers;
  // Tested before anything else, so a sample with the exponent bit is refused whatever other bits
  // it carries.
  if ((qualifiers & QUALIFIER_EXPONENT) != 0) {
    return format_refused("Unsupported KTX2 channel type qualifier: exponent");
  }
  const bool is_float = (qualifiers & QUALIFIER_FLOAT) != 0;
  const bool is_signed = (qualifiers & QUALIFIER_SIGNED) != 0;
  // The upper bound matters only when both bits are set. With qualifiers 12, the bits of 1.0 as
  // upper bound give Snorm, and other bounds give Float.
  if (is_float && is_signed)
    return sample.upper == FLOAT_ONE_BITS ? SampleDataType::Snorm : SampleDataType::Float;
  // This is the one place where is_srgb changes the outcome: qualifiers 8 give UnormSrgb with the
  // flag on and Unorm with it off. Samples without the float bit ignore the flag.
  if (is_float) return is_srgb ? SampleDataType::UnormSrgb : SampleDataType::Unorm;
  if (is_signed) return SampleDataType::Sint;
  return SampleDataType::Uint;
}

// Works from the descriptor alone, without a Vulkan number. The colour model decides how much more
// is read: some models map straight to a format, ASTC needs the block dimensions, and others need
// the samples. Only those last branches depend on the samples, and each of them deals with an
// empty list.
platform::base::Expected<platform::gpu::TextureFormat, image::TextureError> ktx2_dfd_header_to_texture_format(
    const platform::ktx2::BasicDataFormatDescriptor& block,
    std::span<const platform::ktx2::SampleInformation> samples, bool is_srgb) {
  using namespace format_mapping;
  namespace cm = color_model;
  const std::uint8_t model = block.color_model;
  // Reads the first sample's lower bound behind an emptiness check. It is called only in the
  // branch that needs it, so models such as BC1 or BC7 still map when the descriptor has no
  // samples.
  const auto first_sample_lower =
      [&](const char* model_name) -> platform::base::Expected<std::uint32_t, image::TextureError> {
    if (samples.empty())
      return format_refused(std::string("KTX2 ") + model_name + " descriptor has no samples");
    return samples[0].lower;
  };
  switch (model) {
    case cm::Unspecified:
      return format_refused("Unspecified KTX2 color model");
    case cm::Rgbsda:
      return rgbsda(samples, is_srgb);
    case cm::Xyzw:
      return xyzw(block, samples);
    case cm::Bc1a:
      return is_srgb ? F::Bc1RgbaUnormSrgb : F::Bc1RgbaUnorm;
    case cm::Bc2:
      return is_srgb ? F::Bc2RgbaUnormSrgb : F::Bc2RgbaUnorm;
    case cm::Bc3:
      return is_srgb ? F::Bc3RgbaUnormSrgb : F::Bc3RgbaUnorm;
    // These three formats come in signed and unsigned versions and have no sRGB one, so is_srgb is
    // ignored. A lower bound other than 0 means that negative values are possible and selects the
    // signed version: with lower 0, BC5 gives Bc5RgUnorm, and with any other value it gives
    // Bc5RgSnorm.
    case cm::Bc4:
    case cm::Bc5:
    case cm::Bc6h: {
      const char* const name = model == cm::Bc4 ? "BC4" : model == cm::Bc5 ? "BC5" : "BC6H";
      const auto lower = first_sample_lower(name);
      if (!lower) return platform::base::Unexpected(lower.error());
      const bool is_signed = *lower != 0;
      if (model == cm::Bc4) return is_signed ? F::Bc4RSnorm : F::Bc4RUnorm;
      if (model == cm::Bc5) return is_signed ? F::Bc5RgSnorm : F::Bc5RgUnorm;
      return is_signed ? F::Bc6hRgbFloat : F::Bc6hRgbUfloat;
    }
    case cm::Bc7:
      return is_srgb ? F::Bc7RgbaUnormSrgb : F::Bc7RgbaUnorm;
    // ETC1 needs no target of its own, since ETC2 decoders also read ETC1 RGB blocks.
    case cm::Etc1:
      return is_srgb ? F::Etc2Rgb8UnormSrgb : F::Etc2Rgb8Unorm;
    case cm::Etc2:
      return etc2(samples, is_srgb);
    case cm::Astc:
      return astc(block, is_srgb);
    // ETC1S, like UASTC below, isn't mapped to a GPU format here and always ends in a transcoding
    // request. The request doesn't include is_srgb, so a caller has to keep that flag for itself.
    case cm::Etc1s:
      return needs_transcoding(TranscodeKind::Etc1s);
    case cm::Pvrtc:
      return format_refused("PVRTC is not supported");
    case cm::Pvrtc2:
      return format_refused("PVRTC2 is not supported");
    case cm::Uastc: {
      if (samples.empty()) return format_refused("KTX2 UASTC descriptor has no samples");
      // The first sample's channel number tells which channels the blocks hold, and the transcoder
      // needs that to choose its output. The numbers belong to this model alone: 3 means Rgba
      // here, whereas RGBSDA marks alpha with 15.
      switch (samples[0].channel_type) {
        case 0:
          return needs_transcoding(TranscodeKind::Uastc, image::DataFormat::Rgb);
        case 3:
          return needs_transcoding(TranscodeKind::Uastc, image::DataFormat::Rgba);
        case 4:
          return needs_transcoding(TranscodeKind::Uastc, image::DataFormat::Rrr);
        case 5:
          return needs_transcoding(TranscodeKind::Uastc, image::DataFormat::Rrrg);
        case 6:
          return needs_transcoding(TranscodeKind::Uastc, image::DataFormat::Rg);
        default:
          return format_refused("Invalid KTX2 UASTC channel type: " + num(samples[0].channel_type));
      }
    }
    default:
      break;
  }
  // Only 2 to 5 and 7 to 15 get this far with a value below 16, because 0, 1 and 6 have returned
  // from the switch; that is why their table entries are blank. Model 5 is reported as
  // "Some(CMYKA)", while a code such as 20 goes on to the numeric message below.
  if (model < REFUSED_COLOR_MODEL_NAMES.size()) {
    return format_refused("Some(" + std::string(REFUSED_COLOR_MODEL_NAMES[model]) + ")");
  }
  return format_refused("Unknown KTX2 color model: Some(ColorModel(" + num(model) + "))");
}

}  // namespace kelvra_image::ktx2

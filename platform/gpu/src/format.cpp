// The facts of each texture format, from one table: block size and bytes, components, how
// shaders sample it, its sRGB partner, the features it needs and what every device lets it do.

#include <array>

#include <fmt/format.h>

#include "core.hpp"

namespace platform::gpu {

namespace {

// What every device guarantees a format: bits of `FormatCaps`.
enum FormatCaps : std::uint16_t {
  CAP_NONE = 0,
  // Support for one sample is never recorded as a bit, because sample_count_supported accepts a
  // count of 1 for every format.
  CAP_RENDER = 1U << 0,      // colour or depth attachment
  CAP_BLEND = 1U << 1,
  CAP_MULTISAMPLE = 1U << 2,  // 4 samples
  CAP_RESOLVE = 1U << 3,
  // On its own this bit yields read-only and write-only storage access. Read-write access needs
  // one of the two bits below as well.
  CAP_STORAGE = 1U << 4,
  CAP_FILTER = 1U << 5,
  // Takes effect only on a device that has TEXTURE_ATOMIC; without that feature
  // guaranteed_format_features ignores the bit.
  CAP_STORAGE_ATOMIC = 1U << 6,
  CAP_STORAGE_READ_WRITE = 1U << 7,  // read-write storage bindings on every device
};

// Internal classes that sample_type translates to the public sample types. Stencil and
// DepthStencil are kept apart because a combined format has no single answer until the caller
// picks an aspect.
enum class Sample : std::uint8_t { Float, Unfilterable, Sint, Uint, Depth, DepthStencil, Stencil };

// One row of the table. Rows are filled by position, so a field that is moved or inserted here
// must be moved or inserted in each row, in facts_of's own two records too.
struct FormatFacts {
  const char* name;
  // Texels per block, 1 by 1 for uncompressed formats. is_compressed looks at the width alone.
  std::uint8_t block_width;
  std::uint8_t block_height;
  // Counted per block and not per texel: Bc1RgbaUnorm has 8 bytes for 4x4 texels, which is half a
  // byte per texel.
  std::uint8_t block_bytes;  // 0: no whole-format copies
  std::uint8_t components;
  // Can differ from block_bytes: Rgba8Unorm is stored in 4 bytes but costs 8 as a target. Formats
  // that lack CAP_RENDER may still carry a cost, as Rg11b10Ufloat does, which a device feature can
  // make renderable.
  std::uint8_t target_cost;  // bytes per sample as a colour target; 0: never a colour format (depth, planar, blocks)
  Sample sample;
  // The baseline before optional device features; guaranteed_format_features adds bits to its own
  // copy.
  std::uint16_t caps;
};

// Storage is left out because it varies between colour formats; rows that have it add CAP_STORAGE
// themselves.
constexpr std::uint16_t COLOR = CAP_RENDER | CAP_BLEND | CAP_MULTISAMPLE | CAP_RESOLVE | CAP_FILTER;
// Integer targets can be drawn to with 4 samples, but they are not blended, filtered or resolved.
constexpr std::uint16_t INT_TARGET = CAP_RENDER | CAP_MULTISAMPLE;

// In the order of `TextureFormat`, up to the first ASTC format.
constexpr std::array<FormatFacts, static_cast<std::size_t>(TextureFormat::AstcFirst)> FORMAT_FACTS = {{
    {"R8Unorm", 1, 1, 1, 1, 1, Sample::Float, COLOR},
    {"R8Snorm", 1, 1, 1, 1, 1, Sample::Float, CAP_FILTER},
    {"R8Uint", 1, 1, 1, 1, 1, Sample::Uint, INT_TARGET},
    {"R8Sint", 1, 1, 1, 1, 1, Sample::Sint, INT_TARGET},
    {"R16Uint", 1, 1, 2, 1, 2, Sample::Uint, INT_TARGET},
    {"R16Sint", 1, 1, 2, 1, 2, Sample::Sint, INT_TARGET},
    {"R16Unorm", 1, 1, 2, 1, 2, Sample::Float, COLOR | CAP_STORAGE},
    {"R16Snorm", 1, 1, 2, 1, 2, Sample::Float, CAP_FILTER | CAP_STORAGE},
    {"R16Float", 1, 1, 2, 1, 2, Sample::Float, COLOR},
    {"Rg8Unorm", 1, 1, 2, 2, 2, Sample::Float, COLOR},
    {"Rg8Snorm", 1, 1, 2, 2, 2, Sample::Float, CAP_FILTER},
    {"Rg8Uint", 1, 1, 2, 2, 2, Sample::Uint, INT_TARGET},
    {"Rg8Sint", 1, 1, 2, 2, 2, Sample::Sint, INT_TARGET},
    {"R32Uint", 1, 1, 4, 1, 4, Sample::Uint, CAP_RENDER | CAP_STORAGE | CAP_STORAGE_ATOMIC | CAP_STORAGE_READ_WRITE},
    {"R32Sint", 1, 1, 4, 1, 4, Sample::Sint, CAP_RENDER | CAP_STORAGE | CAP_STORAGE_ATOMIC | CAP_STORAGE_READ_WRITE},
    {"R32Float", 1, 1, 4, 1, 4, Sample::Unfilterable,
     CAP_RENDER | CAP_MULTISAMPLE | CAP_STORAGE | CAP_STORAGE_READ_WRITE},
    {"Rg16Uint", 1, 1, 4, 2, 4, Sample::Uint, INT_TARGET},
    {"Rg16Sint", 1, 1, 4, 2, 4, Sample::Sint, INT_TARGET},
    {"Rg16Unorm", 1, 1, 4, 2, 4, Sample::Float, COLOR | CAP_STORAGE},
    {"Rg16Snorm", 1, 1, 4, 2, 4, Sample::Float, CAP_FILTER | CAP_STORAGE},
    {"Rg16Float", 1, 1, 4, 2, 4, Sample::Float, COLOR},
    {"Rgba8Unorm", 1, 1, 4, 4, 8, Sample::Float, COLOR | CAP_STORAGE},
    {"Rgba8UnormSrgb", 1, 1, 4, 4, 8, Sample::Float, COLOR},
    {"Rgba8Snorm", 1, 1, 4, 4, 8, Sample::Float, CAP_FILTER | CAP_STORAGE},
    {"Rgba8Uint", 1, 1, 4, 4, 4, Sample::Uint, INT_TARGET | CAP_STORAGE},
    {"Rgba8Sint", 1, 1, 4, 4, 4, Sample::Sint, INT_TARGET | CAP_STORAGE},
    {"Bgra8Unorm", 1, 1, 4, 4, 8, Sample::Float, COLOR},
    {"Bgra8UnormSrgb", 1, 1, 4, 4, 8, Sample::Float, COLOR},
    {"Rgb9e5Ufloat", 1, 1, 4, 3, 4, Sample::Float, CAP_FILTER},
    {"Rgb10a2Uint", 1, 1, 4, 4, 8, Sample::Uint, INT_TARGET},
    {"Rgb10a2Unorm", 1, 1, 4, 4, 8, Sample::Float, COLOR},
    {"Rg11b10Ufloat", 1, 1, 4, 3, 8, Sample::Float, CAP_FILTER},
    {"R64Uint", 1, 1, 8, 1, 8, Sample::Uint, CAP_STORAGE | CAP_STORAGE_ATOMIC},
    {"Rg32Uint", 1, 1, 8, 2, 8, Sample::Uint, CAP_RENDER | CAP_STORAGE},
    {"Rg32Sint", 1, 1, 8, 2, 8, Sample::Sint, CAP_RENDER | CAP_STORAGE},
    {"Rg32Float", 1, 1, 8, 2, 8, Sample::Unfilterable, CAP_RENDER | CAP_STORAGE},
    {"Rgba16Uint", 1, 1, 8, 4, 8, Sample::Uint, INT_TARGET | CAP_STORAGE},
    {"Rgba16Sint", 1, 1, 8, 4, 8, Sample::Sint, INT_TARGET | CAP_STORAGE},
    {"Rgba16Unorm", 1, 1, 8, 4, 8, Sample::Float, COLOR | CAP_STORAGE},
    {"Rgba16Snorm", 1, 1, 8, 4, 8, Sample::Float, CAP_FILTER | CAP_STORAGE},
    {"Rgba16Float", 1, 1, 8, 4, 8, Sample::Float, COLOR | CAP_STORAGE},
    {"Rgba32Uint", 1, 1, 16, 4, 16, Sample::Uint, CAP_RENDER | CAP_STORAGE},
    {"Rgba32Sint", 1, 1, 16, 4, 16, Sample::Sint, CAP_RENDER | CAP_STORAGE},
    {"Rgba32Float", 1, 1, 16, 4, 16, Sample::Unfilterable, CAP_RENDER | CAP_STORAGE},
    {"Stencil8", 1, 1, 1, 1, 0, Sample::Stencil, CAP_RENDER | CAP_MULTISAMPLE},
    {"Depth16Unorm", 1, 1, 2, 1, 0, Sample::Depth, CAP_RENDER | CAP_MULTISAMPLE},
    {"Depth24Plus", 1, 1, 0, 1, 0, Sample::Depth, CAP_RENDER | CAP_MULTISAMPLE},
    {"Depth24PlusStencil8", 1, 1, 0, 2, 0, Sample::DepthStencil, CAP_RENDER | CAP_MULTISAMPLE},
    {"Depth32Float", 1, 1, 4, 1, 0, Sample::Depth, CAP_RENDER | CAP_MULTISAMPLE},
    {"Depth32FloatStencil8", 1, 1, 0, 2, 0, Sample::DepthStencil, CAP_RENDER | CAP_MULTISAMPLE},
    {"NV12", 1, 1, 0, 3, 0, Sample::Float, CAP_NONE},
    {"Bc1RgbaUnorm", 4, 4, 8, 4, 0, Sample::Float, CAP_FILTER},
    {"Bc1RgbaUnormSrgb", 4, 4, 8, 4, 0, Sample::Float, CAP_FILTER},
    {"Bc2RgbaUnorm", 4, 4, 16, 4, 0, Sample::Float, CAP_FILTER},
    {"Bc2RgbaUnormSrgb", 4, 4, 16, 4, 0, Sample::Float, CAP_FILTER},
    {"Bc3RgbaUnorm", 4, 4, 16, 4, 0, Sample::Float, CAP_FILTER},
    {"Bc3RgbaUnormSrgb", 4, 4, 16, 4, 0, Sample::Float, CAP_FILTER},
    {"Bc4RUnorm", 4, 4, 8, 1, 0, Sample::Float, CAP_FILTER},
    {"Bc4RSnorm", 4, 4, 8, 1, 0, Sample::Float, CAP_FILTER},
    {"Bc5RgUnorm", 4, 4, 16, 2, 0, Sample::Float, CAP_FILTER},
    {"Bc5RgSnorm", 4, 4, 16, 2, 0, Sample::Float, CAP_FILTER},
    {"Bc6hRgbUfloat", 4, 4, 16, 3, 0, Sample::Float, CAP_FILTER},
    {"Bc6hRgbFloat", 4, 4, 16, 3, 0, Sample::Float, CAP_FILTER},
    {"Bc7RgbaUnorm", 4, 4, 16, 4, 0, Sample::Float, CAP_FILTER},
    {"Bc7RgbaUnormSrgb", 4, 4, 16, 4, 0, Sample::Float, CAP_FILTER},
    {"Etc2Rgb8Unorm", 4, 4, 8, 3, 0, Sample::Float, CAP_FILTER},
    {"Etc2Rgb8UnormSrgb", 4, 4, 8, 3, 0, Sample::Float, CAP_FILTER},
    {"Etc2Rgb8A1Unorm", 4, 4, 8, 4, 0, Sample::Float, CAP_FILTER},
    {"Etc2Rgb8A1UnormSrgb", 4, 4, 8, 4, 0, Sample::Float, CAP_FILTER},
    {"Etc2Rgba8Unorm", 4, 4, 16, 4, 0, Sample::Float, CAP_FILTER},
    {"Etc2Rgba8UnormSrgb", 4, 4, 16, 4, 0, Sample::Float, CAP_FILTER},
    {"EacR11Unorm", 4, 4, 8, 1, 0, Sample::Float, CAP_FILTER},
    {"EacR11Snorm", 4, 4, 8, 1, 0, Sample::Float, CAP_FILTER},
    {"EacRg11Unorm", 4, 4, 16, 2, 0, Sample::Float, CAP_FILTER},
    {"EacRg11Snorm", 4, 4, 16, 2, 0, Sample::Float, CAP_FILTER},
}};

// Width and height of each block, indexed by the numeric value of the ASTC block enum. The name
// array below uses the same index, so both must keep the enum's order: entry 5 is {8, 5} here and
// "B8x5" there.
constexpr std::array<std::array<std::uint8_t, 2>, 14> ASTC_BLOCKS = {{
    {4, 4}, {5, 4}, {5, 5}, {6, 5}, {6, 6}, {8, 5}, {8, 6}, {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10},
    {12, 10}, {12, 12},
}};
constexpr std::array<const char*, 14> ASTC_BLOCK_NAMES = {
    "B4x4", "B5x4", "B5x5", "B6x5", "B6x6", "B8x5", "B8x6", "B8x8", "B10x5", "B10x6", "B10x8", "B10x10",
    "B12x10", "B12x12",
};
// Indexed by the numeric value of AstcChannel, so the order must match that enum.
constexpr std::array<const char*, 3> ASTC_CHANNEL_NAMES = {"Unorm", "UnormSrgb", "Hdr"};

// Single point of lookup for the facts of a format. It returns by value because ASTC records are
// built on the spot and have no row in the table; the name still points to a string literal, so it
// outlives the copy.
FormatFacts facts_of(TextureFormat format) noexcept {
  if (const auto astc = astc_parts(format)) {
    const auto& block = ASTC_BLOCKS[static_cast<std::size_t>(astc->block)];
    // An ASTC block takes 16 bytes whatever its footprint: 4x4 gives 8 bits per texel, while 12x12
    // gives 128 / 144, or about 0.89.
    return {"Astc", block[0], block[1], 16, 4, 0, Sample::Float, CAP_FILTER};
  }
  // The enum value is the row number, so a format inserted before the first ASTC one needs its row
  // at the same position, or every later format reads its neighbour's facts.
  const auto index = static_cast<std::size_t>(format);
  // A value outside the enum gets a harmless record: a 1x1 block, no copy size, no target cost and
  // no capabilities.
  if (index >= FORMAT_FACTS.size()) return {"Unknown", 1, 1, 0, 0, 0, Sample::Float, CAP_NONE};
  return FORMAT_FACTS[index];
}

// Both ends are included. The result rests on the numeric order of the enum, so a new format
// placed inside one of the ranges used below joins that group without any further change.
bool in_range(TextureFormat format, TextureFormat first, TextureFormat last) noexcept {
  return static_cast<unsigned>(format) >= static_cast<unsigned>(first) &&
         static_cast<unsigned>(format) <= static_cast<unsigned>(last);
}

// The sRGB and plain forms, as pairs.
constexpr std::array<std::array<TextureFormat, 2>, 9> SRGB_PAIRS = {{
    {TextureFormat::Rgba8Unorm, TextureFormat::Rgba8UnormSrgb},
    {TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb},
    {TextureFormat::Bc1RgbaUnorm, TextureFormat::Bc1RgbaUnormSrgb},
    {TextureFormat::Bc2RgbaUnorm, TextureFormat::Bc2RgbaUnormSrgb},
    {TextureFormat::Bc3RgbaUnorm, TextureFormat::Bc3RgbaUnormSrgb},
    {TextureFormat::Bc7RgbaUnorm, TextureFormat::Bc7RgbaUnormSrgb},
    {TextureFormat::Etc2Rgb8Unorm, TextureFormat::Etc2Rgb8UnormSrgb},
    {TextureFormat::Etc2Rgb8A1Unorm, TextureFormat::Etc2Rgb8A1UnormSrgb},
    {TextureFormat::Etc2Rgba8Unorm, TextureFormat::Etc2Rgba8UnormSrgb},
}};

}  // namespace

// ASTC names are put together from block and channel, for example "Astc { block: B8x5, channel:
// Unorm }"; the doubled braces in the pattern print as single ones. Other formats use the name in
// their row.
std::string format_name(TextureFormat format) {
  if (const auto astc = astc_parts(format)) {
    return fmt::format("Astc {{ block: {}, channel: {} }}", ASTC_BLOCK_NAMES[static_cast<std::size_t>(astc->block)],
                       ASTC_CHANNEL_NAMES[static_cast<std::size_t>(astc->channel)]);
  }
  return facts_of(format).name;
}

// Each count is tested against its own flag, so support for 8 samples says nothing about 4. Counts
// other than 1, 2, 4, 8 and 16 are refused, zero included.
bool TextureFormatFeatures::sample_count_supported(std::uint32_t count) const noexcept {
  using F = TextureFormatFeatureFlags;
  switch (count) {
    case 1: return true;
    case 2: return contains(flags, F::MULTISAMPLE_X2);
    case 4: return contains(flags, F::MULTISAMPLE_X4);
    case 8: return contains(flags, F::MULTISAMPLE_X8);
    case 16: return contains(flags, F::MULTISAMPLE_X16);
    default: return false;
  }
}

std::pair<std::uint32_t, std::uint32_t> block_dimensions(TextureFormat format) noexcept {
  const auto facts = facts_of(format);
  return {facts.block_width, facts.block_height};
}

// Bytes per block when one aspect is copied to or from a buffer, or nullopt when that copy has no
// defined size. Depth, stencil and planar formats are settled in the switch because their answer
// depends on the aspect; the rest fall through to the table.
std::optional<std::uint32_t> block_copy_size(TextureFormat format, TextureAspect aspect) noexcept {
  switch (format) {
    case TextureFormat::Stencil8:
      // With a single aspect in the format, All means the same as naming that aspect.
      if (aspect == TextureAspect::All || aspect == TextureAspect::StencilOnly) return 1;
      return std::nullopt;
    case TextureFormat::Depth16Unorm:
      if (aspect == TextureAspect::All || aspect == TextureAspect::DepthOnly) return 2;
      return std::nullopt;
    case TextureFormat::Depth32Float:
      if (aspect == TextureAspect::All || aspect == TextureAspect::DepthOnly) return 4;
      return std::nullopt;
    // The depth part has no fixed memory layout, so no aspect of this format gives a size.
    case TextureFormat::Depth24Plus: return std::nullopt;
    case TextureFormat::Depth24PlusStencil8:
      // Only the stencil byte can be copied; the 24-bit depth part has no defined size here
      // either.
      if (aspect == TextureAspect::StencilOnly) return 1;
      return std::nullopt;
    case TextureFormat::Depth32FloatStencil8:
      // The two aspects are copied separately, 1 byte for stencil and 4 for depth. All has no
      // size, since one number can't describe both.
      if (aspect == TextureAspect::StencilOnly) return 1;
      if (aspect == TextureAspect::DepthOnly) return 4;
      return std::nullopt;
    case TextureFormat::NV12:
      // Plane 0 holds one luma byte per texel, and plane 1 holds an interleaved pair of chroma
      // bytes.
      if (aspect == TextureAspect::Plane0) return 1;
      if (aspect == TextureAspect::Plane1) return 2;
      return std::nullopt;
    default: break;
  }
  // What remains are formats without separate aspects, so asking for a depth, stencil or plane
  // aspect has no answer.
  if (aspect != TextureAspect::All) return std::nullopt;
  const auto bytes = facts_of(format).block_bytes;
  // Reached for values outside the table, whose record has zero bytes; zero becomes nullopt so
  // that callers don't divide or multiply by it.
  if (bytes == 0) return std::nullopt;
  return bytes;
}

// Every block-compressed format here is at least 4 texels wide, so the height need not be checked.
bool is_compressed(TextureFormat format) noexcept { return facts_of(format).block_width > 1; }

bool is_srgb(TextureFormat format) noexcept {
  // ASTC formats carry their colour space in the channel and so have no entries in SRGB_PAIRS.
  if (const auto astc = astc_parts(format)) return astc->channel == AstcChannel::UnormSrgb;
  for (const auto& pair : SRGB_PAIRS) {
    if (pair[1] == format) return true;
  }
  return false;
}

// Returns the format itself when it has no sRGB partner or already is sRGB: R8Unorm and
// Rgba8UnormSrgb both come back unchanged. Callers who need to know whether a partner exists must
// compare the result with the input.
TextureFormat add_srgb_suffix(TextureFormat format) noexcept {
  if (const auto astc = astc_parts(format)) {
    // Only Unorm has an sRGB form; Hdr stays as it is.
    return astc->channel == AstcChannel::Unorm ? astc_format(astc->block, AstcChannel::UnormSrgb) : format;
  }
  for (const auto& pair : SRGB_PAIRS) {
    if (pair[0] == format) return pair[1];
  }
  return format;
}

// Inverse of add_srgb_suffix for paired formats, and likewise returns any other format unchanged.
TextureFormat remove_srgb_suffix(TextureFormat format) noexcept {
  if (const auto astc = astc_parts(format)) {
    return astc->channel == AstcChannel::UnormSrgb ? astc_format(astc->block, AstcChannel::Unorm) : format;
  }
  for (const auto& pair : SRGB_PAIRS) {
    if (pair[1] == format) return pair[0];
  }
  return format;
}

// Relies on the depth and stencil formats standing together in the enum, from Stencil8 through
// Depth32FloatStencil8, with NV12 just after them.
bool is_depth_stencil_format(TextureFormat format) noexcept {
  return in_range(format, TextureFormat::Stencil8, TextureFormat::Depth32FloatStencil8);
}

// Starts one place after Stencil8, the only format of the group without depth.
bool has_depth_aspect(TextureFormat format) noexcept {
  return in_range(format, TextureFormat::Depth16Unorm, TextureFormat::Depth32FloatStencil8);
}

// Spelled out instead of tested as a range, because Depth32Float, which has no stencil, stands
// between the two combined formats.
bool has_stencil_aspect(TextureFormat format) noexcept {
  return format == TextureFormat::Stencil8 || format == TextureFormat::Depth24PlusStencil8 ||
         format == TextureFormat::Depth32FloatStencil8;
}

bool is_multi_planar(TextureFormat format) noexcept { return format == TextureFormat::NV12; }

// All is accepted for each format, so a true result for it says nothing about depth, stencil or
// planes.
bool has_aspect(TextureFormat format, TextureAspect aspect) noexcept {
  switch (aspect) {
    case TextureAspect::All: return true;
    case TextureAspect::DepthOnly: return has_depth_aspect(format);
    case TextureAspect::StencilOnly: return has_stencil_aspect(format);
    case TextureAspect::Plane0:
    case TextureAspect::Plane1: return is_multi_planar(format);
    // The one planar format, NV12, has just two planes.
    case TextureAspect::Plane2: return false;
  }
  return false;
}

std::optional<TextureSampleType> sample_type(TextureFormat format, TextureAspect aspect) noexcept {
  // Rules out aspects the format lacks first, so the switch needs to look at the aspect only for
  // combined depth-stencil formats.
  if (!has_aspect(format, aspect)) return std::nullopt;
  switch (facts_of(format).sample) {
    case Sample::Float: return TextureSampleType::Float;
    case Sample::Unfilterable: return TextureSampleType::UnfilterableFloat;
    case Sample::Sint: return TextureSampleType::Sint;
    case Sample::Uint: return TextureSampleType::Uint;
    case Sample::Depth: return TextureSampleType::Depth;
    // Shaders read stencil values as unsigned integers.
    case Sample::Stencil: return TextureSampleType::Uint;
    case Sample::DepthStencil:
      if (aspect == TextureAspect::DepthOnly) return TextureSampleType::Depth;
      if (aspect == TextureAspect::StencilOnly) return TextureSampleType::Uint;
      // All on a combined format names two different sample types, so the caller must choose one
      // aspect.
      return std::nullopt;
  }
  return std::nullopt;
}

std::uint8_t components(TextureFormat format) noexcept { return facts_of(format).components; }

// Turns the table's 0 into nullopt, so depth, planar and compressed formats can't be counted as
// free colour targets.
std::optional<std::uint32_t> target_pixel_byte_cost(TextureFormat format) noexcept {
  const auto cost = facts_of(format).target_cost;
  if (cost == 0) return std::nullopt;
  return cost;
}

// Features a device must have before the format may be used at all; an empty set means none.
// Features that merely add abilities, such as FLOAT32_FILTERABLE, are handled in
// guaranteed_format_features instead.
Features required_features(TextureFormat format) noexcept {
  using N = FeaturesNative;
  using W = FeaturesWebGpu;
  if (const auto astc = astc_parts(format)) {
    // HDR blocks ask only for the HDR feature, not for the ordinary ASTC one as well.
    return astc->channel == AstcChannel::Hdr ? Features(N::TEXTURE_COMPRESSION_ASTC_HDR)
                                             : Features(W::TEXTURE_COMPRESSION_ASTC);
  }
  switch (format) {
    case TextureFormat::R16Unorm:
    case TextureFormat::R16Snorm:
    case TextureFormat::Rg16Unorm:
    case TextureFormat::Rg16Snorm:
    case TextureFormat::Rgba16Unorm:
    case TextureFormat::Rgba16Snorm: return N::TEXTURE_FORMAT_16BIT_NORM;
    case TextureFormat::R64Uint: return N::TEXTURE_INT64_ATOMIC;
    case TextureFormat::Depth32FloatStencil8: return W::DEPTH32FLOAT_STENCIL8;
    default: break;
  }
  // Like the ETC2 test below, this covers a run of the enum, first and last format included.
  if (in_range(format, TextureFormat::Bc1RgbaUnorm, TextureFormat::Bc7RgbaUnormSrgb)) return W::TEXTURE_COMPRESSION_BC;
  if (in_range(format, TextureFormat::Etc2Rgb8Unorm, TextureFormat::EacRg11Snorm)) return W::TEXTURE_COMPRESSION_ETC2;
  return {};
}

// Combines the table's baseline with the optional features of the device. The bits are settled
// first and then translated to usages and flags, so a bit added by a feature goes through the same
// steps as one from the table.
TextureFormatFeatures guaranteed_format_features(TextureFormat format, Features device) noexcept {
  using F = TextureFormatFeatureFlags;
  using U = TextureUsages;
  TextureFormatFeatures result;
  // Without the format's own feature the default result is returned, before any usage or flag is
  // added.
  if (!device.contains(required_features(format))) return result;
  auto caps = facts_of(format).caps;
  if (format == TextureFormat::Rg11b10Ufloat && device.contains(FeaturesWebGpu::RG11B10UFLOAT_RENDERABLE)) {
    // Adds rendering, blending, 4 samples and resolve together; filtering is part of COLOR too but
    // is already in this format's row.
    caps |= COLOR;
  }
  if (format == TextureFormat::Bgra8Unorm && device.contains(FeaturesWebGpu::BGRA8UNORM_STORAGE)) caps |= CAP_STORAGE;
  // Float formats with 32 bits per component are unfilterable in the table, and this feature lifts
  // that for all three. It changes only the FILTERABLE flag: sample_type still reports
  // UnfilterableFloat.
  if ((format == TextureFormat::R32Float || format == TextureFormat::Rg32Float || format == TextureFormat::Rgba32Float) &&
      device.contains(FeaturesWebGpu::FLOAT32_FILTERABLE)) {
    caps |= CAP_FILTER;
  }
  result.allowed_usages = U::COPY_SRC | U::COPY_DST | U::TEXTURE_BINDING;
  // Replaces the usages set just above, so it must come before the lines that add to them. NV12
  // has no capability bits and therefore ends with texture binding alone.
  if (is_multi_planar(format)) result.allowed_usages = U::TEXTURE_BINDING;
  if ((caps & CAP_RENDER) != 0) result.allowed_usages |= U::RENDER_ATTACHMENT;
  if ((caps & CAP_STORAGE) != 0) {
    result.allowed_usages |= U::STORAGE_BINDING;
    result.flags |= F::STORAGE_READ_ONLY | F::STORAGE_WRITE_ONLY;
    // Checked inside the storage branch, so CAP_STORAGE_READ_WRITE has no effect without
    // CAP_STORAGE.
    if ((caps & CAP_STORAGE_READ_WRITE) != 0) result.flags |= F::STORAGE_READ_WRITE;
  }
  if ((caps & CAP_STORAGE_ATOMIC) != 0 && device.contains(FeaturesNative::TEXTURE_ATOMIC)) {
    result.allowed_usages |= U::STORAGE_ATOMIC;
    // Atomic access brings read-write with it. For R64Uint, whose row lacks
    // CAP_STORAGE_READ_WRITE, this is the only place that flag is set; R32Uint has it already.
    result.flags |= F::STORAGE_ATOMIC | F::STORAGE_READ_WRITE;
  }
  if ((caps & CAP_FILTER) != 0) result.flags |= F::FILTERABLE;
  if ((caps & CAP_BLEND) != 0) result.flags |= F::BLENDABLE;
  // Four is the only multisample count set here; the flags for 2, 8 and 16 are not part of this
  // guarantee.
  if ((caps & CAP_MULTISAMPLE) != 0) result.flags |= F::MULTISAMPLE_X4;
  if ((caps & CAP_RESOLVE) != 0) result.flags |= F::MULTISAMPLE_RESOLVE;
  return result;
}

}  // namespace platform::gpu

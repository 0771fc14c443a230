#pragma once

// Texture formats and what each one is: block size, bytes per block, aspects, sample types, the
// features it needs and what every device must let it do.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/gpu/bits.hpp"
#include "platform/gpu/types.hpp"

namespace platform::gpu {

enum class AstcBlock : std::uint8_t {
  B4x4, B5x4, B5x5, B6x5, B6x6, B8x5, B8x6, B8x8, B10x5, B10x6, B10x8, B10x10, B12x10, B12x12,
};
enum class AstcChannel : std::uint8_t { Unorm, UnormSrgb, Hdr };

// The formats, in the standard order; the ASTC formats come last as one value per (block,
// channel), made by `astc_format` and taken apart by `astc_parts`.
enum class TextureFormat : std::uint16_t {
  R8Unorm, R8Snorm, R8Uint, R8Sint,
  R16Uint, R16Sint, R16Unorm, R16Snorm, R16Float,
  Rg8Unorm, Rg8Snorm, Rg8Uint, Rg8Sint,
  R32Uint, R32Sint, R32Float,
  Rg16Uint, Rg16Sint, Rg16Unorm, Rg16Snorm, Rg16Float,
  Rgba8Unorm, Rgba8UnormSrgb, Rgba8Snorm, Rgba8Uint, Rgba8Sint,
  Bgra8Unorm, Bgra8UnormSrgb,
  Rgb9e5Ufloat, Rgb10a2Uint, Rgb10a2Unorm, Rg11b10Ufloat,
  R64Uint,
  Rg32Uint, Rg32Sint, Rg32Float,
  Rgba16Uint, Rgba16Sint, Rgba16Unorm, Rgba16Snorm, Rgba16Float,
  Rgba32Uint, Rgba32Sint, Rgba32Float,
  Stencil8, Depth16Unorm, Depth24Plus, Depth24PlusStencil8, Depth32Float, Depth32FloatStencil8,
  NV12,
  Bc1RgbaUnorm, Bc1RgbaUnormSrgb, Bc2RgbaUnorm, Bc2RgbaUnormSrgb, Bc3RgbaUnorm, Bc3RgbaUnormSrgb,
  Bc4RUnorm, Bc4RSnorm, Bc5RgUnorm, Bc5RgSnorm, Bc6hRgbUfloat, Bc6hRgbFloat, Bc7RgbaUnorm,
  Bc7RgbaUnormSrgb,
  Etc2Rgb8Unorm, Etc2Rgb8UnormSrgb, Etc2Rgb8A1Unorm, Etc2Rgb8A1UnormSrgb, Etc2Rgba8Unorm,
  Etc2Rgba8UnormSrgb, EacR11Unorm, EacR11Snorm, EacRg11Unorm, EacRg11Snorm,
  AstcFirst,  // B4x4 Unorm; 42 values in all, block-major
  AstcLast = AstcFirst + 14 * 3 - 1,
};

[[nodiscard]] constexpr TextureFormat astc_format(AstcBlock block, AstcChannel channel) noexcept {
  return static_cast<TextureFormat>(static_cast<unsigned>(TextureFormat::AstcFirst) +
                                    static_cast<unsigned>(block) * 3 + static_cast<unsigned>(channel));
}
struct AstcParts {
  AstcBlock block{};
  AstcChannel channel{};
};
[[nodiscard]] constexpr std::optional<AstcParts> astc_parts(TextureFormat format) noexcept {
  const auto v = static_cast<unsigned>(format);
  const auto first = static_cast<unsigned>(TextureFormat::AstcFirst);
  if (v < first || v > static_cast<unsigned>(TextureFormat::AstcLast)) return std::nullopt;
  return AstcParts{static_cast<AstcBlock>((v - first) / 3), static_cast<AstcChannel>((v - first) % 3)};
}

// The debug form: the variant name ("Rgba8UnormSrgb"), or "Astc { block: B4x4, channel: UnormSrgb }".
[[nodiscard]] std::string format_name(TextureFormat format);

enum class TextureAspect : std::uint8_t { All, StencilOnly, DepthOnly, Plane0, Plane1, Plane2 };

enum class TextureSampleType : std::uint8_t { Float, UnfilterableFloat, Depth, Sint, Uint };

// Usages of a texture.
enum class TextureUsages : std::uint32_t {
  NONE = 0,
  COPY_SRC = 1U << 0,
  COPY_DST = 1U << 1,
  TEXTURE_BINDING = 1U << 2,
  STORAGE_BINDING = 1U << 3,
  RENDER_ATTACHMENT = 1U << 4,
  STORAGE_ATOMIC = 1U << 16,
  ALL = COPY_SRC | COPY_DST | TEXTURE_BINDING | STORAGE_BINDING | RENDER_ATTACHMENT | STORAGE_ATOMIC,
};
constexpr bool enable_bits(TextureUsages) { return true; }
// The usages of `bits` the layer knows; other bits are dropped.
[[nodiscard]] constexpr TextureUsages texture_usages_from_bits_truncate(std::uint32_t bits) noexcept {
  return static_cast<TextureUsages>(bits & static_cast<std::uint32_t>(TextureUsages::ALL));
}

// What a device lets a format do beyond its usages.
enum class TextureFormatFeatureFlags : std::uint32_t {
  NONE = 0,
  FILTERABLE = 1U << 0,
  MULTISAMPLE_X2 = 1U << 1,
  MULTISAMPLE_X4 = 1U << 2,
  MULTISAMPLE_X8 = 1U << 3,
  MULTISAMPLE_X16 = 1U << 4,
  MULTISAMPLE_RESOLVE = 1U << 5,
  STORAGE_READ_ONLY = 1U << 6,
  STORAGE_WRITE_ONLY = 1U << 7,
  STORAGE_READ_WRITE = 1U << 8,
  STORAGE_ATOMIC = 1U << 9,
  BLENDABLE = 1U << 10,
};
constexpr bool enable_bits(TextureFormatFeatureFlags) { return true; }

struct TextureFormatFeatures {
  TextureUsages allowed_usages = TextureUsages::NONE;
  TextureFormatFeatureFlags flags = TextureFormatFeatureFlags::NONE;

  // Whether textures of the format may have `count` samples (1 always may).
  [[nodiscard]] bool sample_count_supported(std::uint32_t count) const noexcept;
  friend bool operator==(const TextureFormatFeatures&, const TextureFormatFeatures&) = default;
};

// Width and height of a block in texels: 1 x 1 for uncompressed formats.
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> block_dimensions(TextureFormat format) noexcept;
// Bytes of one block of the aspect, for copies; none where the aspect cannot be copied
// (depth24plus, the depth of depth24plus-stencil8, a combined aspect of a depth-stencil format).
[[nodiscard]] std::optional<std::uint32_t> block_copy_size(TextureFormat format,
                                                           TextureAspect aspect = TextureAspect::All) noexcept;
[[nodiscard]] bool is_compressed(TextureFormat format) noexcept;
[[nodiscard]] bool is_srgb(TextureFormat format) noexcept;
// The sRGB form of the format (the format itself when it has none), and the plain form.
[[nodiscard]] TextureFormat add_srgb_suffix(TextureFormat format) noexcept;
[[nodiscard]] TextureFormat remove_srgb_suffix(TextureFormat format) noexcept;
[[nodiscard]] bool is_depth_stencil_format(TextureFormat format) noexcept;
[[nodiscard]] bool has_depth_aspect(TextureFormat format) noexcept;
[[nodiscard]] bool has_stencil_aspect(TextureFormat format) noexcept;
[[nodiscard]] bool is_multi_planar(TextureFormat format) noexcept;
// Whether the format has the aspect (All always).
[[nodiscard]] bool has_aspect(TextureFormat format, TextureAspect aspect) noexcept;
// The sample type a shader reads the aspect with; none for an aspect the format lacks.
[[nodiscard]] std::optional<TextureSampleType> sample_type(TextureFormat format,
                                                           TextureAspect aspect = TextureAspect::All) noexcept;
// Number of components (1 to 4).
[[nodiscard]] std::uint8_t components(TextureFormat format) noexcept;
// Bytes one sample of a colour target of the format takes against the per-sample budget of the
// limits; none for formats that are never colour targets (depth and stencil, planar, compressed).
// Whether a device renders to the format is its format features' answer alone.
[[nodiscard]] std::optional<std::uint32_t> target_pixel_byte_cost(TextureFormat format) noexcept;
// The features a device needs to use the format at all.
[[nodiscard]] Features required_features(TextureFormat format) noexcept;
// What every device with the format's required features lets it do.
[[nodiscard]] TextureFormatFeatures guaranteed_format_features(TextureFormat format, Features device) noexcept;

}  // namespace platform::gpu

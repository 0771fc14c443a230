/*
 * Checks the image asset: its constructors, the byte count and pixel size arithmetic behind them,
 * its error and debug texts, and the sharing of pixels between copies. Constructor tests compare
 * the parts that vary and leave the rest to expect_common_shape, so a new default belongs in that
 * helper. A size that cannot be computed shows up in three ways: as an absent value, as an error
 * carrying the format, or as a panic with a message, depending on the function and the format. The
 * copy test at the end runs as one sequence, in which each step depends on who holds the pixels
 * after the step before.
 */
#include "kelvra_image/image.hpp"

#include "image_byte_count.hpp"

#include <platform/testing/panic_text.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_image::image::image_test {

namespace gpu = platform::gpu;
using kelvra_asset::RenderAssetUsages;
using Bytes = std::vector<std::uint8_t>;

// What every constructor and decoder produces besides size, dimension, format, data and usage.
void expect_common_shape(const Image& image) {
  EXPECT_FALSE(image.texture_descriptor.label.has_value());
  EXPECT_EQ(image.texture_descriptor.mip_level_count, 1U);
  EXPECT_EQ(image.texture_descriptor.sample_count, 1U);
  // The number 7 is three usage bits together, 1 + 2 + 4. The debug text test below shows them by
  // name as COPY_SRC, COPY_DST and TEXTURE_BINDING.
  EXPECT_EQ(static_cast<std::uint32_t>(image.texture_descriptor.usage), 7U);
  EXPECT_TRUE(image.texture_descriptor.view_formats.empty());
  EXPECT_TRUE(image.sampler.is_default());
  EXPECT_FALSE(image.texture_view_descriptor.has_value());
  EXPECT_EQ(image.data_order, gpu::TextureDataOrder::LayerMajor);
  EXPECT_FALSE(image.copy_on_resize);
}

TEST(Image, DefaultIsOneOpaqueWhitePixelForBothWorlds) {
  const Image image;
  expect_common_shape(image);
  EXPECT_EQ(image.texture_descriptor.size, (gpu::Extent3d{1, 1, 1}));
  EXPECT_EQ(image.texture_descriptor.dimension, gpu::TextureDimension::D2);
  EXPECT_EQ(image.texture_descriptor.format, gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(image.data, (Bytes{255, 255, 255, 255}));
  // Both usage bits are set, 1 + 2, which the debug text prints as MAIN_WORLD | RENDER_WORLD.
  EXPECT_EQ(image.asset_usage.bits(), 3);
}

TEST(Image, TransparentDiffersFromTheDefaultOnlyInItsAlpha) {
  Image transparent = Image::transparent();
  EXPECT_EQ(transparent.data, (Bytes{255, 255, 255, 0}));
  // With the alpha byte put back, whole-image equality shows that no other compared field differs
  // from the default.
  transparent.data = Bytes{255, 255, 255, 255};
  EXPECT_EQ(transparent, Image());
}

TEST(Image, NewKeepsItsDataUncheckedInTheCommonShape) {
  // A 3 x 2 image with four bytes per pixel would need 24 bytes, yet the three given here are kept
  // as they are. Callers of new_image must match the data to the size themselves.
  const Image image = Image::new_image({3, 2, 1}, gpu::TextureDimension::D2, Bytes{1, 2, 3},
                                       gpu::TextureFormat::Rgba8Unorm, RenderAssetUsages::RENDER_WORLD);
  expect_common_shape(image);
  EXPECT_EQ(image.data, (Bytes{1, 2, 3}));
  EXPECT_EQ(image.texture_descriptor.size, (gpu::Extent3d{3, 2, 1}));
  EXPECT_EQ(image.texture_descriptor.format, gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(image.asset_usage, RenderAssetUsages::RENDER_WORLD);
}

// A 2 x 2 image with four bytes per pixel has 16 bytes to fill. The pattern is repeated by bytes
// and not by pixels, so its length need not divide 16: a three-byte pattern fits five times and
// its first byte fills the last place.
TEST(Image, NewFillRepeatsThePatternCyclicallyOverTheImage) {
  struct Case {
    Bytes pattern;
    Bytes expected;
  };
  // The empty pattern gives data that is present but has no bytes, which differs from the absent
  // data in the next test.
  const Case cases[] = {
      {{1, 2, 3, 4}, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}},
      {{1, 2, 3}, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1}},
      {{}, {}},
      // Longer than the image: cut.
      {Bytes(20, 9), Bytes(16, 9)},
  };
  for (const Case& c : cases) {
    const Image image = Image::new_fill({2, 2, 1}, gpu::TextureDimension::D2, c.pattern,
                                        gpu::TextureFormat::Rgba8Unorm, RenderAssetUsages());
    expect_common_shape(image);
    // This has to be a fatal check, because the next line dereferences the data. The pattern
    // length identifies the failing case.
    ASSERT_TRUE(image.data.has_value()) << c.pattern.size();
    EXPECT_EQ(*image.data, c.expected) << c.pattern.size();
  }
}

// Neither case is reported as a failure: the image is still built with its requested size and only
// its data is absent, so callers have to test for data before using it.
TEST(Image, NewFillWithoutAPixelSizeOrWithAnOverflowingSizeHasNoData) {
  const Bytes pixel{1, 2, 3, 4};
  // A block-compressed format has no size for a single pixel, so there is no byte count to fill.
  EXPECT_FALSE(
      Image::new_fill({4, 4, 1}, gpu::TextureDimension::D2, pixel, gpu::TextureFormat::Bc1RgbaUnorm, {})
          .data.has_value());
  // Two extents of nearly 2^32 multiply to nearly 2^64, and the depth of 2 alone takes the product
  // past 64 bits, before the four bytes per pixel are counted.
  const Image huge = Image::new_fill({0xFFFFFFFF, 0xFFFFFFFF, 2}, gpu::TextureDimension::D3, pixel,
                                     gpu::TextureFormat::Rgba8Unorm, {});
  EXPECT_FALSE(huge.data.has_value());
  EXPECT_EQ(huge.texture_descriptor.size, (gpu::Extent3d{0xFFFFFFFF, 0xFFFFFFFF, 2}));
}

TEST(Image, FillByteCountIsTakenInSixtyFourBits) {
  // 65536 × 65536 wraps to 0 in 32 bits.
  EXPECT_EQ(image_detail::fill_byte_count({65536, 65536, 1}, 4),
            std::optional<std::uint64_t>(17179869184ULL));
  // Three factors of 2^16 and one of 2^2 give 2^50, which is still a valid count. The function
  // only does the arithmetic and allocates nothing, so such a size can be tested.
  EXPECT_EQ(image_detail::fill_byte_count({65536, 65536, 65536}, 4),
            std::optional<std::uint64_t>(1ULL << 50));
  // Fits 64 bits but not a byte list.
  EXPECT_EQ(image_detail::fill_byte_count({0xFFFFFFFF, 0xFFFFFFFF, 1}, 1), std::nullopt);
  // Here the pixel count fits 64 bits, but the factor of 16 takes the product past them. The next
  // check overflows through the third extent instead.
  EXPECT_EQ(image_detail::fill_byte_count({0xFFFFFFFF, 0xFFFFFFFF, 1}, 16), std::nullopt);
  EXPECT_EQ(image_detail::fill_byte_count({0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 1), std::nullopt);
  // A zero extent is a valid count of 0 and not a failure, so an empty image stays distinct from
  // one whose size cannot be counted.
  EXPECT_EQ(image_detail::fill_byte_count({0, 7, 7}, 4), std::optional<std::uint64_t>(0));
}

// Groups the formats by their pixel size in bytes, then checks that the groups are complete by
// counting them.
TEST(Image, PixelSizeOfEveryFormatWithOnePixelBlocks) {
  using F = gpu::TextureFormat;
  struct Case {
    std::uint32_t bytes;
    std::vector<F> formats;
  };
  const Case cases[] = {
      {1, {F::R8Unorm, F::R8Snorm, F::R8Uint, F::R8Sint, F::Stencil8}},
      {2,
       {F::R16Uint, F::R16Sint, F::R16Unorm, F::R16Snorm, F::R16Float, F::Rg8Unorm, F::Rg8Snorm, F::Rg8Uint,
        F::Rg8Sint, F::Depth16Unorm}},
      {4, {F::R32Uint,      F::R32Sint,     F::R32Float,     F::Rg16Uint,      F::Rg16Sint,
           F::Rg16Unorm,    F::Rg16Snorm,   F::Rg16Float,    F::Rgba8Unorm,    F::Rgba8UnormSrgb,
           F::Rgba8Snorm,   F::Rgba8Uint,   F::Rgba8Sint,    F::Bgra8Unorm,    F::Bgra8UnormSrgb,
           F::Rgb9e5Ufloat, F::Rgb10a2Uint, F::Rgb10a2Unorm, F::Rg11b10Ufloat, F::Depth32Float}},
      {8,
       {F::R64Uint, F::Rg32Uint, F::Rg32Sint, F::Rg32Float, F::Rgba16Uint, F::Rgba16Sint, F::Rgba16Unorm,
        F::Rgba16Snorm, F::Rgba16Float}},
      {16, {F::Rgba32Uint, F::Rgba32Sint, F::Rgba32Float}},
  };
  // Counts the formats checked: 5 + 10 + 20 + 9 + 3 = 47. The final comparison takes the numeric
  // value of Depth24Plus as the number of formats before it and adds one for Depth32Float. A
  // format inserted before Depth24Plus but left out of the table therefore fails the test.
  std::size_t sized = 0;
  for (const Case& c : cases) {
    for (const F format : c.formats) {
      const auto size = pixel_size(format);
      ASSERT_TRUE(size.has_value()) << gpu::format_name(format);
      EXPECT_EQ(*size, c.bytes) << gpu::format_name(format);
      ++sized;
    }
  }
  // Every format before `Depth24Plus`, and `Depth32Float`, is listed above.
  EXPECT_EQ(sized, static_cast<std::size_t>(F::Depth24Plus) + 1);
}

TEST(Image, PixelSizeOfBlockCompressedFormatsIsAnErrorCarryingTheFormat) {
  using F = gpu::TextureFormat;
  // Samples from each compressed family, with the smallest and the largest ASTC blocks and both
  // the normalised and the HDR channel kinds.
  const F formats[] = {F::Bc1RgbaUnorm,
                       F::Bc7RgbaUnormSrgb,
                       F::Etc2Rgb8Unorm,
                       F::EacRg11Snorm,
                       gpu::astc_format(gpu::AstcBlock::B4x4, gpu::AstcChannel::Unorm),
                       gpu::astc_format(gpu::AstcBlock::B12x12, gpu::AstcChannel::Hdr)};
  for (const F format : formats) {
    const auto size = pixel_size(format);
    ASSERT_FALSE(size.has_value()) << gpu::format_name(format);
    // The error holds the format that was asked for, so a caller can report it without keeping its
    // own copy.
    EXPECT_EQ(size.error(), PixelSizeError{format});
  }
}

// These formats are treated as a caller's mistake: pixel_size panics instead of returning an
// error, unlike for block-compressed formats. Code that handles arbitrary formats has to exclude
// them before calling.
TEST(Image, PixelSizeOfFormatsWithoutASinglePixelSizeStops) {
  using F = gpu::TextureFormat;
  for (const F format : {F::Depth24Plus, F::Depth24PlusStencil8, F::Depth32FloatStencil8, F::NV12}) {
    // The result is cast to void because only the panic message matters here.
    EXPECT_EQ(platform::testing::panic_text([&] { (void)pixel_size(format); }),
              "the texture format " + gpu::format_name(format) + " has no single pixel size");
  }
}

// The display text is for people and prints its payload raw. The debug text is the kind's name
// with the payload quoted, so a quote inside the payload comes out with a backslash before it, as
// the "bad header" case shows.
TEST(TextureError, DisplayAndDebugTexts) {
  using K = TextureError::Kind;
  struct Case {
    TextureError error;
    std::string display;
    std::string debug;
  };
  // Of the two transcoding cases, only Uastc prints its data format. Rgb8 is also given one, but
  // its text leaves it out. IncompleteCubemap carries no payload, so its debug text is the bare
  // name.
  const Case cases[] = {
      {TextureError::with_text(K::InvalidImageMimeType, "text/plain"), "invalid image mime type: text/plain",
       "InvalidImageMimeType(\"text/plain\")"},
      {TextureError::with_text(K::InvalidImageExtension, "BMP"), "invalid image extension: BMP",
       "InvalidImageExtension(\"BMP\")"},
      {TextureError::with_text(K::ImageError, "bad \"header\""), "failed to load an image: bad \"header\"",
       "ImageError(\"bad \\\"header\\\"\")"},
      {TextureError::with_text(K::UnsupportedTextureFormat, "Gif"), "unsupported texture format: Gif",
       "UnsupportedTextureFormat(\"Gif\")"},
      {TextureError::with_text(K::SuperCompressionNotSupported, "x"), "supercompression not supported: x",
       "SuperCompressionNotSupported(\"x\")"},
      {TextureError::with_text(K::SuperDecompressionError, "x"), "failed to decompress an image: x",
       "SuperDecompressionError(\"x\")"},
      {TextureError::with_text(K::InvalidData, "x"), "invalid data: x", "InvalidData(\"x\")"},
      {TextureError::with_text(K::TranscodeError, "x"), "transcode error: x", "TranscodeError(\"x\")"},
      {TextureError::requires_transcoding({TranscodeFormat::Kind::Uastc, DataFormat::Rgba}),
       "format requires transcoding: Uastc(Rgba)", "FormatRequiresTranscodingError(Uastc(Rgba))"},
      {TextureError::requires_transcoding({TranscodeFormat::Kind::Rgb8, DataFormat::Rgb}),
       "format requires transcoding: Rgb8", "FormatRequiresTranscodingError(Rgb8)"},
      {TextureError{K::IncompleteCubemap, {}, {}}, "only cubemaps with six faces are supported",
       "IncompleteCubemap"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(c.error.debug_string(), c.debug);
  }
}

// The data format is a required part of the value but has a meaning only for Uastc. The other
// kinds here print their name alone, whatever is passed.
TEST(TextureError, TranscodeFormatDebugNames) {
  using K = TranscodeFormat::Kind;
  EXPECT_EQ((TranscodeFormat{K::Etc1s, DataFormat::Rgb}).debug_string(), "Etc1s");
  EXPECT_EQ((TranscodeFormat{K::Uastc, DataFormat::Rrrg}).debug_string(), "Uastc(Rrrg)");
  EXPECT_EQ((TranscodeFormat{K::R8UnormSrgb, DataFormat::Rgb}).debug_string(), "R8UnormSrgb");
  EXPECT_EQ((TranscodeFormat{K::Rg8UnormSrgb, DataFormat::Rgb}).debug_string(), "Rg8UnormSrgb");
}

TEST(Image, DebugTextListsTheSevenFieldsInOrder) {
  EXPECT_EQ(
      Image::transparent().debug_string(),
      "Image { data: Some([255, 255, 255, 0]), data_order: LayerMajor, texture_descriptor: TextureDescriptor "
      "{ "
      "label: None, size: Extent3d { width: 1, height: 1, depth_or_array_layers: 1 }, mip_level_count: 1, "
      "sample_count: 1, dimension: D2, format: Rgba8UnormSrgb, usage: TextureUsages(COPY_SRC | COPY_DST | "
      "TEXTURE_BINDING), view_formats: [] }, sampler: Default, texture_view_descriptor: None, asset_usage: "
      "RenderAssetUsages(MAIN_WORLD | RENDER_WORLD), copy_on_resize: false }");
  // The second half covers the two optionals in the state opposite to the first text: data absent
  // and a view descriptor present. It searches for fragments, so the fields already pinned above
  // are not repeated.
  Image image;
  image.data.reset();
  image.texture_view_descriptor = gpu::TextureViewDescriptor{};
  image.texture_view_descriptor->dimension = gpu::TextureViewDimension::Cube;
  const std::string text = image.debug_string();
  EXPECT_NE(text.find("data: None"), std::string::npos);
  EXPECT_NE(
      text.find("texture_view_descriptor: Some(TextureViewDescriptor { label: None, format: None, "
                "dimension: Some(Cube), usage: None, aspect: All, base_mip_level: 0, mip_level_count: None, "
                "base_array_layer: 0, array_layer_count: None })"),
      std::string::npos);
}

// A copy reads as a deep one, but holds the same pixels until one of the two changes its own:
// reading never copies them, and the image that holds them alone changes them in place.
TEST(Image, CopyIsDeepAndSharesThePixelsUntilOneChangesThem) {
  Image original;
  // The sampler gets a description with a text in it, so the test also covers a nested value that
  // has to be copied deeply along with the shared pixels.
  original.sampler = ImageSampler::descriptor(ImageSamplerDescriptor{});
  std::get<ImageSamplerDescriptor>(original.sampler.value).label = "nearest";
  Image copy = original;
  EXPECT_TRUE(copy.data.shares_with(original.data));
  // Reads go through a const reference so that they use the const access, which leaves the sharing
  // alone. The later writes go through the non-const access, and that is where the pixels
  // separate.
  const Image& read = copy;
  EXPECT_EQ(read.data->size(), 4U);
  EXPECT_EQ(read.data.value()[0], 255);
  EXPECT_TRUE(copy.data.shares_with(original.data));
  EXPECT_EQ(copy, original);

  (*copy.data)[0] = 1;
  // Changing the copy's label must leave the original's label at "nearest". The pixels were
  // already separated by the write just above.
  std::get<ImageSamplerDescriptor>(copy.sampler.value).label->append("!");
  EXPECT_FALSE(copy.data.shares_with(original.data));
  EXPECT_EQ(*original.data, (Bytes{255, 255, 255, 255}));
  EXPECT_EQ(*copy.data, (Bytes{1, 255, 255, 255}));
  EXPECT_EQ(original.sampler.get_descriptor()->label, std::optional<std::string>("nearest"));
  // Remembers where the pixels are, using const access so that looking cannot itself cause a copy.
  // After the next write the address must be the same, because this image is by now the only
  // holder and may change its pixels in place.
  const std::uint8_t* own = std::as_const(copy).data->data();
  copy.data.value()[1] = 2;
  EXPECT_EQ(std::as_const(copy).data->data(), own);

  // Starts out sharing with the original. Resetting drops only this image's hold on the pixels,
  // and the original keeps its own.
  Image other = original;
  other.data.reset();
  EXPECT_EQ(other.data, std::nullopt);
  // Two images without data do not count as sharing, since there are no pixels to share.
  EXPECT_FALSE(other.data.shares_with(Image(other).data));
  EXPECT_NE(other, original);
  other.data = Bytes{255, 255, 255, 255};
  // Equality compares the bytes, not the storage: the images are equal again although each holds
  // its own pixels.
  EXPECT_EQ(other, original);
  EXPECT_FALSE(other.data.shares_with(original.data));
}

}  // namespace kelvra_image::image::image_test

/*
 * Builds small PNG and JPEG files in memory, decodes them through Image::from_buffer and checks
 * the pixels, texture format, size, sampler and asset usage of the result, or the kind of the
 * error. The file cases go through decode_as, which fills in the arguments that a case is not
 * about. Float layouts are handed to Image::from_dynamic as an already decoded picture instead,
 * with floats building both the input and the expected bytes. The tests share no state, so they
 * can run alone or in any order.
 */
#include "kelvra_image/image.hpp"
#include "kelvra_image/image_format.hpp"

#include "encode_helpers.hpp"

#include <platform/image/decode.hpp>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace kelvra_image::image::image_decode_test {

namespace gpu = platform::gpu;
using encode_helpers::Bytes;
using kelvra_asset::RenderAssetUsages;

// The support is a default CompressedFormatSupport for every case. The result may hold an error,
// so callers check has_value() before they reach into the image.
platform::base::Expected<Image, TextureError> decode_as(const Bytes& bytes, ImageType type,
                                                        bool is_srgb = true, ImageSampler sampler = {},
                                                        RenderAssetUsages usage = RenderAssetUsages()) {
  return Image::from_buffer(bytes, type, CompressedFormatSupport(), is_srgb, std::move(sampler), usage);
}

// Writes each float as four bytes, lowest first, whatever the byte order of the host: 1.0F has the
// bits 0x3F800000 and becomes 00 00 80 3F.
Bytes floats(std::initializer_list<float> values) {
  Bytes out(values.size() * 4);
  std::size_t at = 0;
  for (const float v : values) {
    std::uint32_t bits = 0;
    // Copying the bits out is the defined way to read a float as an integer; a pointer cast would
    // break the aliasing rules.
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) out[at++] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
  return out;
}

TEST(ImageFromBuffer, EightBitGrayBecomesRgbaInTheSrgbOrLinearForm) {
  const Bytes png = encode_helpers::encode_png(1, 1, PNG_COLOR_TYPE_GRAY, 8, {10});
  for (const bool is_srgb : {true, false}) {
    const auto image = decode_as(png, ImageType::format(ImageFormat::Png), is_srgb);
    ASSERT_TRUE(image.has_value()) << image.error().to_string();
    EXPECT_EQ(image->texture_descriptor.format,
              is_srgb ? gpu::TextureFormat::Rgba8UnormSrgb : gpu::TextureFormat::Rgba8Unorm);
    // The single gray sample 10 is repeated into red, green and blue, and alpha is filled with
    // 255. The bytes are the same for both values of is_srgb: the flag picks the format and
    // converts no pixel.
    EXPECT_EQ(image->data, (Bytes{10, 10, 10, 255}));
    EXPECT_EQ(image->texture_descriptor.size, (gpu::Extent3d{1, 1, 1}));
    EXPECT_EQ(image->texture_descriptor.dimension, gpu::TextureDimension::D2);
    // Compared as raw bits, so a usage flag that is added or lost fails here too.
    EXPECT_EQ(static_cast<std::uint32_t>(image->texture_descriptor.usage), 7U);
    EXPECT_EQ(image->texture_descriptor.mip_level_count, 1U);
    EXPECT_FALSE(image->texture_view_descriptor.has_value());
  }
}

TEST(ImageFromBuffer, PngLayoutsAndTheirTextureFormats) {
  // Samples are 16 bits wide even for the 8-bit rows, so one encoder call serves both depths;
  // `bytes` is the pixel as the image must hold it.
  struct Case {
    const char* name;
    int color_type;
    int bit_depth;
    std::vector<std::uint16_t> samples;  // one pixel
    gpu::TextureFormat format;
    Bytes bytes;
  };
  // The 8-bit layouts all widen to four channels, while gray and gray alpha at 16 bits keep their
  // one or two. RGB at 16 bits gets a fourth channel of 0xFFFF. A 16-bit sample comes out low byte
  // first: 0x1234 is stored as 34 12.
  const Case cases[] = {
      {"gray alpha 8",
       PNG_COLOR_TYPE_GRAY_ALPHA,
       8,
       {7, 100},
       gpu::TextureFormat::Rgba8UnormSrgb,
       {7, 7, 7, 100}},
      {"rgb 8", PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}, gpu::TextureFormat::Rgba8UnormSrgb, {1, 2, 3, 255}},
      {"rgba 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4}, gpu::TextureFormat::Rgba8UnormSrgb, {1, 2, 3, 4}},
      {"gray 16", PNG_COLOR_TYPE_GRAY, 16, {0x1234}, gpu::TextureFormat::R16Uint, {0x34, 0x12}},
      {"gray alpha 16",
       PNG_COLOR_TYPE_GRAY_ALPHA,
       16,
       {0x1234, 0xABCD},
       gpu::TextureFormat::Rg16Uint,
       {0x34, 0x12, 0xCD, 0xAB}},
      {"rgb 16",
       PNG_COLOR_TYPE_RGB,
       16,
       {0x0102, 0x0304, 0x0506},
       gpu::TextureFormat::Rgba16Unorm,
       {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0xFF, 0xFF}},
      {"rgba 16",
       PNG_COLOR_TYPE_RGB_ALPHA,
       16,
       {0x0102, 0x0304, 0x0506, 0x0708},
       gpu::TextureFormat::Rgba16Unorm,
       {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07}},
  };
  for (const Case& c : cases) {
    const Bytes png = encode_helpers::encode_png(1, 1, c.color_type, c.bit_depth, c.samples);
    // The sRGB flag changes only the 8-bit layouts.
    const auto image = decode_as(png, ImageType::extension("png"), true);
    ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error().to_string();
    EXPECT_EQ(image->texture_descriptor.format, c.format) << c.name;
    EXPECT_EQ(image->data, c.bytes) << c.name;
  }
}

TEST(ImageFromBuffer, JpegDecodesThroughItsMimeType) {
  const Bytes jpeg = encode_helpers::solid_rgb_jpeg(8, 8, 200, 200, 200);
  const auto image = decode_as(jpeg, ImageType::mime_type("image/jpeg"), false);
  ASSERT_TRUE(image.has_value()) << image.error().to_string();
  EXPECT_EQ(image->texture_descriptor.format, gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(image->texture_descriptor.size, (gpu::Extent3d{8, 8, 1}));
  // Fatal on a mismatch, because the lines below index into the data: 8 x 8 pixels of 4 bytes make
  // 256.
  ASSERT_EQ(image->data->size(), 8U * 8U * 4U);
  // JPEG is lossy, so the gray level may be off by up to 3. Alpha is not stored in the file but
  // filled in, so it must be exact.
  EXPECT_NEAR((*image->data)[0], 200, 3);
  EXPECT_EQ((*image->data)[3], 255);
}

// Each input is a valid file of the other kind. A decoder that looked at the content would
// succeed, so the error shows that the named type decides.
TEST(ImageFromBuffer, TheNamedFormatIsUsedWithoutSniffing) {
  const Bytes png = encode_helpers::solid_rgba_png(2, 2, 1, 2, 3, 4);
  const auto as_jpeg = decode_as(png, ImageType::format(ImageFormat::Jpeg));
  ASSERT_FALSE(as_jpeg.has_value());
  EXPECT_EQ(as_jpeg.error().kind, TextureError::Kind::ImageError);
  // Searching backwards from position 0 can match only at the start, so this yields 0 for a text
  // with the prefix and npos otherwise.
  EXPECT_EQ(as_jpeg.error().to_string().rfind("failed to load an image: ", 0), 0U)
      << as_jpeg.error().to_string();

  const Bytes jpeg = encode_helpers::solid_rgb_jpeg(2, 2, 1, 2, 3);
  EXPECT_EQ(decode_as(jpeg, ImageType::extension("png")).error().kind, TextureError::Kind::ImageError);
}

// The bytes are a good PNG in both checks, so the error can only come from the type, and it
// carries the text the caller gave.
TEST(ImageFromBuffer, UnknownTypesAreRefusedBeforeDecoding) {
  const Bytes png = encode_helpers::solid_rgba_png(1, 1, 1, 2, 3, 4);
  EXPECT_EQ(decode_as(png, ImageType::extension("bmp")).error(),
            TextureError::with_text(TextureError::Kind::InvalidImageExtension, "bmp"));
  EXPECT_EQ(decode_as(png, ImageType::mime_type("image/jpg")).error(),
            TextureError::with_text(TextureError::Kind::InvalidImageMimeType, "image/jpg"));
}

TEST(ImageFromBuffer, MalformedTruncatedAndHostileBuffersAreImageErrors) {
  const Bytes png = encode_helpers::solid_rgba_png(16, 16, 9, 9, 9, 9);
  const Bytes jpeg = encode_helpers::solid_rgb_jpeg(16, 16, 9, 9, 9);
  // In order: nothing at all, the bare 8-byte PNG signature, half a PNG, the first 4 bytes of a
  // JPEG, and a run of 0xFF bytes that never reaches a picture.
  std::vector<std::pair<Bytes, ImageFormat>> inputs = {
      {{}, ImageFormat::Png},
      {{}, ImageFormat::Jpeg},
      {Bytes(png.begin(), png.begin() + 8), ImageFormat::Png},
      {Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)), ImageFormat::Png},
      {Bytes(jpeg.begin(), jpeg.begin() + 4), ImageFormat::Jpeg},
      {Bytes(1000, 0xFF), ImageFormat::Jpeg},
  };
  // Headers that claim far more pixels than the data holds: refused before any pixel buffer.
  const Bytes tiny = encode_helpers::encode_png(1, 1, PNG_COLOR_TYPE_GRAY, 8, {0});
  // 0x7FFFFFFF is the largest side a PNG header may state. At 4 bytes a pixel the claim is just
  // under 2^64 bytes.
  inputs.emplace_back(encode_helpers::with_png_size(tiny, 0x7FFFFFFF, 0x7FFFFFFF), ImageFormat::Png);
  // A claim of 64 x 64 is a size that an image may well have, but the data behind it covers one
  // pixel.
  inputs.emplace_back(encode_helpers::with_png_size(tiny, 64, 64), ImageFormat::Png);
  for (const auto& [bytes, format] : inputs) {
    const auto image = decode_as(bytes, ImageType::format(format));
    ASSERT_FALSE(image.has_value()) << bytes.size();
    EXPECT_EQ(image.error().kind, TextureError::Kind::ImageError) << image.error().debug_string();
  }
}

TEST(ImageFromBuffer, CarriesTheGivenSamplerAndAssetUsage) {
  ImageSamplerDescriptor nearest;
  nearest.label = "pixel art";
  nearest.mag_filter = ImageFilterMode::Nearest;
  const Bytes png = encode_helpers::solid_rgba_png(1, 1, 1, 2, 3, 4);
  const Bytes jpeg = encode_helpers::solid_rgb_jpeg(1, 1, 1, 2, 3);
  // Both formats are run, so a path that drops the sampler or the usage for one of them is caught.
  for (const auto& [bytes, format] : {std::pair{png, ImageFormat::Png}, std::pair{jpeg, ImageFormat::Jpeg}}) {
    const auto image = decode_as(bytes, ImageType::format(format), true, ImageSampler::descriptor(nearest),
                                 RenderAssetUsages::RENDER_WORLD);
    ASSERT_TRUE(image.has_value()) << image.error().to_string();
    EXPECT_EQ(image->asset_usage, RenderAssetUsages::RENDER_WORLD);
    EXPECT_EQ(image->sampler, ImageSampler::descriptor(nearest));
  }
}

TEST(ImageFromDynamic, FloatLayoutsBecomeRgba32Float) {
  platform::image::DynamicImage rgb;
  rgb.layout = platform::image::ColorLayout::Rgb32F;
  rgb.width = 1;
  rgb.height = 1;
  rgb.bytes = floats({0.5F, 0.25F, 1.0F});
  const Image image = Image::from_dynamic(rgb, true, RenderAssetUsages::MAIN_WORLD);
  EXPECT_EQ(image.texture_descriptor.format, gpu::TextureFormat::Rgba32Float);
  // Three floats go in and four come out: an alpha of 1.0 is appended to the triple.
  EXPECT_EQ(image.data, floats({0.5F, 0.25F, 1.0F, 1.0F}));
  EXPECT_EQ(image.asset_usage, RenderAssetUsages::MAIN_WORLD);
  EXPECT_TRUE(image.sampler.is_default());

  // Only complete triples count.
  rgb.bytes = floats({0.5F, 0.25F, 1.0F, 7.0F});
  // The 7.0F starts a second triple that is never completed, so it is dropped and the result is
  // still one pixel of 16 bytes.
  EXPECT_EQ(Image::from_dynamic(rgb, true, {}).data, floats({0.5F, 0.25F, 1.0F, 1.0F}));

  platform::image::DynamicImage rgba = rgb;
  rgba.layout = platform::image::ColorLayout::Rgba32F;
  rgba.bytes = floats({0.1F, 0.2F, 0.3F, 0.4F});
  // is_srgb is false here and true above, yet the format is the same: the flag has no say for
  // float layouts. Four-channel data passes through unchanged.
  const Image kept = Image::from_dynamic(rgba, false, {});
  EXPECT_EQ(kept.texture_descriptor.format, gpu::TextureFormat::Rgba32Float);
  EXPECT_EQ(kept.data, rgba.bytes);
}

// A text chunk of 9 MiB, before or after the image data, is stepped over: the image is the one
// the file gives without it.
TEST(ImageFromBuffer, APngWithALongTextChunkLoadsAsWithoutIt) {
  const Bytes plain = encode_helpers::solid_rgba_png(3, 2, 10, 20, 30, 40);
  const auto expected = decode_as(plain, ImageType::format(ImageFormat::Png));
  ASSERT_TRUE(expected.has_value());
  const std::size_t length = std::size_t{9} << 20;
  // The closing IEND chunk has no data, so it takes 12 bytes: 4 for the length, 4 for the type and
  // 4 for the checksum.
  const std::size_t iend = plain.size() - 12;
  // The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, data 13, checksum 4. IHDR
  // must stay first, so 33 is the earliest place for another chunk.
  const std::size_t first_chunk_after_ihdr = 8 + 25;
  for (const std::size_t at : {first_chunk_after_ihdr, iend}) {
    Bytes png(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(at));
    // PNG numbers are stored high byte first, and the length counts the data alone: 9 MiB is
    // 0x00900000, written as 00 90 00 00.
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(length >> shift));
    // Kept as an index rather than a pointer, because the buffer grows and may move before the
    // checksum is taken.
    const std::size_t type = png.size();
    png.insert(png.end(), {'t', 'E', 'X', 't'});
    png.resize(png.size() + length);
    // The checksum covers the type and the data but not the length field, so it starts at the type
    // and runs over length + 4 bytes. With a wrong checksum the test would be about a damaged
    // chunk instead.
    const auto crc = static_cast<std::uint32_t>(crc32(0, png.data() + type, static_cast<uInt>(length + 4)));
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(crc >> shift));
    png.insert(png.end(), plain.begin() + static_cast<std::ptrdiff_t>(at), plain.end());
    const auto image = decode_as(png, ImageType::format(ImageFormat::Png));
    ASSERT_TRUE(image.has_value()) << image.error().to_string();
    EXPECT_EQ(image->data, expected->data);
    EXPECT_EQ(image->texture_descriptor.format, expected->texture_descriptor.format);
  }
}

}  // namespace kelvra_image::image::image_decode_test

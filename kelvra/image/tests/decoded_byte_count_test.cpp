#include "kelvra_image/image.hpp"
#include "kelvra_image/image_format.hpp"

#include "encode_helpers.hpp"

#include <platform/image/decode.hpp>
#include <platform/ktx2/testing/writer.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kelvra_image::image::decoded_byte_count_test {

namespace w = platform::ktx2::testing;
using encode_helpers::Bytes;

constexpr std::uint32_t R8G8B8_UNORM = 23;
constexpr std::uint32_t R8G8B8A8_UNORM = 37;
constexpr std::uint32_t R16G16B16A16_SFLOAT = 97;
constexpr std::uint32_t BC7_UNORM_BLOCK = 145;
const CompressedFormatSupport ALL{CompressedFormatSupport::ASTC | CompressedFormatSupport::BC |
                                  CompressedFormatSupport::ETC2};

const ImageType PNG = ImageType::format(ImageFormat::Png);
const ImageType JPEG = ImageType::format(ImageFormat::Jpeg);
const ImageType KTX2 = ImageType::format(ImageFormat::Ktx2);

Bytes counting(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

w::File ktx2(std::uint32_t vk_format, std::uint32_t width, std::uint32_t height, std::vector<Bytes> levels) {
  w::File file;
  file.vk_format = vk_format;
  file.pixel_width = width;
  file.pixel_height = height;
  file.levels = std::move(levels);
  return file;
}

platform::base::Expected<Image, TextureError> decode(const Bytes& bytes, const ImageType& type) {
  return Image::from_buffer(bytes, type, ALL, true, {}, kelvra_asset::RenderAssetUsages::all());
}

// The size read from the header is the size of the decoded image's data, for every format and layout
// (8-bit pictures gain an alpha, 16-bit gray stays two bytes, RGB texels of a container expand to
// four, mip levels, layers and faces all count).
TEST(ImageDecodedByteCount, IsTheDecodedDataSize) {
  w::File mipped = ktx2(R8G8B8A8_UNORM, 8, 4, {counting(8 * 4 * 4), counting(4 * 2 * 4), counting(2 * 1 * 4), counting(4)});
  w::File squeezed = mipped;
  squeezed.zstd = true;
  w::File rgb = ktx2(R8G8B8_UNORM, 3, 2, {counting(3 * 2 * 3), counting(1 * 1 * 3)});
  w::File cube = ktx2(R16G16B16A16_SFLOAT, 2, 2, {counting(2 * 2 * 8 * 6 * 3)});
  cube.face_count = 6;
  cube.layer_count = 3;
  w::File bc7 =
      ktx2(BC7_UNORM_BLOCK, 12, 8, {counting(3 * 2 * 16), counting(2 * 1 * 16), counting(16), counting(16)});
  const struct Case {
    const char* name;
    Bytes bytes;
    const ImageType& type;
  } cases[] = {
      {"gray png", encode_helpers::encode_png(3, 2, PNG_COLOR_TYPE_GRAY, 8, std::vector<std::uint16_t>(6, 9)), PNG},
      {"gray 16-bit png", encode_helpers::encode_png(3, 2, PNG_COLOR_TYPE_GRAY, 16, std::vector<std::uint16_t>(6, 9)), PNG},
      {"gray-alpha 16-bit png",
       encode_helpers::encode_png(3, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 16, std::vector<std::uint16_t>(12, 9)), PNG},
      {"rgb 16-bit png", encode_helpers::encode_png(5, 1, PNG_COLOR_TYPE_RGB, 16, std::vector<std::uint16_t>(15, 9)), PNG},
      {"rgba png", encode_helpers::solid_rgba_png(7, 3, 1, 2, 3, 4), PNG},
      {"png by mime type", encode_helpers::solid_rgba_png(2, 2, 1, 2, 3, 4), ImageType::mime_type("image/png")},
      {"rgb jpeg", encode_helpers::solid_rgb_jpeg(17, 9, 1, 2, 3), JPEG},
      {"gray jpeg", encode_helpers::encode_jpeg(5, 3, 1, Bytes(15, 100)), ImageType::mime_type("image/jpeg")},
      {"ktx2 levels", w::write(mipped), KTX2},
      {"ktx2 zstandard levels", w::write(squeezed), KTX2},
      {"ktx2 rgb expanded", w::write(rgb), KTX2},
      {"ktx2 cube array", w::write(cube), KTX2},
      {"ktx2 block-compressed", w::write(bc7), KTX2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto counted = Image::decoded_byte_count(c.bytes, c.type);
    ASSERT_TRUE(counted) << counted.error().debug_string();
    const auto image = decode(c.bytes, c.type);
    ASSERT_TRUE(image) << image.error().debug_string();
    ASSERT_TRUE(image->data.has_value());
    EXPECT_EQ(*counted, image->data->size());
  }
}

// A header that does not read gives the error decoding gives; what reads is counted without any
// pixel being decoded, however large it claims to be, and a count past 64 bits is refused.
TEST(ImageDecodedByteCount, TruncatedAndHostileHeaders) {
  const Bytes png = encode_helpers::solid_rgba_png(4, 4, 1, 2, 3, 4);
  for (std::size_t cut : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{16}, std::size_t{32}}) {
    SCOPED_TRACE(cut);
    const Bytes part(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(cut));
    const auto counted = Image::decoded_byte_count(part, PNG);
    ASSERT_FALSE(counted);
    EXPECT_EQ(counted.error(), decode(part, PNG).error());
  }
  const Bytes jpeg = encode_helpers::solid_rgb_jpeg(8, 8, 1, 2, 3);
  for (std::size_t cut : {std::size_t{0}, std::size_t{2}, std::size_t{3}, std::size_t{20}}) {
    SCOPED_TRACE(cut);
    const Bytes part(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(cut));
    const auto counted = Image::decoded_byte_count(part, JPEG);
    ASSERT_FALSE(counted);
    EXPECT_EQ(counted.error(), decode(part, JPEG).error());
  }
  const Bytes container = w::write(ktx2(R8G8B8A8_UNORM, 2, 2, {counting(16)}));
  for (std::size_t cut = 0; cut < container.size(); cut += 7) {
    const Bytes part(container.begin(), container.begin() + static_cast<std::ptrdiff_t>(cut));
    const auto counted = Image::decoded_byte_count(part, KTX2);
    ASSERT_FALSE(counted) << cut;
    EXPECT_EQ(counted.error(), decode(part, KTX2).error()) << cut;
  }

  // Sides no decoder takes are counted from the header alone.
  const auto wide = Image::decoded_byte_count(encode_helpers::with_png_size(png, 1U << 20, 1U << 20), PNG);
  ASSERT_TRUE(wide) << wide.error().debug_string();
  EXPECT_EQ(*wide, std::uint64_t{1} << 42);
  Bytes huge_jpeg = jpeg;  // 65500 x 65500, the largest libjpeg reads
  for (std::size_t i = 2; i + 8 < huge_jpeg.size(); ++i) {
    if (huge_jpeg[i] == 0xFF && huge_jpeg[i + 1] == 0xC0) {
      for (std::size_t b : {5U, 7U}) {
        huge_jpeg[i + b] = 0xFF;
        huge_jpeg[i + b + 1] = 0xDC;
      }
      break;
    }
  }
  const auto tall = Image::decoded_byte_count(huge_jpeg, JPEG);
  ASSERT_TRUE(tall) << tall.error().debug_string();
  EXPECT_EQ(*tall, std::uint64_t{65500} * 65500 * 4);

  // The largest sides a PNG header may give, at 8 bytes a pixel: libpng refuses a row that long
  // as decoding does; one that long a column is counted.
  const Bytes deep = encode_helpers::encode_png(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, {1, 2, 3, 4});
  const Bytes square = encode_helpers::with_png_size(deep, 0x7FFFFFFFU, 0x7FFFFFFFU);
  const auto refused = Image::decoded_byte_count(square, PNG);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), decode(square, PNG).error());
  const auto column = Image::decoded_byte_count(encode_helpers::with_png_size(deep, 1, 0x7FFFFFFFU), PNG);
  ASSERT_TRUE(column) << column.error().debug_string();
  EXPECT_EQ(*column, std::uint64_t{0x7FFFFFFFU} * 8);

  // A container of 2^32 - 1 texels a side and 32 levels, its levels empty.
  w::File vast = ktx2(R16G16B16A16_SFLOAT, 0xFFFFFFFFU, 0xFFFFFFFFU, std::vector<Bytes>(32));
  const auto past = Image::decoded_byte_count(w::write(vast), KTX2);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().kind, TextureError::Kind::InvalidData);
  EXPECT_EQ(past.error().text, "KTX2 levels of 4294967295 x 4294967295 texels take more than 2^64 bytes");
  vast.pixel_width = vast.pixel_height = 1U << 16;  // 2^32 texels of 8 bytes, then a quarter of that and so on
  const auto large = Image::decoded_byte_count(w::write(vast), KTX2);
  ASSERT_TRUE(large) << large.error().debug_string();
  std::uint64_t expected = 0;
  for (std::uint32_t level = 0; level < 32; ++level) {
    const std::uint64_t side = std::max<std::uint64_t>(1, (std::uint64_t{1} << 16) >> level);
    expected += side * side * 8;
  }
  EXPECT_EQ(*large, expected);

  const auto unknown = Image::decoded_byte_count(png, ImageType::mime_type("image/gif"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, TextureError::Kind::InvalidImageMimeType);
}

// The rule the size is counted by is the size of the data `from_dynamic` makes of each layout the
// decoder gives, whatever the decoder itself held.
TEST(ImageDecodedByteCount, ThePictureRuleIsTheSizeOfTheImagesData) {
  using L = platform::image::ColorLayout;
  for (const L layout :
       {L::L8, L::La8, L::Rgb8, L::Rgba8, L::L16, L::La16, L::Rgb16, L::Rgba16, L::Rgb32F, L::Rgba32F}) {
    SCOPED_TRACE(static_cast<int>(layout));
    platform::image::DynamicImage picture{layout, 5, 3, {}};
    picture.bytes.assign(5 * 3 * platform::image::bytes_per_pixel(layout), 7);
    const Image image = Image::from_dynamic(picture, true, kelvra_asset::RenderAssetUsages::all());
    ASSERT_TRUE(image.data.has_value());
    EXPECT_EQ(Image::decoded_picture_bytes(5, 3, layout), image.data->size());
  }
  EXPECT_EQ(Image::decoded_picture_bytes(0xFFFFFFFFU, 0xFFFFFFFFU, L::Rgba32F), std::nullopt);
  EXPECT_EQ(Image::decoded_picture_bytes(0xFFFFFFFFU, 0xFFFFU, L::Rgba8),
            std::uint64_t{0xFFFFFFFFU} * 0xFFFFU * 4);
}

// The headers of pictures of 16384 x 16384 pixels (16-bit gray: 16384 x 16385, as 16384 x 16384 is
// exactly the limit), no pixel data following, and what they decode to.
struct LargePicture {
  const char* name;
  Bytes bytes;
  const ImageType& type;
  std::uint64_t decoded;
};

constexpr std::uint32_t SIDE = 16384;

std::vector<LargePicture> large_pictures() {
  const auto png = [](int color_type, int depth, std::size_t channels, std::uint32_t height = SIDE) {
    const Bytes one =
        encode_helpers::encode_png(1, 1, color_type, depth, std::vector<std::uint16_t>(channels, 9));
    return encode_helpers::with_png_size(one, SIDE, height);
  };
  w::File ktx2_rgb = ktx2(R8G8B8_UNORM, SIDE, SIDE, {Bytes()});
  const std::uint64_t pixels = std::uint64_t{SIDE} * SIDE;
  return {
      {"rgb png", png(PNG_COLOR_TYPE_RGB, 8, 3), PNG, pixels * 4},
      {"rgba png", png(PNG_COLOR_TYPE_RGB_ALPHA, 8, 4), PNG, pixels * 4},
      {"gray png", png(PNG_COLOR_TYPE_GRAY, 8, 1), PNG, pixels * 4},
      {"gray 16-bit png", png(PNG_COLOR_TYPE_GRAY, 16, 1, SIDE + 1), PNG, (pixels + SIDE) * 2},
      {"rgb 16-bit png", png(PNG_COLOR_TYPE_RGB, 16, 3), PNG, pixels * 8},
      {"rgb jpeg", encode_helpers::with_jpeg_size(encode_helpers::solid_rgb_jpeg(8, 8, 1, 2, 3), SIDE, SIDE),
       JPEG, pixels * 4},
      {"gray jpeg",
       encode_helpers::with_jpeg_size(encode_helpers::encode_jpeg(8, 8, 1, Bytes(64, 100)), SIDE, SIDE), JPEG,
       pixels * 4},
      {"rgb ktx2", w::write(ktx2_rgb), KTX2, pixels * 4},
  };
}

// A picture larger than one image may be is refused from its header, with its decoded size counted
// by the same rule as `decoded_byte_count` (which a load's budget charges) and the limit. A picture
// the picture decoder alone would have taken (16384 x 16384 gray: 256 MiB to the decoder, 1 GiB as
// an image) is refused too.
TEST(ImageDecodedByteCount, TheImageLimitCountsByTheSameRule) {
  for (const LargePicture& c : large_pictures()) {
    SCOPED_TRACE(c.name);
    const auto counted = Image::decoded_byte_count(c.bytes, c.type);
    ASSERT_TRUE(counted) << counted.error().debug_string();
    EXPECT_EQ(*counted, c.decoded);
    const auto refused = decode(c.bytes, c.type);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, TextureError::Kind::ImageError);
    EXPECT_EQ(
        refused.error().to_string(),
        "failed to load an image: the picture would exceed the memory limit of one image: it decodes to " +
            std::to_string(c.decoded) + " bytes, more than the 536870912 bytes an image may take");
  }
}

// The limit is inclusive: 16384 x 8192 RGBA pixels, exactly the limit, get past it to the decoder
// (which then finds no pixel data); one row more does not.
TEST(ImageDecodedByteCount, APictureOfExactlyTheLimitGetsPastIt) {
  const Bytes one = encode_helpers::solid_rgba_png(1, 1, 1, 2, 3, 4);
  const Bytes at_limit = encode_helpers::with_png_size(one, 16384, 8192);
  ASSERT_EQ(Image::decoded_byte_count(at_limit, PNG).value(), Image::MAX_DECODED_BYTES);
  const auto decoded = decode(at_limit, PNG);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().to_string().find("memory limit"), std::string::npos)
      << decoded.error().to_string();
  const auto over = decode(encode_helpers::with_png_size(one, 16384, 8193), PNG);
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().to_string().find("it decodes to 536936448 bytes, more than the 536870912 bytes"),
            std::string::npos)
      << over.error().to_string();
}

}  // namespace kelvra_image::image::decoded_byte_count_test

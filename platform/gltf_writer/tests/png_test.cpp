/*
 * Checks the PNG encoder from three sides. The checksums are compared with fixed values, encoded
 * pictures go through the platform's image decoder and must come back unchanged, and badly sized
 * input must panic.
 */
#include "platform/gltf_writer/png.hpp"

#include <gtest/gtest.h>
#include <platform/image/decode.hpp>
#include <platform/testing/panic_text.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace png_test {

using namespace platform::gltf_writer;

// Borrows the text's bytes without copying, so the text must outlive the span; string literals do.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(GltfWriterPng, ChecksumsOfKnownTexts) {
  EXPECT_EQ(crc32(bytes_of("123456789")), 0xCBF43926U);
  EXPECT_EQ(crc32(bytes_of("")), 0U);
  EXPECT_EQ(adler32(bytes_of("Wikipedia")), 0x11E60398U);
  // Adler-32 starts its low sum at 1, so empty input gives 1, not 0.
  EXPECT_EQ(adler32(bytes_of("")), 1U);
}

// A picture decodes to its own pixels, in both layouts, also when its scan lines take several
// stored blocks (a 200 x 120 RGBA picture is 96,120 bytes of scan lines).
TEST(GltfWriterPng, DecodesToItsPixels) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    PngChannels channels;
    platform::image::ColorLayout layout;
  };
  for (const Case c : {Case{3, 2, PngChannels::Rgba, platform::image::ColorLayout::Rgba8},
                       Case{5, 1, PngChannels::Rgb, platform::image::ColorLayout::Rgb8},
                       Case{200, 120, PngChannels::Rgba, platform::image::ColorLayout::Rgba8}}) {
    SCOPED_TRACE(c.width);
    std::vector<std::uint8_t> pixels(std::size_t{c.width} * c.height * static_cast<std::size_t>(c.channels));
    // The i / 13 term keeps the pattern from repeating every 256 bytes: index 0 gives 0, index 256
    // gives 19.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
    const std::vector<std::uint8_t> png = encode_png(c.width, c.height, c.channels, pixels);
    auto decoded = platform::image::decode(png, platform::image::DecoderFormat::Png);
    // Stops here on failure, since the lines below dereference the result.
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    EXPECT_EQ(decoded->layout, c.layout);
    EXPECT_EQ(decoded->bytes, pixels);
    // Encoding the same input again must give identical bytes.
    EXPECT_EQ(encode_png(c.width, c.height, c.channels, pixels), png);
  }
}

TEST(GltfWriterPng, WrongPixelCountPanics) {
  // One byte short of the 2 * 2 * 3 = 12 needed.
  const std::vector<std::uint8_t> pixels(11);
  EXPECT_EQ(platform::testing::panic_text([&] { (void)encode_png(2, 2, PngChannels::Rgb, pixels); }),
            "encode_png: 11 bytes for a 2 x 2 picture of 3 channels");
  // Empty pixels match a zero-width picture's byte count, so a count comparison alone would not
  // panic here.
  EXPECT_NE(platform::testing::panic_text([&] { (void)encode_png(0, 1, PngChannels::Rgb, {}); }), "<no panic>");
}

}  // namespace png_test

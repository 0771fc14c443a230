/*
 * Checks format guessing from leading bytes, the names and refusals of formats, the conversion of
 * pixels to RGBA, and the limits on a decoded picture's size. Most tests walk a table of cases and
 * put a trace on each, so that a failure tells which entry broke. Pictures are built by hand from
 * a few bytes, and 16-bit and float samples are written as little-endian bytes.
 */
#include "platform/image/decode.hpp"
#include "decoders.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace decode_test {

using namespace platform::image;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(GuessFormat, KnowsTheSignatures) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view bytes;
    DecoderFormat format;
  };
  // The `sv` suffix keeps the zero bytes inside a signature, where a plain literal would end at
  // the first one. The AVIF entries are split after `\x1c` because the `f` of `ftyp` is a hex
  // digit and would be read as part of the escape.
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, DecoderFormat::Png},
      {"\xff\xd8\xff\xe0"sv, DecoderFormat::Jpeg},
      {"\xff\xd8\xff"sv, DecoderFormat::Jpeg},
      {"GIF87a\1\0"sv, DecoderFormat::Gif},
      {"GIF89a"sv, DecoderFormat::Gif},
      {"RIFF\x10\0\0\0WEBPVP8 "sv, DecoderFormat::WebP},
      {"P1\n"sv, DecoderFormat::Pnm},
      {"P4"sv, DecoderFormat::Pnm},
      {"P7\nWIDTH 1"sv, DecoderFormat::Pnm},
      {"II*\0\x08\0\0\0"sv, DecoderFormat::Tiff},
      {"MM\0*"sv, DecoderFormat::Tiff},
      {"DDS |\0\0\0"sv, DecoderFormat::Dds},
      {"BM6\0\0\0"sv, DecoderFormat::Bmp},
      {"\0\0\1\0\1\0"sv, DecoderFormat::Ico},
      {"#?RADIANCE\n"sv, DecoderFormat::Hdr},
      {"#?RGBE\n"sv, DecoderFormat::Hdr},
      {"\x76\x2f\x31\x01\x02\0\0\0"sv, DecoderFormat::OpenExr},
      {"farbfeld\0\0\0\1"sv, DecoderFormat::Farbfeld},
      {"\0\0\0\x1c"
       "ftypavif\0\0\0\0"sv,
       DecoderFormat::Avif},
      {"\0\0\0\x1c"
       "ftypavis"sv,
       DecoderFormat::Avif},
      {"qoif\0\0\0\1"sv, DecoderFormat::Qoi},
      {"\x0a\x05\x01\x08"sv, DecoderFormat::Pcx},
      {"\x0a\x00\x01"sv, DecoderFormat::Pcx},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.bytes));
    auto format = guess_format(bytes_of(test.bytes));
    // Stops the test here on a failure, since the next line dereferences the result.
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(*format, test.format);
  }
}

TEST(GuessFormat, RefusesNearMissesAndShortInput) {
  using namespace std::string_view_literals;
  // Each entry is cut short or differs from an accepted signature in a few bytes, so a looser
  // match shows up here. `P0` and `P8`, for example, lie just outside the digits 1 to 7.
  const std::string_view cases[] = {
      ""sv,
      "\x89PNG\r\n\x1a"sv,     // one byte short
      "\xff\xd8"sv,            // one byte short
      "GIF88a"sv,              //
      "RIFF\x10\0\0\0WEBX"sv,  //
      "RIFF\x10\0\0"sv,        // cut before the form type
      "P0"sv,
      "P8"sv,
      "P"sv,         //
      "II*\1"sv,     //
      "DDS"sv,       //
      "B"sv,         //
      "\0\0\2\0"sv,  // a cursor, not an icon
      "#?RGB"sv,     //
      "farbfel"sv,   //
      "\0\0\0\x1c"
      "ftypmif1"sv,  // a HEIF brand
      "\0\0\0\x1c"
      "ftyp"sv,                                      //
      "qoi"sv,                                       //
      "\x0a\x06\x01"sv,                              // PCX version 6
      "\x0a\x05\x00"sv,                              // PCX without run-length encoding
      "\0\0\2\0\0\0\0\0\0\0\0\0\1\0\1\0\x20\x08"sv,  // a TGA header: no signature to tell it by
  };
  for (std::string_view bytes : cases) {
    SCOPED_TRACE(std::string(bytes));
    auto format = guess_format(bytes_of(bytes));
    ASSERT_FALSE(format.has_value());
    EXPECT_EQ(format.error().message, "The image format could not be determined");
  }
}

TEST(DecoderFormat, NamesAndDecodability) {
  // Tga has a name although its header carries no signature, so a caller has to ask for it by
  // format.
  const std::pair<DecoderFormat, std::string_view> names[] = {
      {DecoderFormat::Png, "Png"},           {DecoderFormat::Jpeg, "Jpeg"},
      {DecoderFormat::Gif, "Gif"},           {DecoderFormat::WebP, "WebP"},
      {DecoderFormat::Pnm, "Pnm"},           {DecoderFormat::Tiff, "Tiff"},
      {DecoderFormat::Tga, "Tga"},           {DecoderFormat::Dds, "Dds"},
      {DecoderFormat::Bmp, "Bmp"},           {DecoderFormat::Ico, "Ico"},
      {DecoderFormat::Hdr, "Hdr"},           {DecoderFormat::OpenExr, "OpenExr"},
      {DecoderFormat::Farbfeld, "Farbfeld"}, {DecoderFormat::Avif, "Avif"},
      {DecoderFormat::Qoi, "Qoi"},           {DecoderFormat::Pcx, "Pcx"},
  };
  // The same GIF header goes to every format, so the refusal has to follow the format asked for
  // and not the data: asking for Bmp must name Bmp in the message.
  const Bytes gif = bytes_of("GIF89a\1\0\1\0");
  for (const auto& [format, name] : names) {
    EXPECT_EQ(decoder_format_name(format), name);
    // For these two only the name is checked, as the refusal below is not expected of them.
    if (format == DecoderFormat::Png || format == DecoderFormat::Jpeg) continue;
    auto image = decode(gif, format);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message, "decoding " + std::string(name) + " pictures is not supported");
  }
}

// The bytes of each float, lowest first whatever the host's byte order: 0.5f has the bits
// 0x3f000000 and gives 00 00 00 3f.
Bytes floats(std::initializer_list<float> values) {
  Bytes out;
  for (float value : values) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  return out;
}

TEST(DynamicImage, ConvertsEveryLayoutToRgba) {
  struct Case {
    ColorLayout layout;
    std::size_t bytes_per_pixel;
    Bytes pixel;
    Bytes rgba8;
    // Two bytes per channel, low byte first.
    Bytes rgba16;
  };
  // Layouts without alpha expect it opaque. An 8-bit sample widens by repeating its byte, 10
  // becoming 0x0a0a, and 16-bit samples narrow as 0x1234 to 0x12, 0x7fff to 127 and 0x8000 to 128.
  // Floats are clamped to 0 to 1, so 2.0 gives 255 and -1.0 gives 0, then scaled and rounded to
  // nearest: 0.5 * 255 = 127.5 gives 128, and 0.25 * 65535 = 16383.75 gives 0x4000.
  const Case cases[] = {
      {ColorLayout::L8, 1, {10}, {10, 10, 10, 255}, {10, 10, 10, 10, 10, 10, 255, 255}},
      {ColorLayout::La8, 2, {10, 20}, {10, 10, 10, 20}, {10, 10, 10, 10, 10, 10, 20, 20}},
      {ColorLayout::Rgb8, 3, {1, 2, 3}, {1, 2, 3, 255}, {1, 1, 2, 2, 3, 3, 255, 255}},
      {ColorLayout::Rgba8, 4, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 1, 2, 2, 3, 3, 4, 4}},
      {ColorLayout::L16,
       2,
       {0x34, 0x12},
       {0x12, 0x12, 0x12, 255},
       {0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 255, 255}},
      {ColorLayout::La16, 4, {0, 0, 0xff, 0xff}, {0, 0, 0, 255}, {0, 0, 0, 0, 0, 0, 255, 255}},
      {ColorLayout::Rgb16, 6, {2, 1, 4, 3, 6, 5}, {1, 3, 5, 255}, {2, 1, 4, 3, 6, 5, 255, 255}},
      {ColorLayout::Rgba16,
       8,
       {0, 0x80, 0xff, 0xff, 0, 0, 0xff, 0x7f},
       {128, 255, 0, 127},
       {0, 0x80, 0xff, 0xff, 0, 0, 0xff, 0x7f}},
      {ColorLayout::Rgb32F,
       12,
       floats({0.5f, 2.0f, -1.0f}),
       {128, 255, 0, 255},
       {0, 0x80, 0xff, 0xff, 0, 0, 255, 255}},
      {ColorLayout::Rgba32F,
       16,
       floats({0.0f, 1.0f, 0.0f, 0.25f}),
       {0, 255, 0, 64},
       {0, 0, 0xff, 0xff, 0, 0, 0, 0x40}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(static_cast<int>(test.layout));
    EXPECT_EQ(bytes_per_pixel(test.layout), test.bytes_per_pixel);
    DynamicImage image;
    image.layout = test.layout;
    image.width = 1;
    image.height = 1;
    image.bytes = test.pixel;
    EXPECT_EQ(image.to_rgba8(), test.rgba8);
    EXPECT_EQ(image.to_rgba16(), test.rgba16);
  }
}

TEST(DynamicImage, ConvertsOnlyThePixelsItHolds) {
  // Width and height claim more pixels than the bytes hold: only complete pixels are read.
  DynamicImage image;
  image.layout = ColorLayout::Rgb8;
  image.width = 4;
  image.height = 4;
  // A 4 x 4 Rgb8 picture would need 48 bytes. These five make one whole pixel, and the two left
  // over must not be read as part of a second.
  image.bytes = {1, 2, 3, 4, 5};
  EXPECT_EQ(image.to_rgba8(), (Bytes{1, 2, 3, 255}));
}

// The check returns a value when it refuses a size, so `EXPECT_FALSE` marks the sizes that pass.
TEST(DecodedSize, LimitsSidesAndBytes) {
  using platform::image::detail::check_decoded_size;
  // 16384 * 16384 * 2 = 536870912 bytes, with both sides at their limit as well.
  EXPECT_FALSE(check_decoded_size(16384, 16384, ColorLayout::La8).has_value());  // exactly the byte limit
  EXPECT_FALSE(check_decoded_size(16384, 1, ColorLayout::Rgba32F).has_value());
  // The sides still pass, but three bytes per pixel make 805306368 bytes, so the byte limit alone
  // refuses this one.
  EXPECT_TRUE(check_decoded_size(16384, 16384, ColorLayout::Rgb8).has_value());
  // Only 16385 bytes, far below the byte limit, so the refusal has to come from the side. The next
  // line does the same for the height.
  EXPECT_TRUE(check_decoded_size(16385, 1, ColorLayout::L8).has_value());
  EXPECT_TRUE(check_decoded_size(1, 16385, ColorLayout::L8).has_value());
  // The true byte count is close to 2^68, more than 64 bits can hold, and the size must be refused
  // all the same.
  EXPECT_TRUE(check_decoded_size(0xffffffffULL, 0xffffffffULL, ColorLayout::Rgba32F).has_value());
}

}  // namespace decode_test

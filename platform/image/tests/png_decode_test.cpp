/*
 * Exercises PNG decoding end to end: small pictures are described as raw samples, encoded in
 * memory, passed to decode or read_header, and checked for layout, size and exact bytes. One table
 * of cases supplies the expected results and is reused for plain, widened, interlaced and
 * header-only reads. The failure tests start from a valid file, patch bytes at offsets counted
 * from a chunk's start, and recompute that chunk's CRC when the damage has to get past the
 * checksum. Nothing is shared between tests, since the table and the sample files are rebuilt on
 * request.
 */
#include "image_encoders.hpp"
#include "platform/image/decode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace png_decode_test {

using namespace platform::image;
using image_encoders::encode_png;
using image_encoders::PngPicture;
using Bytes = std::vector<std::uint8_t>;

// The expected bytes are packed with no row padding, and each 16-bit sample is stored low byte
// first, so 0x1234 appears as 0x34, 0x12.
struct LayoutCase {
  const char* name;
  PngPicture picture;
  ColorLayout layout;
  Bytes bytes;
};

// Value-initialising clears the red, green, blue and index fields, leaving only the gray key set.
png_color_16 transparent_gray(std::uint16_t gray) {
  png_color_16 value{};
  value.gray = gray;
  return value;
}

png_color_16 transparent_rgb(std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
  png_color_16 value{};
  value.red = red;
  value.green = green;
  value.blue = blue;
  return value;
}

// Samples run pixel by pixel with one entry per channel, or one index per pixel for palette
// pictures. Height is left at its default, which fits the single-row cases; a test that wants more
// rows sets height afterwards and supplies the matching samples.
PngPicture picture(int color_type, int bit_depth, std::vector<std::uint16_t> samples,
                   std::uint32_t width = 2) {
  PngPicture result;
  result.width = width;
  result.color_type = color_type;
  result.bit_depth = bit_depth;
  result.samples = std::move(samples);
  return result;
}

// Set the bit depth before calling this, because it decides whether the third colour is dropped.
// The alpha list may be shorter than the palette, and an empty one means no transparency, so the
// picture decodes to RGB and not RGBA.
PngPicture with_palette(PngPicture result, std::vector<std::uint8_t> alpha = {}) {
  result.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  // A palette may not hold more entries than its index depth can name.
  if (result.bit_depth == 1) result.palette.resize(2);
  result.palette_alpha = std::move(alpha);
  return result;
}

// The key is given at the picture's own sample depth and has to match a pixel in every channel:
// with key 10, gray 10 decodes to {10, 0} and gray 200 to {200, 255}.
PngPicture with_transparent(PngPicture result, png_color_16 value) {
  result.transparent = value;
  return result;
}

// Narrow gray samples are scaled to the full 8-bit range: a 2-bit 2 gives 2 * 255 / 3 = 170 and a
// 4-bit 5 gives 5 * 255 / 15 = 85. Palette indices are looked up unscaled, so the 1-bit row {1, 0}
// yields the second colour and then the first. Transparency adds an alpha channel, turning L8 into
// La8 and Rgb8 into Rgba8.
std::vector<LayoutCase> layout_cases() {
  return {
      {"gray 1-bit", picture(PNG_COLOR_TYPE_GRAY, 1, {1, 0}), ColorLayout::L8, {255, 0}},
      {"gray 2-bit", picture(PNG_COLOR_TYPE_GRAY, 2, {2, 3}), ColorLayout::L8, {170, 255}},
      {"gray 4-bit", picture(PNG_COLOR_TYPE_GRAY, 4, {5, 15}), ColorLayout::L8, {85, 255}},
      {"gray 8-bit", picture(PNG_COLOR_TYPE_GRAY, 8, {10}, 1), ColorLayout::L8, {10}},
      {"gray 16-bit",
       picture(PNG_COLOR_TYPE_GRAY, 16, {0x1234, 0xfffe}),
       ColorLayout::L16,
       {0x34, 0x12, 0xfe, 0xff}},
      {"gray-alpha 8-bit",
       picture(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {1, 2, 3, 4}),
       ColorLayout::La8,
       {1, 2, 3, 4}},
      {"gray-alpha 16-bit",
       picture(PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0x0102, 0x0304}, 1),
       ColorLayout::La16,
       {2, 1, 4, 3}},
      {"rgb 8-bit",
       picture(PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}),
       ColorLayout::Rgb8,
       {1, 2, 3, 4, 5, 6}},
      {"rgb 16-bit",
       picture(PNG_COLOR_TYPE_RGB, 16, {0x0102, 0x0304, 0x0506}, 1),
       ColorLayout::Rgb16,
       {2, 1, 4, 3, 6, 5}},
      {"rgba 8-bit", picture(PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4}, 1), ColorLayout::Rgba8, {1, 2, 3, 4}},
      {"rgba 16-bit",
       picture(PNG_COLOR_TYPE_RGB_ALPHA, 16, {0x0102, 0x0304, 0x0506, 0x0708}, 1),
       ColorLayout::Rgba16,
       {2, 1, 4, 3, 6, 5, 8, 7}},
      {"palette 1-bit",
       with_palette(picture(PNG_COLOR_TYPE_PALETTE, 1, {1, 0})),
       ColorLayout::Rgb8,
       {40, 50, 60, 10, 20, 30}},
      {"palette 2-bit",
       with_palette(picture(PNG_COLOR_TYPE_PALETTE, 2, {2, 1})),
       ColorLayout::Rgb8,
       {70, 80, 90, 40, 50, 60}},
      {"palette 4-bit",
       with_palette(picture(PNG_COLOR_TYPE_PALETTE, 4, {2, 0})),
       ColorLayout::Rgb8,
       {70, 80, 90, 10, 20, 30}},
      {"palette 8-bit",
       with_palette(picture(PNG_COLOR_TYPE_PALETTE, 8, {0, 2})),
       ColorLayout::Rgb8,
       {10, 20, 30, 70, 80, 90}},
      // An index past the end of the palette reads as black, not past the table.
      {"palette index out of range",
       with_palette(picture(PNG_COLOR_TYPE_PALETTE, 2, {1, 3})),
       ColorLayout::Rgb8,
       {40, 50, 60, 0, 0, 0}},
      // Entries past the end of the tRNS list are opaque.
      {"palette with tRNS",
       with_palette(picture(PNG_COLOR_TYPE_PALETTE, 8, {0, 2}), {128}),
       ColorLayout::Rgba8,
       {10, 20, 30, 128, 70, 80, 90, 255}},
      {"gray with tRNS",
       with_transparent(picture(PNG_COLOR_TYPE_GRAY, 8, {10, 200}), transparent_gray(10)),
       ColorLayout::La8,
       {10, 0, 200, 255}},
      {"gray 16-bit with tRNS",
       with_transparent(picture(PNG_COLOR_TYPE_GRAY, 16, {0x0102, 9}), transparent_gray(9)),
       ColorLayout::La16,
       {2, 1, 0xff, 0xff, 9, 0, 0, 0}},
      {"rgb with tRNS",
       with_transparent(picture(PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}), transparent_rgb(4, 5, 6)),
       ColorLayout::Rgba8,
       {1, 2, 3, 255, 4, 5, 6, 0}},
      {"rgb 16-bit with tRNS",
       with_transparent(picture(PNG_COLOR_TYPE_RGB, 16, {1, 2, 3}, 1), transparent_rgb(1, 2, 3)),
       ColorLayout::Rgba16,
       {1, 0, 2, 0, 3, 0, 0, 0}},
  };
}

TEST(PngDecode, EachColourTypeAndDepthDecodesToItsLayout) {
  for (const LayoutCase& test : layout_cases()) {
    SCOPED_TRACE(test.name);
    auto image = decode(encode_png(test.picture), DecoderFormat::Png);
    // The result holds either an image or an error, so this has to stop the test before the image
    // is dereferenced below.
    ASSERT_TRUE(image.has_value()) << image.error().message;
    EXPECT_EQ(image->layout, test.layout);
    EXPECT_EQ(image->width, test.picture.width);
    EXPECT_EQ(image->height, test.picture.height);
    EXPECT_EQ(image->bytes, test.bytes);
  }
}

TEST(PngDecode, SixteenBitRgbExpandsToOpaqueLittleEndianRgba) {
  auto image =
      decode(encode_png(picture(PNG_COLOR_TYPE_RGB, 16, {0x0102, 0x0304, 0x0506}, 1)), DecoderFormat::Png);
  ASSERT_TRUE(image.has_value()) << image.error().message;
  EXPECT_EQ(image->layout, ColorLayout::Rgb16);
  // The added alpha is 0xffff, two 0xff bytes, and the colour samples keep their low-byte-first
  // order.
  EXPECT_EQ(image->to_rgba16(), (Bytes{2, 1, 4, 3, 6, 5, 0xff, 0xff}));
}

TEST(PngDecode, InterlacedPicturesMatchTheirSequentialForm) {
  // 9 x 7 covers partial blocks of every pass.
  std::vector<PngPicture> pictures;
  PngPicture rgba = picture(PNG_COLOR_TYPE_RGB_ALPHA, 8, {}, 9);
  rgba.height = 7;
  // The 252 values count from 0 to 250 and wrap once, so no two pixels are alike and a pixel put
  // in the wrong place by a pass shows up.
  for (std::uint16_t i = 0; i < 9 * 7 * 4; ++i) rgba.samples.push_back(static_cast<std::uint16_t>(i % 251));
  pictures.push_back(rgba);
  // Two alpha values for three colours leave the last one opaque, so this picture covers the
  // palette path that produces alpha.
  PngPicture palette = with_palette(picture(PNG_COLOR_TYPE_PALETTE, 2, {}, 9), {0, 100});
  palette.height = 7;
  // Two bits could also name index 3; the modulo keeps every index inside the three-entry palette.
  for (std::uint16_t i = 0; i < 9 * 7; ++i) palette.samples.push_back(static_cast<std::uint16_t>(i % 3));
  pictures.push_back(palette);
  PngPicture gray16 = picture(PNG_COLOR_TYPE_GRAY, 16, {}, 9);
  gray16.height = 7;
  // The largest value is 62 * 1000 = 62000, which still fits 16 bits, so every pixel stays
  // distinct.
  for (std::uint16_t i = 0; i < 9 * 7; ++i) gray16.samples.push_back(static_cast<std::uint16_t>(i * 1000));
  pictures.push_back(gray16);

  for (PngPicture sequential : pictures) {
    PngPicture interlaced = sequential;
    interlaced.interlaced = true;
    const Bytes interlaced_png = encode_png(interlaced);
    // Proves that the flag changed the file. If both encodings were equal, the comparison below
    // would pass without testing interlacing.
    ASSERT_NE(interlaced_png, encode_png(sequential));
    auto expected = decode(encode_png(sequential), DecoderFormat::Png);
    auto actual = decode(interlaced_png, DecoderFormat::Png);
    ASSERT_TRUE(expected.has_value() && actual.has_value());
    EXPECT_EQ(actual->layout, expected->layout);
    EXPECT_EQ(actual->bytes, expected->bytes);
  }
}

// With the RGBA options every 8-bit picture (and 16-bit RGB) comes out already widened, exactly
// as the plain decode widened afterwards, sequential and interlaced alike; the other layouts are
// untouched. The header names the layout the decode gives.
TEST(PngDecode, TheRgbaOptionsGiveThePlainDecodeWidened) {
  const DecodeOptions rgba{.rgba8 = true, .rgba16 = true};
  for (const LayoutCase& test : layout_cases()) {
    for (const bool interlaced : {false, true}) {
      SCOPED_TRACE(std::string(test.name) + (interlaced ? ", interlaced" : ""));
      PngPicture shape = test.picture;
      shape.interlaced = interlaced;
      // Three rows of the case's pixels, so that the rows (and an interlaced picture's passes) differ.
      const std::size_t row = shape.samples.size();
      // The row length was taken before the vector grows, so both passes copy the first row and
      // the total comes to three.
      for (std::uint32_t y = 1; y < 3; ++y) {
        for (std::size_t i = 0; i < row; ++i) shape.samples.push_back(shape.samples[i]);
      }
      shape.height = 3;
      const Bytes png = encode_png(shape);
      auto plain = decode(png, DecoderFormat::Png);
      auto widened = decode(png, DecoderFormat::Png, rgba);
      ASSERT_TRUE(plain.has_value() && widened.has_value());
      using L = ColorLayout;
      const bool eight = plain->layout == L::L8 || plain->layout == L::La8 || plain->layout == L::Rgb8;
      // Layouts already in RGBA form and the 16-bit gray ones keep their layout: L16 stays L16
      // even though rgba16 is set.
      const L expected = eight ? L::Rgba8 : plain->layout == L::Rgb16 ? L::Rgba16 : plain->layout;
      EXPECT_EQ(widened->layout, expected);
      // The expected bytes come from widening the plain decode, because the table holds only one
      // row and this picture has three.
      EXPECT_EQ(widened->bytes, eight                        ? plain->to_rgba8()
                                : plain->layout == L::Rgb16 ? plain->to_rgba16()
                                                             : plain->bytes);
      // The header read needs the same options as the decode, since they change the layout it
      // reports.
      const auto header = read_header(png, DecoderFormat::Png, rgba);
      ASSERT_TRUE(header.has_value());
      EXPECT_EQ(header->layout, expected);
    }
  }
}

// Stepping by 37 modulo 256 makes all sixteen rows differ, giving a compressed stream long enough
// for the tests that cut or overwrite bytes well inside IDAT.
Bytes small_rgb_png() {
  PngPicture rgb = picture(PNG_COLOR_TYPE_RGB, 8, {}, 16);
  rgb.height = 16;
  for (std::uint16_t i = 0; i < 16 * 16 * 3; ++i)
    rgb.samples.push_back(static_cast<std::uint16_t>((i * 37) % 256));
  return encode_png(rgb);
}

TEST(PngDecode, TruncatedFilesFailAtEveryCut) {
  const Bytes png = small_rgb_png();
  const std::size_t idat = image_encoders::find_png_chunk(png, "IDAT");
  // The cuts fall at no data, inside and just after the 8-byte signature, inside IHDR, at its end
  // (8 + 4 + 4 + 13 + 4 = 33), after IDAT's length and type, and inside its data. The last two
  // remove the 12-byte IEND chunk or just its final byte, so a file with all its pixel data still
  // fails when its ending is incomplete.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{20},
                          std::size_t{33}, idat + 8, idat + 20, png.size() - 12, png.size() - 1}) {
    SCOPED_TRACE(cut);
    auto image = decode(std::span(png).first(cut), DecoderFormat::Png);
    ASSERT_FALSE(image.has_value());
    EXPECT_FALSE(image.error().message.empty());
  }
}

TEST(PngDecode, CorruptedDataFailsWithTheLibraryMessage) {
  const Bytes png = small_rgb_png();
  const std::size_t idat = image_encoders::find_png_chunk(png, "IDAT");

  // A chunk offset points at the four-byte big-endian length. Reading its low two bytes is enough
  // here because this small picture's IDAT stays below 65536 bytes.
  const std::size_t idat_length = (std::size_t{png[idat + 2]} << 8) | png[idat + 3];
  // The CRCs of IHDR and IDAT, a byte of the compressed data, and the data's own Adler-32 (its
  // last four bytes): the chunk's CRC covers them all.
  for (std::size_t at :
       {std::size_t{29}, idat + 8 + idat_length, idat + 8 + idat_length / 2, idat + 8 + idat_length - 1}) {
    SCOPED_TRACE(at);
    Bytes bad_crc = png;
    // XOR with a nonzero value changes the byte whatever it held, so each copy is sure to differ
    // from the valid file. Offset 29 is the first CRC byte of IHDR: 8 for the signature, 8 for
    // length and type, 13 for the data.
    bad_crc[at] ^= 0x55;
    auto crc = decode(bad_crc, DecoderFormat::Png);
    ASSERT_FALSE(crc.has_value());
    EXPECT_NE(crc.error().message.find("CRC error"), std::string::npos) << crc.error().message;
  }

  // Damaged compressed data under a correct CRC: the inflater refuses it.
  Bytes bad_stream = png;
  // Starting at 10 skips the chunk's length and type and the two-byte zlib header, so the damage
  // begins at the first deflate block. A first byte of 0xff selects the reserved block type.
  for (std::size_t i = idat + 10; i < idat + 20; ++i) bad_stream[i] = 0xff;
  image_encoders::fix_png_crc(bad_stream, idat);
  auto stream = decode(bad_stream, DecoderFormat::Png);
  ASSERT_FALSE(stream.has_value());
  EXPECT_FALSE(stream.error().message.empty());
}

TEST(PngDecode, HostileHeadersAreRefused) {
  struct Patch {
    const char* name;
    std::size_t offset;  // from the start of IHDR's data
    std::uint8_t value;
  };
  // Each patch changes one byte of a valid 1-pixel, 8-bit palette picture. Offset 3 is the low
  // byte of the width, so clearing it turns 1 into 0. Depth 16 is legal for other colour types and
  // is refused only in combination with a palette.
  const Patch patches[] = {
      {"bit depth 3", 8, 3}, {"colour type 5", 9, 5}, {"16-bit palette", 8, 16},
      {"zero width", 3, 0},  {"interlace 2", 12, 2},  {"filter method 1", 11, 1},
  };
  for (const Patch& patch : patches) {
    SCOPED_TRACE(patch.name);
    Bytes png = encode_png(with_palette(picture(PNG_COLOR_TYPE_PALETTE, 8, {0}, 1)));
    const std::size_t ihdr = image_encoders::find_png_chunk(png, "IHDR");
    png[ihdr + 8 + patch.offset] = patch.value;
    // Without a fresh CRC the file would fail on the checksum and the patched value would never be
    // what is tested.
    image_encoders::fix_png_crc(png, ihdr);
    auto image = decode(png, DecoderFormat::Png);
    ASSERT_FALSE(image.has_value());
    EXPECT_FALSE(image.error().message.empty());
  }
}

TEST(PngDecode, ChunkClaimingTwoGigabytesFailsWithoutAllocating) {
  Bytes png = encode_png(picture(PNG_COLOR_TYPE_GRAY, 8, {1}, 1));
  const std::size_t idat = image_encoders::find_png_chunk(png, "IDAT");
  // The length field reads 0x7fffffff, the largest PNG permits, while only four data bytes follow:
  // the keyword "k", its terminator, the compression method and the start of a zlib stream.
  const Bytes chunk = {0x7f, 0xff, 0xff, 0xff, 'z', 'T', 'X', 't', 'k', 0, 0, 0x78};
  // Placed ahead of IDAT so that the reader meets the oversized chunk before any pixel data.
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(idat), chunk.begin(), chunk.end());
  auto image = decode(png, DecoderFormat::Png);
  ASSERT_FALSE(image.has_value());
  EXPECT_FALSE(image.error().message.empty()) << image.error().message;
}

TEST(PngDecode, HugeDimensionsAreRefusedBeforeDecoding) {
  auto side =
      decode(image_encoders::png_claiming_size(100000, 100000, PNG_COLOR_TYPE_GRAY), DecoderFormat::Png);
  ASSERT_FALSE(side.has_value());
  EXPECT_EQ(side.error().message,
            "image dimensions 100000 x 100000 exceed the limit of 16384 pixels per side");

  // A side of exactly 16384 passes the per-side limit, so this picture reaches the byte limit:
  // 16384 * 16384 * 4 = 1073741824.
  auto bytes =
      decode(image_encoders::png_claiming_size(16384, 16384, PNG_COLOR_TYPE_RGB_ALPHA), DecoderFormat::Png);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().message,
            "image dimensions 16384 x 16384 need 1073741824 decoded bytes, more than the limit of 536870912");
}

TEST(PngDecode, ShortFileClaimingALargePictureFails) {
  // Within the limits, so the header passes; the data runs out on the first rows.
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    // One byte per pixel gives 16384 * 8192 = 134217728 bytes, a quarter of the byte limit, and
    // neither side exceeds 16384.
    Bytes png = image_encoders::png_claiming_size(16384, 8192, PNG_COLOR_TYPE_GRAY);
    const std::size_t ihdr = image_encoders::find_png_chunk(png, "IHDR");
    // Byte 12 of IHDR's data is the interlace method; changing it makes the CRC stale, hence the
    // recomputation that follows.
    png[ihdr + 8 + 12] = interlaced ? 1 : 0;
    image_encoders::fix_png_crc(png, ihdr);
    auto image = decode(png, DecoderFormat::Png);
    ASSERT_FALSE(image.has_value());
    EXPECT_FALSE(image.error().message.empty());
  }
}

TEST(PngDecode, OtherContentIsNotSniffed) {
  const Bytes empty;
  auto nothing = decode(empty, DecoderFormat::Png);
  ASSERT_FALSE(nothing.has_value());
  EXPECT_FALSE(nothing.error().message.empty());

  image_encoders::JpegPicture gray;
  gray.components = 1;
  gray.input_space = JCS_GRAYSCALE;
  gray.pixels = {10};
  // A valid JPEG shows that the format argument alone picks the decoder: the data is refused as
  // PNG and not passed on to a JPEG decoder.
  auto jpeg = decode(image_encoders::encode_jpeg(gray), DecoderFormat::Png);
  ASSERT_FALSE(jpeg.has_value());
  EXPECT_EQ(jpeg.error().message, "Not a PNG file");
}

}  // namespace png_decode_test

namespace png_decode_test {

// The header alone names the size and the layout the decoder gives, for every colour type, depth,
// transparency and interlacing; a cut before the image data gives the decoder's error, and a header
// claiming sides past every limit of ours is read without allocating its pixels.
TEST(PngDecode, TheHeaderGivesTheLayoutAndSizeOfTheDecodedPicture) {
  for (const LayoutCase& test : layout_cases()) {
    for (const bool interlaced : {false, true}) {
      SCOPED_TRACE(std::string(test.name) + (interlaced ? " interlaced" : ""));
      // This local hides the picture() helper inside the loop; the helper is reachable again
      // further down, where the hostile file is built.
      PngPicture picture = test.picture;
      picture.interlaced = interlaced;
      const Bytes png = encode_png(picture);
      const auto header = read_header(png, DecoderFormat::Png);
      ASSERT_TRUE(header.has_value()) << header.error().message;
      EXPECT_EQ(*header, (PictureHeader{test.layout, picture.width, picture.height}));
      EXPECT_EQ(header->layout, decode(png, DecoderFormat::Png)->layout);
    }
  }

  const Bytes png = small_rgb_png();
  const std::size_t idat = image_encoders::find_png_chunk(png, "IDAT");
  // The longest cut is one byte short of the end of IDAT's length and type. The header read has to
  // get that far because tRNS comes before IDAT and can change the layout, for example from L8 to
  // La8.
  for (std::size_t cut = 0; cut < idat + 8; ++cut) {
    SCOPED_TRACE(cut);
    const auto part = std::span(png).first(cut);
    const auto header = read_header(part, DecoderFormat::Png);
    ASSERT_FALSE(header.has_value());
    // Compares the whole error, so the header read must fail for the same reason as the decode at
    // each cut.
    EXPECT_EQ(header.error(), decode(part, DecoderFormat::Png).error());
  }

  const auto huge = read_header(image_encoders::png_claiming_size(100000, 100000, PNG_COLOR_TYPE_GRAY),
                                DecoderFormat::Png);
  ASSERT_TRUE(huge.has_value()) << huge.error().message;
  // The decode refuses these same dimensions, so the size limits apply there and not when only the
  // header is read.
  EXPECT_EQ(*huge, (PictureHeader{ColorLayout::L8, 100000, 100000}));
  Bytes hostile = encode_png(with_palette(picture(PNG_COLOR_TYPE_PALETTE, 8, {0}, 1)));
  const std::size_t ihdr = image_encoders::find_png_chunk(hostile, "IHDR");
  hostile[ihdr + 8 + 9] = 5;  // colour type 5
  image_encoders::fix_png_crc(hostile, ihdr);
  const auto refused = read_header(hostile, DecoderFormat::Png);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), decode(hostile, DecoderFormat::Png).error());
  // The bytes are a valid PNG, so this failure comes from asking for the wrong format.
  EXPECT_FALSE(read_header(png, DecoderFormat::Gif).has_value());
}

}  // namespace png_decode_test

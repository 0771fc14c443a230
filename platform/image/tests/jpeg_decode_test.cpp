/*
 * Each test builds a small picture in memory, encodes it to JPEG bytes, often patches or cuts
 * those bytes, and checks what decode() or read_header() makes of them. Good files are held to
 * their source pixels within a small tolerance, since JPEG is lossy, or to a second decode of the
 * same file. Broken ones must come back as an error value with a message, not as a picture. The
 * patching helpers look markers up by byte value, so they depend on the segment layout the JPEG
 * format fixes. The tests share no state.
 */
#include "image_encoders.hpp"
#include "platform/image/decode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace jpeg_decode_test {

using namespace platform::image;
using image_encoders::encode_jpeg;
using image_encoders::JpegPicture;
using Bytes = std::vector<std::uint8_t>;

// Interleaved samples that change smoothly, which JPEG keeps closely. At side 16 the largest is 40
// + 90 + 45 + 40 = 215 and fits a byte; at 24 it would be 287 and wraps to 31, so larger sides
// have jumps and serve the tests that compare no source pixels.
JpegPicture gradient(int components, J_COLOR_SPACE space, std::uint32_t side = 16) {
  JpegPicture picture;
  picture.width = side;
  picture.height = side;
  picture.components = components;
  picture.input_space = space;
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      for (int c = 0; c < components; ++c) {
        picture.pixels.push_back(static_cast<std::uint8_t>(40 + 6 * x + 3 * y + 20 * c));
      }
    }
  }
  return picture;
}

// One colour over 8 x 8 pixels, the size of a single JPEG block. `pixel` must hold exactly
// `components` samples, because nothing here checks that the two agree.
JpegPicture uniform(int components, J_COLOR_SPACE space, std::vector<std::uint8_t> pixel) {
  JpegPicture picture;
  picture.width = 8;
  picture.height = 8;
  picture.components = components;
  picture.input_space = space;
  for (int i = 0; i < 64; ++i) picture.pixels.insert(picture.pixels.end(), pixel.begin(), pixel.end());
  return picture;
}

// The largest difference between samples at the same place. Two bytes differ by 255 at most, so
// the 1000 given for unequal sizes fails every tolerance used here; it also keeps the loop inside
// `b`.
int max_difference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return 1000;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
  return worst;
}

TEST(JpegDecode, GrayAndColourDecodeWithinTolerance) {
  struct Case {
    const char* name;
    JpegPicture picture;
    ColorLayout layout;
  };
  JpegPicture progressive = gradient(3, JCS_RGB);
  progressive.progressive = true;
  const Case cases[] = {
      {"gray", gradient(1, JCS_GRAYSCALE), ColorLayout::L8},
      {"rgb", gradient(3, JCS_RGB), ColorLayout::Rgb8},
      {"progressive rgb", progressive, ColorLayout::Rgb8},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    auto image = decode(encode_jpeg(test.picture), DecoderFormat::Jpeg);
    ASSERT_TRUE(image.has_value()) << image.error().message;
    EXPECT_EQ(image->layout, test.layout);
    EXPECT_EQ(image->width, 16U);
    EXPECT_EQ(image->height, 16U);
    // Comparing with the encoder's input covers the loss of both directions, encoding and
    // decoding. A wrong channel order would show too, as neighbouring channels differ by 20 in the
    // source.
    EXPECT_LE(max_difference(image->bytes, test.picture.pixels), 8);
  }
}

TEST(JpegDecode, RgbaOutputMatchesTheExpandedRgbPixels) {
  const Bytes jpeg = encode_jpeg(gradient(3, JCS_RGB));
  const auto rgb = decode(jpeg, DecoderFormat::Jpeg);
  const auto rgba = decode(jpeg, DecoderFormat::Jpeg, DecodeOptions{true});
  ASSERT_TRUE(rgb.has_value() && rgba.has_value());
  EXPECT_EQ(rgb->layout, ColorLayout::Rgb8);
  EXPECT_EQ(rgba->layout, ColorLayout::Rgba8);
  // Exact equality is possible here because both pictures come from the same file, so the coding
  // loss is the same in each.
  EXPECT_EQ(rgba->bytes, rgb->to_rgba8());
  // Gray pictures keep their one channel.
  EXPECT_EQ(decode(encode_jpeg(gradient(1, JCS_GRAYSCALE)), DecoderFormat::Jpeg, DecodeOptions{true})->layout,
            ColorLayout::L8);
}

TEST(JpegDecode, CmykAndYcckConvertToRgbOrRgba) {
  // Adobe-marked CMYK is stored inverted: 0 is full ink. Full cyan and half black.
  for (J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
    SCOPED_TRACE(stored);
    JpegPicture picture = uniform(4, JCS_CMYK, {0, 255, 255, 128});
    // The input samples stay CMYK in both rounds; only the space the file stores them in changes.
    // Both rounds must therefore end in the same RGB colour.
    picture.stored_space = stored;
    auto image = decode(encode_jpeg(picture), DecoderFormat::Jpeg);
    ASSERT_TRUE(image.has_value()) << image.error().message;
    EXPECT_EQ(image->layout, ColorLayout::Rgb8);
    ASSERT_EQ(image->bytes.size(), 8U * 8U * 3U);
    // With inverted inks each channel is ink * black / 255: red is 0 * 128 / 255 = 0, green and
    // blue are 255 * 128 / 255 = 128. One pixel is enough, since the picture is uniform.
    EXPECT_LE(max_difference(Bytes(image->bytes.begin(), image->bytes.begin() + 3), Bytes{0, 128, 128}), 4);
    // Asked for RGBA, the same colours with an opaque alpha, and the header read says so too.
    const Bytes file = encode_jpeg(picture);
    auto rgba = decode(file, DecoderFormat::Jpeg, DecodeOptions{true});
    ASSERT_TRUE(rgba.has_value()) << rgba.error().message;
    EXPECT_EQ(rgba->layout, ColorLayout::Rgba8);
    EXPECT_EQ(rgba->bytes, image->to_rgba8());
    EXPECT_EQ(read_header(file, DecoderFormat::Jpeg, DecodeOptions{true})->layout, ColorLayout::Rgba8);
  }
}

TEST(JpegDecode, UnknownColourSpaceIsRefused) {
  JpegPicture picture = uniform(2, JCS_UNKNOWN, {10, 20});
  auto image = decode(encode_jpeg(picture), DecoderFormat::Jpeg);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().message,
            "JPEG pictures with 2 components in an unknown colour space are not supported");
}

TEST(JpegDecode, ProgressiveScansAreLimited) {
  // The last allowed count and the first refused one, so that a limit off by one in either
  // direction fails.
  for (int scans : {MAX_JPEG_SCANS, MAX_JPEG_SCANS + 1}) {
    SCOPED_TRACE(scans);
    JpegPicture picture = uniform(3, JCS_RGB, {200, 100, 50});
    picture.scans = image_encoders::progressive_script(scans);
    // Without exactly this many scans in the script, the two rounds would not sit on either side
    // of the limit.
    ASSERT_EQ(picture.scans.size(), static_cast<std::size_t>(scans));
    auto image = decode(encode_jpeg(picture), DecoderFormat::Jpeg);
    if (scans <= MAX_JPEG_SCANS) {
      ASSERT_TRUE(image.has_value()) << image.error().message;
      EXPECT_LE(max_difference(image->bytes, picture.pixels), 8);
    } else {
      ASSERT_FALSE(image.has_value());
      EXPECT_EQ(image.error().message, "the progressive JPEG has more than 1000 scans");
    }
  }
}

TEST(JpegDecode, TruncatedFilesFailAtEveryCut) {
  const Bytes jpeg = encode_jpeg(gradient(3, JCS_RGB));
  // The cuts run from an empty input, through half and then the whole of the two-byte start
  // marker, to a file that lacks only its two-byte end marker. first() requires a cut no longer
  // than the data, so the encoded file must have at least 200 bytes.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{20},
                          std::size_t{200}, jpeg.size() / 2, jpeg.size() - 10, jpeg.size() - 2}) {
    SCOPED_TRACE(cut);
    auto image = decode(std::span(jpeg).first(cut), DecoderFormat::Jpeg);
    ASSERT_FALSE(image.has_value());
    EXPECT_FALSE(image.error().message.empty());
  }
}

// The offset of the first marker `code` (its 0xFF byte) before the image data.
std::size_t find_marker(const Bytes& jpeg, std::uint8_t code) {
  // Starts at 2 to pass over the start-of-image marker. Byte pairs are compared without walking
  // the segments, so the first match counts wherever it lies.
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && jpeg[i + 1] == code) return i;
  }
  return static_cast<std::size_t>(-1);
}

// Rewrites the size in a baseline frame header and leaves the image data as it was. After the
// marker (2 bytes), the length (2) and the precision (1) come height and then width, high byte
// first: a width of 60000 is 0xEA60, so 0xEA goes to offset 7 and 0x60 to offset 8. The file must
// hold a 0xC0 marker, which a progressive one does not. The caller's bytes are untouched, as
// `jpeg` is a copy.
Bytes with_dimensions(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
  const std::size_t sof = find_marker(jpeg, 0xc0);
  jpeg[sof + 5] = static_cast<std::uint8_t>(height >> 8);
  jpeg[sof + 6] = static_cast<std::uint8_t>(height);
  jpeg[sof + 7] = static_cast<std::uint8_t>(width >> 8);
  jpeg[sof + 8] = static_cast<std::uint8_t>(width);
  return jpeg;
}

TEST(JpegDecode, HugeDimensionsAreRefusedBeforeDecoding) {
  const Bytes jpeg = encode_jpeg(gradient(3, JCS_RGB));
  auto side = decode(with_dimensions(jpeg, 60000, 50000), DecoderFormat::Jpeg);
  ASSERT_FALSE(side.has_value());
  EXPECT_EQ(side.error().message, "image dimensions 60000 x 50000 exceed the limit of 16384 pixels per side");

  // A side of exactly 16384 passes the first limit, so the limit on bytes is what answers: 16384 *
  // 16384 * 3 = 805306368.
  auto bytes = decode(with_dimensions(jpeg, 16384, 16384), DecoderFormat::Jpeg);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error().message,
            "image dimensions 16384 x 16384 need 805306368 decoded bytes, more than the limit of 536870912");

  auto empty = decode(with_dimensions(jpeg, 0, 16), DecoderFormat::Jpeg);
  ASSERT_FALSE(empty.has_value());
  EXPECT_FALSE(empty.error().message.empty());
}

TEST(JpegDecode, ShortFileClaimingALargePictureFails) {
  // Within the limits, so the header passes; the data runs out on the first rows.
  JpegPicture progressive = gradient(3, JCS_RGB);
  progressive.progressive = true;
  for (const JpegPicture& picture : {gradient(3, JCS_RGB), progressive}) {
    SCOPED_TRACE(picture.progressive);
    Bytes jpeg = encode_jpeg(picture);
    // Progressive files open their frame with marker 0xC2 in place of 0xC0; the size fields lie at
    // the same offsets in both. The claimed picture needs 8192 * 16384 * 3 = 402653184 bytes,
    // under the limit of 536870912.
    const std::size_t sof = find_marker(jpeg, picture.progressive ? 0xc2 : 0xc0);
    jpeg[sof + 5] = 0x20;  // 8192 rows
    jpeg[sof + 6] = 0;
    jpeg[sof + 7] = 0x40;  // 16384 columns
    jpeg[sof + 8] = 0;
    auto image = decode(jpeg, DecoderFormat::Jpeg);
    ASSERT_FALSE(image.has_value());
    // libjpeg itself raises this text as a warning and would fill in the missing data. The decoder
    // has to turn it into an error, unlike the bad codes in DamagedEntropyDataIsConcealed.
    EXPECT_EQ(image.error().message, "Corrupt JPEG data: premature end of data segment");
  }
}

TEST(JpegDecode, DamagedMarkerSegmentsFail) {
  const Bytes jpeg = encode_jpeg(gradient(3, JCS_RGB));
  struct Patch {
    const char* name;
    std::uint8_t marker;
    // Offsets 2 and 3 are the segment's length and 4 is its first payload byte. In a frame, 9 is
    // the component count; in a scan, 4 is the count and 5 the first component's id.
    std::size_t offset;  // from the marker's 0xFF byte
    std::uint8_t value;
  };
  const Patch patches[] = {
      {"huffman table class 7", 0xc4, 4, 0x70},        {"quantisation table precision 3", 0xdb, 4, 0x30},
      {"frame with 9 components", 0xc0, 9, 9},         {"scan naming a missing component", 0xda, 5, 0x77},
      {"segment longer than the file", 0xdb, 2, 0xff},
  };
  for (const Patch& patch : patches) {
    SCOPED_TRACE(patch.name);
    Bytes damaged = jpeg;
    // A fresh copy each round, so that every failure comes from one changed byte alone.
    damaged[find_marker(damaged, patch.marker) + patch.offset] = patch.value;
    auto image = decode(damaged, DecoderFormat::Jpeg);
    ASSERT_FALSE(image.has_value());
    EXPECT_FALSE(image.error().message.empty());
  }
}

TEST(JpegDecode, DamagedEntropyDataIsConcealed) {
  // Bad Huffman codes are only warnings to the library: the picture decodes at its full size.
  Bytes jpeg = encode_jpeg(gradient(3, JCS_RGB, 64));
  const std::size_t sos = find_marker(jpeg, 0xda);
  // The length counts its own two bytes but not the marker's, hence the 2. For three components it
  // is 12, so the entropy-coded data starts 14 bytes after the marker's 0xFF.
  const std::size_t data = sos + 2 + ((std::size_t{jpeg[sos + 2]} << 8) | jpeg[sos + 3]);
  // Bytes next to a 0xFF are left alone, so that no marker appears or vanishes.
  for (std::size_t i = data + 4; i < data + 40; i += 2) {
    if (jpeg[i - 1] != 0xff && jpeg[i] != 0xff) jpeg[i] = 0x13;
  }
  auto image = decode(jpeg, DecoderFormat::Jpeg);
  ASSERT_TRUE(image.has_value()) << image.error().message;
  EXPECT_EQ(image->bytes.size(), 64U * 64U * 3U);
}

TEST(JpegDecode, OtherContentIsNotSniffed) {
  image_encoders::PngPicture gray;
  gray.samples = {10};
  auto png = decode(image_encoders::encode_png(gray), DecoderFormat::Jpeg);
  ASSERT_FALSE(png.has_value());
  // The named format decides which decoder runs: PNG content is reported as a bad JPEG, with its
  // first two bytes in the message, and is not passed on to the PNG decoder.
  EXPECT_EQ(png.error().message, "Not a JPEG file: starts with 0x89 0x50");

  const Bytes empty;
  auto nothing = decode(empty, DecoderFormat::Jpeg);
  ASSERT_FALSE(nothing.has_value());
  EXPECT_FALSE(nothing.error().message.empty());
}

}  // namespace jpeg_decode_test

namespace jpeg_decode_test {

// The header alone names the size and the layout the decoder gives, with either option, for every
// colour space; a cut before the scan gives the decoder's error, one after it reads (nothing of
// the entropy-coded data is looked at); sides up to the library's limit are read without a limit
// of ours.
TEST(JpegDecode, TheHeaderGivesTheLayoutAndSizeOfTheDecodedPicture) {
  JpegPicture progressive = gradient(3, JCS_RGB, 24);
  progressive.progressive = true;
  JpegPicture cmyk = uniform(4, JCS_CMYK, {0, 255, 255, 128});
  JpegPicture ycck = cmyk;
  ycck.stored_space = JCS_YCCK;
  // Side 20 is no multiple of the 8-pixel block, so a size taken from whole blocks would be wrong.
  // The two-component picture is here for its refusal.
  const JpegPicture pictures[] = {gradient(1, JCS_GRAYSCALE), gradient(3, JCS_RGB, 20), progressive, cmyk, ycck,
                                  uniform(2, JCS_UNKNOWN, {10, 20})};
  for (const JpegPicture& picture : pictures) {
    const Bytes jpeg = encode_jpeg(picture);
    for (const bool rgba8 : {false, true}) {
      SCOPED_TRACE(std::to_string(picture.components) + (picture.progressive ? " progressive" : "") +
                   (rgba8 ? " rgba8" : ""));
      const auto header = read_header(jpeg, DecoderFormat::Jpeg, DecodeOptions{rgba8});
      const auto image = decode(jpeg, DecoderFormat::Jpeg, DecodeOptions{rgba8});
      // Success has to agree before either value is used; a refused picture must then give the
      // same error from both calls.
      ASSERT_EQ(header.has_value(), image.has_value());
      if (!image) {
        EXPECT_EQ(header.error(), image.error());
        continue;
      }
      EXPECT_EQ(*header, (PictureHeader{image->layout, image->width, image->height}));
    }
  }

  const Bytes jpeg = encode_jpeg(gradient(3, JCS_RGB));
  const std::size_t scan = find_marker(jpeg, 0xda);
  for (std::size_t cut = 0; cut < jpeg.size(); cut += 3) {
    SCOPED_TRACE(cut);
    const auto part = std::span(jpeg).first(cut);
    const auto header = read_header(part, DecoderFormat::Jpeg);
    // Up to here the cut holds no byte of the scan marker. A three-component scan header takes 14
    // bytes with its marker, so cuts from 1 to 16 bytes past `scan` may split it and are left
    // unjudged.
    if (cut <= scan) {
      ASSERT_FALSE(header.has_value());
      EXPECT_EQ(header.error(), decode(part, DecoderFormat::Jpeg).error());
    } else if (cut > scan + 16) {
      EXPECT_TRUE(header.has_value()) << header.error().message;
    }
  }
  // 65500 is libjpeg's own largest side. It is far above the 16384 that decode() allows, which
  // shows that reading the header does not apply that limit; 65535 is past the library's bound and
  // fails.
  const auto wide = read_header(with_dimensions(jpeg, 65500, 65500), DecoderFormat::Jpeg);
  ASSERT_TRUE(wide.has_value()) << wide.error().message;
  EXPECT_EQ(*wide, (PictureHeader{ColorLayout::Rgb8, 65500, 65500}));
  EXPECT_FALSE(read_header(with_dimensions(jpeg, 65535, 16), DecoderFormat::Jpeg).has_value());
  EXPECT_FALSE(read_header(with_dimensions(jpeg, 0, 16), DecoderFormat::Jpeg).has_value());
}

}  // namespace jpeg_decode_test

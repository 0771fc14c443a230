// The PNG decoder held to libpng with every check (png_reference.hpp): every colour type, depth,
// interlacing and filter, the ways the image data can be split and compressed, and the kinds of
// broken file, each under every decode option. Both give the same picture or both refuse the file.
#include "allocation_meter.hpp"
#include "image_encoders.hpp"
#include "png_reference.hpp"
#include "platform/image/decode.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace png_conformance_test {

using namespace platform::image;
using image_encoders::encode_png;
using image_encoders::PngPicture;
using Bytes = std::vector<std::uint8_t>;

constexpr DecodeOptions EVERY_OPTION[] = {DecodeOptions{}, DecodeOptions{.rgba8 = true},
                                          DecodeOptions{.rgba16 = true}, DecodeOptions{.rgba8 = true, .rgba16 = true}};

// The decoder's outcome against libpng's under every option; true when the decoder gave a picture.
bool expect_as_libpng(const Bytes& png, std::span<const DecodeOptions> every = EVERY_OPTION) {
  bool decoded = false;
  for (const DecodeOptions options : every) {
    SCOPED_TRACE(testing::Message() << "rgba8 " << options.rgba8 << ", rgba16 " << options.rgba16);
    const auto ours = decode(png, DecoderFormat::Png, options);
    const auto reference = png_reference::decode_png(png, options);
    EXPECT_EQ(ours.has_value(), reference.has_value())
        << "decoder: " << (ours ? "a picture" : ours.error().message)
        << "; libpng: " << (reference ? "a picture" : reference.error().message);
    if (!ours || !reference) continue;
    decoded = true;
    EXPECT_EQ(ours->layout, reference->layout);
    EXPECT_EQ(ours->width, reference->width);
    EXPECT_EQ(ours->height, reference->height);
    EXPECT_TRUE(ours->bytes == reference->bytes) << "the pixels differ";
    const auto header = read_header(png, DecoderFormat::Png, options);
    EXPECT_TRUE(header && header->layout == ours->layout) << "the header's layout is not the decode's";
  }
  return decoded;
}

// Noise in every sample, so that every filter has work and palette indices cover the palette.
PngPicture noisy(int color_type, int bit_depth, std::uint32_t width, std::uint32_t height, bool interlaced,
                 std::uint32_t seed = 1) {
  PngPicture picture;
  picture.width = width;
  picture.height = height;
  picture.color_type = color_type;
  picture.bit_depth = bit_depth;
  picture.interlaced = interlaced;
  const std::uint32_t top = (1U << bit_depth) - 1;
  const std::uint32_t entries = color_type == PNG_COLOR_TYPE_PALETTE ? std::min<std::uint32_t>(top + 1, 200) : 0;
  std::uint32_t state = seed * 2654435761U + 7;
  const std::size_t count = std::size_t{width} * height * static_cast<std::size_t>(image_encoders::png_channels(color_type));
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245U + 12345U;
    // Runs of equal samples beside noise, so that the compressor finds copies.
    const std::uint32_t value = (i / 7 % 3 == 0) ? (i / 50) * 977 : state >> 8;
    picture.samples.push_back(static_cast<std::uint16_t>(entries != 0 ? value % entries : value & top));
  }
  for (std::uint32_t i = 0; i < entries; ++i)
    picture.palette.push_back({static_cast<png_byte>(i * 7), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 3)});
  return picture;
}

struct Kind {
  int color_type;
  int bit_depth;
};
constexpr Kind EVERY_KIND[] = {{PNG_COLOR_TYPE_GRAY, 1},        {PNG_COLOR_TYPE_GRAY, 2},
                               {PNG_COLOR_TYPE_GRAY, 4},        {PNG_COLOR_TYPE_GRAY, 8},
                               {PNG_COLOR_TYPE_GRAY, 16},       {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
                               {PNG_COLOR_TYPE_GRAY_ALPHA, 16}, {PNG_COLOR_TYPE_RGB, 8},
                               {PNG_COLOR_TYPE_RGB, 16},        {PNG_COLOR_TYPE_RGB_ALPHA, 8},
                               {PNG_COLOR_TYPE_RGB_ALPHA, 16},  {PNG_COLOR_TYPE_PALETTE, 1},
                               {PNG_COLOR_TYPE_PALETTE, 2},     {PNG_COLOR_TYPE_PALETTE, 4},
                               {PNG_COLOR_TYPE_PALETTE, 8}};

std::uint32_t be32(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

std::size_t chunk_end(const Bytes& png, std::size_t at) { return at + 12 + be32(png, at); }

Bytes chunk(const char* type, const Bytes& data) {
  Bytes out(4);
  image_encoders::put_be32(out, 0, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  out.resize(out.size() + 4);
  image_encoders::fix_png_crc(out, 0);
  return out;
}

void insert(Bytes& png, std::size_t at, const Bytes& bytes) {
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
}

// Every colour type and depth, sequential and interlaced, with each filter alone and all of them,
// at sizes that leave Adam7 passes empty (1 x 1, 3 x 2) or partial (13 x 9).
TEST(PngConformance, EveryLayoutFilterAndInterlaceDecodesAsLibpngDoes) {
  const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                         PNG_ALL_FILTERS};
  struct Size {
    std::uint32_t width, height;
  };
  for (const Kind& kind : EVERY_KIND) {
    for (const bool interlaced : {false, true}) {
      for (const int filter : filters) {
        for (const Size size : {Size{1, 1}, Size{3, 2}, Size{13, 9}}) {
          SCOPED_TRACE(testing::Message() << "colour type " << kind.color_type << ", depth " << kind.bit_depth
                                          << (interlaced ? ", interlaced" : "") << ", filters " << filter << ", "
                                          << size.width << " x " << size.height);
          PngPicture picture = noisy(kind.color_type, kind.bit_depth, size.width, size.height, interlaced);
          picture.filters = filter;
          EXPECT_TRUE(expect_as_libpng(encode_png(picture)));
        }
      }
    }
  }
}

// Transparency of each kind: a palette's alpha list shorter than the palette, a gray value at
// each depth (compared in the low bits of the listed value), an RGB value at 8 and 16 bits; and
// the tRNS chunks a reader drops: too long for the palette, on a picture with alpha, after IDAT.
TEST(PngConformance, TransparencyAsLibpngReadsIt) {
  for (const Kind& kind : EVERY_KIND) {
    for (const bool interlaced : {false, true}) {
      SCOPED_TRACE(testing::Message() << "colour type " << kind.color_type << ", depth " << kind.bit_depth);
      PngPicture picture = noisy(kind.color_type, kind.bit_depth, 11, 5, interlaced);
      if (kind.color_type == PNG_COLOR_TYPE_PALETTE) {
        picture.palette_alpha = {0, 77, 200};
        picture.palette_alpha.resize(std::min<std::size_t>(3, picture.palette.size() - 1));
      } else if ((kind.color_type & PNG_COLOR_MASK_ALPHA) == 0) {
        png_color_16 value{};
        value.gray = picture.samples[3];
        value.red = picture.samples[0];
        value.green = picture.samples[1];
        value.blue = picture.samples[2];
        picture.transparent = value;
      } else {
        continue;
      }
      EXPECT_TRUE(expect_as_libpng(encode_png(picture)));
    }
  }
  // A gray value with bits above the depth, which the encoder would not write.
  const PngPicture gray = noisy(PNG_COLOR_TYPE_GRAY, 4, 6, 2, false);
  Bytes png = encode_png(gray);
  insert(png, image_encoders::find_png_chunk(png, "IDAT"),
         chunk("tRNS", {0x01, static_cast<std::uint8_t>(0xf0 | gray.samples[0])}));
  EXPECT_TRUE(expect_as_libpng(png));
}

// The image data split over many chunks, zero-length ones among them, and compressed with each
// window size (a window smaller than the data takes the streaming inflate).
TEST(PngConformance, SplitDataAndSmallWindowsDecodeAsLibpngDoes) {
  for (const bool interlaced : {false, true}) {
    for (const std::size_t idat_size : {std::size_t{6}, std::size_t{37}, std::size_t{8192}}) {
      for (const int window : {8, 9, 12, 15}) {
        SCOPED_TRACE(testing::Message() << "IDAT size " << idat_size << ", window " << window << (interlaced ? ", interlaced" : ""));
        PngPicture picture = noisy(PNG_COLOR_TYPE_RGB, 8, 70, 40, interlaced);
        picture.idat_size = idat_size;
        picture.window_bits = window;
        EXPECT_TRUE(expect_as_libpng(encode_png(picture)));
      }
    }
  }
}

// ---- Broken files -------------------------------------------------------------------------------

// The image data of a picture inflated, and a picture whose data is the given one compressed.
Bytes image_data(const Bytes& png) {
  const std::size_t idat = image_encoders::find_png_chunk(png, "IDAT");
  Bytes raw(1 << 16);
  uLongf size = static_cast<uLongf>(raw.size());
  EXPECT_EQ(uncompress(raw.data(), &size, png.data() + idat + 8, be32(png, idat)), Z_OK);
  raw.resize(size);
  return raw;
}

Bytes with_image_data(Bytes png, const Bytes& raw) {
  const std::size_t idat = image_encoders::find_png_chunk(png, "IDAT");
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  EXPECT_EQ(compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  packed.resize(size);
  png.erase(png.begin() + static_cast<std::ptrdiff_t>(idat), png.begin() + static_cast<std::ptrdiff_t>(chunk_end(png, idat)));
  insert(png, idat, chunk("IDAT", packed));
  return png;
}

struct Broken {
  const char* name;
  Bytes png;
  bool decodes;  // what libpng does with it, checked as well
};

std::vector<Broken> broken_files() {
  const Bytes good = encode_png(noisy(PNG_COLOR_TYPE_PALETTE, 8, 9, 4, false));
  const Bytes rgb = encode_png(noisy(PNG_COLOR_TYPE_RGB, 8, 9, 4, false));
  const std::size_t ihdr = image_encoders::find_png_chunk(good, "IHDR");
  const std::size_t plte = image_encoders::find_png_chunk(good, "PLTE");
  const std::size_t idat = image_encoders::find_png_chunk(good, "IDAT");
  const std::size_t iend = image_encoders::find_png_chunk(good, "IEND");
  const auto changed = [](Bytes png, std::size_t at, std::uint8_t value, std::size_t fix = SIZE_MAX) {
    png[at] = value;
    if (fix != SIZE_MAX) image_encoders::fix_png_crc(png, fix);
    return png;
  };
  const auto cut = [](Bytes png, std::size_t from, std::size_t to) {
    png.erase(png.begin() + static_cast<std::ptrdiff_t>(from), png.begin() + static_cast<std::ptrdiff_t>(to));
    return png;
  };
  const auto inserted = [](Bytes png, std::size_t at, const Bytes& bytes) {
    insert(png, at, bytes);
    return png;
  };
  const Bytes raw = image_data(good);
  Bytes short_rows = raw;
  short_rows.resize(raw.size() - 3);
  Bytes long_rows = raw;
  long_rows.insert(long_rows.end(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  Bytes bad_filter = raw;
  bad_filter[10 * 1] = 5;  // the second row's filter byte (rows of 9 bytes and a filter byte)
  Bytes bad_index = raw;
  bad_index[3] = 250;  // past the palette's 200 entries
  const Bytes trns = chunk("tRNS", {1, 2, 3});
  Bytes damaged_text = chunk("tEXt", {'a', 0, 'b'});
  damaged_text.back() ^= 1;
  Bytes text_then_idat = chunk("tEXt", {'a', 0, 'b'});
  insert(text_then_idat, text_then_idat.size(), chunk("IDAT", {1, 2, 3}));
  Bytes damaged_trns = trns;
  damaged_trns.back() ^= 1;

  return {
      {"bad IHDR CRC", changed(good, ihdr + 20, good[ihdr + 20] ^ 1), false},
      {"bad PLTE CRC", changed(good, plte + 8, good[plte + 8] ^ 1), false},
      {"bad IDAT CRC", changed(good, idat + 12, good[idat + 12] ^ 1), false},
      {"bad IEND CRC", changed(good, iend + 8, 0), false},
      {"bad CRC on an ancillary chunk", inserted(good, idat, damaged_text), true},
      {"a damaged tRNS is dropped", inserted(good, idat, damaged_trns), true},
      {"a tRNS after IDAT is ignored", inserted(good, iend, trns), true},
      {"a tRNS longer than the palette is dropped",
       inserted(good, idat, chunk("tRNS", Bytes(201, 9))), true},
      {"truncated in IHDR", cut(good, ihdr + 10, good.size()), false},
      {"truncated in IDAT", cut(good, idat + 14, good.size()), false},
      {"truncated before IEND", cut(good, iend, good.size()), false},
      {"signature only", cut(good, 8, good.size()), false},
      {"bad signature", changed(good, 1, 'Q'), false},
      {"IHDR of 12 bytes", inserted(cut(good, ihdr, plte), ihdr, chunk("IHDR", Bytes(12, 1))), false},
      {"zero width", changed(good, ihdr + 11, 0, ihdr), false},
      {"width past 2^31", changed(good, ihdr + 8, 0x80, ihdr), false},
      {"bit depth 3", changed(good, ihdr + 16, 3, ihdr), false},
      {"colour type 1", changed(good, ihdr + 17, 1, ihdr), false},
      {"compression method 1", changed(good, ihdr + 18, 1, ihdr), false},
      {"filter method 1", changed(good, ihdr + 19, 1, ihdr), false},
      {"interlace method 2", changed(good, ihdr + 20, 2, ihdr), false},
      {"a second IHDR", inserted(good, plte, chunk("IHDR", Bytes(good.begin() + 16, good.begin() + 29))), false},
      {"a chunk before IHDR", inserted(good, ihdr, chunk("tEXt", {'a', 0, 'b'})), false},
      {"missing IDAT", cut(good, idat, iend), false},
      {"missing PLTE", cut(good, plte, idat), false},
      {"a second PLTE", inserted(good, idat, Bytes(good.begin() + static_cast<std::ptrdiff_t>(plte),
                                                   good.begin() + static_cast<std::ptrdiff_t>(idat))), false},
      {"a PLTE of 7 bytes", inserted(cut(good, plte, idat), plte, chunk("PLTE", Bytes(7, 1))), false},
      {"an empty PLTE", inserted(cut(good, plte, idat), plte, chunk("PLTE", {})), false},
      {"a PLTE after IDAT in a palette picture", inserted(good, iend, Bytes(good.begin() + static_cast<std::ptrdiff_t>(plte),
                                                                         good.begin() + static_cast<std::ptrdiff_t>(idat))), false},
      {"a PLTE after IDAT in an RGB picture is ignored",
       inserted(rgb, image_encoders::find_png_chunk(rgb, "IEND"), chunk("PLTE", {1, 2, 3})), true},
      {"a PLTE on an RGB picture is ignored",
       inserted(rgb, image_encoders::find_png_chunk(rgb, "IDAT"), chunk("PLTE", {1, 2, 3})), true},
      {"an unknown critical chunk", inserted(good, idat, chunk("CRIT", {1})), false},
      {"a chunk type with a digit", inserted(good, idat, chunk("tEX1", {1})), false},
      {"a chunk length past 2^31", changed(good, idat, 0x80), false},
      {"an IDAT after another chunk is ignored", inserted(good, iend, text_then_idat), true},
      {"IEND before IDAT", inserted(good, idat, chunk("IEND", {})), false},
      {"extra data after IEND", inserted(good, good.size(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), true},
      {"too little image data", with_image_data(good, short_rows), false},
      {"too much image data", with_image_data(good, long_rows), true},
      {"a filter type of 5", with_image_data(good, bad_filter), false},
      {"a palette index past the palette", with_image_data(good, bad_index), true},
      {"no image data at all", inserted(cut(good, idat, iend), idat, chunk("IDAT", {})), false},
  };
}

TEST(PngConformance, BrokenFilesAsLibpngReadsThem) {
  for (const Broken& broken : broken_files()) {
    SCOPED_TRACE(broken.name);
    const auto reference = png_reference::decode_png(broken.png, {});
    ASSERT_EQ(reference.has_value(), broken.decodes) << (reference ? "decodes" : reference.error().message);
    if (std::string(broken.name) == "too much image data") {
      // libpng warns and keeps the picture; the stream cannot be checked to its end, so the
      // decoder refuses it.
      const auto ours = decode(broken.png, DecoderFormat::Png);
      ASSERT_FALSE(ours.has_value());
      EXPECT_EQ(ours.error().message, "Too much image data");
      continue;
    }
    EXPECT_EQ(expect_as_libpng(broken.png), broken.decodes);
  }
}

// One byte of the compressed data changed and the chunk's CRC made right, at every position of
// the stream: libpng with its check refuses what does not inflate to the file's picture, and so
// does the decoder; no change gives a picture other than the file's. Cut short anywhere, the
// stream is refused. A window of 512 bytes, less than the data, takes the decoder's own inflate.
TEST(PngConformance, ChangedCompressedDataIsRefused) {
  for (const auto& [interlaced, window] : {std::pair{false, 15}, {true, 15}, {false, 9}, {true, 9}}) {
    SCOPED_TRACE(testing::Message() << interlaced << ", window bits " << window);
    PngPicture picture = noisy(PNG_COLOR_TYPE_RGB_ALPHA, 8, 24, 16, interlaced);
    picture.window_bits = window;
    const Bytes good = encode_png(picture);
    const auto original = decode(good, DecoderFormat::Png);
    ASSERT_TRUE(original.has_value());
    const std::size_t idat = image_encoders::find_png_chunk(good, "IDAT");
    const std::uint32_t length = be32(good, idat);
    int refused = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
      Bytes png = good;
      png[idat + 8 + i] = static_cast<std::uint8_t>(png[idat + 8 + i] + 1 + i % 255);
      image_encoders::fix_png_crc(png, idat);
      const auto ours = decode(png, DecoderFormat::Png);
      const auto reference = png_reference::decode_png(png, {});
      if (ours) {
        EXPECT_TRUE(ours->bytes == original->bytes) << "byte " << i << " gives another picture";
        EXPECT_TRUE(reference.has_value()) << "byte " << i << ": libpng refuses what the decoder keeps";
      } else {
        ++refused;
      }
    }
    // The sum's last bytes and most of the stream cannot change unseen.
    EXPECT_GT(refused, static_cast<int>(length) * 9 / 10);
    // The stream cut short at every length, in a whole chunk: refused.
    for (std::uint32_t cut = 0; cut < length; ++cut) {
      Bytes png = good;
      png.erase(png.begin() + static_cast<std::ptrdiff_t>(idat + 8 + cut),
                png.begin() + static_cast<std::ptrdiff_t>(idat + 8 + length));
      image_encoders::put_be32(png, idat, cut);
      image_encoders::fix_png_crc(png, idat);
      EXPECT_FALSE(decode(png, DecoderFormat::Png).has_value()) << "cut at " << cut;
    }
  }
}

// Damage the stream's own checks find is refused in the same words whether the picture is
// interlaced or not and whatever window the stream names: a wrong Adler-32 and a block of the
// reserved type. Every interlaced picture is inflated by the decoder's own inflate, as is every
// sequential one whose window is smaller than its data; the other sequential ones by the library.
TEST(PngConformance, DamagedStreamsAreRefusedInTheSameWordsWhateverTheInterlacingAndWindow) {
  for (const auto& [interlaced, window] : {std::pair{false, 15}, {true, 15}, {false, 9}, {true, 9}}) {
    SCOPED_TRACE(testing::Message() << (interlaced ? "interlaced" : "sequential") << ", window bits " << window);
    PngPicture picture = noisy(PNG_COLOR_TYPE_RGB, 8, 40, 24, interlaced);
    picture.window_bits = window;
    const Bytes good = encode_png(picture);
    ASSERT_TRUE(decode(good, DecoderFormat::Png).has_value());
    const std::size_t idat = image_encoders::find_png_chunk(good, "IDAT");
    const std::uint32_t length = be32(good, idat);
    ASSERT_EQ(std::memcmp(good.data() + idat + 12 + length + 4, "IEND", 4), 0) << "one IDAT chunk";
    Bytes wrong_check = good;
    wrong_check[idat + 8 + length - 1] ^= 0x01;  // the Adler-32's last byte
    Bytes reserved_block = good;
    reserved_block[idat + 8 + 2] |= 0x06;  // the first block's type bits: 3
    for (Bytes* png : {&wrong_check, &reserved_block}) {
      image_encoders::fix_png_crc(*png, idat);
      EXPECT_FALSE(png_reference::decode_png(*png, {}).has_value());
      const auto ours = decode(*png, DecoderFormat::Png);
      ASSERT_FALSE(ours.has_value());
      EXPECT_EQ(ours.error().message, "IDAT: damaged compressed data or a wrong data check");
    }
  }
}

}  // namespace png_conformance_test

namespace png_conformance_test {

// The IDAT chunks of a file written by the test encoder.
std::uint64_t pieces_of(const Bytes& png) {
  std::uint64_t pieces = 0;
  for (std::size_t at = image_encoders::find_png_chunk(png, "IDAT"); std::memcmp(png.data() + at + 4, "IDAT", 4) == 0;
       at = chunk_end(png, at))
    ++pieces;
  return pieces;
}

// What a decode holds beside its pixels, from the chunk headers: the image data when it is split
// over chunks (joined to be inflated), and the filter bytes where the rows pass the picture's size.
TEST(PngConformance, TheWorkingBytesAreTheJoinedDataAndTheFilterBytes) {
  PngPicture picture = noisy(PNG_COLOR_TYPE_RGB, 8, 64, 32, false);
  const Bytes whole = encode_png(picture);
  picture.idat_size = 100;
  const Bytes split = encode_png(picture);
  std::uint64_t joined = 0;
  std::uint64_t pieces = 0;
  for (std::size_t at = image_encoders::find_png_chunk(split, "IDAT"); std::memcmp(split.data() + at + 4, "IDAT", 4) == 0;
       at = chunk_end(split, at)) {
    joined += be32(split, at);
    ++pieces;
  }
  ASSERT_GT(pieces, 1U);
  // The pieces are listed (a pointer and a length each) before they are joined.
  joined += pieces * 16;
  // Rgb8 rows take one filter byte more than the picture's row; widened to Rgba8 they do not.
  EXPECT_EQ(decode_working_bytes(whole, DecoderFormat::Png), 32U);
  EXPECT_EQ(decode_working_bytes(split, DecoderFormat::Png), joined + 32);
  EXPECT_EQ(decode_working_bytes(split, DecoderFormat::Png, {.rgba8 = true}), joined);
  EXPECT_EQ(decode_working_bytes(Bytes(whole.begin(), whole.begin() + 20), DecoderFormat::Png), 0U);
  EXPECT_EQ(decode_working_bytes(whole, DecoderFormat::Jpeg), 0U);
  // A window smaller than the data: the pieces are read where they are, and an interlaced
  // picture's rows are inflated a stretch at a time, as with the largest window.
  picture.window_bits = 9;
  const Bytes windowed = encode_png(picture);
  EXPECT_EQ(decode_working_bytes(windowed, DecoderFormat::Png), pieces_of(windowed) * 16 + 32);
  picture.interlaced = true;
  const Bytes interlaced = encode_png(picture);
  EXPECT_EQ(decode_working_bytes(interlaced, DecoderFormat::Png), pieces_of(interlaced) * 16);
}

// An interlaced picture whose stream names a small window takes, at its peak, the picture and a
// few tens of kilobytes of buffers, as with the largest window: its filtered rows are not held
// beside the picture.
TEST(PngWindow, AnInterlacedPictureWithASmallWindowTakesAboutThePicturesSize) {
  for (const int window : {9, 12, 14, 15}) {
    for (const DecodeOptions options : {DecodeOptions{}, DecodeOptions{.rgba8 = true}}) {
      SCOPED_TRACE(testing::Message() << "window bits " << window << ", rgba8 " << options.rgba8);
      PngPicture picture = noisy(PNG_COLOR_TYPE_RGB, 8, 256, 256, true);
      picture.window_bits = window;
      const Bytes png = encode_png(picture);
      const std::size_t pixels = std::size_t{256} * 256 * (options.rgba8 ? 4 : 3);
      const std::size_t taken = allocation_meter::peak_of([&] { ASSERT_TRUE(decode(png, DecoderFormat::Png, options).has_value()); });
      EXPECT_GE(taken, pixels);
      EXPECT_LT(taken, pixels + (std::size_t{64} << 10));
    }
  }
}

}  // namespace png_conformance_test

namespace png_conformance_test {

// ---- Chunks of every size -----------------------------------------------------------------------

// The file with a chunk of `length` zero bytes (and its CRC) put in before the chunk at `at`,
// made in place in one buffer.
Bytes with_zero_chunk(const Bytes& png, std::size_t at, const char* type, std::size_t length) {
  Bytes out(png.size() + 12 + length);
  std::memcpy(out.data(), png.data(), at);
  image_encoders::put_be32(out, at, static_cast<std::uint32_t>(length));
  std::memcpy(out.data() + at + 4, type, 4);
  std::memcpy(out.data() + at + 12 + length, png.data() + at, png.size() - at);
  image_encoders::fix_png_crc(out, at);
  return out;
}

// An ancillary chunk of any size, known or not, private or public, before or after the image
// data, is stepped over: the picture decodes as libpng decodes it, and the decode takes no more
// memory than the picture needs (the chunk is neither read nor copied). The critical chunks keep
// their bound, and a transparency chunk too long for its picture is dropped unread.
TEST(PngChunks, AncillaryChunksOfAnySizeAreSteppedOver) {
  constexpr std::size_t MIB = std::size_t{1} << 20;
  const Bytes palette = encode_png(noisy(PNG_COLOR_TYPE_PALETTE, 8, 16, 16, false));
  const Bytes rgb = encode_png(noisy(PNG_COLOR_TYPE_RGB, 8, 16, 16, true));
  struct Case {
    const char* type;
    std::size_t length;
    bool after_data;
    const Bytes* png;
  };
  const Case cases[] = {
      {"tEXt", 9 * MIB, false, &palette}, {"tEXt", 9 * MIB, true, &rgb},       {"prVt", 9 * MIB, false, &rgb},
      {"tRNS", 9 * MIB, false, &palette}, {"zzZz", 100 * MIB, false, &palette}, {"iTXt", 100 * MIB, true, &rgb},
      {"tEXt", 0, false, &palette},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " of " << c.length << " bytes" << (c.after_data ? " after" : " before")
                                    << " the image data");
    const std::size_t at = image_encoders::find_png_chunk(*c.png, c.after_data ? "IEND" : "IDAT");
    const Bytes png = with_zero_chunk(*c.png, at, c.type, c.length);
    // libpng reads a huge chunk through at every decode: once is enough for the largest.
    constexpr DecodeOptions PLAIN[] = {DecodeOptions{}};
    EXPECT_TRUE(expect_as_libpng(png, c.length > 10 * MIB ? std::span<const DecodeOptions>(PLAIN) : EVERY_OPTION));
    const std::size_t taken = allocation_meter::peak_of([&] { ASSERT_TRUE(decode(png, DecoderFormat::Png).has_value()); });
    EXPECT_LT(taken, std::size_t{64} << 10);
  }
  // Critical chunks past the bound are refused, as libpng refuses them.
  const std::size_t idat = image_encoders::find_png_chunk(palette, "IDAT");
  for (const char* type : {"PLTE", "CRIT"}) {
    SCOPED_TRACE(type);
    const Bytes png = with_zero_chunk(palette, idat, type, 9 * MIB);
    EXPECT_FALSE(expect_as_libpng(png, std::span<const DecodeOptions>(EVERY_OPTION).first(1)));
    const auto ours = decode(png, DecoderFormat::Png);
    ASSERT_FALSE(ours.has_value());
    EXPECT_EQ(ours.error().message, std::string(type) + ": chunk data is too large");
  }
}

// ---- The window the stream names ---------------------------------------------------------------

// A zlib stream written bit by bit, its header naming a window of 2^(8 + `window_code`) bytes.
struct BitWriter {
  explicit BitWriter(int window_code) : out{static_cast<std::uint8_t>(window_code << 4 | 8), 0} {
    out[1] = static_cast<std::uint8_t>((31 - out[0] * 256 % 31) % 31);
  }
  void put(std::uint32_t value, int count) {  // least significant bit first
    bits |= value << held;
    held += count;
    while (held >= 8) {
      out.push_back(static_cast<std::uint8_t>(bits));
      bits >>= 8;
      held -= 8;
    }
  }
  void code(std::uint32_t value, int count) {  // a code, most significant bit first
    std::uint32_t reversed = 0;
    for (int i = 0; i < count; ++i) reversed |= ((value >> i) & 1) << (count - 1 - i);
    put(reversed, count);
  }
  // To the byte boundary, then the Adler-32 of `raw`.
  Bytes finish(const Bytes& raw) {
    put(0, (8 - held) % 8);
    const auto adler = static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), raw.data(), static_cast<uInt>(raw.size())));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(adler >> shift));
    return out;
  }
  Bytes out;
  std::uint32_t bits = 0;
  int held = 0;
};

// How the far-copy stream is coded: by hand with the fixed codes (most of its first half in a
// stored block, with `StoredFirst`), or by zlib, whose dynamic codes find the copy themselves.
enum class Coding { Fixed, StoredFirst, Zlib };

// A zlib stream whose header names a window of 2^(8 + `window_code`) bytes. By hand: every byte of
// `raw` a literal (or stored) but the last `copied`, which are copies from `distance` back (of
// 258 bytes at most each), in one block with the fixed codes.
Bytes stream_with_copy(const Bytes& raw, std::size_t copied, std::size_t distance, int window_code, Coding coding) {
  if (coding == Coding::Zlib) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(size);
    EXPECT_EQ(compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    packed.resize(size);
    packed[0] = static_cast<std::uint8_t>(window_code << 4 | 8);
    packed[1] = static_cast<std::uint8_t>((31 - packed[0] * 256 % 31) % 31);
    return packed;
  }
  BitWriter writer(window_code);
  Bytes& out = writer.out;
  const int& held = writer.held;
  const auto put = [&](std::uint32_t value, int count) { writer.put(value, count); };
  const auto code = [&](std::uint32_t value, int count) { writer.code(value, count); };
  const auto symbol = [&](int s) {
    if (s < 144) code(0x30 + s, 8);
    else if (s < 256) code(0x190 + s - 144, 9);
    else if (s < 280) code(s - 256, 7);
    else code(0xc0 + s - 280, 8);
  };
  std::size_t first_literal = 0;
  if (coding == Coding::StoredFirst) {
    // Three literals in a block of their own, so that the stored block starts inside a byte.
    put(0, 1);
    put(1, 2);
    for (std::size_t i = 0; i < 3; ++i) symbol(raw[i]);
    symbol(256);
    first_literal = raw.size() / 2;
    const auto stored = static_cast<std::uint32_t>(first_literal - 3);
    put(0, 3);  // not the last block, stored; then to the byte boundary
    put(0, (8 - held) % 8);
    put(stored, 16);
    put(stored ^ 0xffff, 16);
    out.insert(out.end(), raw.begin() + 3, raw.begin() + static_cast<std::ptrdiff_t>(first_literal));
  }
  put(1, 1);  // the last block
  put(1, 2);  // fixed codes
  for (std::size_t i = first_literal; i < raw.size() - copied; ++i) symbol(raw[i]);
  static constexpr int DISTANCE_BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                            193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  for (std::size_t left = copied; left > 0;) {
    // Lengths of 3 to 258 with the length codes' extra bits; a tail under 3 is split off earlier.
    std::size_t length = std::min<std::size_t>(left, 258);
    if (left - length > 0 && left - length < 3) length -= 3;
    left -= length;
    if (length == 258) {
      symbol(285);
    } else {
      static constexpr int LENGTH_BASE[28] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,
                                              27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
      int l = 27;
      while (LENGTH_BASE[l] > static_cast<int>(length)) --l;
      symbol(257 + l);
      const int extra = l < 8 ? 0 : (l - 4) / 4;
      put(static_cast<std::uint32_t>(length) - static_cast<std::uint32_t>(LENGTH_BASE[l]), extra);
    }
    int d = 29;
    while (DISTANCE_BASE[d] > static_cast<int>(distance)) --d;
    code(static_cast<std::uint32_t>(d), 5);
    put(static_cast<std::uint32_t>(distance) - static_cast<std::uint32_t>(DISTANCE_BASE[d]), d < 4 ? 0 : (d - 2) / 2);
  }
  symbol(256);
  return writer.finish(raw);
}

Bytes gray64_png(bool interlaced, const Bytes& packed);

// A 64 x 64 gray picture (`interlaced` or not) of random samples under filter type 0, whose last
// `copied` bytes of filtered rows are coded as a copy of those `distance` bytes before them (the
// bytes that land on a filter byte made 0), in a stream whose header names a window of
// 2^(8 + `window_code`) bytes.
Bytes far_copy_picture(bool interlaced, int window_code, std::size_t distance, std::size_t copied, Coding coding) {
  std::vector<bool> filter_byte;
  const auto rows = [&](std::size_t width, std::size_t height) {
    for (std::size_t y = 0; y < height; ++y) {
      filter_byte.push_back(true);
      filter_byte.insert(filter_byte.end(), width, false);
    }
  };
  if (interlaced) {
    for (const auto& [w, h] : {std::pair{8, 8}, {8, 8}, {16, 8}, {16, 16}, {32, 16}, {32, 32}, {64, 32}})
      rows(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
  } else {
    rows(64, 64);
  }
  const std::size_t size = filter_byte.size();
  Bytes raw(size);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245U + 12345U;
    raw[i] = filter_byte[i] ? 0 : static_cast<std::uint8_t>(state >> 16);
  }
  const std::size_t to = size - copied;
  for (std::size_t i = 0; i < copied; ++i) {
    if (filter_byte[to + i]) raw[to - distance + i] = 0;
  }
  std::memcpy(raw.data() + to, raw.data() + to - distance, copied);
  return gray64_png(interlaced, stream_with_copy(raw, copied, distance, window_code, coding));
}

// A 64 x 64 gray picture with this image data.
Bytes gray64_png(bool interlaced, const Bytes& packed) {
  Bytes ihdr(13);
  image_encoders::put_be32(ihdr, 0, 64);
  image_encoders::put_be32(ihdr, 4, 64);
  ihdr[8] = 8;
  ihdr[12] = interlaced ? 1 : 0;
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const Bytes& part : {chunk("IHDR", ihdr), chunk("IDAT", packed), chunk("IEND", {})})
    png.insert(png.end(), part.begin(), part.end());
  return png;
}

// A copy from further back than the window the stream's header names is refused on both ways
// through (the whole stream inflated at once, and the interlaced rows streamed), as libpng refuses
// it, also when it reaches a byte past the window; a window that holds the copy (to its last
// byte), or the whole data, decodes as libpng decodes it.
TEST(PngWindow, CopiesFromBeyondTheDeclaredWindowAreRefused) {
  struct Case {
    int window_code;
    std::size_t distance;
    std::size_t copied = 1000;
    Coding coding = Coding::Fixed;
  };
  for (const bool interlaced : {false, true}) {
    // The copy of 20 bytes ends its row: a reader that inflates a row a call (libpng) does not see
    // it reach past the window, and the reference's own check must.
    for (const Case c : {Case{7, 3000}, Case{5, 3000}, Case{3, 1500}, Case{3, 2048}, Case{3, 2049}, Case{3, 2080},
                         Case{2, 3000}, Case{3, 2049, 20}, Case{3, 2080, 1000, Coding::StoredFirst},
                         Case{3, 1500, 1000, Coding::StoredFirst}, Case{3, 2080, 1000, Coding::Zlib},
                         Case{3, 1500, 1000, Coding::Zlib}}) {
      SCOPED_TRACE(testing::Message() << (interlaced ? "interlaced" : "sequential") << ", window of "
                                      << (1 << (c.window_code + 8)) << " bytes, a copy from " << c.distance << " back, coding "
                                      << static_cast<int>(c.coding));
      const Bytes png = far_copy_picture(interlaced, c.window_code, c.distance, c.copied, c.coding);
      const bool within = c.distance <= (std::size_t{1} << (c.window_code + 8));
      EXPECT_EQ(expect_as_libpng(png), within);
      if (within) continue;
      for (const DecodeOptions options : EVERY_OPTION) {
        const auto ours = decode(png, DecoderFormat::Png, options);
        ASSERT_FALSE(ours.has_value());
        EXPECT_EQ(ours.error().message, "IDAT: invalid distance too far back");
      }
    }
  }
}

// The reference judges every copy against the window the stream's header names however the
// image data is split over the IDAT chunks: a copy from just past a 1 KiB window inside one row
// (which libpng, inflating a row a call, lets through) is refused after an empty first chunk, or
// with the header's first byte alone in a chunk, as the decoder refuses it; the same picture with
// its copy inside the window decodes alike on both.
TEST(PngWindow, TheReferenceHoldsCopiesToTheWindowWhateverTheChunks) {
  for (const bool interlaced : {false, true}) {
    for (const std::size_t distance : {std::size_t{1024}, std::size_t{1025}}) {
      for (const Coding coding : {Coding::Fixed, Coding::StoredFirst}) {
        const Bytes png = far_copy_picture(interlaced, 2, distance, 20, coding);
        const std::size_t idat = image_encoders::find_png_chunk(png, "IDAT");
        const Bytes stream(png.begin() + static_cast<std::ptrdiff_t>(idat + 8),
                           png.begin() + static_cast<std::ptrdiff_t>(idat + 8 + be32(png, idat)));
        std::vector<Bytes> sevens;
        for (std::size_t at = 0; at < stream.size(); at += 7) {
          sevens.emplace_back();
          sevens.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                              stream.begin() + static_cast<std::ptrdiff_t>(std::min(at + 7, stream.size())));
        }
        struct Split {
          const char* name;
          std::vector<Bytes> chunks;
        };
        for (const Split& split : {Split{"one chunk", {stream}}, Split{"an empty chunk first", {{}, stream}},
                                   Split{"two empty chunks, then the header's first byte alone",
                                         {{}, {}, {stream[0]}, Bytes(stream.begin() + 1, stream.end())}},
                                   Split{"seven bytes a chunk, an empty chunk before each", sevens}}) {
          SCOPED_TRACE(testing::Message() << (interlaced ? "interlaced" : "sequential") << ", a copy from " << distance
                                          << " back, coding " << static_cast<int>(coding) << ", " << split.name);
          const Bytes chunked = image_encoders::png_with_idats(png, split.chunks);
          const bool within = distance <= 1024;
          const auto reference = png_reference::decode_png(chunked, {});
          ASSERT_EQ(reference.has_value(), within) << (reference ? "a picture" : reference.error().message);
          if (!within) {
            EXPECT_EQ(reference.error().message, "IDAT: invalid distance too far back");
          }
          EXPECT_EQ(expect_as_libpng(chunked), within);
        }
      }
    }
  }
}

// The header of a dynamic block whose literal/length code has the lengths `literal` (0 to 2 bits)
// and whose distance code is empty, over a code-length code of four 2-bit codes (0, 1, 2, 18).
void dynamic_header(BitWriter& writer, const std::array<int, 257>& literal, bool last) {
  writer.put(last ? 1 : 0, 1);
  writer.put(2, 2);
  writer.put(0, 5);   // 257 literal/length codes
  writer.put(0, 5);   // one distance code
  writer.put(14, 4);  // 18 code-length codes, in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
  for (const int length : {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2}) writer.put(static_cast<std::uint32_t>(length), 3);
  std::vector<int> lengths(literal.begin(), literal.end());
  lengths.push_back(0);  // the distance code
  for (std::size_t i = 0; i < lengths.size();) {
    std::size_t zeros = 0;
    while (i + zeros < lengths.size() && lengths[i + zeros] == 0 && zeros < 138) ++zeros;
    if (zeros >= 11) {
      writer.code(3, 2);
      writer.put(static_cast<std::uint32_t>(zeros - 11), 7);
      i += zeros;
    } else {
      writer.code(static_cast<std::uint32_t>(lengths[i++]), 2);
    }
  }
}

// Codes that leave bit patterns unused, in a windowed stream (a 64 x 64 gray picture of zeros
// naming a 1 KiB window), as libpng judges them: a literal code of a 1-bit and a 2-bit symbol is
// refused; one of two 1-bit symbols, and a block whose only code is its end in one bit, are taken.
TEST(PngWindow, IncompleteCodesAreJudgedAsLibpngJudgesThem) {
  const Bytes raw(64 * 65, 0);
  std::array<int, 257> incomplete{};
  incomplete[0] = 1;
  incomplete[256] = 2;
  BitWriter refused(2);
  dynamic_header(refused, incomplete, true);
  for (std::size_t i = 0; i < raw.size(); ++i) refused.code(0, 1);
  refused.code(2, 2);
  std::array<int, 257> complete{};
  complete[0] = 1;
  complete[256] = 1;
  BitWriter taken(2);
  dynamic_header(taken, complete, true);
  for (std::size_t i = 0; i < raw.size(); ++i) taken.code(0, 1);
  taken.code(1, 1);
  std::array<int, 257> end_only{};
  end_only[256] = 1;
  BitWriter empty_block(2);
  dynamic_header(empty_block, end_only, false);
  empty_block.code(0, 1);
  empty_block.put(1, 1);  // the last block, with the fixed codes
  empty_block.put(1, 2);
  for (std::size_t i = 0; i < raw.size(); ++i) empty_block.code(0x30, 8);
  empty_block.code(0, 7);
  struct Case {
    const char* name;
    Bytes stream;
    bool decodes;
  };
  for (const Case& c : {Case{"a 1-bit and a 2-bit code", refused.finish(raw), false},
                        Case{"two 1-bit codes", taken.finish(raw), true},
                        Case{"the end of the block alone in one bit", empty_block.finish(raw), true}}) {
    SCOPED_TRACE(c.name);
    const Bytes png = gray64_png(false, c.stream);
    EXPECT_EQ(expect_as_libpng(png), c.decodes);
  }
}

// ---- Damage after the last row ------------------------------------------------------------------

// Image data damaged only after the last row: the decoder refuses the file, and the reference
// refuses it too or keeps the picture with the damage named (which the differential target
// excuses), even where libpng's own warning is lost among many others. The same two pieces of
// stream whole, in a row before IEND, decode alike with nothing named. A window of 512 bytes, less
// than the data, takes the decoder's own inflate.
TEST(PngAfterTheRows, DamageAfterTheLastRowIsNamedByTheReferenceAndRefused) {
  for (const auto& [interlaced, window] : {std::pair{false, 15}, {true, 15}, {false, 9}, {true, 9}}) {
    const Bytes good = encode_png(noisy(PNG_COLOR_TYPE_RGB_ALPHA, 8, 21, 13, interlaced));
    int kept = 0;
    for (const auto& [name, png] : image_encoders::png_damaged_after_the_rows(good, window)) {
      SCOPED_TRACE(testing::Message() << name << (interlaced ? ", interlaced" : "") << ", window bits " << window);
      for (const DecodeOptions options : EVERY_OPTION) {
        std::string warnings;
        const auto reference = png_reference::decode_png(png, options, &warnings);
        if (reference) {
          ++kept;
          EXPECT_NE(warnings.find(png_reference::AFTER_THE_ROWS), std::string::npos) << warnings;
        }
        EXPECT_FALSE(decode(png, DecoderFormat::Png, options).has_value());
      }
    }
    // libpng keeps the picture of a wrong check value, behind many warnings or not.
    EXPECT_GE(kept, 8);
    const auto [rows, end] = image_encoders::deflate_in_two(image_encoders::png_inflated_data(good), window);
    const Bytes whole = image_encoders::png_with_idats(good, {rows, end});
    std::string warnings;
    ASSERT_TRUE(png_reference::decode_png(whole, {}, &warnings).has_value());
    EXPECT_EQ(warnings.find(png_reference::AFTER_THE_ROWS), std::string::npos) << warnings;
    EXPECT_TRUE(expect_as_libpng(whole));
  }
}

}  // namespace png_conformance_test

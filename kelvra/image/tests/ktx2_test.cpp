/*
 * Builds small KTX2 files in memory, feeds them to ktx2_buffer_to_image and checks either the
 * resulting image or the exact error. A test describes a file as a w::File, w::write turns it into
 * bytes, and the read and read_error helpers convert those bytes and fail the test when the
 * outcome is the opposite of the one expected. Faults that a description cannot express are made
 * by overwriting header or level index fields after writing, so such edits must come after
 * w::write. The tests share no mutable state and can run in any order. Several expected texts also
 * fix the order of the reader's checks, because the same file would fail a later check with
 * another message.
 */
#include "kelvra_image/ktx2.hpp"

#include <platform/ktx2/testing/writer.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kelvra_image::ktx2::ktx2_test {

namespace gpu = platform::gpu;
namespace w = platform::ktx2::testing;
using image::CompressedFormatSupport;
using image::TextureError;
using image::TranscodeFormat;
using Bytes = std::vector<std::uint8_t>;
using Kind = TextureError::Kind;

// VkFormat numbers as Vulkan defines them, written unchanged into the header's format field. A
// wrong number here would quietly test a different format under the old name.
constexpr std::uint32_t R8_SRGB = 15;
constexpr std::uint32_t R8G8_SRGB = 22;
constexpr std::uint32_t R8G8B8_UNORM = 23;
constexpr std::uint32_t R8G8B8A8_UNORM = 37;
constexpr std::uint32_t R16G16B16A16_SFLOAT = 97;
constexpr std::uint32_t X8_D24_UNORM_PACK32 = 125;
constexpr std::uint32_t BC1_RGB_UNORM_BLOCK = 131;
constexpr std::uint32_t BC7_UNORM_BLOCK = 145;
constexpr std::uint32_t ASTC_4x4_UNORM_BLOCK = 157;

// NONE offers no block-compressed family, while ALL offers the three of them. ALL is the default
// in the helpers below, so tests about other matters are not refused for lack of device support.
const CompressedFormatSupport NONE{};
const CompressedFormatSupport ALL{CompressedFormatSupport::ASTC | CompressedFormatSupport::BC |
                                  CompressedFormatSupport::ETC2};

// Byte i is (i * 7 + 1) mod 256, giving 1, 8, 15 and so on. As 7 is odd, the pattern repeats only
// after 256 bytes, so lost, swapped or shifted bytes show up in a comparison, except for a shift
// by a multiple of 256.
Bytes counting(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

// An uncompressed RGBA8 file of the given shape with one level of the right size.
w::File rgba8(std::uint32_t width, std::uint32_t height, std::uint32_t depth = 0, std::uint32_t layers = 0,
              std::uint32_t faces = 1) {
  w::File file;
  file.vk_format = R8G8B8A8_UNORM;
  file.pixel_width = width;
  file.pixel_height = height;
  file.pixel_depth = depth;
  file.layer_count = layers;
  file.face_count = faces;
  // A height, depth or layer count of 0 means the dimension is absent in KTX2, so it counts as 1
  // here. Faces are multiplied in directly and must not be 0. A 4x4 cube array with 2 layers has 4
  // * 4 * 1 * 2 * 6 = 192 pixels, or 768 bytes. Starting from std::size_t keeps the product out of
  // 32-bit arithmetic.
  const std::size_t pixels =
      std::size_t{width} * std::max(1U, height) * std::max(1U, depth) * std::max(1U, layers) * faces;
  file.levels = {counting(pixels * 4)};
  return file;
}

// A descriptor-only file (Vulkan format 0) with a basic block of `model` and one 4x4 block.
w::File described(std::uint8_t model, std::vector<w::Sample> samples, std::size_t level_bytes) {
  w::File file;
  // With format 0 the reader has to derive the format from the colour model and samples of the
  // descriptor.
  file.vk_format = 0;
  file.pixel_width = 4;
  file.pixel_height = 4;
  file.basic = w::BasicBlock{};
  file.basic->color_model = model;
  file.basic->block_dimensions = {4, 4, 1, 1};
  file.basic->samples = std::move(samples);
  file.levels = {counting(level_bytes)};
  return file;
}

// Reports an unexpected error and returns a default image, so the caller's later expectations
// still run. ADD_FAILURE is used because the fatal gtest macros return void and do not compile in
// a function with a return value.
image::Image read(const Bytes& bytes, CompressedFormatSupport supported = ALL, bool is_srgb = false) {
  auto result = ktx2_buffer_to_image(bytes, supported, is_srgb);
  if (!result) {
    ADD_FAILURE() << result.error().debug_string();
    return {};
  }
  return std::move(*result);
}

// The mirror of read: success is the failure here, and it yields a default TextureError that the
// caller then compares.
TextureError read_error(const Bytes& bytes, CompressedFormatSupport supported = ALL, bool is_srgb = false) {
  auto result = ktx2_buffer_to_image(bytes, supported, is_srgb);
  if (result) {
    ADD_FAILURE() << "read an image";
    return {};
  }
  return result.error();
}

// Assembles eight bytes with the lowest first, the byte order of KTX2 integers: 0x10, 0x01 and six
// zeros give 0x110, or 272. The at call throws on an offset past the end instead of reading
// outside the vector.
std::uint64_t get_u64(const Bytes& bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value |= std::uint64_t{bytes.at(at + i)} << (8 * i);
  return value;
}

// Compares the whole text, so a reworded message in the reader has to be changed here too. Both
// checks are non-fatal, and a loop over cases goes on after a mismatch.
void expect_error(const TextureError& error, Kind kind, const std::string& text) {
  EXPECT_EQ(error.kind, kind) << error.debug_string();
  EXPECT_EQ(error.text, text);
}

TEST(Ktx2Image, ContainerFaultsAreInvalidData) {
  Bytes bytes = w::write(rgba8(2, 2));
  Bytes bad_magic = bytes;
  // Byte 1 is the letter K of the file identifier. Each fault below goes into its own copy of the
  // valid file, so one error cannot hide another.
  bad_magic[1] = 'X';
  expect_error(read_error(bad_magic), Kind::InvalidData, "Failed to parse ktx2 file: BadMagic");
  Bytes zero_width = bytes;
  w::put_u32(zero_width, w::PIXEL_WIDTH_AT, 0);
  expect_error(read_error(zero_width), Kind::InvalidData, "Failed to parse ktx2 file: ZeroWidth");
  Bytes zero_faces = bytes;
  w::put_u32(zero_faces, w::FACE_COUNT_AT, 0);
  expect_error(read_error(zero_faces), Kind::InvalidData, "Failed to parse ktx2 file: ZeroFaceCount");
  Bytes far_level = bytes;
  // The level's offset becomes 2^64 - 4. Adding its 16-byte length in 64 bits would wrap round to
  // 12, which lies inside the file, so the range check has to notice the overflow.
  w::put_u64(far_level, w::level_entry_at(0), std::numeric_limits<std::uint64_t>::max() - 3);
  expect_error(read_error(far_level), Kind::InvalidData, "Failed to parse ktx2 file: UnexpectedEnd");
}

TEST(Ktx2Image, EveryTruncationOfACompressedFileIsRefused) {
  w::File file = rgba8(4, 4);
  file.zstd = true;
  const Bytes bytes = w::write(file);
  // Shows that the uncut file reads correctly; otherwise the refusals below would prove nothing
  // about truncation.
  ASSERT_EQ(read(bytes).data, file.levels[0]);
  // Runs from the empty buffer up to one byte short. The last step is refused only if the file
  // ends in data the reader needs, so padding written after the final level would break this test.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    auto result = ktx2_buffer_to_image(std::span(bytes).first(size), ALL, false);
    ASSERT_FALSE(result.has_value()) << size;
    expect_error(result.error(), Kind::InvalidData, "Failed to parse ktx2 file: UnexpectedEnd");
  }
}

TEST(Ktx2Image, OtherSupercompressionSchemesAreRefusedBeforeLevels) {
  // Scheme 2, Zstandard, is absent because the reader decodes it. Number 7 covers a scheme without
  // a name, which is reported by its number.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {1, "Unsupported supercompression scheme: BasisLZ"},
      {3, "Unsupported supercompression scheme: ZLIB"},
      {7, "Unsupported supercompression scheme: SupercompressionScheme(7)"},
  };
  for (const auto& [scheme, text] : cases) {
    w::File file = rgba8(2, 2);
    file.levels[0] = {1, 2, 3};  // neither a frame nor the right size
    file.supercompression_scheme = scheme;
    expect_error(read_error(w::write(file)), Kind::SuperDecompressionError, text);
  }
}

TEST(Ktx2Image, ZstandardVolumeIsA3dImage) {
  w::File file;
  file.vk_format = R16G16B16A16_SFLOAT;
  file.pixel_width = 32;
  file.pixel_height = 32;
  file.pixel_depth = 32;
  file.zstd = true;
  // Four 16-bit channels take 8 bytes a texel, so the volume holds 262144 bytes.
  file.levels = {counting(32 * 32 * 32 * 8)};
  const image::Image image = read(w::write(file));
  EXPECT_EQ(image.texture_descriptor.format, gpu::TextureFormat::Rgba16Float);
  EXPECT_EQ(image.texture_descriptor.size, (gpu::Extent3d{32, 32, 32}));
  EXPECT_EQ(image.texture_descriptor.dimension, gpu::TextureDimension::D3);
  ASSERT_TRUE(image.texture_view_descriptor.has_value());
  // Only the dimension is changed from the default, so the equality below also checks that the
  // reader leaves the other view fields alone.
  gpu::TextureViewDescriptor view;
  view.dimension = gpu::TextureViewDimension::D3;
  EXPECT_EQ(*image.texture_view_descriptor, view);
  EXPECT_EQ(image.data, file.levels[0]);
  EXPECT_EQ(image.data_order, gpu::TextureDataOrder::MipMajor);
  EXPECT_EQ(image.texture_descriptor.mip_level_count, 1U);
  EXPECT_EQ(static_cast<std::uint32_t>(image.texture_descriptor.usage), 7U);
  EXPECT_TRUE(image.sampler.is_default());
}

// One file and what it must become. An empty view means the image must carry no view descriptor at
// all, not one with a default dimension.
struct ShapeCase {
  const char* name;
  w::File file;
  gpu::Extent3d size;
  gpu::TextureDimension dimension;
  std::optional<gpu::TextureViewDimension> view;
};

TEST(Ktx2Image, ShapesGiveSizeDimensionAndView) {
  using D = gpu::TextureDimension;
  using V = gpu::TextureViewDimension;
  w::File bc1;
  bc1.vk_format = BC1_RGB_UNORM_BLOCK;
  bc1.pixel_width = 8;
  bc1.pixel_height = 4;
  // BC1 stores a 4x4 block in 8 bytes, and 8x4 pixels make two blocks.
  bc1.levels = {counting(16)};
  // For 2D images the third size component is layers times faces: 2 layers of 6 faces give 12. A
  // layer count of 1 needs no array view, a height of 0 or 1 makes the image one-dimensional, and
  // a depth of 1 still leaves it 2D.
  const ShapeCase cases[] = {
      {"cube", rgba8(4, 4, 0, 0, 6), {4, 4, 6}, D::D2, V::Cube},
      {"cube array", rgba8(4, 4, 0, 2, 6), {4, 4, 12}, D::D2, V::CubeArray},
      {"array", rgba8(4, 4, 0, 4), {4, 4, 4}, D::D2, V::D2Array},
      {"one layer", rgba8(4, 4, 0, 1), {4, 4, 1}, D::D2, std::nullopt},
      {"row", rgba8(256, 1), {256, 1, 1}, D::D1, std::nullopt},
      {"height 0", rgba8(8, 0), {8, 1, 1}, D::D1, std::nullopt},
      {"depth 1", rgba8(2, 2, 1), {2, 2, 1}, D::D2, std::nullopt},
      {"bc1", bc1, {8, 4, 1}, D::D2, std::nullopt},
  };
  for (const ShapeCase& c : cases) {
    const image::Image image = read(w::write(c.file));
    EXPECT_EQ(image.texture_descriptor.size, c.size) << c.name;
    EXPECT_EQ(image.texture_descriptor.dimension, c.dimension) << c.name;
    // Has to be fatal, since the view is dereferenced below whenever the case expects one.
    ASSERT_EQ(image.texture_view_descriptor.has_value(), c.view.has_value()) << c.name;
    if (c.view) {
      EXPECT_EQ(image.texture_view_descriptor->dimension, c.view) << c.name;
    }
    EXPECT_EQ(image.data, c.file.levels[0]) << c.name;
  }
}

TEST(Ktx2Image, LevelsFollowEachOtherLargestFirst) {
  w::File file = rgba8(4, 2);
  // With the 4x2 base of 32 bytes, the 2x1 level of 8 and the 1x1 level of 4, the joined data is
  // 44 bytes long. The contents differ between levels, so a wrong order is noticed.
  file.levels.push_back(counting(2 * 1 * 4));
  file.levels.push_back(Bytes(4, 9));
  for (const bool zstd : {false, true}) {
    file.zstd = zstd;
    const image::Image image = read(w::write(file));
    Bytes all;
    for (const Bytes& level : file.levels) all.insert(all.end(), level.begin(), level.end());
    EXPECT_EQ(image.data, all) << zstd;
    EXPECT_EQ(image.texture_descriptor.mip_level_count, 3U);
  }

  w::File zero = rgba8(2, 2);
  // KTX2 allows a level count of 0 for a file that leaves its mips to be generated by the loader.
  // The base level is still present and must be read as a single level.
  zero.level_count = 0;
  const image::Image single = read(w::write(zero));
  EXPECT_EQ(single.texture_descriptor.mip_level_count, 1U);
  EXPECT_EQ(single.data, zero.levels[0]);
}

TEST(Ktx2Image, CompressedFormatsNeedTheirFamily) {
  w::File bc7;
  bc7.vk_format = BC7_UNORM_BLOCK;
  bc7.pixel_width = 4;
  bc7.pixel_height = 4;
  bc7.levels = {counting(16)};
  const Bytes bytes = w::write(bc7);
  // The is_srgb flag alone decides which variant the message names, since the file's own format
  // number is the same in both calls. Support for another family, as in the ASTC call below, does
  // not help.
  expect_error(read_error(bytes, NONE, false), Kind::UnsupportedTextureFormat,
               "Format not supported by this GPU: Bc7RgbaUnorm");
  expect_error(read_error(bytes, NONE, true), Kind::UnsupportedTextureFormat,
               "Format not supported by this GPU: Bc7RgbaUnormSrgb");
  expect_error(read_error(bytes, CompressedFormatSupport(CompressedFormatSupport::ASTC), false),
               Kind::UnsupportedTextureFormat, "Format not supported by this GPU: Bc7RgbaUnorm");
  EXPECT_EQ(read(bytes, CompressedFormatSupport(CompressedFormatSupport::BC)).texture_descriptor.format,
            gpu::TextureFormat::Bc7RgbaUnorm);

  w::File astc = bc7;
  astc.vk_format = ASTC_4x4_UNORM_BLOCK;
  expect_error(read_error(w::write(astc), CompressedFormatSupport(CompressedFormatSupport::BC), true),
               Kind::UnsupportedTextureFormat,
               "Format not supported by this GPU: Astc { block: B4x4, channel: UnormSrgb }");
}

TEST(Ktx2Image, SrgbBytesBecomeLinear) {
  // The pairs follow the sRGB curve with the fraction dropped: 188 decodes to about 128.2 and
  // gives 128, while 254 decodes to about 252.7 and gives 252. Rounding to nearest would therefore
  // fail on 254.
  const Bytes encoded = {0, 64, 128, 188, 254, 255};
  const Bytes linear = {0, 13, 55, 128, 252, 255};
  w::File r8;
  r8.vk_format = R8_SRGB;
  r8.pixel_width = 6;
  r8.levels = {encoded};
  const image::Image converted = read(w::write(r8), ALL, true);
  EXPECT_EQ(converted.texture_descriptor.format, gpu::TextureFormat::R8Unorm);
  EXPECT_EQ(converted.data, linear);
  // Without the flag the bytes stay encoded even though the file's format number is an sRGB one;
  // the caller's flag wins.
  const image::Image kept = read(w::write(r8), ALL, false);
  EXPECT_EQ(kept.texture_descriptor.format, gpu::TextureFormat::R8Unorm);
  EXPECT_EQ(kept.data, encoded);

  // Keeps the same six bytes, now read as three two-channel pixels. Compression is on as well, so
  // the conversion must work on the decoded bytes.
  w::File rg8 = r8;
  rg8.vk_format = R8G8_SRGB;
  rg8.pixel_width = 3;
  rg8.zstd = true;
  const image::Image pairs = read(w::write(rg8), ALL, true);
  EXPECT_EQ(pairs.texture_descriptor.format, gpu::TextureFormat::Rg8Unorm);
  EXPECT_EQ(pairs.data, linear);
}

TEST(Ktx2Image, RgbPixelsGainOpaqueAlpha) {
  w::File rgb;
  rgb.vk_format = R8G8B8_UNORM;
  rgb.pixel_width = 2;
  rgb.levels = {{10, 20, 30, 40, 50, 60}};
  const image::Image image = read(w::write(rgb), ALL, false);
  EXPECT_EQ(image.texture_descriptor.format, gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(image.data, (Bytes{10, 20, 30, 255, 40, 50, 60, 255}));
  // The flag changes only the format for RGBA, since an sRGB variant exists and the bytes need no
  // conversion as they do for R8.
  EXPECT_EQ(read(w::write(rgb), ALL, true).texture_descriptor.format, gpu::TextureFormat::Rgba8UnormSrgb);

  // Every slice of a volume, every layer, and every level.
  w::File volume = rgb;
  volume.pixel_width = 1;
  volume.pixel_depth = 2;
  // Level 0 holds two slices of one 3-byte pixel and level 1 a single pixel, so 9 bytes grow to
  // 12. Expanding only the first slice or the first level would leave the result short.
  volume.levels = {{1, 2, 3, 4, 5, 6}, {7, 8, 9}};
  EXPECT_EQ(read(w::write(volume)).data, (Bytes{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}));
  w::File layers = rgb;
  layers.pixel_width = 1;
  layers.layer_count = 2;
  layers.levels = {{1, 2, 3, 4, 5, 6}};
  EXPECT_EQ(read(w::write(layers)).data, (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST(Ktx2Image, DescriptorFormats) {
  // ETC1S data is ETC2 colour data: used as it is where ETC2 is sampled.
  const w::File etc1s = described(w::MODEL_ETC1S, {w::Sample{0, 64, 0, 0, 0, 0xFFFFFFFFU}}, 8);
  const image::Image plain =
      read(w::write(etc1s), CompressedFormatSupport(CompressedFormatSupport::ETC2), false);
  EXPECT_EQ(plain.texture_descriptor.format, gpu::TextureFormat::Etc2Rgb8Unorm);
  EXPECT_EQ(plain.data, etc1s.levels[0]);
  EXPECT_EQ(read(w::write(etc1s), ALL, true).texture_descriptor.format,
            gpu::TextureFormat::Etc2Rgb8UnormSrgb);
  // A device without ETC2 gets a request for transcoding that names the source encoding, not the
  // plain unsupported-format error given for BC7.
  const TextureError refused =
      read_error(w::write(etc1s), CompressedFormatSupport(CompressedFormatSupport::BC));
  EXPECT_EQ(refused.kind, Kind::FormatRequiresTranscodingError);
  EXPECT_EQ(refused.transcode, TranscodeFormat{TranscodeFormat::Kind::Etc1s});

  // Transcoding is demanded here although ALL is passed, as no device family samples UASTC
  // directly. The channel number 3 in the sample must come back as DataFormat::Rgba.
  const w::File uastc = described(w::MODEL_UASTC, {w::Sample{0, 128, 3, 0, 0, 0xFFFFFFFFU}}, 16);
  const TextureError transcode = read_error(w::write(uastc));
  EXPECT_EQ(transcode.kind, Kind::FormatRequiresTranscodingError);
  EXPECT_EQ(transcode.transcode, (TranscodeFormat{TranscodeFormat::Kind::Uastc, image::DataFormat::Rgba}));

  // Four 8-bit channels at bit offsets 0, 8, 16 and 24, with 15 as the alpha channel number. The
  // helper's 4x4 block is then replaced by 1x1, because these are single pixels; NONE suffices
  // since the format is not compressed.
  w::File rgba = described(w::MODEL_RGBSDA, {{0, 8, 0}, {8, 8, 1}, {16, 8, 2}, {24, 8, 15}}, 4 * 4 * 4);
  rgba.basic->block_dimensions = {1, 1, 1, 1};
  EXPECT_EQ(read(w::write(rgba), NONE, true).texture_descriptor.format, gpu::TextureFormat::Rgba8UnormSrgb);
}

TEST(Ktx2Image, DescriptorFaults) {
  // A descriptor without a basic block and an empty descriptor both leave the format unknown,
  // which is an unsupported format and not invalid data. The damaged basic blocks below are
  // invalid data.
  w::File vendor = rgba8(1, 1);
  vendor.vk_format = 0;
  vendor.extra_blocks = {w::descriptor_block(1, 0, 2, Bytes(16, 0))};
  expect_error(read_error(w::write(vendor)), Kind::UnsupportedTextureFormat, "Unknown");
  w::File empty = vendor;
  empty.extra_blocks.clear();
  expect_error(read_error(w::write(empty)), Kind::UnsupportedTextureFormat, "Unknown");

  struct Case {
    const char* name;
    Bytes block;
    const char* text;
  };
  w::BasicBlock long_sample;
  // The descriptor stores a bit length minus one in a single byte, so 256 is the largest length it
  // can express.
  long_sample.samples = {w::Sample{0, 256, 0}};
  // A basic block's body has 16 bytes of fixed fields followed by samples of 16 bytes each. Ten
  // bytes cut the fixed fields, and 16 + 8 leave half a sample. The last argument, where given,
  // replaces the block's stated size.
  const Case cases[] = {
      {"block size 0", w::descriptor_block(0, 0, 2, Bytes(24, 0), 0), "KTX2: UnexpectedEnd"},
      {"block past the end", w::descriptor_block(0, 0, 2, Bytes(24, 0), 200), "KTX2: UnexpectedEnd"},
      {"basic block cut", w::descriptor_block(0, 0, 2, Bytes(10, 0)), "KTX2: UnexpectedEnd"},
      {"half a sample", w::descriptor_block(0, 0, 2, Bytes(16 + 8, 0)), "KTX2: UnexpectedEnd"},
      {"256-bit sample", w::basic_block(long_sample), "KTX2: InvalidSampleBitLength"},
  };
  for (const Case& c : cases) {
    w::File file = vendor;
    file.extra_blocks = {c.block};
    expect_error(read_error(w::write(file)), Kind::InvalidData, c.text);
  }
}

TEST(Ktx2Image, ZstandardFaultsNameTheMip) {
  w::File file = rgba8(2, 1);
  file.levels.push_back(counting(4));
  file.zstd = true;
  const Bytes good = w::write(file);

  Bytes not_a_frame = good;
  // The first 8 bytes of a level's index entry are its file offset, so this flips the first byte
  // of the mip 1 frame and destroys its magic number.
  not_a_frame.at(get_u64(good, w::level_entry_at(1))) ^= 0xFFU;
  expect_error(read_error(not_a_frame), Kind::SuperDecompressionError, "Unknown frame descriptor");

  Bytes cut = good;
  // The compressed length sits 8 bytes into the entry. Lowering it by 2 ends the frame early while
  // the file itself stays whole, so the decoder reports the fault, not the container parser.
  w::put_u64(cut, w::level_entry_at(1) + 8, get_u64(good, w::level_entry_at(1) + 8) - 2U);
  const TextureError read_fault = read_error(cut);
  EXPECT_EQ(read_fault.kind, Kind::SuperDecompressionError);
  // Only the start is compared, which leaves the wording of the inner decoder message open.
  EXPECT_TRUE(read_fault.text.starts_with("Failed to decompress Zstandard for mip 1: Read(\""))
      << read_fault.text;
}

// A frame header that names `size` bytes of content, followed by nothing the decoder reaches.
Bytes frame_naming(std::uint64_t size) {
  Bytes frame = {0x28, 0xB5, 0x2F, 0xFD, 0xE0};  // single segment, 8-byte content size
  // Lowest byte first: 600 MiB is 0x25800000 and is written as 00 00 80 25 followed by four zeros.
  for (std::size_t i = 0; i < 8; ++i) frame.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  frame.insert(frame.end(), {0x01, 0x00, 0x00});  // an empty last raw block
  return frame;
}

TEST(Ktx2Image, DecodingStopsAtTheUncompressedLengthAndTheBudget) {
  w::File file = rgba8(4, 4);
  file.zstd = true;
  Bytes bytes = w::write(file);
  // The uncompressed length sits 16 bytes into the entry. The frame decodes to 64 bytes, so a
  // stated length of 32 must stop it.
  w::put_u64(bytes, w::level_entry_at(0) + 16, 32);
  expect_error(read_error(bytes), Kind::SuperDecompressionError,
               "Zstandard data of mip 0 decodes to more than its uncompressed length of 32 bytes");

  // A level naming 600 MiB is refused from its header alone.
  w::File huge = rgba8(1, 1);
  // Leaving zstd off keeps the handmade frame as it is, while the scheme number still marks it as
  // Zstandard.
  huge.zstd = false;
  huge.supercompression_scheme = 2;
  huge.levels = {frame_naming(600ULL << 20U)};
  Bytes huge_bytes = w::write(huge);
  // The largest possible stated length takes the per-level limit out of the way, so the total
  // budget of 512 MiB is what refuses the frame.
  w::put_u64(huge_bytes, w::level_entry_at(0) + 16, std::numeric_limits<std::uint64_t>::max());
  expect_error(read_error(huge_bytes), Kind::SuperDecompressionError,
               "Zstandard data of mip 0 takes the levels past 536870912 bytes");

  // Uncompressed levels may name one range of the file many times; their copies are held to the
  // same budget. Each level is 17 MiB (4352 Ki layers of one pixel); a width of 2^31 lets the file
  // have its 32 levels.
  w::File aliased = rgba8(1, 1, 0, 17U << 18U);
  const std::size_t count = 32;
  aliased.levels.resize(count);
  Bytes aliased_bytes = w::write(aliased);
  w::put_u32(aliased_bytes, w::PIXEL_WIDTH_AT, 1U << 31U);
  // Copies the whole 24-byte entry of level 0, so the levels share one range of 17 MiB. Mips 0 to
  // 29 add up to 510 MiB and mip 30 makes 527, past the 512 allowed. At this width mip 0 would
  // need far more than 17 MiB, so the expected text also requires the budget check to come before
  // the length check.
  for (std::size_t i = 1; i < count; ++i) {
    for (std::size_t field = 0; field < 24; ++field) {
      aliased_bytes[w::level_entry_at(i) + field] = aliased_bytes[w::level_entry_at(0) + field];
    }
  }
  expect_error(read_error(aliased_bytes), Kind::InvalidData,
               "KTX2 mip 30 takes the levels past 536870912 bytes");
}

// The field bytes is the wrong length and expected the right one; both appear in the message, and
// expected is then used for a file that must read.
struct LengthCase {
  const char* name;
  std::uint32_t vk_format;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t depth;
  std::size_t bytes;
  std::size_t expected;
};

TEST(Ktx2Image, LevelLengthsMustMatchTheirExtent) {
  // RGB8 is measured at the 3 bytes a pixel has in the file, before alpha is added. BC1 counts
  // blocks, two of 8 bytes for 8x4. The 24-bit depth format is packed into 4 bytes, so two pixels
  // need 8 and not 6.
  const LengthCase wrong[] = {
      {"rgba8 short", R8G8B8A8_UNORM, 2, 2, 0, 15, 16},
      {"rgba8 long", R8G8B8A8_UNORM, 2, 2, 0, 17, 16},
      {"rgb8 short", R8G8B8_UNORM, 2, 1, 0, 5, 6},
      {"rgb8 volume with one slice", R8G8B8_UNORM, 2, 1, 2, 6, 12},
      {"bc1 by blocks", BC1_RGB_UNORM_BLOCK, 8, 4, 0, 8, 16},
      {"depth24", X8_D24_UNORM_PACK32, 2, 1, 0, 6, 8},
  };
  for (const LengthCase& c : wrong) {
    w::File file;
    file.vk_format = c.vk_format;
    file.pixel_width = c.width;
    file.pixel_height = c.height;
    file.pixel_depth = c.depth;
    file.levels = {counting(c.bytes)};
    expect_error(read_error(w::write(file)), Kind::InvalidData,
                 "KTX2 mip 0 holds " + std::to_string(c.bytes) + " bytes where its size needs " +
                     std::to_string(c.expected));
    file.levels = {counting(c.expected)};
    // Accepting the same file at the right length shows that the length alone caused the refusal.
    EXPECT_TRUE(ktx2_buffer_to_image(w::write(file), ALL, false).has_value()) << c.name;
  }

  // Decoded levels are held to the same sizes.
  w::File short_zstd = rgba8(2, 2);
  short_zstd.zstd = true;
  short_zstd.levels = {counting(12)};
  expect_error(read_error(w::write(short_zstd)), Kind::InvalidData,
               "KTX2 mip 0 holds 12 bytes where its size needs 16");

  // Level 1 of a 4 x 4 x 4 volume is 2 x 2 x 2.
  w::File volume = rgba8(4, 4, 4);
  // These 64 bytes would be right if depth stayed at 4, as a layer count does. Depth halves along
  // with width and height, so the level needs 2 * 2 * 2 * 4 = 32.
  volume.levels.push_back(counting(2 * 2 * 4 * 4));
  expect_error(read_error(w::write(volume)), Kind::InvalidData,
               "KTX2 mip 1 holds 64 bytes where its size needs 32");
  volume.levels[1] = counting(32);
  EXPECT_EQ(read(w::write(volume)).texture_descriptor.mip_level_count, 2U);

  w::File vast = rgba8(1, 1);
  vast.vk_format = 109;  // R32G32B32A32_SFLOAT
  vast.levels = {counting(16)};
  Bytes vast_bytes = w::write(vast);
  // About 2^64 pixels of 16 bytes each need roughly 2^68 bytes. The size calculation must report
  // that it passed 64 bits instead of comparing a wrapped value.
  w::put_u32(vast_bytes, w::PIXEL_WIDTH_AT, 0xFFFFFFFFU);
  w::put_u32(vast_bytes, w::PIXEL_HEIGHT_AT, 0xFFFFFFFFU);
  expect_error(read_error(vast_bytes), Kind::InvalidData,
               "KTX2 mip 0 holds 16 bytes where its size needs more than 2^64");
}

TEST(Ktx2Image, VolumesWithLayersOrFacesAreRefused) {
  // Each pair adds one extra, two layers or six faces, to a volume whose level has the matching
  // length, so the combination itself is what gets refused.
  for (const auto& [layers, faces] : {std::pair{2U, 1U}, std::pair{0U, 6U}}) {
    w::File file = rgba8(2, 2, 2, layers, faces);
    expect_error(read_error(w::write(file)), Kind::InvalidData,
                 "KTX2 3D textures with several layers or faces are not supported");
  }
}

// Shapes no device takes are refused by the reader, before any level is read where the header
// alone shows it: a loader names the file with the error.
TEST(Ktx2Image, ShapesNoDeviceTakesAreRefused) {
  struct RefusedCase {
    const char* name;
    w::File file;
    std::string text;
  };
  w::File mips = rgba8(4, 4);
  // With the base this makes sides of 4, 2, 1, 1 and 1. A side of 4 allows three levels, and the
  // surplus ones have valid 1x1 lengths, so only the count is wrong.
  for (const std::size_t side : {2U, 1U, 1U, 1U}) mips.levels.push_back(counting(side * side * 4));
  w::File deep = rgba8(1, 1);
  // Forty levels also pass the 32 bits of a dimension, where shifting a 32-bit size by the level
  // number would be undefined. The count must be refused before such a shift.
  deep.levels.resize(40, Bytes(4, 1));
  w::File row = rgba8(8, 0);
  row.levels.push_back(counting(16));
  row.levels.push_back(counting(8));
  row.levels.push_back(counting(4));
  row.levels.push_back(counting(4));
  w::File bc1;
  bc1.vk_format = BC1_RGB_UNORM_BLOCK;
  bc1.pixel_width = 5;
  bc1.pixel_height = 5;
  // Rounded up, 5x5 covers 2x2 blocks of 8 bytes, so the 32 bytes have the right length and only
  // the alignment is at fault. The 4x1 file likewise holds its one full block.
  bc1.levels = {counting(32)};
  w::File bc1_row = bc1;
  bc1_row.pixel_width = 4;
  bc1_row.pixel_height = 1;
  bc1_row.levels = {counting(8)};
  w::File cube = rgba8(8, 4, 0, 0, 6);
  w::File cube_array = rgba8(4, 2, 0, 2, 6);
  const RefusedCase cases[] = {
      {"5 levels on 4x4", mips, "KTX2 file has 5 mip levels, more than the 3 its 4x4x1 size has"},
      {"40 levels on 1x1", deep, "KTX2 file has 40 mip levels, more than the 1 its 1x1x1 size has"},
      {"5 levels on a row of 8", row, "KTX2 file has 5 mip levels, more than the 4 its 8x1x1 size has"},
      {"bc1 5x5", bc1, "KTX2 size 5x5 is not a multiple of its 4x4 texel blocks"},
      {"bc1 4x1", bc1_row, "KTX2 size 4x1 is not a multiple of its 4x4 texel blocks"},
      {"cube 8x4", cube, "KTX2 cube faces are 8x4, not square"},
      {"cube array 4x2", cube_array, "KTX2 cube faces are 4x2, not square"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_error(read_error(w::write(c.file)), Kind::InvalidData, c.text);
  }

  // The header's level count, pixel height or face count changed after writing: a count far past
  // the file is the container's to refuse; a count the file holds but the size does not take, and
  // faces made oblong, are refused here.
  Bytes vast = w::write(rgba8(4, 4));
  w::put_u32(vast, w::LEVEL_COUNT_AT, 0xFFFFFFFFU);
  // Checks only the kind, since the container parser words this error.
  EXPECT_EQ(read_error(vast).kind, Kind::InvalidData);
  Bytes two_levels = w::write(mips);
  // Shrinking the header to 1x1 leaves five levels in the file, so the limit must come from the
  // header's size and not from the data present.
  w::put_u32(two_levels, w::PIXEL_HEIGHT_AT, 1);
  w::put_u32(two_levels, w::PIXEL_WIDTH_AT, 1);
  expect_error(read_error(two_levels), Kind::InvalidData,
               "KTX2 file has 5 mip levels, more than the 1 its 1x1x1 size has");
  Bytes oblong = w::write(rgba8(4, 4, 0, 0, 6));
  w::put_u32(oblong, w::PIXEL_HEIGHT_AT, 2);
  expect_error(read_error(oblong), Kind::InvalidData, "KTX2 cube faces are 4x2, not square");

  // The largest chains still read: 3 levels on 4x4, 4 on a row of 8, 3 on a 4x4x4 volume.
  mips.levels.pop_back();
  mips.levels.pop_back();
  EXPECT_EQ(read(w::write(mips)).texture_descriptor.mip_level_count, 3U);
  // Dropping the repeated last level leaves 32, 16, 8 and 4 bytes for widths of 8, 4, 2 and 1.
  row.levels.pop_back();
  EXPECT_EQ(read(w::write(row)).texture_descriptor.mip_level_count, 4U);
  w::File volume = rgba8(4, 4, 4);
  volume.levels.push_back(counting(2 * 2 * 2 * 4));
  volume.levels.push_back(counting(4));
  EXPECT_EQ(read(w::write(volume)).texture_descriptor.mip_level_count, 3U);
}

}  // namespace kelvra_image::ktx2::ktx2_test

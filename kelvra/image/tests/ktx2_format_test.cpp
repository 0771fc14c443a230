/*
 * Checks how KTX2 metadata becomes a GPU texture format by two routes: from a Vulkan format
 * number, and from a data format descriptor with its samples. Either route yields a format, a
 * refusal with a text, or a request for transcoding. describe() flattens such a result into one
 * string, and ok(), refused() and transcode() build the expected string in the same shape. The
 * sample classification has its own tests between the two routes, because the descriptor tables
 * expect its classes. The last test sweeps through all colour model values with unlikely samples
 * and only limits what kind of error may come back.
 */
#include "kelvra_image/ktx2_format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace ktx2_format_test {

using kelvra_image::image::DataFormat;
using kelvra_image::image::TextureError;
using kelvra_image::image::TranscodeFormat;
using kelvra_image::ktx2::ktx2_dfd_header_to_texture_format;
using kelvra_image::ktx2::ktx2_format_to_texture_format;
using kelvra_image::ktx2::sample_information_to_data_type;
using kelvra_image::ktx2::SampleDataType;
using platform::gpu::AstcBlock;
using platform::gpu::AstcChannel;
using platform::gpu::TextureFormat;
using platform::ktx2::BasicDataFormatDescriptor;
using platform::ktx2::SampleInformation;
using F = TextureFormat;
using TK = TranscodeFormat::Kind;
using Result = platform::base::Expected<TextureFormat, TextureError>;

// What a mapping should give, compared as text so that a failure shows both sides readably.
struct Want {
  // Holds the flattened outcome. Expected and actual texts come from the same three helpers, so
  // rewording a helper changes both sides together.
  std::string text;
};
Want ok(TextureFormat format) { return {"Ok(" + platform::gpu::format_name(format) + ")"}; }
Want refused(const std::string& text) { return {"Unsupported(" + text + ")"}; }
// Enum values are printed as their numbers. The data format is included for Uastc only, and other
// kinds print "-" in its place, so a leftover data format in an Etc1s error does not cause a
// mismatch.
Want transcode(TK kind, DataFormat uastc = DataFormat::Rgb) {
  return {"Transcode(" + std::to_string(static_cast<int>(kind)) + "," +
          (kind == TK::Uastc ? std::to_string(static_cast<int>(uastc)) : std::string("-")) + ")"};
}
// Turns a mapping result into the text form used for expectations. Each outcome goes through the
// helper that builds its expected counterpart, which keeps the formats in step.
std::string describe(const Result& result) {
  if (result) return ok(*result).text;
  const TextureError& error = result.error();
  switch (error.kind) {
    case TextureError::Kind::UnsupportedTextureFormat:
      return refused(error.text).text;
    case TextureError::Kind::FormatRequiresTranscodingError:
      // A transcoding request should carry no message. If it does, the added suffix makes the
      // string differ from anything transcode() returns, so the check fails.
      return transcode(error.transcode.kind, error.transcode.uastc).text +
             (error.text.empty() ? "" : "+text");
    // No helper builds a string with this prefix, so an error of another kind fails every
    // comparison and the message shows its number and text.
    default:
      return "OtherError(" + std::to_string(static_cast<int>(error.kind)) + "," + error.text + ")";
  }
}

// Qualifier bits of a sample. They combine, so FLOAT | SIGNED is 12, and the classification
// depends on which of them are set together.
constexpr std::uint8_t LINEAR = 1;
constexpr std::uint8_t EXPONENT = 2;
constexpr std::uint8_t SIGNED = 4;
constexpr std::uint8_t FLOAT = 8;
// Sample bounds are raw 32-bit words, so a floating-point bound is given by its bit pattern.
constexpr std::uint32_t ONE = 0x3F800000;  // 1.0f

// Builds a sample from the fields these tests vary and leaves the others as constructed. The
// length is the real number of bits, so 8 stands for an 8-bit channel. Bounds left out are 0,
// which matters for FLOAT | SIGNED samples: an upper bound of 0 makes them Float and not Snorm.
SampleInformation sample(std::uint8_t channel, std::uint8_t bits, std::uint8_t qualifiers = 0,
                         std::uint32_t lower = 0, std::uint32_t upper = 0) {
  SampleInformation s;
  s.channel_type = channel;
  s.bit_length = bits;
  s.channel_type_qualifiers = qualifiers;
  s.lower = lower;
  s.upper = upper;
  return s;
}

// Builds a descriptor with a colour model and a block size in texels. The size defaults to one
// texel. It decides the result for ASTC and is compared with the sample count for XYZW.
BasicDataFormatDescriptor descriptor(std::uint8_t model, std::uint8_t width = 1, std::uint8_t height = 1) {
  BasicDataFormatDescriptor block;
  block.color_model = model;
  block.texel_block_dimensions = {width, height, 1, 1};
  return block;
}

// ---------------------------------------------------------------------------------------------
// Vulkan format numbers

struct VkCase {
  // One format number with the two outcomes expected for it, without and with the caller's sRGB
  // choice.
  std::uint32_t vk;
  Want linear;
  Want srgb;
};

// The caller's flag, not the number, decides between linear and sRGB. Numbers 37 and 43 have
// identical rows: both give Rgba8Unorm with the flag off and Rgba8UnormSrgb with it on.
TEST(Ktx2VkFormat, MapsEveryListedFormatInBothForms) {
  // For formats where the flag changes nothing, so both queries must give the same format.
  const auto same = [](std::uint32_t vk, TextureFormat format) { return VkCase{vk, ok(format), ok(format)}; };
  // For formats with a separate sRGB variant, which the flag selects.
  const auto pair = [](std::uint32_t vk, TextureFormat linear, TextureFormat srgb) {
    return VkCase{vk, ok(linear), ok(srgb)};
  };
  // Some rows use neither shortcut. One- and two-channel 8-bit formats map directly when linear
  // but ask for transcoding when sRGB is wanted, and three-channel 8-bit formats ask for it either
  // way. Numbers 131 to 134 all lead to the same BC1 pair, so BC1 without alpha is not told apart
  // from BC1 with alpha.
  const VkCase cases[] = {
      {9, ok(F::R8Unorm), transcode(TK::R8UnormSrgb)},
      {15, ok(F::R8Unorm), transcode(TK::R8UnormSrgb)},
      same(10, F::R8Snorm),
      same(13, F::R8Uint),
      same(14, F::R8Sint),
      {16, ok(F::Rg8Unorm), transcode(TK::Rg8UnormSrgb)},
      {22, ok(F::Rg8Unorm), transcode(TK::Rg8UnormSrgb)},
      same(17, F::Rg8Snorm),
      same(20, F::Rg8Uint),
      same(21, F::Rg8Sint),
      {23, transcode(TK::Rgb8), transcode(TK::Rgb8)},
      {29, transcode(TK::Rgb8), transcode(TK::Rgb8)},
      pair(37, F::Rgba8Unorm, F::Rgba8UnormSrgb),
      pair(43, F::Rgba8Unorm, F::Rgba8UnormSrgb),
      same(38, F::Rgba8Snorm),
      same(41, F::Rgba8Uint),
      same(42, F::Rgba8Sint),
      pair(44, F::Bgra8Unorm, F::Bgra8UnormSrgb),
      pair(50, F::Bgra8Unorm, F::Bgra8UnormSrgb),
      same(58, F::Rgb10a2Unorm),
      same(70, F::R16Unorm),
      same(71, F::R16Snorm),
      same(74, F::R16Uint),
      same(75, F::R16Sint),
      same(76, F::R16Float),
      same(77, F::Rg16Unorm),
      same(78, F::Rg16Snorm),
      same(81, F::Rg16Uint),
      same(82, F::Rg16Sint),
      same(83, F::Rg16Float),
      same(91, F::Rgba16Unorm),
      same(92, F::Rgba16Snorm),
      same(95, F::Rgba16Uint),
      same(96, F::Rgba16Sint),
      same(97, F::Rgba16Float),
      same(98, F::R32Uint),
      same(99, F::R32Sint),
      same(100, F::R32Float),
      same(101, F::Rg32Uint),
      same(102, F::Rg32Sint),
      same(103, F::Rg32Float),
      same(107, F::Rgba32Uint),
      same(108, F::Rgba32Sint),
      same(109, F::Rgba32Float),
      same(122, F::Rg11b10Ufloat),
      same(123, F::Rgb9e5Ufloat),
      same(125, F::Depth24Plus),
      same(126, F::Depth32Float),
      same(129, F::Depth24PlusStencil8),
      pair(131, F::Bc1RgbaUnorm, F::Bc1RgbaUnormSrgb),
      pair(132, F::Bc1RgbaUnorm, F::Bc1RgbaUnormSrgb),
      pair(133, F::Bc1RgbaUnorm, F::Bc1RgbaUnormSrgb),
      pair(134, F::Bc1RgbaUnorm, F::Bc1RgbaUnormSrgb),
      pair(135, F::Bc2RgbaUnorm, F::Bc2RgbaUnormSrgb),
      pair(136, F::Bc2RgbaUnorm, F::Bc2RgbaUnormSrgb),
      pair(137, F::Bc3RgbaUnorm, F::Bc3RgbaUnormSrgb),
      pair(138, F::Bc3RgbaUnorm, F::Bc3RgbaUnormSrgb),
      same(139, F::Bc4RUnorm),
      same(140, F::Bc4RSnorm),
      same(141, F::Bc5RgUnorm),
      same(142, F::Bc5RgSnorm),
      same(143, F::Bc6hRgbUfloat),
      same(144, F::Bc6hRgbFloat),
      pair(145, F::Bc7RgbaUnorm, F::Bc7RgbaUnormSrgb),
      pair(146, F::Bc7RgbaUnorm, F::Bc7RgbaUnormSrgb),
      pair(147, F::Etc2Rgb8Unorm, F::Etc2Rgb8UnormSrgb),
      pair(148, F::Etc2Rgb8Unorm, F::Etc2Rgb8UnormSrgb),
      pair(149, F::Etc2Rgb8A1Unorm, F::Etc2Rgb8A1UnormSrgb),
      pair(150, F::Etc2Rgb8A1Unorm, F::Etc2Rgb8A1UnormSrgb),
      pair(151, F::Etc2Rgba8Unorm, F::Etc2Rgba8UnormSrgb),
      pair(152, F::Etc2Rgba8Unorm, F::Etc2Rgba8UnormSrgb),
      same(153, F::EacR11Unorm),
      same(154, F::EacR11Snorm),
      same(155, F::EacRg11Unorm),
      same(156, F::EacRg11Snorm),
  };
  // Each number is queried twice, once per flag value, and the message names both so that a
  // failing row can be found.
  for (const VkCase& c : cases) {
    EXPECT_EQ(describe(ktx2_format_to_texture_format(c.vk, false)), c.linear.text) << "format " << c.vk;
    EXPECT_EQ(describe(ktx2_format_to_texture_format(c.vk, true)), c.srgb.text)
        << "format " << c.vk << " sRGB";
  }
}

TEST(Ktx2VkFormat, AstcBlocksFollowTheNumberAndTheCallersSrgbChoice) {
  // The order matters: it has to follow the Vulkan numbering, since the loop pairs each block with
  // the next two numbers and does not look them up.
  const AstcBlock blocks[] = {AstcBlock::B4x4,   AstcBlock::B5x4,  AstcBlock::B5x5,  AstcBlock::B6x5,
                              AstcBlock::B6x6,   AstcBlock::B8x5,  AstcBlock::B8x6,  AstcBlock::B8x8,
                              AstcBlock::B10x5,  AstcBlock::B10x6, AstcBlock::B10x8, AstcBlock::B10x10,
                              AstcBlock::B12x10, AstcBlock::B12x12};
  // First ASTC number. Both 157 and 158 belong to the 4x4 block, 159 and 160 to 5x4, and so on.
  std::uint32_t vk = 157;
  for (const AstcBlock block : blocks) {
    for (int form = 0; form < 2; ++form, ++vk) {  // UNORM then SRGB: the file's own form is ignored
      EXPECT_EQ(describe(ktx2_format_to_texture_format(vk, false)),
                ok(platform::gpu::astc_format(block, AstcChannel::Unorm)).text)
          << vk;
      EXPECT_EQ(describe(ktx2_format_to_texture_format(vk, true)),
                ok(platform::gpu::astc_format(block, AstcChannel::UnormSrgb)).text)
          << vk;
    }
  }
  // Fourteen blocks with two numbers each move 157 on by 28 to 185. This guards the table above
  // against a lost or an extra block, and 185 is also the first number the next test expects to
  // have no name.
  EXPECT_EQ(vk, 185u);
}

// Numbers that are not mapped are refused with the format's name, without the usual prefix, or
// with "Format(n)" when the number has no name.
TEST(Ktx2VkFormat, RefusesOtherNumbersByTheirName) {
  // The cases sit on the edges of the number ranges: 1000066013 still has a name while 1000066014
  // does not, and 4294967295 is the largest value the parameter can hold. Known formats are
  // refused too, such as 124, D16_UNORM.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "UNDEFINED"},
      {1, "R4G4_UNORM_PACK8"},
      {11, "R8_USCALED"},
      {30, "B8G8R8_UNORM"},
      {51, "A8B8G8R8_UNORM_PACK32"},
      {64, "A2B10G10R10_UNORM_PACK32"},
      {84, "R16G16B16_UNORM"},
      {106, "R32G32B32_SFLOAT"},
      {121, "R64G64B64A64_SFLOAT"},
      {124, "D16_UNORM"},
      {127, "S8_UINT"},
      {128, "D16_UNORM_S8_UINT"},
      {130, "D32_SFLOAT_S8_UINT"},
      {185, "Format(185)"},
      {1000054000, "PVRTC1_2BPP_UNORM_BLOCK_IMG"},
      {1000066000, "ASTC_4x4_SFLOAT_BLOCK"},
      {1000066013, "ASTC_12x12_SFLOAT_BLOCK"},
      {1000066014, "Format(1000066014)"},
      {1000156000, "G8B8G8R8_422_UNORM"},
      {1000156033, "G16_B16_R16_3PLANE_444_UNORM"},
      {1000340001, "A4B4G4R4_UNORM_PACK16"},
      {4294967295u, "Format(4294967295)"},
  };
  for (const auto& [vk, name] : cases) {
    // The refusal must not depend on the sRGB choice, so both values expect the same text.
    for (const bool is_srgb : {false, true}) {
      EXPECT_EQ(describe(ktx2_format_to_texture_format(vk, is_srgb)), refused(name).text) << vk;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Sample classification

TEST(Ktx2SampleDataType, ClassifiesByQualifiersInOrder) {
  // The flags are tested in steps. Without FLOAT, SIGNED alone decides between Sint and Uint. With
  // FLOAT but not SIGNED, the sRGB choice decides between Unorm and UnormSrgb. With both, the
  // upper bound decides between Snorm and Float.
  struct Case {
    std::uint8_t qualifiers;
    std::uint32_t upper;
    bool is_srgb;
    SampleDataType want;
  };
  // The bound is compared exactly: FLOAT | SIGNED with ONE is Snorm, while ONE + 1, the very next
  // bit pattern, is Float. LINEAR changes none of the classes here, and the sRGB choice matters
  // only for unsigned normalised samples.
  const Case cases[] = {
      {0, 255, false, SampleDataType::Uint},
      {0, 255, true, SampleDataType::Uint},
      {LINEAR, 255, false, SampleDataType::Uint},
      {SIGNED, 127, false, SampleDataType::Sint},
      {SIGNED | LINEAR, 127, true, SampleDataType::Sint},
      {FLOAT, ONE, false, SampleDataType::Unorm},
      {FLOAT, 0, true, SampleDataType::UnormSrgb},
      {FLOAT | LINEAR, 0, true, SampleDataType::UnormSrgb},
      {FLOAT | SIGNED, ONE, false, SampleDataType::Snorm},
      {FLOAT | SIGNED, ONE, true, SampleDataType::Snorm},
      {FLOAT | SIGNED, ONE + 1, false, SampleDataType::Float},
      {FLOAT | SIGNED, 0, true, SampleDataType::Float},
  };
  for (const Case& c : cases) {
    SampleInformation s = sample(0, 8, c.qualifiers, 0xFFFFFFFF, c.upper);  // lower is not read
    const auto got = sample_information_to_data_type(s, c.is_srgb);
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(got) << int(c.qualifiers);
    EXPECT_EQ(*got, c.want) << int(c.qualifiers) << " " << c.upper << " " << c.is_srgb;
  }
}

// The exponent bit is refused before the other bits are considered. For example, q = 14 is SIGNED
// | FLOAT plus the exponent bit, and with the upper bound ONE it would be Snorm without that bit.
TEST(Ktx2SampleDataType, RefusesTheExponentQualifierWhateverElseIsSet) {
  for (std::uint8_t q = 0; q < 16; ++q) {
    // Skips the eight combinations without the exponent bit, leaving 2, 3, 6, 7, 10, 11, 14 and
    // 15.
    if ((q & EXPONENT) == 0) continue;
    const auto got = sample_information_to_data_type(sample(0, 8, q, 0, ONE), false);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), TextureError::with_text(TextureError::Kind::UnsupportedTextureFormat,
                                                   "Unsupported KTX2 channel type qualifier: exponent"));
  }
}

// ---------------------------------------------------------------------------------------------
// Data-format descriptors

struct DfdCase {
  // Serves only as the label in a failure message, so names may repeat, as they do in the
  // generated tables.
  const char* name;
  BasicDataFormatDescriptor block;
  std::vector<SampleInformation> samples;
  bool is_srgb;
  Want want;
};

// Runs each row through the descriptor route and compares the flattened texts. The checks are not
// fatal, so one wrong row does not hide the rows after it.
void check(const std::vector<DfdCase>& cases) {
  for (const DfdCase& c : cases) {
    EXPECT_EQ(describe(ktx2_dfd_header_to_texture_format(c.block, c.samples, c.is_srgb)), c.want.text)
        << c.name;
  }
}

// Makes one sample per listed channel, in the given order, all with the same length, qualifiers
// and upper bound and a lower bound of 0. The order is part of the input: for ETC2, {2, 15} and
// {15, 2} lead to different formats.
std::vector<SampleInformation> repeat(std::initializer_list<std::uint8_t> channels, std::uint8_t bits,
                                      std::uint8_t qualifiers = 0, std::uint32_t upper = 0) {
  std::vector<SampleInformation> out;
  for (const std::uint8_t channel : channels) out.push_back(sample(channel, bits, qualifiers, 0, upper));
  return out;
}

// Colour model numbers for descriptor(). In the RGBSDA tables channels 0, 1, 2 and 15 are red,
// green, blue and alpha, while the XYZW tables use channels 0 to 3.
constexpr std::uint8_t RGBSDA = 1;
constexpr std::uint8_t XYZW = 6;

// The colour model is judged before the samples: rows without any samples still get the refusal
// for their model and not one about missing samples.
TEST(Ktx2Dfd, ColourModelsOutsideTheReadOnesAreRefusedByName) {
  // Known but unread models are named as "Some(...)". The unspecified model and the two PVRTC
  // models have texts of their own.
  std::vector<DfdCase> cases = {
      {"unspecified", descriptor(0), repeat({0}, 8), false, refused("Unspecified KTX2 color model")},
      {"YUVSDA", descriptor(2), repeat({0}, 8), false, refused("Some(YUVSDA)")},
      {"YIQSDA", descriptor(3), {}, false, refused("Some(YIQSDA)")},
      {"LabSDA", descriptor(4), {}, false, refused("Some(LabSDA)")},
      {"CMYKA", descriptor(5), {}, false, refused("Some(CMYKA)")},
      {"HSVAAng", descriptor(7), {}, false, refused("Some(HSVAAng)")},
      {"HSLAAng", descriptor(8), {}, false, refused("Some(HSLAAng)")},
      {"HSVAHex", descriptor(9), {}, false, refused("Some(HSVAHex)")},
      {"HSLAHex", descriptor(10), {}, false, refused("Some(HSLAHex)")},
      {"YCgCoA", descriptor(11), {}, false, refused("Some(YCgCoA)")},
      {"YcCbcCrc", descriptor(12), {}, false, refused("Some(YcCbcCrc)")},
      {"ICtCp", descriptor(13), {}, false, refused("Some(ICtCp)")},
      {"CIEXYZ", descriptor(14), {}, false, refused("Some(CIEXYZ)")},
      {"CIEXYY", descriptor(15), {}, false, refused("Some(CIEXYY)")},
      {"PVRTC", descriptor(164, 4, 4), {}, false, refused("PVRTC is not supported")},
      {"PVRTC2", descriptor(165, 4, 4), {}, false, refused("PVRTC2 is not supported")},
  };
  // Unknown codes next to the known ranges: 16 follows the last named model, 127 and 135 enclose
  // the BC models 128 to 134, and 159 and 167 enclose models 160 to 166. The largest byte value,
  // 255, is included as well.
  for (const unsigned code : {16u, 17u, 127u, 135u, 159u, 167u, 255u}) {
    cases.push_back({"unknown", descriptor(static_cast<std::uint8_t>(code)), repeat({0}, 8), false,
                     refused("Unknown KTX2 color model: Some(ColorModel(" + std::to_string(code) + "))")});
  }
  check(cases);
}

// BC1, BC2, BC3 and BC7 follow the sRGB choice and need no samples. BC4, BC5 and BC6H ignore that
// choice and take their signedness from a sample, so they are refused when there is none.
TEST(Ktx2Dfd, BlockCompressedModels) {
  const std::vector<SampleInformation> unsigned_sample = {sample(0, 64, 0, 0, 0xFFFFFFFF)};
  // The SIGNED qualifier is what selects the signed variants. The bounds are set to match a signed
  // range.
  const std::vector<SampleInformation> signed_sample = {sample(0, 64, SIGNED, 0x80000000, 0x7FFFFFFF)};
  // ETC1 gives the ETC2 RGB formats, because ETC2 decoders also read ETC1 data.
  check({
      {"BC1", descriptor(128, 4, 4), unsigned_sample, false, ok(F::Bc1RgbaUnorm)},
      {"BC1 sRGB", descriptor(128, 4, 4), unsigned_sample, true, ok(F::Bc1RgbaUnormSrgb)},
      {"BC2", descriptor(129, 4, 4), {}, false, ok(F::Bc2RgbaUnorm)},
      {"BC2 sRGB", descriptor(129, 4, 4), {}, true, ok(F::Bc2RgbaUnormSrgb)},
      {"BC3", descriptor(130, 4, 4), {}, false, ok(F::Bc3RgbaUnorm)},
      {"BC3 sRGB", descriptor(130, 4, 4), {}, true, ok(F::Bc3RgbaUnormSrgb)},
      {"BC7", descriptor(134, 4, 4), {}, false, ok(F::Bc7RgbaUnorm)},
      {"BC7 sRGB", descriptor(134, 4, 4), {}, true, ok(F::Bc7RgbaUnormSrgb)},
      {"BC4 unsigned", descriptor(131, 4, 4), unsigned_sample, true, ok(F::Bc4RUnorm)},
      {"BC4 signed", descriptor(131, 4, 4), signed_sample, false, ok(F::Bc4RSnorm)},
      {"BC5 unsigned", descriptor(132, 4, 4), unsigned_sample, false, ok(F::Bc5RgUnorm)},
      {"BC5 signed", descriptor(132, 4, 4), signed_sample, true, ok(F::Bc5RgSnorm)},
      {"BC6H unsigned", descriptor(133, 4, 4), unsigned_sample, false, ok(F::Bc6hRgbUfloat)},
      {"BC6H signed", descriptor(133, 4, 4), signed_sample, false, ok(F::Bc6hRgbFloat)},
      {"BC4 no samples", descriptor(131, 4, 4), {}, false, refused("KTX2 BC4 descriptor has no samples")},
      {"BC5 no samples", descriptor(132, 4, 4), {}, false, refused("KTX2 BC5 descriptor has no samples")},
      {"BC6H no samples", descriptor(133, 4, 4), {}, false, refused("KTX2 BC6H descriptor has no samples")},
      {"ETC1", descriptor(160, 4, 4), {}, false, ok(F::Etc2Rgb8Unorm)},
      {"ETC1 sRGB", descriptor(160, 4, 4), {}, true, ok(F::Etc2Rgb8UnormSrgb)},
  });
}

// One colour model covers several ETC2 and EAC formats, so the number, channels and order of the
// samples pick the format.
TEST(Ktx2Dfd, Etc2BySampleLayout) {
  const auto etc2 = descriptor(161, 4, 4);
  // With one sample, channel 0 means R11 and channel 2 means RGB. With two, {0, 1} is RG11, {2,
  // 15} is RGB with one-bit alpha and {15, 2} is RGBA with full alpha. For RG11 only the first
  // sample's SIGNED bit counts: signed first gives Snorm, signed second alone still gives Unorm. A
  // pair such as {1, 0} is refused with its channels in the given order.
  check({
      {"R11", etc2, repeat({0}, 64), false, ok(F::EacR11Unorm)},
      {"R11 signed", etc2, repeat({0}, 64, SIGNED), false, ok(F::EacR11Snorm)},
      {"RGB", etc2, repeat({2}, 64), false, ok(F::Etc2Rgb8Unorm)},
      {"RGB sRGB", etc2, repeat({2}, 64), true, ok(F::Etc2Rgb8UnormSrgb)},
      {"one sample, alpha", etc2, repeat({15}, 64), false, refused("Invalid ETC2 sample channel type: 15")},
      {"RG11", etc2, repeat({0, 1}, 64), false, ok(F::EacRg11Unorm)},
      {"RG11 signed", etc2, {sample(0, 64, SIGNED), sample(1, 64)}, false, ok(F::EacRg11Snorm)},
      {"RG11 second signed only", etc2, {sample(0, 64), sample(1, 64, SIGNED)}, false, ok(F::EacRg11Unorm)},
      {"RGB A1", etc2, repeat({2, 15}, 64), false, ok(F::Etc2Rgb8A1Unorm)},
      {"RGB A1 sRGB", etc2, repeat({2, 15}, 64), true, ok(F::Etc2Rgb8A1UnormSrgb)},
      {"RGBA", etc2, repeat({15, 2}, 64), false, ok(F::Etc2Rgba8Unorm)},
      {"RGBA sRGB", etc2, repeat({15, 2}, 64), true, ok(F::Etc2Rgba8UnormSrgb)},
      {"two samples, other pair", etc2, repeat({1, 0}, 64), false,
       refused("Invalid ETC2 2-sample channel types: 1 0")},
      {"no samples", etc2, {}, false, refused("Unsupported channel count for ETC2 format: 0")},
      {"three samples", etc2, repeat({0, 1, 2}, 64), false,
       refused("Unsupported channel count for ETC2 format: 3")},
  });
}

// ASTC data does not name its block in the colour model, so the format comes from the width and
// height, and the sRGB choice picks the channel kind.
TEST(Ktx2Dfd, AstcBlockFromTheTexelBlockDimensions) {
  struct Footprint {
    std::uint8_t width, height;
    AstcBlock block;
  };
  // These are the fourteen two-dimensional footprints that the Vulkan number test also covers.
  const Footprint footprints[] = {
      {4, 4, AstcBlock::B4x4},     {5, 4, AstcBlock::B5x4},     {5, 5, AstcBlock::B5x5},
      {6, 5, AstcBlock::B6x5},     {6, 6, AstcBlock::B6x6},     {8, 5, AstcBlock::B8x5},
      {8, 6, AstcBlock::B8x6},     {8, 8, AstcBlock::B8x8},     {10, 5, AstcBlock::B10x5},
      {10, 6, AstcBlock::B10x6},   {10, 8, AstcBlock::B10x8},   {10, 10, AstcBlock::B10x10},
      {12, 10, AstcBlock::B12x10}, {12, 12, AstcBlock::B12x12},
  };
  std::vector<DfdCase> cases;
  for (const Footprint& f : footprints) {
    // Samples are not read: none at all is fine.
    cases.push_back({"ASTC",
                     descriptor(162, f.width, f.height),
                     {},
                     false,
                     ok(platform::gpu::astc_format(f.block, AstcChannel::Unorm))});
    // This row does pass a sample, and the expected result still depends on the block size and the
    // sRGB choice alone.
    cases.push_back({"ASTC sRGB", descriptor(162, f.width, f.height), repeat({0}, 128), true,
                     ok(platform::gpu::astc_format(f.block, AstcChannel::UnormSrgb))});
  }
  cases.push_back({"3x3", descriptor(162, 3, 3), {}, false, refused("Invalid ASTC dimension: 3 x 3")});
  // Width and height are not interchangeable: 5 x 4 is a valid block, 4 x 5 is not, and the
  // refusal reports the sizes in the order given.
  cases.push_back(
      {"4x5 swapped", descriptor(162, 4, 5), {}, false, refused("Invalid ASTC dimension: 4 x 5")});
  cases.push_back({"0x255", descriptor(162, 0, 255), {}, false, refused("Invalid ASTC dimension: 0 x 255")});
  check(cases);
}

// These models hold data that has to be unpacked to another format first, so the outcome is a
// transcoding request and not a texture format.
TEST(Ktx2Dfd, SupercompressedModelsAskForTranscoding) {
  const auto uastc = descriptor(166, 4, 4);
  // For UASTC the sample's channel selects the data format: 0 is Rgb, 3 is Rgba, 4 is Rrr, 5 is
  // Rrrg and 6 is Rg. Other channels are refused, and so is a missing sample, since there is
  // nothing to select by. ETC1S needs no sample, and the sRGB choice does not show in either
  // request.
  check({
      {"ETC1S", descriptor(163, 4, 4), {}, true, transcode(TK::Etc1s)},
      {"UASTC RGB", uastc, repeat({0}, 128), false, transcode(TK::Uastc, DataFormat::Rgb)},
      {"UASTC RGBA", uastc, repeat({3}, 128), false, transcode(TK::Uastc, DataFormat::Rgba)},
      {"UASTC RRR", uastc, repeat({4}, 128), false, transcode(TK::Uastc, DataFormat::Rrr)},
      {"UASTC RRRG", uastc, repeat({5}, 128), true, transcode(TK::Uastc, DataFormat::Rrrg)},
      {"UASTC RG", uastc, repeat({6}, 128), false, transcode(TK::Uastc, DataFormat::Rg)},
      {"UASTC channel 1", uastc, repeat({1}, 128), false, refused("Invalid KTX2 UASTC channel type: 1")},
      {"UASTC channel 15", uastc, repeat({15}, 128), false, refused("Invalid KTX2 UASTC channel type: 15")},
      {"UASTC no samples", uastc, {}, false, refused("KTX2 UASTC descriptor has no samples")},
  });
}

// One- and two-channel formats share their rules: the sample is first classified by its
// qualifiers, then the bit length and the class together choose the format.
TEST(Ktx2Dfd, RgbsdaOneAndTwoSamplesByBitLengthAndClass) {
  const auto rgb = descriptor(RGBSDA);
  // One sample shape with the outcome for red alone and for red with green. The two refusals
  // differ only in the format or channel count they name.
  struct Row {
    std::uint8_t bits;
    std::uint8_t qualifiers;
    std::uint32_t upper;
    Want r;
    Want rg;
  };
  // Classes that lack a format at a given length are refused by name, such as Float at 8 bits and
  // Unorm or Snorm at 32 bits. Among the FLOAT | SIGNED rows, only those with the upper bound ONE
  // are Snorm, and another bound makes them Float. Lengths of 0, 12 and 255 fall outside 8, 16 and
  // 32 and are reported as they are.
  const Row rows[] = {
      {8, FLOAT, ONE, ok(F::R8Unorm), ok(F::Rg8Unorm)},
      {8, FLOAT | SIGNED, ONE, ok(F::R8Snorm), ok(F::Rg8Snorm)},
      {8, FLOAT | SIGNED, 0x40000000, refused("Float not supported for R8"),
       refused("Float not supported for Rg8")},
      {8, 0, 255, ok(F::R8Uint), ok(F::Rg8Uint)},
      {8, SIGNED, 127, ok(F::R8Sint), ok(F::Rg8Sint)},
      {16, FLOAT, ONE, ok(F::R16Unorm), ok(F::Rg16Unorm)},
      {16, FLOAT | SIGNED, ONE, ok(F::R16Snorm), ok(F::Rg16Snorm)},
      {16, FLOAT | SIGNED, 0x477FE000, ok(F::R16Float), ok(F::Rg16Float)},
      {16, 0, 65535, ok(F::R16Uint), ok(F::Rg16Uint)},
      {16, SIGNED | LINEAR, 32767, ok(F::R16Sint), ok(F::Rg16Sint)},
      {32, FLOAT, ONE, refused("Unorm not supported for R32"), refused("Unorm not supported for Rg32")},
      {32, FLOAT | SIGNED, ONE, refused("Snorm not supported for R32"),
       refused("Snorm not supported for Rg32")},
      {32, FLOAT | SIGNED, 0x7F7FFFFF, ok(F::R32Float), ok(F::Rg32Float)},
      {32, 0, 0xFFFFFFFF, ok(F::R32Uint), ok(F::Rg32Uint)},
      {32, SIGNED, 0x7FFFFFFF, ok(F::R32Sint), ok(F::Rg32Sint)},
      {12, 0, 4095, refused("Unsupported sample bit length for RGBSDA 1-channel format: 12"),
       refused("Unsupported sample bit length for RGBSDA 2-channel format: 12")},
      {0, 0, 0, refused("Unsupported sample bit length for RGBSDA 1-channel format: 0"),
       refused("Unsupported sample bit length for RGBSDA 2-channel format: 0")},
      {255, SIGNED, 0, refused("Unsupported sample bit length for RGBSDA 1-channel format: 255"),
       refused("Unsupported sample bit length for RGBSDA 2-channel format: 255")},
      // The exponent refusal comes before the bit-length one.
      {12, EXPONENT, 0, refused("Unsupported KTX2 channel type qualifier: exponent"),
       refused("Unsupported KTX2 channel type qualifier: exponent")},
  };
  // Each row becomes four cases: red and red-green, each with both sRGB choices.
  std::vector<DfdCase> cases;
  for (const Row& row : rows) {
    // Classified with sRGB off: the caller's choice never makes these sRGB.
    for (const bool is_srgb : {false, true}) {
      cases.push_back({"R", rgb, repeat({0}, row.bits, row.qualifiers, row.upper), is_srgb, row.r});
      cases.push_back({"RG", rgb, repeat({0, 1}, row.bits, row.qualifiers, row.upper), is_srgb, row.rg});
    }
  }
  check(cases);
}

// The checks run in a fixed order, and the first to fail provides the message: the number of
// samples, then the channels, then whether a pair agrees, and only then the classification.
TEST(Ktx2Dfd, RgbsdaOneAndTwoSampleLayoutErrors) {
  const auto rgb = descriptor(RGBSDA);
  // A pair must be red then green, in that order, and its samples must agree in length, qualifiers
  // and both bounds. Each "differ" row changes just one of these and expects the same text.
  check({
      {"green alone", rgb, repeat({1}, 8), false,
       refused("Only red-component single-component KTX2 RGBSDA formats supported")},
      // The channel check comes before the classification.
      {"alpha alone, exponent", rgb, repeat({15}, 8, EXPONENT), false,
       refused("Only red-component single-component KTX2 RGBSDA formats supported")},
      {"green red", rgb, repeat({1, 0}, 8), false,
       refused("Only red-green-component two-component KTX2 RGBSDA formats supported")},
      {"red blue", rgb, repeat({0, 2}, 8), false,
       refused("Only red-green-component two-component KTX2 RGBSDA formats supported")},
      {"bit lengths differ",
       rgb,
       {sample(0, 8), sample(1, 16)},
       false,
       refused("Two-component KTX2 RGBSDA samples differ in bit length, qualifiers or bounds")},
      {"qualifiers differ",
       rgb,
       {sample(0, 8, SIGNED), sample(1, 8)},
       false,
       refused("Two-component KTX2 RGBSDA samples differ in bit length, qualifiers or bounds")},
      {"uppers differ",
       rgb,
       {sample(0, 8, 0, 0, 255), sample(1, 8, 0, 0, 127)},
       false,
       refused("Two-component KTX2 RGBSDA samples differ in bit length, qualifiers or bounds")},
      {"lowers differ",
       rgb,
       {sample(0, 8, 0, 1, 255), sample(1, 8, 0, 0, 255)},
       false,
       refused("Two-component KTX2 RGBSDA samples differ in bit length, qualifiers or bounds")},
      {"no samples", rgb, {}, false, refused("Unsupported channel count for RGBSDA format: 0")},
      {"five samples", rgb, repeat({0, 1, 2, 15, 15}, 8), false,
       refused("Unsupported channel count for RGBSDA format: 5")},
  });
}

// Three samples are matched by channel order and bit lengths alone. Qualifiers are not looked at,
// so the signed row gives the same result as the plain one, and the row with the exponent bit is
// accepted here although other layouts refuse it.
TEST(Ktx2Dfd, RgbsdaThreeSamplesOnlyInThreeLayouts) {
  const auto rgb = descriptor(RGBSDA);
  // The three accepted layouts are 8 8 8, which asks for transcoding, 9 9 9 and 11 11 10. The same
  // lengths in another order, such as 10 11 11, or with blue first, are refused with one common
  // text.
  check({
      {"8 8 8", rgb, repeat({0, 1, 2}, 8), false, transcode(TK::Rgb8)},
      {"8 8 8 signed", rgb, repeat({0, 1, 2}, 8, SIGNED | FLOAT), true, transcode(TK::Rgb8)},
      {"9 9 9", rgb, repeat({0, 1, 2}, 9), false, ok(F::Rgb9e5Ufloat)},
      {"11 11 10", rgb, {sample(0, 11), sample(1, 11), sample(2, 10)}, false, ok(F::Rg11b10Ufloat)},
      {"blue green red", rgb, repeat({2, 1, 0}, 8), false, refused("3-component formats not supported")},
      {"alpha green blue", rgb, repeat({15, 1, 2}, 9), false, refused("3-component formats not supported")},
      {"10 11 11",
       rgb,
       {sample(0, 10), sample(1, 11), sample(2, 11)},
       false,
       refused("3-component formats not supported")},
      {"16 16 16", rgb, repeat({0, 1, 2}, 16), false, refused("3-component formats not supported")},
      {"with exponent", rgb, repeat({0, 1, 2}, 9, EXPONENT), false, ok(F::Rgb9e5Ufloat)},
  });
}

// Covers each class at each supported length for both channel orders. The class is found first,
// then the length and the order decide whether a format exists for it.
TEST(Ktx2Dfd, RgbsdaFourSamplesByBitLengthOrderAndClass) {
  const auto rgb = descriptor(RGBSDA);
  // Alpha is channel 15 and comes last in both orders. Only red and blue change places between
  // this helper and the next.
  const auto rgba = [](std::uint8_t bits, std::uint8_t q, std::uint32_t upper = 0) {
    return repeat({0, 1, 2, 15}, bits, q, upper);
  };
  const auto bgra = [](std::uint8_t bits, std::uint8_t q, std::uint32_t upper = 0) {
    return repeat({2, 1, 0, 15}, bits, q, upper);
  };
  // A normalised unsigned sample carries FLOAT alone. Adding SIGNED makes it Snorm or Float
  // depending on the upper bound, which is why the rows below pass ONE for snorm and some other
  // value for float.
  const std::uint8_t UNORM = FLOAT;
  const std::uint8_t SNORM = FLOAT | SIGNED;
  const std::uint32_t HALF_MAX = 0x477FE000;
  // At 8 bits, RGBA integer samples become normalised formats, and unsigned ones also follow the
  // sRGB choice: rgba(8, 0, 255) gives Rgba8Unorm or Rgba8UnormSrgb. BGRA has formats only for
  // 8-bit unorm, so its other classes are refused. Where a class is unsupported in either order,
  // such as sRGB at 16 bits, both orders share one text; otherwise the text names the BGRA format.
  check({
      // 8 bits, RGBA: the integer classes give the normalised formats.
      {"8 RGBA unorm", rgb, rgba(8, UNORM, ONE), false, ok(F::Rgba8Unorm)},
      {"8 RGBA unorm sRGB", rgb, rgba(8, UNORM, ONE), true, ok(F::Rgba8UnormSrgb)},
      {"8 RGBA snorm", rgb, rgba(8, SNORM, ONE), true, ok(F::Rgba8Snorm)},
      {"8 RGBA float", rgb, rgba(8, SNORM, HALF_MAX), false, refused("Float not supported for Rgba8/Bgra8")},
      {"8 RGBA uint", rgb, rgba(8, 0, 255), false, ok(F::Rgba8Unorm)},
      {"8 RGBA uint sRGB", rgb, rgba(8, 0, 255), true, ok(F::Rgba8UnormSrgb)},
      {"8 RGBA sint", rgb, rgba(8, SIGNED, 127), false, ok(F::Rgba8Snorm)},
      // 8 bits, BGRA.
      {"8 BGRA unorm", rgb, bgra(8, UNORM, ONE), false, ok(F::Bgra8Unorm)},
      {"8 BGRA unorm sRGB", rgb, bgra(8, UNORM, ONE), true, ok(F::Bgra8UnormSrgb)},
      {"8 BGRA snorm", rgb, bgra(8, SNORM, ONE), false, refused("Bgra8 not supported for Snorm")},
      {"8 BGRA float", rgb, bgra(8, SNORM, 0), false, refused("Float not supported for Rgba8/Bgra8")},
      {"8 BGRA uint", rgb, bgra(8, 0), true, refused("Bgra8 not supported for Uint")},
      {"8 BGRA sint", rgb, bgra(8, SIGNED), false, refused("Bgra8 not supported for Sint")},
      // 16 bits.
      {"16 RGBA unorm", rgb, rgba(16, UNORM, ONE), false, ok(F::Rgba16Unorm)},
      {"16 RGBA unorm sRGB", rgb, rgba(16, UNORM, ONE), true,
       refused("UnormSrgb not supported for Rgba16/Bgra16")},
      {"16 RGBA snorm", rgb, rgba(16, SNORM, ONE), false, ok(F::Rgba16Snorm)},
      {"16 RGBA float", rgb, rgba(16, SNORM, HALF_MAX), true, ok(F::Rgba16Float)},
      {"16 RGBA uint", rgb, rgba(16, 0), false, ok(F::Rgba16Uint)},
      {"16 RGBA sint", rgb, rgba(16, SIGNED), false, ok(F::Rgba16Sint)},
      {"16 BGRA unorm", rgb, bgra(16, UNORM, ONE), false, refused("Bgra16 not supported for Unorm")},
      {"16 BGRA unorm sRGB", rgb, bgra(16, UNORM, ONE), true,
       refused("UnormSrgb not supported for Rgba16/Bgra16")},
      {"16 BGRA snorm", rgb, bgra(16, SNORM, ONE), false, refused("Bgra16 not supported for Snorm")},
      {"16 BGRA float", rgb, bgra(16, SNORM, 0), false, refused("Bgra16 not supported for Float")},
      {"16 BGRA uint", rgb, bgra(16, 0), false, refused("Bgra16 not supported for Uint")},
      {"16 BGRA sint", rgb, bgra(16, SIGNED), false, refused("Bgra16 not supported for Sint")},
      // 32 bits.
      {"32 RGBA unorm", rgb, rgba(32, UNORM, ONE), false, refused("Unorm not supported for Rgba32/Bgra32")},
      {"32 RGBA unorm sRGB", rgb, rgba(32, UNORM, ONE), true,
       refused("UnormSrgb not supported for Rgba32/Bgra32")},
      {"32 RGBA snorm", rgb, rgba(32, SNORM, ONE), false, refused("Snorm not supported for Rgba32/Bgra32")},
      {"32 RGBA float", rgb, rgba(32, SNORM, 0x7F7FFFFF), false, ok(F::Rgba32Float)},
      {"32 RGBA uint", rgb, rgba(32, 0), false, ok(F::Rgba32Uint)},
      {"32 RGBA sint", rgb, rgba(32, SIGNED), true, ok(F::Rgba32Sint)},
      {"32 BGRA unorm", rgb, bgra(32, UNORM, ONE), false, refused("Unorm not supported for Rgba32/Bgra32")},
      {"32 BGRA unorm sRGB", rgb, bgra(32, UNORM, ONE), true,
       refused("UnormSrgb not supported for Rgba32/Bgra32")},
      {"32 BGRA snorm", rgb, bgra(32, SNORM, ONE), false, refused("Snorm not supported for Rgba32/Bgra32")},
      {"32 BGRA float", rgb, bgra(32, SNORM, 0), false, refused("Bgra32 not supported for Float")},
      {"32 BGRA uint", rgb, bgra(32, 0), false, refused("Bgra32 not supported for Uint")},
      {"32 BGRA sint", rgb, bgra(32, SIGNED), false, refused("Bgra32 not supported for Sint")},
      // Other lengths, and the exponent refusal before them.
      {"12 RGBA", rgb, rgba(12, 0), false,
       refused("Unsupported sample bit length for RGBSDA 4-channel format: 12")},
      {"0 BGRA", rgb, bgra(0, 0), false,
       refused("Unsupported sample bit length for RGBSDA 4-channel format: 0")},
      {"12 RGBA exponent", rgb, rgba(12, EXPONENT), false,
       refused("Unsupported KTX2 channel type qualifier: exponent")},
  });
}

// Covers the checks made before classification: channel order, agreement between the samples, and
// the packed layout that is exempt from equal lengths.
TEST(Ktx2Dfd, RgbsdaFourSampleLayoutAndPackedFormats) {
  const auto rgb = descriptor(RGBSDA);
  // The two refusal texts are named once because several rows below share them.
  const std::string layout = "Only RGBA- or BGRA-ordered four-component KTX2 RGBSDA formats supported";
  const std::string differ = "Four-component KTX2 RGBSDA samples differ in bit length or bounds";
  // Lengths 10, 10, 10 and 2 would fail the rule that all samples have equal lengths, so this
  // layout has to be recognised before that rule is applied.
  auto packed_rgba =
      std::vector<SampleInformation>{sample(0, 10), sample(1, 10), sample(2, 10), sample(15, 2)};
  // The first sample has the exponent bit, which would be refused if it were classified.
  // Acceptance shows that the packed layout skips classification. The blue-first order gives the
  // same Rgb10a2Unorm as the red-first one, and the sRGB choice is ignored.
  auto packed_bgra = std::vector<SampleInformation>{sample(2, 10, EXPONENT), sample(1, 10),
                                                    sample(0, 10, SIGNED), sample(15, 2)};
  // Qualifiers come from the first sample only.
  auto mixed_qualifiers =
      std::vector<SampleInformation>{sample(0, 8, FLOAT, 0, ONE), sample(1, 8, SIGNED, 0, ONE),
                                     sample(2, 8, 0, 0, ONE), sample(15, 8, EXPONENT, 0, ONE)};
  // In the mixed row the first sample is FLOAT, so with sRGB on the result is Rgba8UnormSrgb, even
  // though the alpha sample has the exponent bit. Lengths and bounds, in contrast, must agree
  // across all four samples; a single differing alpha length or upper bound is enough for a
  // refusal.
  check({
      {"10 10 10 2 RGBA", rgb, packed_rgba, false, ok(F::Rgb10a2Unorm)},
      {"10 10 10 2 BGRA, any qualifiers", rgb, packed_bgra, true, ok(F::Rgb10a2Unorm)},
      {"qualifiers of the first only", rgb, mixed_qualifiers, true, ok(F::Rgba8UnormSrgb)},
      {"alpha first", rgb, repeat({15, 0, 1, 2}, 8), false, refused(layout)},
      {"red red", rgb, repeat({0, 1, 0, 15}, 8), false, refused(layout)},
      {"blue blue", rgb, repeat({2, 1, 2, 15}, 8), false, refused(layout)},
      {"no alpha", rgb, repeat({0, 1, 2, 3}, 8), false, refused(layout)},
      {"green first", rgb, repeat({1, 0, 2, 15}, 8), false, refused(layout)},
      {"bit lengths differ",
       rgb,
       {sample(0, 8), sample(1, 8), sample(2, 8), sample(15, 16)},
       false,
       refused(differ)},
      {"uppers differ",
       rgb,
       {sample(0, 8, 0, 0, 255), sample(1, 8, 0, 0, 255), sample(2, 8, 0, 0, 255), sample(15, 8)},
       false,
       refused(differ)},
      {"lowers differ",
       rgb,
       {sample(0, 8, 0, 5), sample(1, 8), sample(2, 8), sample(15, 8)},
       false,
       refused(differ)},
  });
}

// XYZW uses the same classes and lengths as RGBSDA but treats them more literally: 8-bit integer
// samples stay Rgba8Uint and Rgba8Sint, and rows with the sRGB choice on still give linear
// formats.
TEST(Ktx2Dfd, XyzwFourSamples) {
  // The block width of 4 matches the four samples. With any other width here the rows would stop
  // at the width check before reaching their own case.
  const auto xyzw = descriptor(XYZW, 4, 1);
  // Four samples in XYZW order, channels 0 to 3, so the fourth one is 3 and not 15 as alpha is in
  // RGBSDA.
  const auto x4 = [](std::uint8_t bits, std::uint8_t q, std::uint32_t upper = 0) {
    return repeat({0, 1, 2, 3}, bits, q, upper);
  };
  // Here the qualifiers must agree as well, unlike for four RGBSDA samples, where only the first
  // sample's qualifiers count. The second text therefore mentions them.
  const std::string order = "Only XYZW-ordered four-component KTX2 XYZW formats supported";
  const std::string differ = "Four-component KTX2 XYZW samples differ in bit length, qualifiers or bounds";
  // The exponent row has a length of 24, which is unsupported too, so its text shows that the
  // exponent is refused first. The last rows show that the sample count is checked before the
  // width: three samples with width 1 are refused for their count, and only four samples get as
  // far as the width comparison.
  check({
      {"8 unorm", xyzw, x4(8, FLOAT, ONE), true, ok(F::Rgba8Unorm)},
      {"8 snorm", xyzw, x4(8, FLOAT | SIGNED, ONE), false, ok(F::Rgba8Snorm)},
      {"8 float", xyzw, x4(8, FLOAT | SIGNED, 0), false, refused("Float not supported for Rgba8/Bgra8")},
      {"8 uint", xyzw, x4(8, 0), true, ok(F::Rgba8Uint)},
      {"8 sint", xyzw, x4(8, SIGNED), false, ok(F::Rgba8Sint)},
      {"16 unorm", xyzw, x4(16, FLOAT, ONE), true, ok(F::Rgba16Unorm)},
      {"16 snorm", xyzw, x4(16, FLOAT | SIGNED, ONE), false, ok(F::Rgba16Snorm)},
      {"16 float", xyzw, x4(16, FLOAT | SIGNED, 0), false, ok(F::Rgba16Float)},
      {"16 uint", xyzw, x4(16, 0), false, ok(F::Rgba16Uint)},
      {"16 sint", xyzw, x4(16, SIGNED), false, ok(F::Rgba16Sint)},
      {"32 unorm", xyzw, x4(32, FLOAT, ONE), true, refused("Unorm not supported for Rgba32/Bgra32")},
      {"32 snorm", xyzw, x4(32, FLOAT | SIGNED, ONE), false,
       refused("Snorm not supported for Rgba32/Bgra32")},
      {"32 float", xyzw, x4(32, FLOAT | SIGNED, 0), false, ok(F::Rgba32Float)},
      {"32 uint", xyzw, x4(32, 0), false, ok(F::Rgba32Uint)},
      {"32 sint", xyzw, x4(32, SIGNED), false, ok(F::Rgba32Sint)},
      {"24", xyzw, x4(24, 0), false, refused("Unsupported sample bit length for XYZW 4-channel format: 24")},
      {"exponent", xyzw, x4(24, EXPONENT), false,
       refused("Unsupported KTX2 channel type qualifier: exponent")},
      {"out of order", xyzw, repeat({0, 2, 1, 3}, 8), false, refused(order)},
      {"qualifiers differ",
       xyzw,
       {sample(0, 8), sample(1, 8), sample(2, 8), sample(3, 8, SIGNED)},
       false,
       refused(differ)},
      {"bit lengths differ",
       xyzw,
       {sample(0, 8), sample(1, 16), sample(2, 8), sample(3, 8)},
       false,
       refused(differ)},
      {"two samples, width 2", descriptor(XYZW, 2, 1), repeat({0, 1}, 8), false,
       refused("Unsupported channel count for XYZW format: 2")},
      {"three samples, width 1", descriptor(XYZW, 1, 1), repeat({0, 1, 2}, 8), false,
       refused("Unsupported channel count for XYZW format: 3")},
      {"no samples, width 0",
       descriptor(XYZW, 0, 1),
       {},
       false,
       refused("Unsupported channel count for XYZW format: 0")},
      {"four samples, width 1", descriptor(XYZW, 1, 1), x4(8, 0), false,
       refused("KTX2 XYZW sample count 4 differs from the texel block width 1")},
      {"four samples, width 0", descriptor(XYZW, 0, 1), x4(8, 0), false,
       refused("KTX2 XYZW sample count 4 differs from the texel block width 0")},
  });
}

// A descriptor from a hostile file: every colour model with many samples, or samples of impossible
// lengths, is answered with a format or an error, without reading past the samples it was given.
TEST(Ktx2Dfd, HostileDescriptorsGiveAnAnswerNeverAFault) {
  // Far more samples than any accepted layout has. Each is a valid 8-bit normalised one, so
  // nothing but the count is unusual.
  std::vector<SampleInformation> many(100000, sample(0, 8, FLOAT, 0, ONE));
  // Covers all 256 values a colour model byte can take. The counter is wider than a byte because
  // an 8-bit one would wrap to 0 and never reach the end.
  for (unsigned model = 0; model < 256; ++model) {
    // The widths 0 and 255 are extremes, while 4 is a valid ASTC size and matches four XYZW
    // samples, so the sweep also gets past those size checks.
    for (const std::uint8_t width : {std::uint8_t{0}, std::uint8_t{4}, std::uint8_t{255}}) {
      const auto block = descriptor(static_cast<std::uint8_t>(model), width, width);
      for (const bool is_srgb : {false, true}) {
        const Result huge = ktx2_dfd_header_to_texture_format(block, many, is_srgb);
        // A format is an acceptable answer too, since models such as BC1 do not need their
        // samples. An error only has to be describable.
        if (!huge) {
          EXPECT_FALSE(describe(huge).empty());
        }
        // Counts from 0 to 5 cover each number of samples that some layout accepts, along with
        // none at all and one too many.
        for (std::size_t count = 0; count <= 5; ++count) {
          for (const std::uint8_t bits : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{255}}) {
            // With 0 no qualifier is set, and with 15 all four are, including the exponent bit
            // that the classification refuses.
            for (const std::uint8_t q : {std::uint8_t{0}, std::uint8_t{15}}) {
              // All samples name channel 15 and have both bounds at their largest value, so the
              // channel checks are exercised along with the odd lengths.
              const std::vector<SampleInformation> samples(count,
                                                           sample(15, bits, q, 0xFFFFFFFF, 0xFFFFFFFF));
              const Result got = ktx2_dfd_header_to_texture_format(block, samples, is_srgb);
              // A format is accepted without looking at which one it is. The rows of the earlier
              // tests pin the exact results.
              if (got) continue;
              // Only these two kinds are valid answers from the descriptor route. Any other kind
              // means that an error was raised by something other than the mapping rules.
              EXPECT_TRUE(got.error().kind == TextureError::Kind::UnsupportedTextureFormat ||
                          got.error().kind == TextureError::Kind::FormatRequiresTranscodingError);
            }
          }
        }
      }
    }
  }
  // The full count has to appear in the text. As 100000 does not fit in 16 bits, a count narrowed
  // to a smaller type would show a different number.
  EXPECT_EQ(describe(ktx2_dfd_header_to_texture_format(descriptor(RGBSDA), many, false)),
            refused("Unsupported channel count for RGBSDA format: 100000").text);
  // ETC2 also chooses by sample count, so it gets the same check with its own text.
  EXPECT_EQ(describe(ktx2_dfd_header_to_texture_format(descriptor(161, 4, 4), many, false)),
            refused("Unsupported channel count for ETC2 format: 100000").text);
}

}  // namespace ktx2_format_test

/*
 * Pins the texts that the glTF loader's error type shows to users and in debug output. Each
 * variant is built by hand and checked for its message, its variant name and its debug form.
 * Errors from other components enter through ComponentError, which carries a message and a debug
 * text, and the tests follow both texts into the finished error. Later tests feed broken files to
 * the real parser, then wrap the error in the types that carry it out of a load, where it must
 * stay recoverable and readable.
 */
#include "kelvra_gltf/loader/gltf_error.hpp"

#include "kelvra_gltf/loader/gltf_loader_settings.hpp"

#include <kelvra_ecs/error.hpp>

#include <platform/gltf/parser.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_gltf::loader::gltf_error_test {

using kelvra_asset::IoError;
using kelvra_asset::IoErrorKind;
using kelvra_asset::ParseAssetPathError;
using kelvra_image::image::TextureError;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A stand-in for the document parser's error: what reaches the variant is its two texts.
struct ParserError {
  // Ends up after "invalid glTF file: " in the message of the Gltf variant.
  [[nodiscard]] std::string to_string() const { return "expected value at line 1 column 1"; }
  // Ends up inside "Gltf(...)" in the debug form. It differs from the message so that a mix-up of
  // the two texts would show.
  [[nodiscard]] std::string debug_string() const { return "Syntax { line: 1, column: 1 }"; }
};

// The first text is the message, the second the debug form. Both contain 33, which lets a test see
// whether either leaks into the variant's own message.
ComponentError base64_error() { return ComponentError("Invalid symbol 33, offset 4.", "InvalidByte(4, 33)"); }

// One row per variant, in the order of the kinds' numeric values. A new variant needs a row at its
// own position, since the loop counts along.
TEST(GltfError, EveryVariantHasItsMessage) {
  struct Case {
    GltfError error;
    std::string_view message;
    std::string_view name;
  };
  const Case cases[] = {
      {GltfError::UnsupportedPrimitive{6}, "unsupported primitive mode", "UnsupportedPrimitive"},
      {GltfError::Gltf{ComponentError::from(ParserError{})},
       "invalid glTF file: expected value at line 1 column 1", "Gltf"},
      {GltfError::MissingBlob{}, "binary blob is missing", "MissingBlob"},
      {GltfError::Base64Decode{base64_error()}, "failed to decode base64 mesh data", "Base64Decode"},
      {GltfError::BufferFormatUnsupported{}, "unsupported buffer format", "BufferFormatUnsupported"},
      {GltfError::InvalidBufferUri{"a b#", ParseAssetPathError::MissingLabel},
       "invalid buffer uri: a b#. asset path error=Asset label must be at least one character. Either "
       "specify the "
       "label after the '#' or remove the '#'",
       "InvalidBufferUri"},
      {GltfError::InvalidImageMimeType{"image/gif"}, "invalid image mime type: image/gif",
       "InvalidImageMimeType"},
      {GltfError::ImageError{TextureError::with_text(TextureError::Kind::InvalidImageMimeType, "image/gif")},
       "You may need to add the feature for the file format: invalid image mime type: image/gif",
       "ImageError"},
      {GltfError::InvalidImageUri{"://x.png", ParseAssetPathError::MissingSource},
       "invalid image uri: ://x.png. asset path error=Asset source must be at least one character. Either "
       "specify "
       "the source before the '://' or remove the `://`",
       "InvalidImageUri"},
      {GltfError::ReadAssetBytesError{kelvra_asset::ReadAssetBytesError(
           kelvra_asset::ReadAssetBytesError::Io{"assets/a.bin", IoError(IoErrorKind::NotFound, "gone")})},
       "failed to read bytes from an asset path: Encountered an io error while loading asset at "
       "`assets/a.bin`: gone",
       "ReadAssetBytesError"},
      {GltfError::AssetLoadError{
           kelvra_asset::AssetLoadError(kelvra_asset::AssetLoadError::CannotLoadIgnoredAsset{
               kelvra_asset::AssetPath::parse_static("t.png")})},
       "failed to load asset from an asset path: Asset 't.png' is configured to be ignored. It cannot be "
       "loaded.",
       "AssetLoadError"},
      {GltfError::MissingAnimationSampler{3}, "Missing sampler for animation 3", "MissingAnimationSampler"},
      {GltfError::GenerateTangentsError{
           kelvra_mesh::GenerateTangentsError::missing_vertex_attribute("Vertex_Uv")},
       "failed to generate tangents: missing vertex attributes 'Vertex_Uv'", "GenerateTangentsError"},
      {GltfError::MorphTarget{kelvra_mesh::MorphBuildError::too_many_targets(65)},
       "failed to generate morph targets: Kelvra only supports up to 64 morph targets (individual poses), "
       "tried to "
       "create a model with 65 morph targets",
       "MorphTarget"},
      {GltfError::CircularChildren{"glTF nodes form a cycle: 0 -> 1 -> 0"},
       "GLTF model must be a tree, found cycle instead at node indices: \"glTF nodes form a cycle: 0 -> 1 -> "
       "0\"",
       "CircularChildren"},
      {GltfError::Io{IoError(IoErrorKind::PermissionDenied, "denied")}, "failed to load file: denied", "Io"},
      {GltfError::UnsupportedRequiredExtensions{{"KHR_draco_mesh_compression", "EXT_made_up"}},
       "the file requires glTF extensions that are not supported: KHR_draco_mesh_compression, EXT_made_up",
       "UnsupportedRequiredExtensions"},
      {GltfError::OverBudget{"the decoded pixels of image 2", 1073741824, 67108864},
       "the decoded pixels of image 2 would exceed the load's memory budget: it takes 1073741824 bytes, and "
       "the "
       "load may still hold 67108864 bytes",
       "OverBudget"},
      {GltfError::ImageOverLimit{3, 536903680, 536870912},
       "image 3 would exceed the memory limit of one image: it decodes to 536903680 bytes, more than the "
       "536870912 bytes an image may take",
       "ImageOverLimit"},
  };
  // The kind expected for the next row, starting at 0.
  int kind = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.to_string(), c.message);
    EXPECT_EQ(c.error.variant_name(), c.name);
    // The count goes up once per row, so a row out of order fails here even when its texts are
    // right.
    EXPECT_EQ(static_cast<int>(c.error.kind()), kind++);
    // Only the start is compared, because what follows the name depends on the payload; exact
    // debug forms are checked in a later test.
    EXPECT_THAT(c.error.debug_string(), StartsWith(std::string(c.name)));
  }
  // Fails when a row is added or removed without changing the number, which keeps the table and
  // the count in step.
  EXPECT_EQ(kind, 19);
}

// The description of a cycle can hold node names from the file, so quotes and line breaks are
// escaped and the message stays on one line.
TEST(GltfError, TheCycleTextIsQuotedWithEscapes) {
  const GltfError error = GltfError::CircularChildren{"node \"a\"\n-> 1"};
  EXPECT_THAT(error.to_string(), EndsWith(": \"node \\\"a\\\"\\n-> 1\""));
  EXPECT_EQ(error.debug_string(), "CircularChildren(\"node \\\"a\\\"\\n-> 1\")");
}

// Some messages leave out their payload, such as the primitive mode or the decoding error. The
// debug form is then the only place where it can be read.
TEST(GltfError, PayloadsLeftOutOfTheMessageShowInTheDebugForm) {
  const GltfError base64 = GltfError::Base64Decode{base64_error()};
  // 33 occurs in both texts of the wrapped error, so its absence shows that neither was put into
  // the message.
  EXPECT_THAT(base64.to_string(), Not(HasSubstr("33")));
  EXPECT_EQ(base64.debug_string(), "Base64Decode(InvalidByte(4, 33))");

  const GltfError primitive = GltfError::UnsupportedPrimitive{2};
  EXPECT_THAT(primitive.to_string(), Not(HasSubstr("2")));
  EXPECT_EQ(primitive.debug_string(), "UnsupportedPrimitive { mode: 2 }");

  // A variant without a payload prints its bare name, with no parentheses or braces.
  EXPECT_EQ(GltfError(GltfError::MissingBlob{}).debug_string(), "MissingBlob");
  EXPECT_EQ(GltfError(GltfError::OverBudget{"image \"a\"", 10, 4}).debug_string(),
            "OverBudget { what: \"image \\\"a\\\"\", bytes: 10, remaining: 4 }");
  EXPECT_EQ(GltfError(GltfError::ImageOverLimit{3, 20, 10}).debug_string(),
            "ImageOverLimit { image: 3, bytes: 20, limit: 10 }");
  // The list prints in brackets with each name quoted on its own, so a quote inside a name cannot
  // be taken for its end.
  EXPECT_EQ(GltfError(GltfError::UnsupportedRequiredExtensions{{"EXT_a", "EXT_\"b\""}}).debug_string(),
            "UnsupportedRequiredExtensions([\"EXT_a\", \"EXT_\\\"b\\\"\"])");
  EXPECT_EQ(GltfError(GltfError::InvalidBufferUri{"a#", ParseAssetPathError::MissingLabel}).debug_string(),
            "InvalidBufferUri(\"a#\", MissingLabel)");
  EXPECT_EQ(GltfError(GltfError::Gltf{ComponentError::from(ParserError{})}).debug_string(),
            "Gltf(Syntax { line: 1, column: 1 })");
}

// The Gltf variant is not tied to the parser's error: an IoError goes in through the same
// ComponentError::from and brings its own two texts.
TEST(GltfError, APathThatIsNotTextIsAnInvalidFileHoldingAnIoError) {
  const GltfError error =
      GltfError::Gltf{ComponentError::from(IoError(IoErrorKind::InvalidInput, "Gltf file name invalid"))};
  EXPECT_EQ(error.to_string(), "invalid glTF file: Gltf file name invalid");
  EXPECT_THAT(error.debug_string(), StartsWith("Gltf(IoError { kind: InvalidInput"));
}

// A GLB header and chunks, little-endian words.
std::vector<std::uint8_t> glb(std::initializer_list<std::uint32_t> words) {
  // Writes each word low byte first whatever the machine's byte order: 0x46546C67 becomes 67 6C 54
  // 46, which reads "glTF". Lengths are not worked out, so the caller must pass words that already
  // agree, or disagree on purpose.
  std::vector<std::uint8_t> bytes;
  for (const std::uint32_t word : words) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(word >> shift));
  }
  return bytes;
}

// Runs the real parser on files it must refuse and checks that its text passes through the error
// unchanged.
TEST(GltfError, AFileTheParserRefusesIsAnInvalidFileWithTheParsersText) {
  constexpr std::uint32_t MAGIC = 0x46546C67;  // "glTF"
  constexpr std::uint32_t JSON = 0x4E4F534A;
  constexpr std::uint32_t BIN = 0x004E4942;
  // 4096 nested arrays: well-formed JSON, so it is the depth alone that gets it refused.
  const std::string deep = "{\"extras\": " + std::string(4096, '[') + std::string(4096, ']') + "}";
  struct Case {
    std::vector<std::uint8_t> file;
    std::string_view says;
  };
  // Each binary file has one fault. The third is 6 words, 24 bytes as its header says, but its
  // chunk claims 100 bytes. The fourth is 9 words, 36 bytes, with lengths that agree: 12 for the
  // header and 12 for each chunk, so only the chunk order is wrong.
  const std::vector<Case> cases = {
      {glb({0x58546C67, 2, 12}), "bad magic"},
      {glb({MAGIC, 1, 12}), "version 1"},
      {glb({MAGIC, 2, 24, 100, JSON, 0x2020207B}), "past the end"},
      {glb({MAGIC, 2, 36, 4, BIN, 0, 4, JSON, 0x2020207D}), "BIN chunk before the JSON chunk"},
      {std::vector<std::uint8_t>(deep.begin(), deep.end()), "recursion limit"},
  };
  for (const Case& c : cases) {
    const auto parsed = platform::gltf::parse(c.file);
    // Has to stop the test, as a successful parse has no error to read below.
    ASSERT_FALSE(parsed.has_value());
    const GltfError error = GltfError::Gltf{ComponentError::from(parsed.error())};
    SCOPED_TRACE(parsed.error().message);
    // Looks for a fragment of the parser's wording, which ties each file to its intended fault and
    // not to some earlier check.
    EXPECT_THAT(parsed.error().message, HasSubstr(c.says));
    // Compared with the parser's own text, so rewording the parser does not break this line.
    EXPECT_EQ(error.to_string(), "invalid glTF file: " + parsed.error().message);
    EXPECT_EQ(error.debug_string(), "Gltf(" + parsed.error().debug_string() + ")");
  }
}

// Boxing hides the type but not the texts: both read the same through the box, and the concrete
// error can be had back by naming its type.
TEST(GltfError, ABoxedErrorIsRecoveredByType) {
  const kelvra_ecs::KelvraError boxed(GltfError(GltfError::MissingAnimationSampler{7}));
  EXPECT_EQ(boxed.error().to_string(), "Missing sampler for animation 7");
  EXPECT_EQ(boxed.error().debug_string(), "MissingAnimationSampler(7)");
  const GltfError* recovered = boxed.downcast_ref<GltfError>();
  ASSERT_NE(recovered, nullptr);
  // get_if gives null for any variant but the one held, so it is checked before `animation` is
  // read.
  ASSERT_NE(recovered->get_if<GltfError::MissingAnimationSampler>(), nullptr);
  EXPECT_EQ(recovered->get_if<GltfError::MissingAnimationSampler>()->animation, 7U);
  // Asking for a type that is not in the box must answer no.
  EXPECT_FALSE(boxed.is<kelvra_asset::IoError>());
}

// Builds the report by hand, without running a load, to check the whole chain: asset path, loader
// name, variant message and, last, the parser's text.
TEST(GltfError, AFailedLoadReportEndsWithTheParsersMessage) {
  // The report shares ownership of the boxed error through a shared_ptr to const, so copies of the
  // report can refer to one error.
  const kelvra_asset::AssetLoaderError report{
      kelvra_asset::AssetPath::parse_static("models/bad.gltf"), GLTF_LOADER_TYPE_NAME,
      std::make_shared<const kelvra_ecs::KelvraError>(
          GltfError(GltfError::Gltf{ComponentError::from(ParserError{})}))};
  // The boxed error's backtrace may follow its text.
  EXPECT_THAT(
      report.to_string(),
      StartsWith(
          "Failed to load asset 'models/bad.gltf' with asset loader 'kelvra_gltf::loader::GltfLoader': "
          "invalid glTF file: expected value at line 1 column 1"));
}

}  // namespace kelvra_gltf::loader::gltf_error_test

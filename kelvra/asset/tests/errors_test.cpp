/*
 * Pins down the exact texts of the asset error types and how they behave when copied, converted
 * and wrapped. Most tests build an error from a specific variant or a smaller error type, let it
 * convert to the wider type, and compare the display and debug strings with literals. Others check
 * what copies share, that an error keeps its own text after the caller's buffer changes, and which
 * errors report an underlying source. The shared helpers supply a fixed type id, a simple error
 * object and a deserialization error with a known position, so the expected strings stay constant.
 */
#include "kelvra_asset/errors.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <kelvra_ecs/error.hpp>

#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace errors_test {

using kelvra_asset::AddAsyncError;
using kelvra_asset::AssetLoaderError;
using kelvra_asset::AssetLoadError;
using kelvra_asset::AssetPath;
using kelvra_asset::AssetReaderError;
using kelvra_asset::AssetSourceId;
using kelvra_asset::AssetWriteError;
using kelvra_asset::CowText;
using kelvra_asset::DeserializeMetaError;
using kelvra_asset::IoError;
using kelvra_asset::IoErrorKind;
using kelvra_asset::MissingAssetLoaderForExtensionError;
using kelvra_asset::MissingAssetLoaderForTypeIdError;
using kelvra_asset::MissingAssetLoaderForTypeNameError;
using kelvra_asset::MissingAssetSourceError;
using kelvra_asset::MissingProcessedAssetReaderError;
using kelvra_asset::ReadAssetBytesError;
using kelvra_asset::TypeId;
using Kind = AssetLoadError::Kind;

// The two numbers are printed one after the other as 16 hex digits each, the first one in front:
// 0x1 gives 0000000000000001 and 0xabc gives 0000000000000abc.
constexpr TypeId SOME_TYPE{0x1, 0xabc};
constexpr std::string_view SOME_TYPE_TEXT = "TypeId(0x00000000000000010000000000000abc)";

// An error object as a loader's add-async work might give.
class TextError final : public kelvra_ecs::ErrorObject {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  [[nodiscard]] std::string to_string() const override { return text_; }
  // Differs from the plain text on purpose of the checks: \"no texture\" in an outer message shows
  // that to_string was used, while \"TextError(x)\" shows that debug_string was.
  [[nodiscard]] std::string debug_string() const override { return "TextError(" + text_ + ")"; }
  [[nodiscard]] kelvra_ecs::TypeId type() const noexcept override { return kelvra_ecs::type_id<TextError>(); }
  [[nodiscard]] const void* value() const noexcept override { return this; }

 private:
  std::string text_;
};

// Both kinds wrap the same inner error, so their texts differ just in what the wrapper adds. The
// position {2, 1} appears in them as \"at 2:1\".
DeserializeMetaError missing_asset_field(bool minimal) {
  auto error = platform::serial::Error::missing_field("asset");
  error.set_position({2, 1});
  return minimal ? DeserializeMetaError::Minimal(std::move(error))
                 : DeserializeMetaError::Settings(std::move(error));
}

struct TextCase {
  const char* name;
  // Declared as the wide type, so a case may start from a smaller error such as AssetReaderError
  // and rely on its implicit conversion.
  AssetLoadError error;
  // A view is enough because the cases give string literals, which live as long as the program.
  std::string_view text;
};

TEST(AssetLoadError, DisplayTextsOfEveryVariant) {
  const AssetPath path = AssetPath::parse_static("models/tree.gltf");
  // The backtrace is left uncaptured so that the text is the same on every run. The display form
  // still ends in a line break after the message, which the AssetLoaderError case below expects.
  const auto loader_error =
      std::make_shared<const kelvra_ecs::KelvraError>(kelvra_ecs::KelvraError::with_backtrace(
          std::string("bad header"), kelvra_ecs::Backtrace::not_captured()));
  // The cases cover the branches inside a text as well as each variant. No extension, one and
  // several give three different wordings; absent values print as None and present ones as
  // Some(...); a quote inside an extension is escaped; an empty label list still prints \"0
  // assets: \" with its trailing space.
  const std::vector<TextCase> cases = {
      {"RequestedHandleTypeMismatch",
       AssetLoadError::RequestedHandleTypeMismatch{path, SOME_TYPE, "a::Mesh", "a::GltfLoader"},
       "Requested handle of type TypeId(0x00000000000000010000000000000abc) for asset 'models/tree.gltf' "
       "does not "
       "match actual asset type 'a::Mesh', which used loader 'a::GltfLoader'"},
      {"MissingAssetLoader, only an extension", AssetLoadError::MissingAssetLoader{{}, {}, "png", {}},
       "Could not find an asset loader matching: Loader Name: None; Asset Type: None; Extension: "
       "Some(\"png\"); "
       "Path: None;"},
      {"MissingAssetLoader, every value",
       AssetLoadError::MissingAssetLoader{"a::L", SOME_TYPE, "p\"ng", "models/tree.gltf"},
       "Could not find an asset loader matching: Loader Name: Some(\"a::L\"); Asset Type: "
       "Some(TypeId(0x00000000000000010000000000000abc)); Extension: Some(\"p\\\"ng\"); Path: "
       "Some(\"models/tree.gltf\");"},
      {"no extensions", MissingAssetLoaderForExtensionError{},
       "no `AssetLoader` found for file with no extensions"},
      {"one extension", MissingAssetLoaderForExtensionError{{"png"}},
       "no `AssetLoader` found for the following extension: png"},
      {"two extensions", MissingAssetLoaderForExtensionError{{"tar.gz", "gz"}},
       "no `AssetLoader` found for the following extensions: tar.gz, gz"},
      {"two extensions with dots", MissingAssetLoaderForExtensionError{{"b.c", "c"}},
       "no `AssetLoader` found for the following extensions: b.c, c"},
      {"MissingAssetLoaderForTypeName", MissingAssetLoaderForTypeNameError{"a::Nope"},
       "no `AssetLoader` found with the name 'a::Nope'"},
      {"MissingAssetLoaderForTypeIdError", MissingAssetLoaderForTypeIdError{SOME_TYPE},
       "no `AssetLoader` found with the ID 'TypeId(0x00000000000000010000000000000abc)'"},
      {"AssetReaderError", AssetReaderError::NotFound{"assets/models/tree.gltf"},
       "Path not found: assets/models/tree.gltf"},
      {"MissingAssetSourceError, named",
       MissingAssetSourceError(AssetSourceId::Name(CowText::from_static("pack"))),
       "Asset Source 'pack' does not exist"},
      {"MissingAssetSourceError, default", MissingAssetSourceError(AssetSourceId::Default()),
       "Asset Source 'AssetSourceId::Default' does not exist"},
      {"MissingProcessedAssetReaderError",
       MissingProcessedAssetReaderError(AssetSourceId::Name(CowText::from_static("embedded"))),
       "Asset Source 'embedded' does not have a processed AssetReader."},
      {"AssetMetaReadError", AssetLoadError::AssetMetaReadError{},
       "Encountered an error while reading asset metadata bytes"},
      {"DeserializeMeta", AssetLoadError::DeserializeMeta(path, missing_asset_field(true)),
       "Failed to deserialize meta for asset models/tree.gltf: Failed to deserialize minimal asset meta: "
       "MissingField at 2:1: missing field `asset`"},
      {"CannotLoadProcessedAsset", AssetLoadError::CannotLoadProcessedAsset{path},
       "Asset 'models/tree.gltf' is configured to be processed. It cannot be loaded directly."},
      {"CannotLoadIgnoredAsset", AssetLoadError::CannotLoadIgnoredAsset{path},
       "Asset 'models/tree.gltf' is configured to be ignored. It cannot be loaded."},
      {"AssetLoaderPanic", AssetLoadError::AssetLoaderPanic{path, "a::GltfLoader"},
       "Failed to load asset 'models/tree.gltf', asset loader 'a::GltfLoader' panicked"},
      {"AssetLoaderError", AssetLoaderError{path, "a::GltfLoader", loader_error},
       "Failed to load asset 'models/tree.gltf' with asset loader 'a::GltfLoader': bad header\n"},
      {"AddAsyncError", AddAsyncError{std::make_shared<const TextError>("no texture")},
       "An error occurred while resolving an asset added by `add_async`: no texture"},
      {"MissingLabel", AssetLoadError::MissingLabel{path, "Mesh9", {"Mesh0", "Mesh1"}},
       "The file at 'models/tree.gltf' does not contain the labeled asset 'Mesh9'; it contains the following "
       "2 "
       "assets: 'Mesh0', 'Mesh1'"},
      {"MissingLabel, other labels",
       AssetLoadError::MissingLabel{AssetPath::parse_static("scene.gltf"), "Missing", {"A", "B"}},
       "The file at 'scene.gltf' does not contain the labeled asset 'Missing'; it contains the following 2 "
       "assets: "
       "'A', 'B'"},
      {"MissingLabel, no labels", AssetLoadError::MissingLabel{path, "Mesh9", {}},
       "The file at 'models/tree.gltf' does not contain the labeled asset 'Mesh9'; it contains the following "
       "0 "
       "assets: "},
  };
  for (const TextCase& c : cases) {
    // Adds the case name to a failure message, as the checks below share the same lines for every
    // case.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.to_string(), c.text);
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
    EXPECT_EQ(c.error.to_string(), AssetLoadError(c.error).to_string()) << "a copy displays alike";
    // Holds even for the variants that wrap another error, such as AssetReaderError or
    // AssetLoaderError: the inner text is part of the message, but no separate source is offered.
    EXPECT_FALSE(c.error.source().has_value());
  }
}

TEST(AssetLoadError, VariantsComeInDeclarationOrderWithTheirNames) {
  const AssetPath path = AssetPath::parse_static("a.png");
  // The position in this list is the expected number of the kind, from 0 for
  // RequestedHandleTypeMismatch to 15 for MissingLabel. A variant added in the middle of the enum
  // needs its row at the same place here. The loader and add-async rows carry null inner errors,
  // so their debug form must cope with a null pointer.
  const std::vector<std::pair<AssetLoadError, std::string_view>> cases = {
      {AssetLoadError::RequestedHandleTypeMismatch{path, SOME_TYPE, "A", "L"}, "RequestedHandleTypeMismatch"},
      {AssetLoadError::MissingAssetLoader{}, "MissingAssetLoader"},
      {MissingAssetLoaderForExtensionError{}, "MissingAssetLoaderForExtension"},
      {MissingAssetLoaderForTypeNameError{}, "MissingAssetLoaderForTypeName"},
      {MissingAssetLoaderForTypeIdError{}, "MissingAssetLoaderForTypeIdError"},
      {AssetReaderError::HttpError{404}, "AssetReaderError"},
      {MissingAssetSourceError(AssetSourceId::Default()), "MissingAssetSourceError"},
      {MissingProcessedAssetReaderError(AssetSourceId::Default()), "MissingProcessedAssetReaderError"},
      {AssetLoadError::AssetMetaReadError{}, "AssetMetaReadError"},
      {AssetLoadError::DeserializeMeta(path, missing_asset_field(false)), "DeserializeMeta"},
      {AssetLoadError::CannotLoadProcessedAsset{path}, "CannotLoadProcessedAsset"},
      {AssetLoadError::CannotLoadIgnoredAsset{path}, "CannotLoadIgnoredAsset"},
      {AssetLoadError::AssetLoaderPanic{path, "L"}, "AssetLoaderPanic"},
      {AssetLoaderError{path, "L", nullptr}, "AssetLoaderError"},
      {AddAsyncError{}, "AddAsyncError"},
      {AssetLoadError::MissingLabel{path, "x", {}}, "MissingLabel"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(cases[i].first.kind()), i);
    // The names aren't formed by one rule: the type id variant ends in Error, while the extension
    // and type name variants drop that ending.
    EXPECT_EQ(cases[i].first.variant_name(), cases[i].second);
    // rfind with start 0 can match just at the front, so this tests for a prefix. It can't tell
    // variants apart alone, as MissingAssetLoader also begins the name
    // MissingAssetLoaderForExtension; the exact comparison above does that.
    EXPECT_EQ(cases[i].first.debug_string().rfind(cases[i].second, 0), 0u) << cases[i].first.debug_string();
  }
}

TEST(AssetLoadError, DebugFormsNameTheVariantAndItsFields) {
  const AssetPath path = AssetPath::parse_static("models/tree.gltf");
  // Variants with fields of their own print them in braces, and variants that wrap an error type
  // print it in parentheses, so such a type's name can appear twice. Asset paths are printed bare,
  // while strings are quoted and escaped: the tab in \"a\\tb\" comes out as a backslash and a t.
  const std::vector<std::pair<AssetLoadError, std::string>> cases = {
      {AssetLoadError::RequestedHandleTypeMismatch{path, SOME_TYPE, "a::Mesh", "a::L"},
       "RequestedHandleTypeMismatch { path: models/tree.gltf, requested: " + std::string(SOME_TYPE_TEXT) +
           ", actual_asset_name: \"a::Mesh\", loader_name: \"a::L\" }"},
      {AssetLoadError::MissingAssetLoader{{}, {}, "png", {}},
       "MissingAssetLoader { loader_name: None, asset_type_id: None, extension: Some(\"png\"), asset_path: "
       "None }"},
      {MissingAssetLoaderForExtensionError{{"tar.gz", "gz"}},
       "MissingAssetLoaderForExtension(MissingAssetLoaderForExtensionError { extensions: [\"tar.gz\", "
       "\"gz\"] })"},
      {AssetReaderError::NotFound{"a\tb"}, "AssetReaderError(NotFound(\"a\\tb\"))"},
      {MissingAssetSourceError(AssetSourceId::Name(CowText::from_static("pack"))),
       "MissingAssetSourceError(MissingAssetSourceError(Name(\"pack\")))"},
      {AssetLoadError::AssetMetaReadError{}, "AssetMetaReadError"},
      {AssetLoadError::DeserializeMeta(path, missing_asset_field(false)),
       "DeserializeMeta { path: models/tree.gltf, error: Settings(MissingField at 2:1: missing field "
       "`asset`) }"},
      {AssetLoadError::CannotLoadIgnoredAsset{path}, "CannotLoadIgnoredAsset { path: models/tree.gltf }"},
      {AssetLoadError::AssetLoaderPanic{path, "a::L"},
       "AssetLoaderPanic { path: models/tree.gltf, loader_name: \"a::L\" }"},
      {AddAsyncError{std::make_shared<const TextError>("x")},
       "AddAsyncError(AddAsyncError { error: TextError(x) })"},
      {AssetLoadError::MissingLabel{path, "Mesh9", {"Mesh0"}},
       "MissingLabel { base_path: models/tree.gltf, label: \"Mesh9\", all_labels: [\"Mesh0\"] }"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.debug_string(), text);
    // The {:?} format gives the debug form, whereas a plain {} gives the display text.
    EXPECT_EQ(fmt::format("{:?}", error), text);
  }
}

TEST(AssetLoadError, CopiesShareTheReferenceCountedPartsAndCopyTheRest) {
  const auto io = std::make_shared<const IoError>(IoError::from_os(EACCES));
  const AssetLoadError reader = AssetReaderError(AssetReaderError::Io{io});
  const AssetLoadError reader_copy = reader;
  EXPECT_EQ(reader_copy.get_if<AssetReaderError>()->get_if<AssetReaderError::Io>()->error, io);
  // The three owners are the local pointer, the first error and its copy. A deep copy of the I/O
  // error would leave the count at 2.
  EXPECT_EQ(io.use_count(), 3);

  const auto loader_error = std::make_shared<const kelvra_ecs::KelvraError>(std::string("bad"));
  const AssetLoadError loader = AssetLoaderError{AssetPath::from_string("a/b.png"), "L", loader_error};
  const AssetLoadError loader_copy = loader;
  // Compares pointers, not contents, so it holds just when the copy refers to the same loader
  // error.
  EXPECT_EQ(loader_copy.get_if<AssetLoaderError>()->error, loader_error);
  // The path's text is shared, not copied.
  EXPECT_EQ(loader_copy.get_if<AssetLoaderError>()->path.path().data(),
            loader.get_if<AssetLoaderError>()->path.path().data());

  const AssetLoadError meta =
      AssetLoadError::DeserializeMeta(AssetPath::parse_static("a"), missing_asset_field(true));
  const AssetLoadError meta_copy = meta;
  const auto* original = meta.get_if<AssetLoadError::DeserializeMeta>();
  const auto* copied = meta_copy.get_if<AssetLoadError::DeserializeMeta>();
  // This part isn't shared: the copy owns a separate object at another address, and the next line
  // checks that its contents are equal.
  EXPECT_NE(copied->error.get(), original->error.get());
  EXPECT_EQ(*copied->error, *original->error);
}

TEST(AssetLoadError, KeepsOwnedPathsWhateverItWasGiven) {
  // The errors below are built from this buffer, which is then overwritten, to prove that they
  // hold no view into it.
  std::string text = "pack://models/tree.gltf#Mesh0";
  const AssetLoadError error = AssetLoadError::MissingLabel{AssetPath::parse(text), "Mesh1", {}};
  const AssetLoadError loader = AssetLoaderError{AssetPath::parse(text), "L", nullptr};
  // Same length, so the string reuses its storage. A path that still borrowed the text would now
  // read as a row of x.
  text.assign(text.size(), 'x');
  EXPECT_TRUE(error.get_if<AssetLoadError::MissingLabel>()->base_path.is_owned());
  EXPECT_EQ(error.get_if<AssetLoadError::MissingLabel>()->base_path.to_string(),
            "pack://models/tree.gltf#Mesh0");
  EXPECT_EQ(loader.get_if<AssetLoaderError>()->path.to_string(), "pack://models/tree.gltf#Mesh0");

  std::string name = "pack";
  // The name is explicitly borrowed here, so the error has to make its own copy of it when it is
  // constructed.
  const MissingAssetSourceError source(AssetSourceId::Name(CowText::borrowed(name)));
  // Also four characters, so the old text is overwritten in place.
  name = "xxxx";
  EXPECT_EQ(source.to_string(), "Asset Source 'pack' does not exist");
}

TEST(AssetLoadError, BecomesAKelvraErrorWithItsTexts) {
  const kelvra_ecs::KelvraError boxed = kelvra_ecs::KelvraError::with_backtrace(
      AssetLoadError(AssetLoadError::AssetMetaReadError{}), kelvra_ecs::Backtrace::not_captured());
  EXPECT_EQ(boxed.error().to_string(), "Encountered an error while reading asset metadata bytes");
  EXPECT_EQ(boxed.error().debug_string(), "AssetMetaReadError");
  // Boxing keeps the concrete type, so a handler can still ask whether the general error holds an
  // AssetLoadError.
  EXPECT_TRUE(boxed.is<AssetLoadError>());
  EXPECT_EQ(boxed.error().source(), nullptr);
}

TEST(DeserializeMetaError, TextsOfBothKinds) {
  // The two kinds differ by the word \"minimal\" in front of \"asset meta\"; the inner error's
  // text follows unchanged in both.
  EXPECT_EQ(missing_asset_field(false).to_string(),
            "Failed to deserialize asset meta: MissingField at 2:1: missing field `asset`");
  EXPECT_EQ(missing_asset_field(true).to_string(),
            "Failed to deserialize minimal asset meta: MissingField at 2:1: missing field `asset`");
  EXPECT_EQ(missing_asset_field(true).debug_string(), "Minimal(MissingField at 2:1: missing field `asset`)");
  EXPECT_EQ(fmt::format("{}", missing_asset_field(false)), missing_asset_field(false).to_string());
}

TEST(AssetReaderError, TextsAndSharedIoErrors) {
  const AssetReaderError not_found = AssetReaderError::NotFound{"assets/a.png"};
  EXPECT_EQ(not_found.to_string(), "Path not found: assets/a.png");
  EXPECT_EQ(not_found.kind(), AssetReaderError::Kind::NotFound);

  // Converts straight from an I/O error, which then sits behind a shared pointer in the Io
  // variant.
  const AssetReaderError io = IoError::from_os(ENOENT);
  // The wording after the colon is the system's own message for ENOENT, followed by its number, so
  // this literal holds on platforms that use that text and the value 2.
  EXPECT_EQ(io.to_string(),
            "Encountered an I/O error while loading asset: No such file or directory (os error 2)");
  // In the debug form the number moves to its own code field, and the message no longer carries
  // the \"(os error 2)\" ending.
  EXPECT_EQ(io.debug_string(),
            "Io(IoError { kind: NotFound, code: Some(2), message: \"No such file or directory\" })");
  const AssetReaderError copy = io;
  // Both errors point at one I/O error object, so copying a reader error doesn't duplicate it.
  EXPECT_EQ(copy.get_if<AssetReaderError::Io>()->error, io.get_if<AssetReaderError::Io>()->error);
  EXPECT_EQ(copy, io);
  EXPECT_NE(copy, not_found);

  const AssetReaderError http = AssetReaderError::HttpError{404};
  EXPECT_EQ(http.to_string(), "Encountered HTTP status 404 when loading asset");
  EXPECT_EQ(fmt::format("{:?}", http), "HttpError(404)");
}

TEST(IoError, KindsOfOperatingSystemErrorsAndOwnOnes) {
  EXPECT_EQ(IoError::from_os(ENOENT).kind(), IoErrorKind::NotFound);
  EXPECT_EQ(IoError::from_os(EACCES).kind(), IoErrorKind::PermissionDenied);
  EXPECT_EQ(IoError::from_os(ENOTDIR).kind(), IoErrorKind::NotADirectory);
  // EIO has no kind of its own and falls back to Other. The original number stays available
  // through os_code, so the cause isn't lost.
  EXPECT_EQ(IoError::from_os(EIO).kind(), IoErrorKind::Other);
  EXPECT_EQ(IoError::from_os(EIO).os_code(), EIO);

  const IoError own(IoErrorKind::InvalidInput, "seek position is out of range");
  EXPECT_EQ(own.to_string(), "seek position is out of range");
  // An error made from a kind and a message has no system number. Its display text is therefore
  // the bare message, and the debug form shows the code as None.
  EXPECT_FALSE(own.os_code().has_value());
  EXPECT_EQ(own.debug_string(),
            "IoError { kind: InvalidInput, code: None, message: \"seek position is out of range\" }");

  const AssetWriteError write = IoError(IoErrorKind::WriteZero, "failed to write whole buffer");
  EXPECT_EQ(write.io_error().kind(), IoErrorKind::WriteZero);
  // The write error adds no words of its own, unlike AssetReaderError, which puts a sentence in
  // front of the I/O text.
  EXPECT_EQ(write.to_string(), "failed to write whole buffer");
  const AssetWriteError write_copy = write;
  // Equal addresses show that the copy shares the I/O error and doesn't hold a second one.
  EXPECT_EQ(&write_copy.io_error(), &write.io_error());
}

TEST(MissingSourceErrors, ShowTheIdInItsDisplayForm) {
  EXPECT_EQ(MissingAssetSourceError(AssetSourceId::Name(CowText::from_static("embedded"))).to_string(),
            "Asset Source 'embedded' does not exist");
  // The default source has no name to show, so the display text uses the qualified
  // AssetSourceId::Default. The debug form below shortens it to Default.
  EXPECT_EQ(MissingProcessedAssetReaderError(AssetSourceId::Default()).to_string(),
            "Asset Source 'AssetSourceId::Default' does not have a processed AssetReader.");
  EXPECT_EQ(MissingProcessedAssetReaderError(AssetSourceId::Default()).debug_string(),
            "MissingProcessedAssetReaderError(Default)");
}

TEST(ReadAssetBytesError, TextsAndCauses) {
  const ReadAssetBytesError settings = missing_asset_field(false);
  EXPECT_EQ(settings.to_string(),
            "Failed to deserialize asset meta: MissingField at 2:1: missing field `asset`");
  // A fatal check, because the next line dereferences the pointer.
  ASSERT_NE(settings.source().reader(), nullptr);
  EXPECT_EQ(settings.source().reader()->kind(), platform::serial::ErrorKind::MissingField);
  const ReadAssetBytesError minimal = missing_asset_field(true);
  // The Minimal kind reports no source although it wraps the same inner error as the Settings kind
  // above, so callers can't count on a source for every metadata failure.
  EXPECT_FALSE(minimal.source().has_value());

  const ReadAssetBytesError reader = AssetReaderError::NotFound{"a.bin"};
  EXPECT_EQ(reader.to_string(), "Path not found: a.bin");
  // The wrapped error keeps its type name around it here, while the display text above passes
  // through unchanged.
  EXPECT_EQ(reader.debug_string(), "AssetReaderError(NotFound(\"a.bin\"))");
  EXPECT_FALSE(reader.source().has_value());

  const ReadAssetBytesError source =
      MissingAssetSourceError(AssetSourceId::Name(CowText::from_static("pack")));
  EXPECT_EQ(source.to_string(), "Asset Source 'pack' does not exist");
  const ReadAssetBytesError processed = MissingProcessedAssetReaderError(AssetSourceId::Default());
  EXPECT_EQ(processed.to_string(),
            "Asset Source 'AssetSourceId::Default' does not have a processed AssetReader.");

  // This variant stores the path beside the I/O error, so its message can say which file failed.
  // The AssetReaderError text for the same ENOENT doesn't name one.
  const ReadAssetBytesError io = ReadAssetBytesError::Io{"data/buffer.bin", IoError::from_os(ENOENT)};
  EXPECT_EQ(io.to_string(),
            "Encountered an io error while loading asset at `data/buffer.bin`: No such file or directory (os "
            "error 2)");
  EXPECT_EQ(io.debug_string(),
            "Io { path: \"data/buffer.bin\", source: IoError { kind: NotFound, code: Some(2), message: \"No "
            "such file or "
            "directory\" } }");
  // The source has a separate accessor for each kind of cause: io() gives the I/O error here, as
  // reader() gave the deserialization error above.
  ASSERT_NE(io.source().io(), nullptr);
  EXPECT_EQ(io.source().io()->kind(), IoErrorKind::NotFound);

  const ReadAssetBytesError hash = ReadAssetBytesError::MissingAssetHash{};
  EXPECT_EQ(hash.to_string(),
            "The LoadContext for this read_asset_bytes call requires hash metadata, but it was not provided. "
            "This is "
            "likely an internal implementation error.");
  // A variant without fields prints as its bare name, with no braces or parentheses.
  EXPECT_EQ(hash.debug_string(), "MissingAssetHash");
  EXPECT_EQ(hash.kind(), ReadAssetBytesError::Kind::MissingAssetHash);

  // The size is above 2147483647, the largest signed 32-bit number, so storing it in such a type
  // would show up in both texts. The order is path, actual size, then limit.
  const ReadAssetBytesError large = ReadAssetBytesError::TooLarge{"data/huge.bin", 3000000000, 1073741824};
  EXPECT_EQ(large.to_string(),
            "The file `data/huge.bin` holds 3000000000 bytes, more than the 1073741824 bytes the read may take");
  EXPECT_EQ(large.debug_string(), "TooLarge { path: \"data/huge.bin\", bytes: 3000000000, limit: 1073741824 }");
  EXPECT_EQ(large.kind(), ReadAssetBytesError::Kind::TooLarge);
}

}  // namespace errors_test

/*
 * Tests the image loader from two sides. LoaderApp runs a real app whose asset server reads files
 * from a temporary folder, which covers extensions, meta files and errors as they arrive through
 * the asset system. Other tests call ImageLoader::decode directly with bytes, settings and a name,
 * which needs neither files nor frames. The remaining ones check the wording of the errors and
 * send the loader's settings through meta text and back.
 */
#include "kelvra_image/image_loader.hpp"
#include "kelvra_image/image_plugin.hpp"
#include "kelvra_image/ktx2.hpp"

#include "encode_helpers.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_app.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/event.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_asset/testing/await_load.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <platform/ktx2/testing/writer.hpp>
#include <platform/testing/temp_folder.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace kelvra_image::image_loader::image_loader_test {

namespace fs = std::filesystem;
namespace gpu = platform::gpu;
using encode_helpers::Bytes;
using kelvra_asset::AssetPath;
using kelvra_asset::Handle;
using ImageMeta = kelvra_asset::AssetMeta<ImageLoaderSettings>;
using platform::testing::TempFolder;

// An App with the asset plugin over a temporary folder, the image plugin and the real loader.
struct LoaderApp {
  LoaderApp() {
    kelvra_asset::AssetPlugin assets;
    // The folder has to be set before the plugin is moved into the app on the next line; after
    // that, `assets` no longer reaches it.
    assets.asset_folder = folder.path();
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, std::move(assets), image::ImagePlugin{});
    kelvra_asset::register_asset_loader(app, ImageLoader(CompressedFormatSupport()));
  }

  [[nodiscard]] const kelvra_asset::AssetServer& server() const {
    return app.world().resource<kelvra_asset::AssetServer>();
  }

  // Loads `path` and runs frames until it is stored or has failed (about ten seconds at most).
  // The image, or the loader's error as its debug text.
  struct Outcome {
    // Success fills `image` alone. Failure fills `error`, and `loader_error` gets what
    // loader_error_of finds in it. If the wait runs out, all three stay empty.
    std::optional<Image> image;
    std::optional<std::string> error;
    std::optional<ImageLoaderError> loader_error;
  };
  // Blocks by running frames, so one load is finished before the caller goes on and tests need no
  // waiting code of their own.
  Outcome load(std::string_view path) {
    const Handle<Image> handle = server().load<Image>(AssetPath::parse(path).into_owned());
    Outcome out;
    const bool done = kelvra_asset::testing::await_load(
        app, handle, [&](const Image& image) { out.image = image; },
        [&](const kelvra_asset::AssetLoadError& error) {
          out.error = error.to_string();
          out.loader_error = kelvra_asset::testing::loader_error_of<ImageLoaderError>(error);
        });
    // A fatal assertion cannot be used in a function that returns a value, so the failure is only
    // recorded. The empty outcome then stops the caller at its own ASSERT.
    if (!done) ADD_FAILURE() << "no outcome for " << path;
    return out;
  }

  // Declared before `app`, so it is constructed first and destroyed last: the app never outlives
  // the folder it was pointed at.
  TempFolder folder;
  kelvra_app::App app;
};

// Wraps the settings in a full meta record without changing them, so a case can pass broken text.
// Written to a file named like the image plus ".meta", the record sets how that image is loaded.
std::string settings_meta(std::string_view settings) {
  return "(\n    meta_format_version: \"1.0\",\n    asset: Load(\n        loader: "
         "\"kelvra_image::image_loader::ImageLoader\",\n        settings: " +
         std::string(settings) + ",\n    ),\n)";
}

TEST(ImageLoader, IdentityTowardsTheAssetSystem) {
  const kelvra_asset::ErasedAssetLoaderOf<ImageLoader> erased{ImageLoader(CompressedFormatSupport())};
  EXPECT_EQ(erased.type_name(), "kelvra_image::image_loader::ImageLoader");
  EXPECT_EQ(erased.asset_type_name(), "kelvra_image::image::Image");
  // Copied into a vector so that one comparison checks the names, their number and their order.
  const std::vector<std::string_view> extensions(erased.extensions().begin(), erased.extensions().end());
  EXPECT_EQ(extensions, (std::vector<std::string_view>{"jpg", "jpeg", "ktx2", "png"}));
}

TEST(ImageLoader, LoadsByTheExtensionWhateverItsCase) {
  LoaderApp t;
  t.folder.write("wall.PNG", encode_helpers::solid_rgba_png(2, 1, 10, 20, 30, 40));
  t.folder.write("sky.jpeg", encode_helpers::solid_rgb_jpeg(4, 4, 0, 0, 255));
  const auto wall = t.load("wall.PNG");
  ASSERT_TRUE(wall.image.has_value()) << wall.error.value_or("");
  // Two pixels in one row, so the four channel values appear twice.
  EXPECT_EQ(wall.image->data, (Bytes{10, 20, 30, 40, 10, 20, 30, 40}));
  EXPECT_EQ(wall.image->texture_descriptor.format, gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(wall.image->texture_descriptor.size, (gpu::Extent3d{2, 1, 1}));
  const auto sky = t.load("sky.jpeg");
  ASSERT_TRUE(sky.image.has_value()) << sky.error.value_or("");
  // Just the size is compared, since JPEG is lossy and its exact pixels are not fixed by the
  // input.
  EXPECT_EQ(sky.image->texture_descriptor.size, (gpu::Extent3d{4, 4, 1}));
}

TEST(ImageLoader, PngBytesUnderAJpegNameFailUnlessTheFormatIsGuessed) {
  LoaderApp t;
  const Bytes png = encode_helpers::solid_rgba_png(1, 1, 1, 2, 3, 4);
  // The default settings go by the extension, so the JPEG decoder is given PNG bytes and fails.
  t.folder.write("photo.jpg", png);
  const auto failed = t.load("photo.jpg");
  ASSERT_TRUE(failed.loader_error.has_value()) << failed.error.value_or("loaded");
  const FileTextureError* texture = failed.loader_error->file_texture();
  // Null would mean another kind of loader error, and the checks below read through the pointer.
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->error.kind, TextureError::Kind::ImageError);
  EXPECT_EQ(texture->path, "photo.jpg");
  // Pins the two outer layers of the message and takes the innermost from the error itself, so the
  // decoder's own wording may change without breaking this test.
  EXPECT_EQ(
      failed.loader_error->to_string(),
      "Could not load texture file: Error reading image file photo.jpg: " + texture->error.to_string() + ".");

  t.folder.write("guessed.jpg", png);
  // The meta file must be in place before the load starts. It turns on guessing from the content,
  // and its other values show in the result: the linear format from is_srgb: false, and the usage.
  t.folder.write("guessed.jpg.meta",
                 settings_meta("(format: Guess, is_srgb: false, sampler: Default, asset_usage: "
                               "(\"RENDER_WORLD\"))"));
  const auto guessed = t.load("guessed.jpg");
  ASSERT_TRUE(guessed.image.has_value()) << guessed.error.value_or("");
  EXPECT_EQ(guessed.image->data, (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(guessed.image->texture_descriptor.format, gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(guessed.image->asset_usage, kelvra_asset::RenderAssetUsages::RENDER_WORLD);
}

TEST(ImageLoader, ChoosingTheFormatFails) {
  struct Case {
    std::string name;
    Bytes bytes;
    ImageFormatSetting format;
    TextureError error;
  };
  using K = TextureError::Kind;
  const Bytes png = encode_helpers::solid_rgba_png(1, 1, 1, 2, 3, 4);
  // With Guess the content decides, so a GIF header under a .png name is reported as "Gif". With
  // FromExtension only the last part of the path counts: the dot in "textures.d/wall" belongs to
  // the folder, and "wall." has an empty extension. The KTX2 row gets its expected error by giving
  // the same bytes to the KTX2 reader directly.
  const Case cases[] = {
      // Detected, but not a format this build decodes.
      {"anim.png", encode_helpers::gif_header(), ImageFormatSetting::Guess{},
       TextureError::with_text(K::UnsupportedTextureFormat, "Gif")},
      // No extension to go by.
      {"textures/wall", png, ImageFormatSetting::FromExtension{},
       TextureError::with_text(K::InvalidImageExtension, "")},
      {"textures.d/wall", png, ImageFormatSetting::FromExtension{},
       TextureError::with_text(K::InvalidImageExtension, "")},
      {"wall.", png, ImageFormatSetting::FromExtension{},
       TextureError::with_text(K::InvalidImageExtension, "")},
      {"wall.bmp", png, ImageFormatSetting::FromExtension{},
       TextureError::with_text(K::InvalidImageExtension, "bmp")},
      // Named explicitly: the extension does not matter, and the KTX2 reader's error is kept.
      {"wall.png", png, ImageFormatSetting::Format{ImageFormat::Ktx2},
       ktx2::ktx2_buffer_to_image(png, CompressedFormatSupport(), true).error()},
  };
  const ImageLoader loader{CompressedFormatSupport()};
  for (const Case& c : cases) {
    ImageLoaderSettings settings;
    settings.format = c.format;
    const auto image = loader.decode(c.bytes, settings, c.name);
    ASSERT_FALSE(image.has_value()) << c.name;
    ASSERT_NE(image.error().file_texture(), nullptr) << c.name;
    // The error carries the name handed to decode, so the caller can tell which file failed.
    EXPECT_EQ(*image.error().file_texture(), (FileTextureError{c.error, c.name}));
  }

  // Nothing recognisable, or nothing at all, to guess from.
  ImageLoaderSettings guess;
  guess.format = ImageFormatSetting::Guess{};
  // An empty buffer, the first byte of the PNG signature by itself, and zeros. The name "x.png"
  // would settle the format under FromExtension, but Guess must not fall back on it.
  for (const Bytes& bytes : {Bytes{}, Bytes{0x89}, Bytes(64, 0)}) {
    const auto image = loader.decode(bytes, guess, "x.png");
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().file_texture()->error.kind, K::ImageError);
  }
}

TEST(ImageLoader, ReadsKtx2ByNameOrByFormatAndRefusesFormatsTheGpuLacks) {
  namespace writer = platform::ktx2::testing;
  writer::File rgba;  // one R8G8B8A8_UNORM pixel
  rgba.levels = {{1, 2, 3, 4}};
  writer::File bc1;
  bc1.vk_format = 131;  // BC1_RGB_UNORM_BLOCK
  bc1.pixel_width = 4;
  bc1.pixel_height = 4;
  // BC1 packs a block of 4 x 4 pixels into 8 bytes, so this one level is exactly one block.
  bc1.levels = {Bytes(8, 0)};
  ImageLoaderSettings by_format;
  by_format.format = ImageFormatSetting::Format{ImageFormat::Ktx2};
  const ImageLoader loader{CompressedFormatSupport()};

  // The first pair finds the reader by its extension under default settings. The second has an
  // extension that says nothing, so the format named in the settings must be enough.
  for (const auto& [name, settings] :
       {std::pair{"lut.ktx2", ImageLoaderSettings{}}, std::pair{"lut.bin", by_format}}) {
    const auto image = loader.decode(writer::write(rgba), settings, name);
    ASSERT_TRUE(image.has_value()) << name;
    EXPECT_EQ(image->data, (Bytes{1, 2, 3, 4})) << name;
  }
  const auto refused = loader.decode(writer::write(bc1), ImageLoaderSettings{}, "blocks.ktx2");
  ASSERT_FALSE(refused.has_value());
  ASSERT_NE(refused.error().file_texture(), nullptr);
  EXPECT_EQ(refused.error().file_texture()->error.kind, TextureError::Kind::UnsupportedTextureFormat);
  // Only the start of the text is pinned; the rest of the message is left open.
  EXPECT_TRUE(refused.error().file_texture()->error.text.starts_with("Format not supported by this GPU: "));
  const ImageLoader with_bc{CompressedFormatSupport(CompressedFormatSupport::BC)};
  // The same bytes load once BC support is given, which proves that the refusal above came from
  // the support flags and not from a fault in the file.
  EXPECT_TRUE(with_bc.decode(writer::write(bc1), ImageLoaderSettings{}, "blocks.ktx2").has_value());
}

TEST(ImageLoader, SrgbFlagSamplerUsageAndTextureFormatOverride) {
  const ImageLoader loader{CompressedFormatSupport()};
  const Bytes png = encode_helpers::solid_rgba_png(1, 1, 5, 6, 7, 8);
  ImageLoaderSettings settings;
  settings.is_srgb = false;
  image::ImageSamplerDescriptor repeat;
  repeat.address_mode_u = image::ImageAddressMode::Repeat;
  settings.sampler = ImageSampler::descriptor(repeat);
  settings.asset_usage = kelvra_asset::RenderAssetUsages::MAIN_WORLD;
  const auto linear = loader.decode(png, settings, "a.png");
  ASSERT_TRUE(linear.has_value());
  EXPECT_EQ(linear->texture_descriptor.format, gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(linear->sampler, ImageSampler::descriptor(repeat));
  EXPECT_EQ(linear->asset_usage, kelvra_asset::RenderAssetUsages::MAIN_WORLD);

  // The override relabels the pixels without converting them: the format changes from Rgba8Unorm
  // to Rgba8Uint, and the bytes stay 5, 6, 7, 8.
  settings.texture_format = gpu::TextureFormat::Rgba8Uint;
  const auto replaced = loader.decode(png, settings, "a.png");
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->texture_descriptor.format, gpu::TextureFormat::Rgba8Uint);
  EXPECT_EQ(replaced->data, (Bytes{5, 6, 7, 8}));
}

// A file whose header claims more than one image may take is refused before it is decoded, and
// the loader's message says so with both sizes (a 16384 x 16384 RGB PNG, 4 bytes a pixel as an image).
TEST(ImageLoader, APictureOverTheImageLimitSaysSo) {
  LoaderApp t;
  const Bytes rgb = encode_helpers::encode_png(1, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3});
  // Only the header is changed, so the file stays tiny and nothing but the claimed size can set
  // off the limit.
  t.folder.write("big.png", encode_helpers::with_png_size(rgb, 16384, 16384));
  const auto failed = t.load("big.png");
  ASSERT_TRUE(failed.loader_error.has_value()) << failed.error.value_or("loaded");
  // 16384 x 16384 x 4 is 1073741824, twice the limit of 536870912. Counting the 3 bytes a pixel of
  // the RGB file would give 805306368, so the message also proves which size is measured.
  EXPECT_EQ(
      failed.loader_error->to_string(),
      "Could not load texture file: Error reading image file big.png: failed to load an image: the picture "
      "would exceed the memory limit of one image: it decodes to 1073741824 bytes, more than the 536870912 "
      "bytes an image may take.");
}

// Each layer wraps the text of the one below. The closing full stop comes from FileTextureError,
// so the loader error adds a prefix and no second stop.
TEST(ImageLoader, ErrorTexts) {
  const FileTextureError texture{TextureError::with_text(TextureError::Kind::InvalidImageExtension, "bmp"),
                                 "a/b.bmp"};
  EXPECT_EQ(texture.to_string(), "Error reading image file a/b.bmp: invalid image extension: bmp.");
  EXPECT_EQ(texture.debug_string(),
            "FileTextureError { error: InvalidImageExtension(\"bmp\"), path: \"a/b.bmp\" }");
  const ImageLoaderError file{texture};
  EXPECT_EQ(file.to_string(),
            "Could not load texture file: Error reading image file a/b.bmp: invalid image extension: bmp.");
  EXPECT_EQ(file.debug_string(), "FileTexture(" + texture.debug_string() + ")");
  // The expected texts are built from the IoError's own, so only the wrapping is pinned here.
  const kelvra_asset::IoError io(kelvra_asset::IoErrorKind::NotFound, "gone");
  const ImageLoaderError read{io};
  EXPECT_EQ(read.to_string(), "Failed to load image bytes: " + io.to_string());
  EXPECT_EQ(read.debug_string(), "Io(" + io.debug_string() + ")");
}

TEST(ImageLoaderSettings, DefaultMetaRoundTrips) {
  const kelvra_asset::ErasedAssetLoaderOf<ImageLoader> erased{ImageLoader(CompressedFormatSupport())};
  const auto meta = erased.default_meta();
  const std::vector<std::uint8_t> bytes = meta->serialize();
  const std::string text(bytes.begin(), bytes.end());
  // The nested settings need their full indentation here, because settings_meta inserts them
  // unchanged.
  EXPECT_EQ(text, settings_meta("(\n            format: FromExtension,\n            is_srgb: true,\n"
                                "            sampler: Default,\n            asset_usage: (\"MAIN_WORLD | "
                                "RENDER_WORLD\"),\n        )"));
  const auto read = erased.deserialize_meta(bytes);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  // The erased record gives up its settings only through a downcast to the right type; the check
  // below stops the test if the type does not match.
  const auto* record = (*read)->downcast<ImageMeta>();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(*record, *meta->downcast<ImageMeta>());
  // Proves that the default text stands for default-constructed settings, and not merely that text
  // and record agree with each other.
  EXPECT_EQ(record->asset.load()->settings, ImageLoaderSettings{});
}

TEST(ImageLoaderSettings, EveryFieldRoundTripsThroughText) {
  ImageLoaderSettings settings;
  settings.format = ImageFormatSetting::Format{ImageFormat::Ktx2};
  settings.is_srgb = false;
  image::ImageSamplerDescriptor d;
  // The quotes inside the label force the writer to escape them and the reader to undo it: tile
  // "a" is written as "tile \"a\"".
  d.label = "tile \"a\"";
  d.address_mode_v = image::ImageAddressMode::MirrorRepeat;
  d.min_filter = image::ImageFilterMode::Nearest;
  // 4.5 has an exact binary form, so comparing the settings for equality after the trip through
  // text is sound.
  d.lod_max_clamp = 4.5F;
  d.compare = image::ImageCompareFunction::GreaterEqual;
  d.anisotropy_clamp = 8;
  d.border_color = image::ImageSamplerBorderColor::OpaqueBlack;
  settings.sampler = ImageSampler::descriptor(d);
  settings.asset_usage = kelvra_asset::RenderAssetUsages::RENDER_WORLD;
  const ImageMeta meta = ImageMeta::default_load("kelvra_image::image_loader::ImageLoader", settings);
  const std::vector<std::uint8_t> bytes = meta.serialize();
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("format: Format(Ktx2)"), std::string::npos) << text;
  EXPECT_NE(text.find("sampler: Descriptor("), std::string::npos) << text;
  EXPECT_NE(text.find("label: Some(\"tile \\\"a\\\"\")"), std::string::npos) << text;
  const auto read = ImageMeta::deserialize(bytes);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  // Compares all the settings at once, fields left at their defaults included. This works because
  // texture_format is not set at this point.
  EXPECT_EQ(read->asset.load()->settings, settings);

  // Absent optional fields are written as None.
  settings.sampler = ImageSampler::descriptor(image::ImageSamplerDescriptor::linear());
  // The loader name is simply carried in the record and not looked up when it is written or read,
  // so "x" will do.
  const std::vector<std::uint8_t> linear_bytes = ImageMeta::default_load("x", settings).serialize();
  const std::string linear_text(linear_bytes.begin(), linear_bytes.end());
  for (const char* field : {"label: None", "compare: None", "border_color: None", "lod_max_clamp: 32.0"}) {
    EXPECT_NE(linear_text.find(field), std::string::npos) << field << "\n" << linear_text;
  }

  // The override of the texture format is code-only.
  settings.texture_format = gpu::TextureFormat::R8Unorm;
  const auto again = ImageMeta::deserialize(ImageMeta::default_load("x", settings).serialize());
  ASSERT_TRUE(again.has_value());
  // R8Unorm was set before writing and is gone after reading. Settings that use the override
  // therefore do not come back equal from a meta file.
  EXPECT_FALSE(again->asset.load()->settings.texture_format.has_value());
}

TEST(ImageLoaderSettings, ReadingTakesAnyOrderSkipsUnknownFieldsAndRefusesBadOnes) {
  // The fields stand in reverse order, and the unknown "mipmaps" holds a list with a struct
  // inside, so skipping it means stepping over the whole nested value. The label, compare and
  // border_color are left out, which is allowed.
  const auto good = ImageMeta::deserialize(settings_meta(
      "(asset_usage: (\"MAIN_WORLD\"), mipmaps: [1, 2, (a: 3)], sampler: Descriptor((address_mode_u: "
      "Repeat, address_mode_v: ClampToEdge, address_mode_w: ClampToEdge, mag_filter: Nearest, "
      "min_filter: Linear, mipmap_filter: Linear, lod_min_clamp: 0.0, lod_max_clamp: 32.0, "
      "anisotropy_clamp: 1)), is_srgb: false, format: Format(Png))"));
  ASSERT_TRUE(good.has_value()) << good.error().to_string();
  const ImageLoaderSettings& settings = good->asset.load()->settings;
  EXPECT_EQ(settings.format, ImageFormatSetting(ImageFormatSetting::Format{ImageFormat::Png}));
  EXPECT_FALSE(settings.is_srgb);
  ASSERT_NE(settings.sampler.get_descriptor(), nullptr);
  EXPECT_EQ(settings.sampler.get_descriptor()->address_mode_u, image::ImageAddressMode::Repeat);
  EXPECT_FALSE(settings.sampler.get_descriptor()->compare.has_value());
  EXPECT_EQ(settings.asset_usage, kelvra_asset::RenderAssetUsages::MAIN_WORLD);

  // `message_part` is searched for in the error text. An empty part is found in any text, so those
  // rows ask only that reading fails.
  struct Case {
    std::string settings;
    std::string message_part;
  };
  // The rows cover a missing field, a repeated one, unknown names, a number in place of a boolean
  // and texts that stop early. The last nests 2000 parentheses, which must end in an error and not
  // in an exhausted stack.
  const Case bad[] = {
      {"(format: Guess, sampler: Default, asset_usage: (\"MAIN_WORLD\"))", "is_srgb"},
      {"(format: Guess, is_srgb: true, is_srgb: false, sampler: Default, asset_usage: (\"MAIN_WORLD\"))",
       "is_srgb"},
      {"(format: Sniff, is_srgb: true, sampler: Default, asset_usage: (\"MAIN_WORLD\"))", "FromExtension"},
      {"(format: Format(Gif), is_srgb: true, sampler: Default, asset_usage: (\"MAIN_WORLD\"))", "Ktx2"},
      {"(format: Guess, is_srgb: 1, sampler: Default, asset_usage: (\"MAIN_WORLD\"))", ""},
      {"(format: Guess, is_srgb: true, sampler: Nearest, asset_usage: (\"MAIN_WORLD\"))", "Descriptor"},
      {"(format: Guess, is_srgb: true, sampler: Default, asset_usage: (\"EVERY_WORLD\"))", "EVERY_WORLD"},
      {"(format: Guess, is_srgb: true, sampler: Descriptor((label: None)), asset_usage: (\"MAIN_WORLD\"))",
       "address_mode_u"},
      {"(format: Guess, is_srgb: true, sampler: Default, asset_usage: (\"MAIN_WORLD\")", ""},
      {"(format: Guess, is_srgb: tr", ""},
      {"", ""},
      {std::string(2000, '(') + std::string(2000, ')'), ""},
  };
  for (const Case& c : bad) {
    const auto read = ImageMeta::deserialize(settings_meta(c.settings));
    ASSERT_FALSE(read.has_value()) << c.settings;
    EXPECT_NE(read.error().to_string().find(c.message_part), std::string::npos) << c.settings << "\n"
                                                                                << read.error().to_string();
  }
}

}  // namespace kelvra_image::image_loader::image_loader_test

/*
 * Checks how the glTF loader turns the textures of a document into decoded images or into paths of
 * picture files, from the choice of sampler to the memory charged. TextureFile builds a small
 * document in memory, and its inputs() feeds either resolve_texture, which handles one texture, or
 * load_textures, which handles all of them on a task pool and adds the images to the LoadContext
 * held by TextureLoad. Errors for which fails_import is true stop load_textures whatever the
 * number of textures; other errors stop it only for a sole texture and otherwise become warnings.
 * A CaptureLogs has to exist before the call whose warnings a test reads.
 */
#include "kelvra_gltf/loader/textures.hpp"

#include "../../image/tests/encode_helpers.hpp"
#include "gltf_app_support.hpp"

#include <kelvra_asset/loader.hpp>
#include <kelvra_image/image_format.hpp>
#include <kelvra_tasks/task_pool.hpp>
#include <platform/gltf/parser.hpp>
#include <platform/image/decode.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <platform/gltf_writer/base64.hpp>
#include <platform/ktx2/testing/writer.hpp>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace kelvra_gltf::loader::textures_test {

using gltf_app_support::GltfApp;
using kelvra_asset::AssetPath;
using kelvra_asset::LoadContext;
using kelvra_image::image::ImageAddressMode;
using kelvra_image::image::ImageFilterMode;
using platform::gltf::ByteBudget;
using platform::gltf_writer::encode_base64;
using platform::gpu::TextureFormat;
using Bytes = std::vector<std::uint8_t>;

// Filters and wrap modes are the raw numbers a glTF file stores. An absent filter stands for a
// file that leaves it out, and 10497 is REPEAT, the wrap mode glTF assumes when none is given.
platform::gltf::Sampler gltf_sampler(std::optional<std::uint32_t> mag, std::optional<std::uint32_t> min,
                                     std::uint32_t wrap_s = 10497, std::uint32_t wrap_t = 10497) {
  platform::gltf::Sampler sampler;
  sampler.mag_filter = mag;
  sampler.min_filter = min;
  sampler.wrap_s = wrap_s;
  sampler.wrap_t = wrap_t;
  return sampler;
}

// The picture is square and in one opaque colour, so a test can tell pictures apart by width alone
// and work out the decoded size: png(2) takes 2 x 2 x 4 = 16 bytes of pixels.
Bytes png(std::uint32_t size) { return kelvra_image::encode_helpers::solid_rgba_png(size, size, 10, 20, 30, 255); }

// A document under construction with the buffers its images live in, and the inputs of the texture
// step over it.
struct TextureFile {
  platform::gltf::Document document;
  // A buffer view names its bytes by position in this list, so entries are only appended: removing
  // one would shift the buffers of the views added after it.
  std::vector<Bytes> buffers;
  // Holds texture indices, not image indices. A texture in the set is decoded as linear data, and
  // one outside it as sRGB.
  LinearTextures linear;
  // Relative picture URIs are resolved against the folder of this path, which is why the expected
  // paths in the tests begin with "models/".
  AssetPath path = AssetPath::parse("models/a.gltf").into_owned();
  kelvra_image::image::ImageSamplerDescriptor default_sampler;
  GltfLoaderSettings settings;
  // Held by pointer so that a test can put a smaller budget in place of the default one. inputs()
  // dereferences it at the call, so the swap has to come first.
  std::unique_ptr<ByteBudget> budget = std::make_unique<ByteBudget>(ByteBudget::DEFAULT_BYTES);

  // A texture whose picture is a buffer view over `bytes` (a buffer of its own).
  std::size_t add_view_texture(const Bytes& bytes, std::string mime_type = "image/png") {
    buffers.push_back(bytes);
    // The view starts at offset 0 and covers the whole buffer. Tests that need a broken view
    // change its fields afterwards through document.buffer_views.
    platform::gltf::BufferView& view = document.buffer_views.emplace_back();
    view.buffer = static_cast<platform::gltf::Index>(buffers.size() - 1);
    view.byte_length = bytes.size();
    platform::gltf::Image image;
    image.buffer_view = static_cast<platform::gltf::Index>(document.buffer_views.size() - 1);
    image.mime_type = std::move(mime_type);
    return add_texture(std::move(image));
  }
  // The URI is stored as given, percent escapes included, since unescaping it is part of what the
  // tests check. Without a MIME type the image declares none, which differs from declaring an
  // empty one.
  std::size_t add_uri_texture(std::string uri, std::optional<std::string> mime_type = std::nullopt) {
    platform::gltf::Image image;
    image.uri = std::move(uri);
    image.mime_type = std::move(mime_type);
    return add_texture(std::move(image));
  }
  // Adds one image and one texture over it, so both have the same index as long as a test adds
  // nothing to either list directly. The index returned is the texture's, the one resolve_texture
  // and the linear set take, while most error messages name the image's.
  std::size_t add_texture(platform::gltf::Image image) {
    document.images.push_back(std::move(image));
    platform::gltf::Texture texture;
    texture.source = static_cast<platform::gltf::Index>(document.images.size() - 1);
    document.textures.push_back(std::move(texture));
    return document.textures.size() - 1;
  }

  // Tests call this again for each resolve, after their last change to the file. The budget is
  // shared and not copied: what a resolve charges can be read from budget->remaining() afterwards.
  TextureInputs inputs() {
    return TextureInputs{document, buffers, linear, path, {}, default_sampler, settings, *budget};
  }
};

// The app and load context that load_textures adds its images to. The context is built from the
// app's server, so t has to stay declared before it. The image asset type is registered in the
// constructor body, after both members exist and before a test can run a load.
struct TextureLoad {
  GltfApp t;
  LoadContext context{t.server(), AssetPath::parse("models/a.gltf").into_owned(), false, false};
  TextureLoad() { kelvra_asset::init_asset<kelvra_image::Image>(t.app); }

  // Finds a labeled part by its text, such as "Texture0", and returns null when the load added
  // none by that name, which is how tests see that a texture was left out. The image belongs to
  // the context, so the pointer must not outlive it.
  const kelvra_image::Image* image(std::string_view label) const {
    for (const auto& [text, labeled] : context.parts_by_label()) {
      if (text.view() == label) return labeled.loaded().get<kelvra_image::Image>();
    }
    return nullptr;
  }
};

// Keeps the messages in the order they were logged, which lets tests check that the first warning
// belongs to the first group of failures.
std::vector<std::string> warnings(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Warn) out.push_back(record.message);
  }
  return out;
}

// A count of 0 is valid here: the load still has to finish without any workers, and the shared
// picture test runs it that way beside a pool of three.
kelvra_tasks::TaskPool pool_of(std::size_t workers) {
  return kelvra_tasks::TaskPoolBuilder().worker_count(workers).build();
}

TEST(GltfTextures, SamplerTakesWrapModesAndFiltersOnlyAtAnisotropyOne) {
  platform::gltf::Document document;
  // Mixes values so that a swapped field shows: 9728 is NEAREST, 9986 is NEAREST_MIPMAP_LINEAR and
  // so sets the minification and mipmap filters differently, and 33071 and 33648 are CLAMP_TO_EDGE
  // and MIRRORED_REPEAT for the two axes.
  document.samplers.push_back(gltf_sampler(9728, 9986, 33071, 33648));
  document.samplers.push_back(gltf_sampler(std::nullopt, 9729));
  document.samplers.push_back({});
  platform::gltf::Texture texture;
  kelvra_image::image::ImageSamplerDescriptor base;
  base.label = "glTF default";
  // A glTF sampler has wrap modes for two axes only, so the third one, like the label, has to come
  // through from the default unchanged. A value other than the usual one makes a lost default
  // visible.
  base.address_mode_w = ImageAddressMode::ClampToBorder;

  texture.sampler = 0;
  auto s = texture_sampler(document, texture, base);
  EXPECT_EQ(s.address_mode_u, ImageAddressMode::ClampToEdge);
  EXPECT_EQ(s.address_mode_v, ImageAddressMode::MirrorRepeat);
  EXPECT_EQ(s.address_mode_w, ImageAddressMode::ClampToBorder);
  EXPECT_EQ(s.mag_filter, ImageFilterMode::Nearest);
  EXPECT_EQ(s.min_filter, ImageFilterMode::Nearest);
  EXPECT_EQ(s.mipmap_filter, ImageFilterMode::Linear);
  EXPECT_EQ(s.label, base.label);

  texture.sampler = 1;  // LINEAR minification: linear, nearest mipmaps; the rest as the default
  s = texture_sampler(document, texture, base);
  EXPECT_EQ(s.mag_filter, ImageFilterMode::Linear);
  EXPECT_EQ(s.min_filter, ImageFilterMode::Linear);
  EXPECT_EQ(s.mipmap_filter, ImageFilterMode::Nearest);
  EXPECT_EQ(s.address_mode_u, ImageAddressMode::Repeat);

  // Three ways of having no sampler settings: index 2 is the sampler with nothing set, the second
  // value is a texture without a sampler, and 99 is past the three samplers in the document. Each
  // falls back to the default, and an index out of range is not an error here.
  for (std::optional<platform::gltf::Index> none : {std::optional<platform::gltf::Index>(2),
                                                    std::optional<platform::gltf::Index>(),
                                                    std::optional<platform::gltf::Index>(99)}) {
    texture.sampler = none;
    s = texture_sampler(document, texture, base);
    EXPECT_EQ(s.address_mode_u, ImageAddressMode::Repeat);
    EXPECT_EQ(s.min_filter, base.min_filter);
    EXPECT_EQ(s.mipmap_filter, base.mipmap_filter);
  }

  base.anisotropy_clamp = 16;  // filters stay the default's, wrap modes still apply
  texture.sampler = 0;
  s = texture_sampler(document, texture, base);
  EXPECT_EQ(s.mag_filter, ImageFilterMode::Linear);
  EXPECT_EQ(s.min_filter, ImageFilterMode::Linear);
  EXPECT_EQ(s.mipmap_filter, ImageFilterMode::Linear);
  EXPECT_EQ(s.address_mode_u, ImageAddressMode::ClampToEdge);
  EXPECT_EQ(s.anisotropy_clamp, 16);
}

// Texture 0 is a normal map in one material and a base colour in the other, and one linear use is
// enough to put it in the set. Texture 4 stays out because its index is the string "4" and not a
// number, which is skipped without an error. Texture 5 is only a base colour, so it stays sRGB.
TEST(GltfTextures, LinearSetHoldsNormalOcclusionMetallicAndAnisotropyTextures) {
  auto parsed = platform::gltf::parse_json(R"({"asset": {"version": "2.0"},
    "textures": [{}, {}, {}, {}, {}, {}],
    "materials": [
      {"normalTexture": {"index": 0}, "occlusionTexture": {"index": 1},
       "pbrMetallicRoughness": {"baseColorTexture": {"index": 5}, "metallicRoughnessTexture": {"index": 2}},
       "extensions": {"KHR_materials_anisotropy": {"anisotropyTexture": {"index": 3}}}},
      {"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}},
       "extensions": {"KHR_materials_anisotropy": {"anisotropyTexture": {"index": "4"}}}}]})");
  ASSERT_TRUE(parsed) << parsed.error().to_string();
  EXPECT_EQ(get_linear_textures(*parsed), (LinearTextures{0, 1, 2, 3}));
}

TEST(GltfTextures, EmbeddedPicturesDecodeWithTheirColourSpaceAndSampler) {
  TextureFile file;
  const std::size_t colour = file.add_view_texture(png(2));
  const std::size_t normal = file.add_uri_texture("data:image/png;base64," + encode_base64(png(3)));
  file.linear.insert(normal);
  file.document.samplers.push_back(gltf_sampler(9728, 9728));
  file.document.textures[colour].sampler = 0;
  // The usage set for materials is the one the decoded images have to carry, checked below on
  // asset_usage.
  file.settings.load_materials = kelvra_asset::RenderAssetUsages::MAIN_WORLD;

  auto colour_image = resolve_texture(file.inputs(), colour);
  ASSERT_TRUE(colour_image) << colour_image.error().to_string();
  const auto& decoded = std::get<ImageOrPath::Image>(colour_image->value);
  // The label is made from the texture index, so two textures over one image still get labels of
  // their own.
  EXPECT_EQ(decoded.label, GltfAssetLabel(GltfAssetLabel::Texture{colour}));
  EXPECT_EQ(decoded.image.texture_descriptor.format, TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(decoded.image.texture_descriptor.size.width, 2U);
  EXPECT_EQ(decoded.image.sampler.get_descriptor()->mag_filter, ImageFilterMode::Nearest);
  EXPECT_EQ(decoded.image.asset_usage, kelvra_asset::RenderAssetUsages::MAIN_WORLD);

  auto normal_image = resolve_texture(file.inputs(), normal);
  ASSERT_TRUE(normal_image) << normal_image.error().to_string();
  EXPECT_EQ(std::get<ImageOrPath::Image>(normal_image->value).image.texture_descriptor.format,
            TextureFormat::Rgba8Unorm);

  file.settings.override_sampler = true;  // the file's nearest filtering is ignored
  colour_image = resolve_texture(file.inputs(), colour);
  ASSERT_TRUE(colour_image);
  EXPECT_EQ(*std::get<ImageOrPath::Image>(colour_image->value).image.sampler.get_descriptor(), file.default_sampler);
}

// The same PNG bytes stand behind all four textures, so only the stated type decides the outcome.
// The image's own MIME type wins over the one in the data URI, in both directions: it rescues the
// first texture and breaks the second. The type is not worked out from the bytes, or the last
// texture, marked as GIF, would load.
TEST(GltfTextures, DeclaredMimeTypeBeatsTheDataUris) {
  TextureFile file;
  const std::string png_payload = encode_base64(png(1));
  const std::size_t declared_png = file.add_uri_texture("data:image/jpeg;base64," + png_payload, "image/png");
  const std::size_t declared_jpeg = file.add_uri_texture("data:image/png;base64," + png_payload, "image/jpeg");
  const std::size_t own_type = file.add_uri_texture("data:image/png;base64," + png_payload);
  const std::size_t unknown = file.add_uri_texture("data:image/gif;base64," + png_payload);
  EXPECT_TRUE(resolve_texture(file.inputs(), declared_png));
  EXPECT_TRUE(resolve_texture(file.inputs(), own_type));
  for (std::size_t t : {declared_jpeg, unknown}) {
    auto failed = resolve_texture(file.inputs(), t);
    ASSERT_FALSE(failed) << t;
    EXPECT_EQ(failed.error().kind(), GltfError::Kind::ImageError);
  }
}

TEST(GltfTextures, FileUrisResolveNextToTheGltfFileAfterUnescaping) {
  TextureFile file;
  // The set holds plain indices, so texture 1 can be marked before it is added. It makes the two
  // file textures differ in is_srgb, which has to travel with the path because the file is not
  // decoded here.
  file.linear.insert(1);
  file.add_uri_texture("textures/wood.png");
  file.add_uri_texture("textures/dark%20oak.png");
  file.add_uri_texture("data%3Aimage/png%3Bbase64%2C" + encode_base64(png(1)));  // unescaped before the data URI test
  // The URI ends in a "#" with no label after it, which does not parse as an asset path. The error
  // repeats the URI so that the user can find it in the file.
  file.add_uri_texture("wood.png#");

  auto wood = resolve_texture(file.inputs(), 0);
  ASSERT_TRUE(wood);
  const auto& path = std::get<ImageOrPath::Path>(wood->value);
  EXPECT_EQ(path.path, AssetPath::parse("models/textures/wood.png"));
  EXPECT_TRUE(path.is_srgb);
  auto oak = resolve_texture(file.inputs(), 1);
  ASSERT_TRUE(oak);
  EXPECT_EQ(std::get<ImageOrPath::Path>(oak->value).path, AssetPath::parse("models/textures/dark oak.png"));
  EXPECT_FALSE(std::get<ImageOrPath::Path>(oak->value).is_srgb);
  auto inline_png = resolve_texture(file.inputs(), 2);
  ASSERT_TRUE(inline_png);
  EXPECT_TRUE(std::holds_alternative<ImageOrPath::Image>(inline_png->value));
  auto unresolved = resolve_texture(file.inputs(), 3);
  ASSERT_FALSE(unresolved);
  EXPECT_EQ(unresolved.error().kind(), GltfError::Kind::InvalidImageUri);
  EXPECT_TRUE(unresolved.error().to_string().starts_with("invalid image uri: wood.png#."));
}

TEST(GltfTextures, MalformedPictureSourcesAreReported) {
  TextureFile file;
  const Bytes picture = png(1);
  file.add_view_texture(picture);
  file.document.buffer_views[0].byte_offset = 4;  // runs four bytes past its buffer
  file.add_view_texture(picture);
  file.document.buffer_views[1].buffer = 7;  // no such buffer was read
  // The escape decodes to the single byte 0xFF, which cannot occur in UTF-8 text.
  file.add_uri_texture("%FF.png");
  // Three characters without padding are not a whole base64 group of four, so the payload is
  // refused before a picture is looked for.
  file.add_uri_texture("data:image/png;base64,AAE");
  file.add_texture({});  // neither URI nor view
  file.document.textures.push_back({});  // no image at all

  // Two buffers, five images and six textures exist at this point, so buffer 7 and texture 6 are
  // both out of range. Texture 5 has no image, which is why its message names the texture instead.
  const std::pair<std::size_t, std::string_view> cases[] = {
      {0, "invalid glTF file: image 0 lies outside the bytes read for its buffer (buffer view 0)"},
      {1, "invalid glTF file: image 1 lies outside the bytes read for its buffer (buffer view 1)"},
      {2, "invalid glTF file: image 2 has a URI that is not UTF-8 text once percent-decoded"},
      {3, "failed to decode base64 mesh data"},
      {4, "invalid glTF file: image 4 has no source"},
      {5, "invalid glTF file: texture 5 has no image"},
      {6, "invalid glTF file: texture 6 is not in the file"},
  };
  for (const auto& [texture, message] : cases) {
    auto result = resolve_texture(file.inputs(), texture);
    ASSERT_FALSE(result) << texture;
    EXPECT_EQ(result.error().to_string(), message);
    // Only the bad base64 text of texture 3 concerns a single picture. The other cases mean that
    // the glTF file itself is malformed, and they fail the import.
    EXPECT_EQ(fails_import(result.error()), texture != 3) << texture;
  }
}

TEST(GltfTextures, DecodedPixelsAreChargedToTheBudget) {
  TextureFile file;
  file.add_view_texture(png(16));  // 16 x 16 x 4 = 1024 bytes once decoded
  // Only the header claims 20 x 20 pixels, the data still being that of one pixel. The refusal
  // expected below must therefore come from the claimed size, before the pixels are decoded.
  file.add_view_texture(kelvra_image::encode_helpers::with_png_size(png(1), 20, 20));  // claims 1600 bytes
  file.budget = std::make_unique<ByteBudget>(1500);
  EXPECT_TRUE(resolve_texture(file.inputs(), 0));
  // 1500 - 1024 = 476 bytes are left, since the pixels stay charged once the texture is resolved.
  // Resolving texture 0 again then asks for another 1024 and is refused, as are the 1600 bytes of
  // texture 1.
  EXPECT_EQ(file.budget->remaining(), 476U);
  for (std::size_t t : {0U, 1U}) {
    auto refused = resolve_texture(file.inputs(), t);
    ASSERT_FALSE(refused) << t;
    EXPECT_EQ(refused.error().kind(), GltfError::Kind::OverBudget);
    EXPECT_TRUE(fails_import(refused.error()));
  }
  EXPECT_EQ(file.budget->remaining(), 476U);
}

// A picture in a data URI is decoded from the document's own text; its decoded bytes, and the
// copy a URI with escapes is unescaped into, are charged while they are held. A budget they do
// not fit refuses the picture by name, and once the pixels are made only they stay charged.
TEST(GltfTextures, ADataUriPictureIsChargedWhileItsBytesAreHeld) {
  const std::string payload = encode_base64(png(16));  // 1024 bytes of pixels
  const std::string plain = "data:image/png;base64," + payload;
  // Writes the first character of the payload as a percent escape, so "i" becomes "%69". Both URIs
  // hold the same picture, but only this one has to be unescaped into a copy.
  const std::string escaped = fmt::format("data:image/png;base64,%{:02X}{}", payload[0], payload.substr(1));
  // Each group of four base64 characters counts as three bytes, padding included, so the charge
  // can be a byte or two above the real length of the picture.
  const std::uint64_t decoded = payload.size() / 4 * 3;
  // The charge is taken from the length of the escaped URI plus one, an upper bound, since
  // unescaping can only shorten the text.
  const std::uint64_t copy = escaped.size() + 1;
  // What the decode holds beside the pixels, for as long as it runs.
  const std::uint64_t aside =
      kelvra_image::Image::decode_working_bytes(png(16), kelvra_image::ImageType::mime_type("image/png"));
  const auto refusal = [](std::string_view what, std::uint64_t bytes, std::uint64_t remaining) {
    return fmt::format(
        "{} would exceed the load's memory budget: it takes {} bytes, and the load may still hold {} bytes", what,
        bytes, remaining);
  };
  // The uri member refers to the strings plain and escaped above, so these have to live as long as
  // the table.
  const struct Case {
    const char* name;
    const std::string& uri;
    std::uint64_t budget;
    std::string refused;  // empty: loads
  } cases[] = {
      {"plain, fits", plain, decoded + 1024 + aside, ""},
      {"plain, decoded bytes over", plain, decoded - 1, refusal("the data of image 0", decoded, decoded - 1)},
      {"plain, pixels over", plain, decoded + 1023,
       refusal("the decoded pixels of image 0", 1024, 1023)},
      {"escaped, fits", escaped, std::max(copy, 1024 + aside) + decoded, ""},
      {"escaped, copy over", escaped, copy - 1, refusal("the URI of image 0", copy, copy - 1)},
      {"escaped, decoded bytes over", escaped, copy + decoded - 1,
       refusal("the data of image 0", decoded, decoded - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextureFile file;
    file.add_uri_texture(c.uri);
    file.budget = std::make_unique<ByteBudget>(c.budget);
    auto resolved = resolve_texture(file.inputs(), 0);
    if (c.refused.empty()) {
      ASSERT_TRUE(resolved) << resolved.error().to_string();
      const auto* image = std::get_if<ImageOrPath::Image>(&resolved->value);
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->image.data->size(), 1024U);
      // Just the 1024 bytes of pixels stay charged: the decoded bytes, the copy and the working
      // memory have all been given back.
      EXPECT_EQ(file.budget->remaining(), c.budget - 1024);
      continue;
    }
    ASSERT_FALSE(resolved);
    EXPECT_EQ(resolved.error().kind(), GltfError::Kind::OverBudget);
    EXPECT_EQ(resolved.error().to_string(), c.refused);
    // A refusal gives back what was charged on the way to it, such as the decoded bytes in the
    // case where the pixels do not fit.
    EXPECT_EQ(file.budget->remaining(), c.budget);
  }
}

// A picture over the budget says so, with what it decodes to (counted as the image loader counts
// the image it makes: 4 bytes a pixel for 8-bit gray, RGB and RGBA alike) and what the load may
// still hold; never the text of a picture that does not decode. With several textures the refusal
// fails the step all the same: a file the budget refuses in part is not loaded without the part.
TEST(GltfTextures, APictureOverTheBudgetSaysSoWithBothSizes) {
  namespace eh = kelvra_image::encode_helpers;
  // Encodes a single pixel and then rewrites the size in the header, so the fixture stays tiny
  // while claiming 8192 x 8192 pixels. The channels argument has to match the colour type, as it
  // sets how many values that pixel has.
  const auto png_of = [](int color_type, int depth, std::size_t channels) {
    return eh::with_png_size(eh::encode_png(1, 1, color_type, depth, std::vector<std::uint16_t>(channels, 9)),
                             8192, 8192);
  };
  platform::ktx2::testing::File ktx2;
  ktx2.vk_format = 37;  // R8G8B8A8_UNORM
  ktx2.pixel_width = ktx2.pixel_height = 8192;
  // The level carries no bytes: the size must be told from the header alone.
  ktx2.levels = {Bytes()};
  const struct Case {
    const char* name;
    Bytes picture;
    std::string mime_type;
    std::uint64_t decoded;
  } cases[] = {
      {"rgb png", png_of(PNG_COLOR_TYPE_RGB, 8, 3), "image/png", 268435456},
      {"rgba png", png_of(PNG_COLOR_TYPE_RGB_ALPHA, 8, 4), "image/png", 268435456},
      {"gray png", png_of(PNG_COLOR_TYPE_GRAY, 8, 1), "image/png", 268435456},
      {"gray 16-bit png", png_of(PNG_COLOR_TYPE_GRAY, 16, 1), "image/png", 134217728},
      {"rgb 16-bit png", png_of(PNG_COLOR_TYPE_RGB, 16, 3), "image/png", 536870912},
      {"rgb jpeg", eh::with_jpeg_size(eh::solid_rgb_jpeg(8, 8, 1, 2, 3), 8192, 8192), "image/jpeg",
       268435456},
      {"rgba ktx2", platform::ktx2::testing::write(ktx2), "image/ktx2", 268435456},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextureFile file;
    file.add_view_texture(c.picture, c.mime_type);
    file.budget = std::make_unique<ByteBudget>(std::uint64_t{64} << 20);
    // The count made ahead of decoding and the size named in the refusal have to agree, so both
    // are compared with the same number.
    const auto counted = kelvra_image::Image::decoded_byte_count(
        c.picture, kelvra_image::image::ImageType::mime_type(c.mime_type));
    ASSERT_TRUE(counted) << counted.error().debug_string();
    EXPECT_EQ(*counted, c.decoded);
    auto refused = resolve_texture(file.inputs(), 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), GltfError::Kind::OverBudget);
    EXPECT_EQ(
        refused.error().to_string(),
        fmt::format("the decoded pixels of image 0 would exceed the load's memory budget: it takes {} bytes, "
                    "and the load may still hold 67108864 bytes",
                    c.decoded));
    EXPECT_EQ(file.budget->remaining(), std::uint64_t{64} << 20);
  }

  TextureLoad load;
  TextureFile file;
  file.add_view_texture(png(2));
  file.add_view_texture(png_of(PNG_COLOR_TYPE_RGB, 8, 3));
  file.budget = std::make_unique<ByteBudget>(std::uint64_t{64} << 20);
  const platform::log::CaptureLogs logs;
  auto textures = load_textures(file.inputs(), load.context, pool_of(2));
  ASSERT_FALSE(textures);
  // What the load may still hold depends on whether the small picture was charged first.
  EXPECT_TRUE(
      textures.error().to_string().starts_with("the decoded pixels of image 1 would exceed the load's memory "
                                               "budget: it takes 268435456 bytes, and the "
                                               "load may still hold 671088"))
      << textures.error().to_string();
  EXPECT_TRUE(warnings(logs).empty());
  // The small picture fits the budget, yet no part of it is left in the context once the step
  // fails.
  EXPECT_TRUE(load.context.parts_by_label().empty());
}

// A picture over what one image may take says so, told from its header whatever budget the load
// has left: the 16-bit gray picture of 16384 x 16385 pixels, two bytes a pixel, is 32 KiB over.
// With several textures it is a texture that does not load, as one that does not decode.
TEST(GltfTextures, APictureOverTheLimitOfOneImageSaysSo) {
  namespace eh = kelvra_image::encode_helpers;
  const Bytes picture = eh::with_png_size(
      eh::encode_png(1, 1, PNG_COLOR_TYPE_GRAY, 16, std::vector<std::uint16_t>(1, 9)), 16384, 16385);
  const std::string message =
      "image 0 would exceed the memory limit of one image: it decodes to 536903680 bytes, more than the "
      "536870912 bytes an image may take";
  TextureFile file;
  file.add_view_texture(picture);
  auto refused = resolve_texture(file.inputs(), 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), GltfError::Kind::ImageOverLimit);
  EXPECT_EQ(refused.error().to_string(), message);
  // Being over the limit of one image concerns that picture alone, unlike being over the budget,
  // so it does not fail the import. Nothing is charged for it either.
  EXPECT_FALSE(fails_import(refused.error()));
  EXPECT_EQ(file.budget->remaining(), ByteBudget::DEFAULT_BYTES);
}

// Textures that fail alike are said once, with how many did; a warning given once reads as alone.
TEST(GltfTextures, TexturesThatFailAlikeAreSaidOnceWithTheirCount) {
  TextureLoad load;
  TextureFile file;
  // Three bytes are not a picture in any format. The 40 PNG textures fail with one and the same
  // message, while the one declared as JPEG fails with another, so they form two groups.
  for (int t = 0; t < 40; ++t) file.add_view_texture(Bytes{1, 2, 3}, "image/png");
  file.add_view_texture(Bytes{1, 2, 3}, "image/jpeg");
  file.add_view_texture(png(2));
  const platform::log::CaptureLogs logs;
  auto textures = load_textures(file.inputs(), load.context, pool_of(3));
  ASSERT_TRUE(textures) << textures.error().to_string();
  // Of the 42 textures only the last one loads, and images has no empty places for the others.
  EXPECT_EQ(textures->images.size(), 1U);
  const auto warned = warnings(logs);
  ASSERT_EQ(warned.size(), 2U);
  EXPECT_TRUE(
      warned[0].starts_with("Error loading glTF texture: You may need to add the feature for the file "
                            "format: "))
      << warned[0];
  EXPECT_TRUE(warned[0].ends_with(" (40 textures in all)")) << warned[0];
  EXPECT_TRUE(warned[1].starts_with("Error loading glTF texture: ")) << warned[1];
  EXPECT_EQ(warned[1].find("in all"), std::string::npos) << warned[1];
}

TEST(GltfTextures, NoTextureAddsNothing) {
  TextureLoad load;
  TextureFile file;
  const auto pool = pool_of(1);
  auto textures = load_textures(file.inputs(), load.context, pool);
  ASSERT_TRUE(textures);
  EXPECT_TRUE(textures->images.empty());
  EXPECT_EQ(textures->files.size(), 0U);
  EXPECT_TRUE(load.context.parts_by_label().empty());
}

TEST(GltfTextures, ABadSoleTextureFailsTheStepAndBadTexturesOfSeveralWarn) {
  const auto pool = pool_of(2);
  {
    TextureLoad load;
    TextureFile file;
    // As the only texture its failure is returned as the error itself, without the "Error loading
    // glTF texture: " prefix that warnings carry.
    file.add_view_texture({1, 2, 3});
    auto handles = load_textures(file.inputs(), load.context, pool);
    ASSERT_FALSE(handles);
    EXPECT_TRUE(handles.error().to_string().starts_with("You may need to add the feature for the file format: "))
        << handles.error().to_string();
  }
  {
    TextureLoad load;
    TextureFile file;
    file.add_view_texture({1, 2, 3});
    // Fails for another reason than the first texture, so the two are not merged and two warnings
    // are expected, in texture order.
    file.add_uri_texture("a.png#");
    const platform::log::CaptureLogs logs;
    auto textures = load_textures(file.inputs(), load.context, pool);
    ASSERT_TRUE(textures) << textures.error().to_string();
    EXPECT_TRUE(textures->images.empty());
    EXPECT_EQ(textures->files.size(), 0U);
    EXPECT_TRUE(load.context.parts_by_label().empty());
    const auto warned = warnings(logs);
    ASSERT_EQ(warned.size(), 2U);
    EXPECT_TRUE(warned[0].starts_with("Error loading glTF texture: You may need to add the feature")) << warned[0];
    EXPECT_TRUE(warned[1].starts_with("Error loading glTF texture: invalid image uri: a.png#.")) << warned[1];
  }
}

TEST(GltfTextures, AMalformedFileFailsTheStepWhateverTheTextureCount) {
  const auto pool = pool_of(2);
  TextureLoad load;
  TextureFile file;
  file.add_view_texture(png(1));
  file.add_view_texture(png(1));
  // Makes the second view far longer than its buffer. The first texture is sound and there are two
  // of them, so an ordinary picture error would only warn; this one has to fail the step and leave
  // no labeled part behind.
  file.document.buffer_views[1].byte_length = 1000;
  auto handles = load_textures(file.inputs(), load.context, pool);
  ASSERT_FALSE(handles);
  EXPECT_EQ(handles.error().kind(), GltfError::Kind::Gltf);
  EXPECT_TRUE(load.context.parts_by_label().empty());
}

TEST(GltfTextures, HandlesKeepTextureOrderWhateverOrderDecodingEnds) {
  // Texture 1 decodes slowest, texture 2 at once: decoding ends 2, 0, 1 on three threads.
  const auto pool = pool_of(2);
  TextureLoad load;
  TextureFile file;
  file.add_view_texture(png(512));
  file.add_view_texture(png(1536));
  file.add_view_texture(png(1));
  file.add_uri_texture("textures/wood.png");
  auto textures = load_textures(file.inputs(), load.context, pool);
  ASSERT_TRUE(textures) << textures.error().to_string();
  // The texture that names a file gets no entry in images. It is the last one, so in this test the
  // positions in images still equal the texture indices.
  ASSERT_EQ(textures->images.size(), 3U);
  const std::uint32_t widths[] = {512, 1536, 1};
  for (std::size_t t = 0; t < 3; ++t) {
    const std::string label = "Texture" + std::to_string(t);
    EXPECT_EQ(textures->images[t], load.context.get_label_handle<kelvra_image::Image>(label)) << t;
    ASSERT_NE(load.image(label), nullptr) << t;
    EXPECT_EQ(load.image(label)->texture_descriptor.size.width, widths[t]);
  }
  // Files are looked up by texture index: 3 is the texture with the path, and 0, whose picture is
  // embedded, is not found.
  ASSERT_NE(textures->files.find(3), nullptr);
  EXPECT_EQ(textures->files.find(3)->path, AssetPath::parse("models/textures/wood.png"));
  EXPECT_EQ(textures->files.find(0), nullptr);
}

// Textures that share a picture share its decode: each distinct picture inside the file is decoded
// once per load (a buffer view and a data URI alike, whatever the texture count, on one thread or
// several), and every texture still gets an image of its own, in its own colour space, with its own
// sampler and the picture's pixels. Textures over a picture that does not decode each warn.
TEST(GltfTextures, APictureSharedByManyTexturesIsDecodedOnceAndEachKeepsItsOwnSettings) {
  namespace eh = kelvra_image::encode_helpers;
  // Six different gray values in a 3 x 2 picture, so mixed up rows, columns or pictures would show
  // when the pixels are compared.
  const Bytes gray = eh::encode_png(3, 2, PNG_COLOR_TYPE_GRAY, 8, {0, 40, 80, 120, 160, 200});
  for (const std::size_t workers : {0U, 3U}) {
    const auto pool = pool_of(workers);
    TextureLoad load;
    TextureFile file;
    file.add_view_texture(gray);  // image 0
    file.add_uri_texture("data:image/png;base64," + encode_base64(png(4)));  // image 1
    file.add_view_texture(Bytes{1, 2, 3});  // image 2, which does not decode
    const std::uint32_t filters[] = {9728, 9729};
    // Builds four different samplers: nearest and linear magnification, each once with clamped and
    // once with mirrored wrapping on the first axis.
    for (std::uint32_t s = 0; s < 4; ++s) {
      file.document.samplers.push_back(gltf_sampler(filters[s % 2], std::nullopt, s < 2 ? 33071 : 33648));
    }
    // Textures 3.. take turns over the three pictures, each with its own sampler and colour space.
    constexpr std::size_t SHARED = 12;
    // Since 3 and 4 share no factor, the twelve textures go through each pairing of picture and
    // sampler once. Odd ones are marked linear, so each picture is used in both colour spaces.
    for (std::size_t t = 0; t < SHARED; ++t) {
      platform::gltf::Texture texture;
      texture.source = static_cast<platform::gltf::Index>(t % 3);
      texture.sampler = static_cast<platform::gltf::Index>(t % 4);
      file.document.textures.push_back(texture);
      if (t % 2 == 1) file.linear.insert(file.document.textures.size() - 1);
    }
    const std::size_t count = file.document.textures.size();
    const platform::log::CaptureLogs logs;
    // The counter is read before and after, because decodes made by earlier loads are already in
    // it.
    const std::uint64_t decodes_before = platform::image::decode_count();
    auto textures = load_textures(file.inputs(), load.context, pool);
    ASSERT_TRUE(textures) << textures.error().to_string();
    // Two and not three, as the broken picture does not count as a decode. Fifteen textures over
    // the three pictures would give ten if each decoded its own.
    EXPECT_EQ(platform::image::decode_count() - decodes_before, 2U) << workers;

    const auto reference = [&](std::size_t picture) {
      // The conditional mixes a named vector with a temporary, so its result is a new vector.
      // Binding it to a const reference keeps it alive until the lambda returns.
      const Bytes& bytes = picture == 0 ? gray : png(4);
      return *kelvra_image::Image::from_buffer(bytes, kelvra_image::ImageType::mime_type("image/png"), {}, true,
                                               kelvra_image::image::ImageSampler{},
                                               kelvra_asset::RenderAssetUsages::all());
    };
    // Made only after the decode count has been checked, since making them decodes both pictures
    // again. Just their pixels and sizes are compared, as colour space and sampler differ from
    // texture to texture.
    const kelvra_image::Image pictures[] = {reference(0), reference(1)};
    ASSERT_EQ(textures->images.size(), count - (count / 3));
    // Runs over the loaded textures only, while labels keep the texture index. Texture 2 does not
    // load, so "Texture3" is found at images[2].
    std::size_t handle = 0;
    const kelvra_image::Image* first_of_picture[2] = {nullptr, nullptr};
    for (std::size_t t = 0; t < count; ++t) {
      const std::size_t picture = *file.document.textures[t].source;
      const std::string label = "Texture" + std::to_string(t);
      const kelvra_image::Image* image = load.image(label);
      if (picture == 2) {
        EXPECT_EQ(image, nullptr) << label;
        continue;
      }
      ASSERT_NE(image, nullptr) << label;
      EXPECT_EQ(textures->images[handle++], load.context.get_label_handle<kelvra_image::Image>(label)) << label;
      EXPECT_EQ(image->data, pictures[picture].data) << label;
      // Whatever their samplers and colour spaces, the textures of a picture hold its pixels once.
      if (first_of_picture[picture] == nullptr) first_of_picture[picture] = image;
      EXPECT_TRUE(image->data.shares_with(first_of_picture[picture]->data)) << label;
      EXPECT_EQ(image->texture_descriptor.size, pictures[picture].texture_descriptor.size) << label;
      EXPECT_EQ(image->texture_descriptor.format,
                file.linear.contains(t) ? TextureFormat::Rgba8Unorm : TextureFormat::Rgba8UnormSrgb)
          << label;
      const auto* sampler = image->sampler.get_descriptor();
      ASSERT_NE(sampler, nullptr) << label;
      const auto expected = texture_sampler(file.document, file.document.textures[t], file.default_sampler);
      EXPECT_EQ(*sampler, expected) << label;
    }
    // The samplers do differ between the textures of one picture.
    EXPECT_NE(*load.image("Texture3")->sampler.get_descriptor(), *load.image("Texture6")->sampler.get_descriptor());
    const auto warned = warnings(logs);
    // All failures are over the same picture and read alike, so one warning covers them. It counts
    // 1 + 12 / 3 = 5: texture 2 and the textures 5, 8, 11 and 14.
    ASSERT_EQ(warned.size(), 1U);
    EXPECT_TRUE(warned[0].ends_with(" (" + std::to_string(1 + SHARED / 3) + " textures in all)")) << warned[0];
  }
}

// A texture whose picture is a file of its own starts no load in the step: only a material asking
// for it does, and that load is a dependency of the material and of the glTF file's load.
TEST(GltfTextures, AFileLoadsOnlyWhenAMaterialAsksForIt) {
  const auto pool = pool_of(1);
  TextureLoad load;
  TextureFile file;
  file.add_uri_texture("textures/wood.png");
  file.add_uri_texture("textures/unused.png");
  auto textures = load_textures(file.inputs(), load.context, pool);
  ASSERT_TRUE(textures) << textures.error().to_string();
  // Asks the server which handles exist for a path, so an empty answer means that no load of that
  // file has been started.
  const auto handles_of = [&](std::string_view path) { return load.t.server().get_handles_untyped(AssetPath::parse(path)); };
  EXPECT_TRUE(handles_of("models/textures/wood.png").empty());
  EXPECT_TRUE(handles_of("models/textures/unused.png").empty());
  EXPECT_TRUE(load.context.dependency_ids().empty());

  // Stands in for a material being loaded within the glTF file. A dependency recorded on it has to
  // show up on the outer context as well, or the glTF file could count as loaded before its
  // texture.
  LoadContext material = load.context.begin_labeled_asset();
  const auto wood = textures->files.load(0, material);
  ASSERT_TRUE(wood.has_value());
  ASSERT_NE(wood->path(), nullptr);
  EXPECT_EQ(*wood->path(), AssetPath::parse("models/textures/wood.png"));
  EXPECT_TRUE(material.dependency_ids().contains(wood->id().untyped()));
  EXPECT_TRUE(load.context.dependency_ids().contains(wood->id().untyped()));
  EXPECT_EQ(textures->files.load(0, material), wood);  // asked again: the same asset
  // No texture has index 2, so the result is empty and no load is started.
  EXPECT_FALSE(textures->files.load(2, material).has_value());
  EXPECT_TRUE(handles_of("models/textures/unused.png").empty());
}

}  // namespace kelvra_gltf::loader::textures_test

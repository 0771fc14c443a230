/*
 * Puts image assets through the render-asset plugin frame by frame and checks what comes out: the
 * texture's shape, its sampler, the copy made on resize, the byte budget per frame and the refusal
 * of images the device cannot hold. A test changes images in the main world, runs `app.update()`,
 * and then reads the prepared form from the render world, so nothing it changes is visible there
 * before an update. `Fixture` joins the two worlds and has already spent one frame when a test
 * body begins. Where the result alone would not show what happened, tests look at the null
 * device's command trace or at captured log records.
 */
#include "kelvra_render/texture/gpu_image.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <kelvra_asset/assets.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_image/image_sampler.hpp>
#include <platform/gpu/null.hpp>
#include <platform/log/log.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "texture_support.hpp"

namespace kelvra_render::gpu_image_test {

namespace gpu = platform::gpu;
using kelvra_asset::Assets;
using kelvra_asset::Handle;
using kelvra_image::Image;
using render_asset::RenderAssetBytesPerFrame;
using render_asset::RenderAssetPlugin;
using render_asset::RenderAssets;
using texture::DefaultImageSampler;
using texture::GpuImage;

// Owns the app and looks up each resource anew on every call, so no reference into a world is kept
// here across an update. The constructor leaves the app one frame old, which keeps the preparation
// of the default images out of the traces, logs and byte counts a test takes later.
struct Fixture {
  kelvra_app::App app;

  explicit Fixture(kelvra_app::App made) : app(std::move(made)) {
    kelvra_ecs::World& render = texture_support::render_world(app);
    // The fixture supplies the default sampler itself, built from a plain descriptor, and does so
    // before the first update, since images without a sampler of their own are given this one when
    // they are prepared.
    render.insert_resource(DefaultImageSampler{
        or_panic(render.resource<renderer::RenderDevice>().create_sampler(gpu::SamplerDescriptor{}))});
    app.add_plugins(RenderAssetPlugin<GpuImage>{});
    // The plugin's default images are prepared in the first frame.
    app.update();
  }

  kelvra_ecs::World& render() { return texture_support::render_world(app); }
  Assets<Image>& images() { return app.world().resource_mut<Assets<Image>>(); }
  // Gives nullptr for an image with no prepared form, which is how the tests tell "left out" or
  // "not yet" from "prepared". The pointer leads into a render-world resource, so fetch it again
  // after each update.
  const GpuImage* gpu(const Handle<Image>& image) {
    return render().resource<RenderAssets<GpuImage>>().get(image.id());
  }
  const renderer::RenderDevice& device() { return render().resource<renderer::RenderDevice>(); }
};

// One layer, with `data` passed through unchecked: a length that does not match the size is
// allowed, and one test depends on that. std::nullopt means a texture without initial contents.
// COPY_SRC and COPY_DST let a texture be either end of a copy, as resizing and read-back need.
Image image_of(std::uint32_t width, std::uint32_t height, std::optional<std::vector<std::uint8_t>> data,
               gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm) {
  Image image;
  image.data = std::move(data);
  image.texture_descriptor.size = gpu::Extent3d{width, height, 1};
  image.texture_descriptor.format = format;
  image.texture_descriptor.usage =
      gpu::TextureUsages::COPY_SRC | gpu::TextureUsages::COPY_DST | gpu::TextureUsages::TEXTURE_BINDING;
  return image;
}

// `image` with `edit` applied.
template <class Edit>
Image with(Image image, Edit edit) {
  edit(image);
  return image;
}

// Counts lines, not occurrences: a line that holds `part` twice still adds one.
std::size_t count_containing(const std::vector<std::string>& lines, std::string_view part) {
  std::size_t n = 0;
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) ++n;
  return n;
}

TEST(GpuImage, TakesItsShapeFromTheDescriptorAndSharesTheDefaultSampler) {
  Fixture f(*texture_support::image_app(false));
  // 4 x 2 texels at 4 bytes each make the 32 bytes given here.
  Image image = image_of(4, 2, std::vector<std::uint8_t>(32, 7), gpu::TextureFormat::Rgba8UnormSrgb);
  image.texture_descriptor.mip_level_count = 1;
  // The same image is added twice under two handles. The sampler may be shared between them, but
  // the textures may not, as the last check of this group shows.
  const Handle<Image> a = f.images().add(image);
  const Handle<Image> b = f.images().add(image);
  Image own = image;
  own.sampler =
      kelvra_image::image::ImageSampler::descriptor(kelvra_image::image::ImageSamplerDescriptor::linear());
  const Handle<Image> c = f.images().add(own);
  f.app.update();

  const render_resource::SamplerId default_id = f.render().resource<DefaultImageSampler>().sampler.id();
  ASSERT_NE(f.gpu(a), nullptr);
  EXPECT_EQ(f.gpu(a)->sampler.id(), default_id);
  EXPECT_EQ(f.gpu(b)->sampler.id(), default_id);
  EXPECT_EQ(f.gpu(a)->texture_format, gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(f.gpu(a)->size, (gpu::Extent3d{4, 2, 1}));
  EXPECT_EQ(f.gpu(a)->mip_level_count, 1U);
  EXPECT_NE(f.gpu(a)->texture.id(), f.gpu(b)->texture.id());

  // A sampler of its own is made anew at each preparation.
  const render_resource::SamplerId first = f.gpu(c)->sampler.id();
  EXPECT_NE(first, default_id);
  // Changing one byte through `get_mut` is enough to have the image prepared again at the next
  // update. The sampler descriptor itself stays as it was, so a new id shows that the sampler was
  // rebuilt and not looked up.
  f.images().get_mut(c.id())->data->at(0) = 1;
  f.app.update();
  EXPECT_NE(f.gpu(c)->sampler.id(), first);
  EXPECT_NE(f.gpu(c)->sampler.id(), default_id);

  // 16 x 16 x 4 = 1024 bytes. An image without data has no length at all, which is different from
  // a length of 0.
  EXPECT_EQ(GpuImage::byte_len(image_of(16, 16, std::vector<std::uint8_t>(1024))), 1024U);
  EXPECT_EQ(GpuImage::byte_len(image_of(16, 16, std::nullopt)), std::nullopt);
}

// Each case replaces or adds a 16x4 image and counts the texture copies and warnings of that one
// preparation. A copy takes all three: no data, `copy_on_resize` set, and an earlier prepared form
// to read from. With the earlier form missing, a warning takes the place of the copy, and the
// texture is still made.
TEST(GpuImage, CopyOnResizeWithoutDataCopiesFromThePreviousFormOrWarns) {
  Fixture f(*texture_support::image_app(false));
  const gpu::Device& device = f.device().gpu_device();

  struct Case {
    const char* name;
    bool data;
    bool copy_on_resize;
    bool prepared_before;
    std::size_t copies;
    std::size_t warnings;
  };
  const Case cases[] = {
      {"data and copy_on_resize", true, true, true, 0, 0},
      {"no data, no copy_on_resize", false, false, true, 0, 0},
      {"no data, copy_on_resize, first preparation", false, true, false, 0, 1},
      {"no data, copy_on_resize, prepared before", false, true, true, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Handle<Image>> handle;
    // The earlier form is 8x8, so the replacement differs in both width and height. It gets a
    // frame of its own here, before tracing and log capture start, so that its preparation is not
    // counted.
    if (c.prepared_before) {
      handle = f.images().add(image_of(8, 8, std::nullopt));
      f.app.update();
    }
    // 16 x 4 x 4 = 256 bytes, exactly the full texture, in the case that carries data.
    Image next = image_of(16, 4, c.data ? std::optional(std::vector<std::uint8_t>(256, 1)) : std::nullopt);
    next.copy_on_resize = c.copy_on_resize;
    platform::gpu::null::start_trace(device);
    const platform::log::CaptureLogs logs;
    // Inserting under the old id keeps the image's identity, and that is how its previous GPU form
    // is found. `add` gives a new id, which has no previous form.
    if (handle) {
      (void)f.images().insert(handle->id(), next);
    } else {
      handle = f.images().add(next);
    }
    f.app.update();
    const std::vector<std::string> trace = platform::gpu::null::take_trace(device);
    EXPECT_EQ(count_containing(trace, "copy_texture_to_texture"), c.copies);
    std::size_t warnings = 0;
    for (const auto& record : logs.records())
      if (record.level == platform::log::Level::Warn &&
          record.message.starts_with("No previous asset to copy from for image: Image {"))
        ++warnings;
    EXPECT_EQ(warnings, c.warnings);
    ASSERT_NE(f.gpu(*handle), nullptr);
    EXPECT_EQ(f.gpu(*handle)->size, (gpu::Extent3d{16, 4, 1}));
  }
}

TEST(GpuImage, GrowingWithCopyOnResizeKeepsTheCornerBothSizesShare) {
  std::optional<kelvra_app::App> made = texture_support::image_app(true);
  // This test reads real texels back, so it needs a working driver. GTEST_SKIP returns from the
  // test, which is why `made` can be dereferenced below.
  if (!made) GTEST_SKIP() << "no software Vulkan driver";
  Fixture f(std::move(*made));
  std::vector<std::uint8_t> pixels(64 * 64 * 4);
  // Values run from 1 to 251 and are never 0, so a copied byte cannot be mistaken for the zeros
  // expected outside the copy. A row is 256 bytes and 256 % 251 = 5, so each row starts 5 further
  // on than the last (row 0 with 1, row 1 with 6), and a copy shifted by a row would show.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(1 + i % 251);
  const Handle<Image> handle = f.images().add(image_of(64, 64, pixels));
  f.app.update();

  // Width grows from 64 to 128 while height shrinks from 64 to 32, so the shared corner is 64x32.
  // Copying the full old or the full new extent would run past one of the two textures.
  Image grown = image_of(128, 32, std::nullopt);
  grown.copy_on_resize = true;
  (void)f.images().insert(handle.id(), grown);
  f.app.update();
  ASSERT_NE(f.gpu(handle), nullptr);
  const std::vector<std::uint8_t> texels =
      texture_support::read_texels(f.app, f.gpu(handle)->texture.value(), 4);
  ASSERT_EQ(texels.size(), 128U * 32U * 4U);
  std::size_t wrong = 0;
  for (std::size_t y = 0; y < 32; ++y)
    for (std::size_t x = 0; x < 128; ++x)
      for (std::size_t b = 0; b < 4; ++b) {
        // The row strides differ: 64 texels in the old image, 128 in the new one. Texel (10, 1)
        // starts at byte (64 + 10) * 4 = 296 in `pixels` and at (128 + 10) * 4 = 552 in `texels`.
        // From x = 64 on there was nothing to copy, and zero is expected.
        const std::uint8_t expected = x < 64 ? pixels[(y * 64 + x) * 4 + b] : 0;
        if (texels[(y * 128 + x) * 4 + b] != expected) ++wrong;
      }
  EXPECT_EQ(wrong, 0U);
}

// The budget holds back further images once it is used up, but does not stop the one that crosses
// it. Each image is 150 x 4 = 600 bytes: the first brings the total to 600, still under 1000, so
// the second goes through and makes it 1200, and the third has to wait.
TEST(GpuImage, TheByteBudgetPreparesTwoOfThreeImagesAndTheThirdFirstNextFrame) {
  Fixture f(*texture_support::image_app(false));
  // The limit is set in the main world, although the preparation it governs happens in the render
  // world.
  f.app.world().insert_resource(RenderAssetBytesPerFrame::limited(1000));
  const auto image = [] { return image_of(150, 1, std::vector<std::uint8_t>(600, 9)); };
  const Handle<Image> first = f.images().add(image());
  const Handle<Image> second = f.images().add(image());
  const Handle<Image> third = f.images().add(image());
  {
    const platform::log::CaptureLogs logs;
    f.app.update();
    std::vector<std::string> lines;
    for (const auto& record : logs.records())
      if (record.level == platform::log::Level::Debug && record.target == "kelvra_render::render_asset")
        lines.push_back(record.message);
    EXPECT_EQ(lines,
              std::vector<std::string>{"kelvra_render::texture::gpu_image::GpuImage write budget exhausted "
                                       "with 1 assets remaining (wrote 2)"});
  }
  EXPECT_NE(f.gpu(first), nullptr);
  EXPECT_NE(f.gpu(second), nullptr);
  EXPECT_EQ(f.gpu(third), nullptr);

  // The fourth image joins while the third is still waiting. Both fit into this frame by the same
  // sum, so only the order of their texture ids can show that the one left over went first.
  const Handle<Image> fourth = f.images().add(image());
  f.app.update();
  ASSERT_NE(f.gpu(third), nullptr);
  ASSERT_NE(f.gpu(fourth), nullptr);
  // Texture ids are handed out in creation order.
  EXPECT_LT(f.gpu(third)->texture.id(), f.gpu(fourth)->texture.id());
}

// An image the device would refuse makes no GPU object and no GPU error: it is left out with one
// warning naming it, its size and the device's reason, its neighbours are prepared, and a change
// that makes it fit prepares it. The sizes come from the device's own limits; the largest that fits
// is prepared. Besides its size, the texture's mips, blocks, usage, data and view are asked.
TEST(GpuImage, AnImageTheDeviceWouldRefuseIsLeftOutWithOneWarningUntilItFits) {
  Fixture f(*texture_support::image_app(false));
  const gpu::Limits& limits = f.device().limits();
  std::vector<std::string> gpu_errors;
  // Collects errors across all cases and is checked once at the end: a refusal has to come before
  // the device is asked for the texture, not from the device's own error.
  f.device().gpu_device().on_uncaptured_error(
      [&](const gpu::Error& error) { gpu_errors.push_back(error.message); });
  // Carries no data, so sizes at or past the limits can be described without allocating their
  // bytes.
  const auto shaped = [](gpu::TextureDimension dimension, gpu::Extent3d size) {
    Image image = image_of(1, 1, std::nullopt);
    image.texture_descriptor.dimension = dimension;
    image.texture_descriptor.size = size;
    return image;
  };
  const std::uint32_t d1 = limits.max_texture_dimension_1d, d2 = limits.max_texture_dimension_2d,
                      d3 = limits.max_texture_dimension_3d, layers = limits.max_texture_array_layers;
  using D = gpu::TextureDimension;
  struct Case {
    std::string name;
    Image image;
    std::string limit;  // what the warning names; empty: the image fits
  };
  // Most sizes sit one past a limit read from the device. The 40000-wide ones rely on its 2D limit
  // being lower than that. A 4x4 texture halves to 2x2 and 1x1, hence at most 3 mips, and 2 x 2 x
  // 4 = 16 bytes is why 15 are too few.
  const std::vector<Case> cases = {
      {"0x0 with empty data", image_of(0, 0, std::vector<std::uint8_t>{}), "zero dimension"},
      {"2D 1 past the width", shaped(D::D2, {d2 + 1, 1, 1}),
       fmt::format("max_texture_dimension_2d ({})", d2)},
      {"2D 1 past the height, with data", image_of(1, d2 + 1, std::vector<std::uint8_t>((d2 + 1) * 4, 9)),
       fmt::format("max_texture_dimension_2d ({})", d2)},
      {"2D of 40000x1 with data", image_of(40000, 1, std::vector<std::uint8_t>(40000 * 4, 9)),
       fmt::format("max_texture_dimension_2d ({})", d2)},
      {"2D with 1 layer too many", shaped(D::D2, {1, 1, layers + 1}),
       fmt::format("max_texture_array_layers ({})", layers)},
      {"cube of six 40000x1 faces", shaped(D::D2, {40000, 1, 6}),
       fmt::format("max_texture_dimension_2d ({})", d2)},
      {"1D 1 past the width", shaped(D::D1, {d1 + 1, 1, 1}),
       fmt::format("max_texture_dimension_1d ({})", d1)},
      {"3D 1 past the depth", shaped(D::D3, {1, 1, d3 + 1}),
       fmt::format("max_texture_dimension_3d ({})", d3)},
      {"5 mips on 4x4",
       with(image_of(4, 4, std::nullopt), [](Image& i) { i.texture_descriptor.mip_level_count = 5; }),
       "the mip level count 5 is outside 1..=3 for the size 4x4x1"},
      {"BC1 on a device without BC", image_of(4, 4, std::nullopt, gpu::TextureFormat::Bc1RgbaUnorm),
       "the format Bc1RgbaUnorm needs the feature TEXTURE_COMPRESSION_BC, which the device lacks"},
      {"1D with 2 mips",
       with(shaped(D::D1, {8, 1, 1}), [](Image& i) { i.texture_descriptor.mip_level_count = 2; }),
       "a 1D texture has 1 mip, not 2"},
      {"no usage", with(image_of(2, 2, std::nullopt), [](Image& i) { i.texture_descriptor.usage = {}; }),
       "the usage is empty"},
      {"data one byte short", image_of(2, 2, std::vector<std::uint8_t>(15, 9)),
       "the data holds 15 bytes but the texture needs 16"},
      {"cube view of one layer",
       with(image_of(4, 4, std::nullopt),
            [](Image& i) {
              // The texture itself is valid here and only the view is not, so this case fails
              // unless the view is examined along with the texture.
              i.texture_view_descriptor =
                  gpu::TextureViewDescriptor{.dimension = gpu::TextureViewDimension::Cube};
            }),
       "its view: a Cube view has 6 layers, not 1"},
      {"2D at the largest width", shaped(D::D2, {d2, 1, 1}), ""},
      {"3D at the largest depth", shaped(D::D3, {1, 1, d3}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A valid neighbour is added in each case, to show that a refused image does not hold up the
    // others of its frame.
    const Handle<Image> good = f.images().add(image_of(2, 2, std::nullopt));
    const Handle<Image> handle = f.images().add(c.image);
    std::vector<std::string> warnings;
    {
      const platform::log::CaptureLogs logs;
      // Three frames with an unchanged image: a refusal reported again in each frame would give
      // three warnings instead of one.
      for (int frame = 0; frame < 3; ++frame) f.app.update();
      for (const auto& record : logs.records())
        if (record.level <= platform::log::Level::Warn) warnings.push_back(record.message);
    }
    EXPECT_NE(f.gpu(good), nullptr);
    if (c.limit.empty()) {
      EXPECT_NE(f.gpu(handle), nullptr);
      EXPECT_TRUE(warnings.empty()) << fmt::format("{}", fmt::join(warnings, "; "));
      continue;
    }
    EXPECT_EQ(f.gpu(handle), nullptr);
    // Has to be an ASSERT, since the checks below index `warnings[0]`.
    ASSERT_EQ(warnings.size(), 1U) << fmt::format("{}", fmt::join(warnings, "; "));
    const gpu::Extent3d& size = c.image.texture_descriptor.size;
    EXPECT_TRUE(warnings[0].starts_with(
        fmt::format("Image {} of {}x{}x{} cannot be made on this device: ", handle.id().to_string(),
                    size.width, size.height, size.depth_or_array_layers)))
        << warnings[0];
    EXPECT_NE(warnings[0].find(c.limit), std::string::npos) << warnings[0];

    (void)f.images().insert(handle.id(), image_of(4, 4, std::nullopt));
    // The replacement went in under the refused image's id, and one frame has to be enough to
    // prepare it: an earlier refusal must not stick to the id.
    f.app.update();
    ASSERT_NE(f.gpu(handle), nullptr);
    EXPECT_EQ(f.gpu(handle)->size, (gpu::Extent3d{4, 4, 1}));
  }
  EXPECT_TRUE(gpu_errors.empty()) << fmt::format("{}", fmt::join(gpu_errors, "; "));
}

TEST(GpuImage, PluginName) {
  // The name spells out the asset type with its namespaces, so moving or renaming either type
  // changes it.
  EXPECT_EQ(RenderAssetPlugin<GpuImage>{}.name(),
            "kelvra_render::render_asset::RenderAssetPlugin<kelvra_render::texture::gpu_image::GpuImage>");
}

}  // namespace kelvra_render::gpu_image_test

/*
 * Checks what the texture plugin leaves in the main and render worlds: a default sampler, white
 * and zero fallback images, caches, and the table of manual texture views. The tests start from
 * `image_app`, add the plugin, run `finish()` and then look up resources. Whatever the plugin is
 * meant to find, such as an application's own fallback or the compressed format support, has to be
 * inserted before `finish()`. Descriptors and ids are compared on the null device, whereas texel
 * values need the software Vulkan device. Manual views also need an `update()`, which carries them
 * from the main world to the render world.
 */
#include "kelvra_render/texture/texture_plugin.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <kelvra_asset/server.hpp>
#include <kelvra_asset/server/loaders.hpp>
#include <kelvra_ecs/system/system_state.hpp>
#include <kelvra_image/compressed_format_support.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include "kelvra_render/texture/fallback_image.hpp"
#include "kelvra_render/texture/manual_texture_view.hpp"
#include "kelvra_render/texture/texture_cache.hpp"
#include "texture_support.hpp"

namespace kelvra_render::texture_plugin_test {

namespace gpu = platform::gpu;
using texture::DefaultImageSampler;
using texture::FallbackImage;
using texture::FallbackImageCubemap;
using texture::FallbackImageFormatMsaaCache;
using texture::FallbackImageMsaa;
using texture::FallbackImageZero;
using texture::GpuImage;
using texture::ManualTextureView;
using texture::ManualTextureViews;
using texture::TexturePlugin;

// The image app with the texture plugin, finished.
std::optional<kelvra_app::App> texture_app(bool vulkan) {
  std::optional<kelvra_app::App> app = texture_support::image_app(vulkan);
  // Empty only when `vulkan` was asked for and the machine has no driver. With false there is
  // always an app, so callers passing false dereference the result without a check.
  if (!app) return app;
  app->add_plugins(TexturePlugin{});
  app->finish();
  return app;
}

// Counts records at Warn level whose message holds `part` anywhere. The same text at another level
// is not counted, and unrelated warnings do not disturb a test that wants exactly zero or one.
std::size_t warnings_containing(const platform::log::CaptureLogs& logs, std::string_view part) {
  std::size_t n = 0;
  for (const auto& record : logs.records())
    if (record.level == platform::log::Level::Warn && record.message.find(part) != std::string::npos) ++n;
  return n;
}

// Holds the shared lock for reading across both the lookup and `is_ready()`, so the loader table
// cannot change between the two. False stands for two cases: the name is not registered, or it is
// registered but the loader is not ready.
bool image_loader_ready(kelvra_app::App& app) {
  const auto& shared = *app.world().resource<kelvra_asset::AssetServer>().loaders();
  const std::shared_lock lock(shared.lock);
  const auto found = shared.loaders.get_by_name("kelvra_image::image_loader::ImageLoader");
  return found && found->is_ready();
}

// The fallbacks filled with opaque white: the six of `FallbackImage` (1d, 2d, 2d array, cube, cube
// array, 3d) and the cube map.
std::array<const GpuImage*, 7> white_fallbacks(kelvra_ecs::World& render) {
  const FallbackImage& fallback = render.resource<FallbackImage>();
  // The order is a contract with the first test, whose tables of layers, attachment flags and
  // dimensions use the same positions. The pointers lead into render world resources and last only
  // as long as those stay in place.
  return {&fallback.d1,
          &fallback.d2,
          &fallback.d2_array,
          &fallback.cube,
          &fallback.cube_array,
          &fallback.d3,
          &render.resource<FallbackImageCubemap>().image};
}

TEST(TexturePlugin, FinishMakesTheSamplerAndFallbacksAndKeepsWhatIsThere) {
  std::optional<kelvra_app::App> app = texture_support::image_app(false);
  app->add_plugins(TexturePlugin{});
  kelvra_ecs::World& render = texture_support::render_world(*app);
  // A fallback the application made itself stays.
  const renderer::RenderDevice& device = render.resource<renderer::RenderDevice>();
  // `finish()` has not run yet, so the fallback is built with a sampler of the test's own instead
  // of the plugin's default one.
  const DefaultImageSampler own_sampler{or_panic(device.create_sampler(gpu::SamplerDescriptor{}))};
  render.insert_resource(FallbackImageZero{
      texture::fallback_image_new(device, render.resource<renderer::RenderQueue>(), own_sampler,
                                  gpu::TextureFormat::Rgba8Unorm, gpu::TextureViewDimension::D2, 1, 7)});
  // The id tells the original texture from a replacement: had `finish()` put its own zero image
  // here, the later comparison with `kept` would fail.
  const render_resource::TextureId kept = render.resource<FallbackImageZero>().image.texture.id();
  // Presence is what counts: even a support value built from 0 keeps the warning away, while the
  // next test leaves the resource out and gets one.
  app->world().insert_resource(
      kelvra_image::image::CompressedImageFormatSupport{kelvra_image::image::CompressedFormatSupport(0)});
  {
    const platform::log::CaptureLogs logs;
    app->finish();
    EXPECT_EQ(warnings_containing(logs, "CompressedImageFormatSupport"), 0U);
  }
  EXPECT_TRUE(image_loader_ready(*app));

  ASSERT_TRUE(render.contains_resource<DefaultImageSampler>());
  ASSERT_TRUE(render.contains_resource<FallbackImage>());
  ASSERT_TRUE(render.contains_resource<FallbackImageCubemap>());
  ASSERT_TRUE(render.contains_resource<FallbackImageFormatMsaaCache>());
  // Multisampled fallbacks are made on request, so right after `finish()` the cache exists but
  // holds nothing.
  EXPECT_TRUE(render.resource<FallbackImageFormatMsaaCache>().images.empty());
  EXPECT_EQ(render.resource<FallbackImageZero>().image.texture.id(), kept);
  EXPECT_TRUE(app->world().contains_resource<ManualTextureViews>());
  EXPECT_TRUE(render.contains_resource<texture::TextureCache>());

  const render_resource::SamplerId sampler = render.resource<DefaultImageSampler>().sampler.id();
  const std::array<const GpuImage*, 7> all = white_fallbacks(render);
  // Positions follow `white_fallbacks`. The cube shapes at 3, 4 and 6 have six layers, one for
  // each face; the 3d image at 5 has depth 1. Index 3, for example, expects a D2 texture of 1x1x6
  // that can be a render attachment.
  const std::uint32_t layers[] = {1, 1, 1, 6, 6, 1, 6};
  const bool attachment[] = {false, true, true, true, true, false, true};
  const gpu::TextureDimension dimensions[] = {gpu::TextureDimension::D1, gpu::TextureDimension::D2,
                                              gpu::TextureDimension::D2, gpu::TextureDimension::D2,
                                              gpu::TextureDimension::D2, gpu::TextureDimension::D3,
                                              gpu::TextureDimension::D2};
  for (std::size_t i = 0; i < std::size(all); ++i) {
    SCOPED_TRACE(i);
    const gpu::TextureDescriptor& descriptor = all[i]->texture.value().descriptor();
    EXPECT_EQ(all[i]->sampler.id(), sampler);
    EXPECT_EQ(all[i]->size, (gpu::Extent3d{1, 1, layers[i]}));
    EXPECT_EQ(descriptor.size, (gpu::Extent3d{1, 1, layers[i]}));
    EXPECT_EQ(descriptor.dimension, dimensions[i]);
    EXPECT_EQ(descriptor.format, gpu::TextureFormat::Rgba8UnormSrgb);
    // Masks a single flag, so the image may carry other usages without failing the check.
    EXPECT_EQ((descriptor.usage & gpu::TextureUsages::RENDER_ATTACHMENT) != gpu::TextureUsages::NONE,
              attachment[i]);
    EXPECT_EQ(all[i]->mip_level_count, 1U);
  }
  EXPECT_EQ(TexturePlugin{}.name(), "kelvra_render::texture::TexturePlugin");
}

// A missing support resource costs one warning and nothing else: the loader still becomes ready.
// The capture starts after `add_plugins`, so what it counts was logged during `finish()`.
TEST(TexturePlugin, WithoutCompressedFormatSupportItWarnsOnceAndStillRegistersTheLoader) {
  std::optional<kelvra_app::App> app = texture_support::image_app(false);
  app->add_plugins(TexturePlugin{});
  const platform::log::CaptureLogs logs;
  app->finish();
  EXPECT_EQ(warnings_containing(logs, "CompressedImageFormatSupport resource not found"), 1U);
  EXPECT_TRUE(image_loader_ready(*app));
}

// Uses the bare render test app, without the `ImagePlugin` that `image_app` adds. The failure is a
// panic inside `finish()`, and its text speaks of an index, not of the plugin that is absent.
TEST(TexturePlugin, FinishWithoutTheImagePluginStops) {
  kelvra_app::App app = testing::render_test_app();
  app.add_plugins(TexturePlugin{});
  EXPECT_THAT(platform::testing::panic_text([&] { app.finish(); }),
              ::testing::HasSubstr("index out of bounds"));
}

TEST(TexturePlugin, FallbackImagesReadBackWhiteAndZero) {
  std::optional<kelvra_app::App> app = texture_app(true);
  if (!app) GTEST_SKIP() << "no software Vulkan driver";
  kelvra_ecs::World& render = texture_support::render_world(*app);
  for (const GpuImage* image : white_fallbacks(render)) {
    const std::vector<std::uint8_t> texels = texture_support::read_texels(*app, image->texture.value(), 4);
    // One texel of four bytes per layer: a cube with 6 layers gives 24 bytes of 255, a plain 2d
    // image gives 4. A failed read-back arrives as an empty vector and so fails here too.
    EXPECT_EQ(texels, std::vector<std::uint8_t>(4U * image->size.depth_or_array_layers, 255));
  }
  EXPECT_EQ(texture_support::read_texels(*app, render.resource<FallbackImageZero>().image.texture.value(), 4),
            std::vector<std::uint8_t>(4, 0));
}

TEST(TexturePlugin, MsaaFallbacksAreMadeOncePerSampleCountAndFormat) {
  // Pixels only on the software driver (the null device keeps no texels); the rest on either.
  std::optional<kelvra_app::App> app = texture_app(true);
  const bool pixels = app.has_value();
  if (!app) app = texture_app(false);
  kelvra_ecs::World& render = texture_support::render_world(*app);
  // `FallbackImageMsaa` is a system parameter, so `SystemState` takes the place of the system that
  // would receive it.
  kelvra_ecs::SystemState<FallbackImageMsaa> state(render);
  auto [msaa] = state.get(render);

  const GpuImage& depth = msaa.image_for_samplecount(4, gpu::TextureFormat::Depth32Float);
  const gpu::TextureDescriptor& descriptor = depth.texture.value().descriptor();
  EXPECT_EQ(descriptor.sample_count, 4U);
  EXPECT_EQ(descriptor.dimension, gpu::TextureDimension::D2);
  EXPECT_EQ(descriptor.format, gpu::TextureFormat::Depth32Float);
  EXPECT_NE(descriptor.usage & gpu::TextureUsages::RENDER_ATTACHMENT, gpu::TextureUsages::NONE);
  // The id is copied out so that the comparisons below do not depend on `depth` staying valid
  // while the cache grows.
  const render_resource::TextureId depth_id = depth.texture.id();
  EXPECT_EQ(msaa.image_for_samplecount(4, gpu::TextureFormat::Depth32Float).texture.id(), depth_id);
  const GpuImage& colour = msaa.image_for_samplecount(4, gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_NE(colour.texture.id(), depth_id);
  const GpuImage& single = msaa.image_for_samplecount(1, gpu::TextureFormat::Rgba8UnormSrgb);
  // Four requests, three distinct pairs: 4 samples with Depth32Float, 4 with Rgba8UnormSrgb and 1
  // with Rgba8UnormSrgb. The repeated depth request added nothing.
  EXPECT_EQ(render.resource<FallbackImageFormatMsaaCache>().images.size(), 3U);
  // Only the image with one sample is read back, since a multisampled texture cannot be copied to
  // a buffer.
  if (pixels) {
    EXPECT_EQ(texture_support::read_texels(*app, single.texture.value(), 4),
              std::vector<std::uint8_t>(4, 255));
  }
}

TEST(TexturePlugin, ManualTextureViewsFollowTheMainWorld) {
  std::optional<kelvra_app::App> app = texture_app(false);
  kelvra_ecs::World& render = texture_support::render_world(*app);
  const renderer::RenderDevice& device = render.resource<renderer::RenderDevice>();
  gpu::TextureDescriptor descriptor;
  descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT;
  const render_resource::TextureView view =
      or_panic(or_panic(device.create_texture(descriptor)).create_view(gpu::TextureViewDescriptor{}));

  // The table arrives in the render world even while it is empty.
  app->update();
  ASSERT_TRUE(render.contains_resource<ManualTextureViews>());
  EXPECT_TRUE(render.resource<ManualTextureViews>().empty());

  const kelvra_camera::camera::ManualTextureViewHandle handle{7};
  app->world().resource_mut<ManualTextureViews>().insert(
      handle, ManualTextureView{view, {64, 32}, gpu::TextureFormat::Rgba8Unorm});
  app->update();
  const ManualTextureView* copied = render.resource<ManualTextureViews>().get(handle);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->texture_view.id(), view.id());
  EXPECT_EQ(copied->size, (vecmath::UVec2{64, 32}));
  EXPECT_EQ(render.resource<ManualTextureViews>().get(kelvra_camera::camera::ManualTextureViewHandle{8}),
            nullptr);

  // An edit in place, with no new insert, has to reach the render world as well; otherwise 64x32
  // would remain there. The entry is looked up afresh afterwards because the update may have
  // replaced what `copied` points to.
  app->world().resource_mut<ManualTextureViews>().get_mut(handle)->size = vecmath::UVec2{128, 16};
  app->update();
  EXPECT_EQ(render.resource<ManualTextureViews>().get(handle)->size, (vecmath::UVec2{128, 16}));

  EXPECT_EQ(
      extract_resource::ExtractResourcePlugin<ManualTextureViews>{}.name(),
      "kelvra_render::extract_resource::ExtractResourcePlugin<kelvra_render::texture::manual_texture_view::"
      "ManualTextureViews>");
}

}  // namespace kelvra_render::texture_plugin_test

/*
 * Checks what adding the plugin does to an app: to the main world alone, to a render app whose
 * tables the application supplied, on a second addition, and to the twins of cameras over two
 * updates. Each test builds its own app from the support code. In the tests that run frames the
 * order is fixed: add the plugin, finish the app, then update, since the start-up system and the
 * extraction run in an update. Results are then read from the main world and the render world side
 * by side.
 */
#include "kelvra_core_pipeline/tonemapping/plugin.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/io/embedded.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/render_resource/pipeline_specializer.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/texture/fallback_image.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/panic_text.hpp>

#include "kelvra_core_pipeline/fullscreen_vertex_shader.hpp"
#include "kelvra_core_pipeline/tonemapping/lut.hpp"
#include "kelvra_core_pipeline/tonemapping/pipeline.hpp"
#include "kelvra_core_pipeline/tonemapping/settings.hpp"
#include "tonemapping_app_support.hpp"

namespace kelvra_core_pipeline::tonemapping::tonemapping_plugin_test {

namespace gpu = platform::gpu;
namespace support = tonemapping_app_support;
using kelvra_asset::Assets;
using kelvra_asset::Handle;
using kelvra_ecs::Entity;
using kelvra_image::Image;
using kelvra_render::sync_world::RenderEntity;
using kelvra_render::sync_world::SyncToRenderWorld;

constexpr std::string_view FOLDER = "kelvra_core_pipeline/tonemapping/";

// The render-side app the plugin is built into, with the fullscreen shader its pipeline start-up
// reads; finished by the caller.
kelvra_app::App render_app_for_plugin() {
  kelvra_app::App app = support::tonemapping_test_app(true);
  kelvra_ecs::World& render = support::render_world(app);
  render.insert_resource(FullscreenShader::from_world(render));
  return app;
}

void finish(kelvra_app::App& app) {
  app.finish();
  app.cleanup();
}

// Without a render sub-app: at most one error line, and the whole main-world half: the three files
// embedded, the two shared modules loaded, the three tables decoded in their order, the settings
// paired with render twins.
TEST(TonemappingPlugin, WithoutARenderAppTheMainWorldHalfIsBuilt) {
  // Capturing starts before the plugin is added, because the missing render app is reported while
  // the plugin is built.
  const platform::log::CaptureLogs logs;
  kelvra_app::App app = support::tonemapping_test_app(false);
  const std::size_t images_before = app.world().resource<Assets<Image>>().len();
  app.add_plugins(TonemappingPlugin{});
  std::vector<std::string> errors;
  for (const auto& record : logs.records())
    if (record.level == platform::log::Level::Error) errors.push_back(record.message);
  // Logged once per process: an earlier test of this program may have had it.
  ASSERT_LE(errors.size(), 1U);
  if (!errors.empty()) {
    EXPECT_EQ(errors[0],
              "Render app did not exist when trying to add `extract_resource` for "
              "<kelvra_core_pipeline::tonemapping::TonemappingLuts>.");
  }
  EXPECT_EQ(app.get_sub_app_mut(kelvra_render::RenderApp{}), nullptr);
  EXPECT_EQ(TonemappingPlugin{}.name(), "kelvra_core_pipeline::tonemapping::TonemappingPlugin");

  const auto& embedded = app.world().resource<kelvra_asset::io::embedded::EmbeddedAssetRegistry>();
  // The order matters: the first two entries are the modules whose handles are kept, and the loop
  // over `shaders` below pairs them by position. The third, the pass's own shader, is embedded but
  // has no handle there.
  const std::pair<std::string_view, std::string_view> files[] = {
      {"tonemapping_shared.wgsl", tonemapping_shared_shader_source()},
      {"lut_bindings.wgsl", lut_bindings_shader_source()},
      {"tonemapping.wgsl", tonemapping_shader_source()}};
  for (const auto& [name, source] : files) {
    SCOPED_TRACE(std::string(name));
    const auto stored = embedded.root_dir.get_asset(std::string(FOLDER) + std::string(name));
    ASSERT_TRUE(stored.has_value());
    const std::span<const std::uint8_t> bytes = stored->value.bytes();
    // The bytes are viewed as text without a copy and compared whole, so a truncated or altered
    // file fails.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), source);
  }
  const auto& shaders = app.world().resource<TonemappingShaderHandles>().handles;
  ASSERT_EQ(shaders.size(), 2U);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_NE(shaders[i].path(), nullptr);
    EXPECT_EQ(*shaders[i].path(), kelvra_asset::AssetPath::parse("embedded://" + std::string(FOLDER) +
                                                                  std::string(files[i].first)));
  }

  // 64³, 32³ and 48³ texels, in the order blender_filmic, agx, tony_mc_mapface.
  const TonemappingLuts& luts = app.world().resource<TonemappingLuts>();
  const Assets<Image>& images = app.world().resource<Assets<Image>>();
  // A difference, not a total, so images that the app holds from the start do not matter.
  EXPECT_EQ(images.len(), images_before + 3);
  struct Row {
    const Handle<Image>* handle;
    std::uint32_t edge;
    gpu::TextureFormat format;
    std::size_t bytes;
  };
  // A texel takes 8 bytes in Rgba16Float and 4 in Rgb9e5Ufloat: 64³ = 262,144 texels × 8 =
  // 2,097,152 bytes, 32³ × 8 = 262,144 and 48³ × 4 = 442,368. There is one mip level each, so
  // these are the whole sizes.
  const Row rows[] = {{&luts.blender_filmic, 64, gpu::TextureFormat::Rgba16Float, 2'097'152},
                      {&luts.agx, 32, gpu::TextureFormat::Rgba16Float, 262'144},
                      {&luts.tony_mc_mapface, 48, gpu::TextureFormat::Rgb9e5Ufloat, 442'368}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.edge);
    // The handle came from adding an image to the store, not from a fixed id.
    EXPECT_FALSE(row.handle->is_uuid());
    const Image* image = images.get(row.handle->id());
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->data.has_value());
    EXPECT_EQ(image->data->size(), row.bytes);
    EXPECT_EQ(image->texture_descriptor.size, (gpu::Extent3d{row.edge, row.edge, row.edge}));
    EXPECT_EQ(image->texture_descriptor.dimension, gpu::TextureDimension::D3);
    EXPECT_EQ(image->texture_descriptor.mip_level_count, 1U);
    EXPECT_EQ(image->texture_descriptor.format, row.format);
    ASSERT_NE(image->sampler.get_descriptor(), nullptr);
    EXPECT_EQ(image->sampler.get_descriptor()->label, "Tonemapping LUT sampler");
  }

  // Neither entity is a camera, and each has only one of the settings: either component on its own
  // must bring the marker that gives an entity its render twin.
  const Entity method = app.world().spawn(Tonemapping(Tonemapping::AgX)).id();
  const Entity dither = app.world().spawn(DebandDither(DebandDither::Enabled)).id();
  EXPECT_NE(app.world().get<SyncToRenderWorld>(method), nullptr);
  EXPECT_NE(app.world().get<SyncToRenderWorld>(dither), nullptr);
}

// Tables the application inserted first stay: no table is decoded, and the render world binds the
// application's images.
TEST(TonemappingPlugin, TablesTheApplicationInsertedAreKeptAndBound) {
  kelvra_app::App app = render_app_for_plugin();
  auto& images = app.world().resource_mut<Assets<Image>>();
  const TonemappingLuts own{
      images.add(setup_tonemapping_lut_image(support::small_lut_file(97, 4), "ktx2")),
      images.add(setup_tonemapping_lut_image(support::small_lut_file(97, 2), "ktx2")),
      images.add(setup_tonemapping_lut_image(support::small_lut_file(123, 3), "ktx2"))};
  // Inserted before the plugin, which looks for existing tables while it is being built; the image
  // count is therefore checked right after adding it, with no update between. `own` keeps its
  // handles for the comparisons further down.
  app.world().insert_resource(own);
  const std::size_t images_before = app.world().resource<Assets<Image>>().len();
  app.add_plugins(TonemappingPlugin{});
  EXPECT_EQ(app.world().resource<Assets<Image>>().len(), images_before);
  EXPECT_EQ(app.world().resource<TonemappingLuts>().agx, own.agx);
  kelvra_ecs::World& render = support::render_world(app);
  EXPECT_TRUE(
      render.contains_resource<kelvra_render::render_resource::SpecializedRenderPipelines<TonemappingPipeline>>());
  // The store of specialized pipelines exists as soon as the plugin is added, but the pipeline
  // itself is made by a start-up system and needs the update below.
  EXPECT_FALSE(render.contains_resource<TonemappingPipeline>());
  finish(app);

  app.update();
  // The pipeline's start-up ran.
  EXPECT_TRUE(render.contains_resource<TonemappingPipeline>());
  const auto& gpu_images = render.resource<kelvra_render::render_asset::RenderAssets<kelvra_render::texture::GpuImage>>();
  const kelvra_render::texture::GpuImage* tony = gpu_images.get(own.tony_mc_mapface.id());
  ASSERT_NE(tony, nullptr);
  const LutBindings bindings = get_lut_bindings(gpu_images, render.resource<TonemappingLuts>(), Tonemapping::TonyMcMapface,
                                                render.resource<kelvra_render::texture::FallbackImage>());
  // Comparing view ids tells the application's texture apart from the fallback image, which is
  // also passed in.
  EXPECT_EQ(bindings.first.id(), tony->texture_view.id());
  EXPECT_EQ(bindings.second.value().label(), "Tonemapping LUT sampler");
}

TEST(TonemappingPlugin, AddingItTwiceStops) {
  kelvra_app::App app = render_app_for_plugin();
  app.add_plugins(TonemappingPlugin{});
  // `panic_text` gives "<no panic>" when its callable returns, so a second addition that passed
  // quietly would fail the comparison too.
  EXPECT_EQ(platform::testing::panic_text([&] { app.add_plugins(TonemappingPlugin{}); }),
            "Error adding plugin kelvra_core_pipeline::tonemapping::TonemappingPlugin: : plugin was already added in "
            "application");
}

// The settings reach the render twins of cameras only; a camera that loses `DebandDither` gets a
// fresh twin at the next extraction, with its other settings and without the dither.
TEST(TonemappingPlugin, SettingsFollowCamerasToTheirTwins) {
  kelvra_app::App app = render_app_for_plugin();
  app.add_plugins(TonemappingPlugin{});
  finish(app);
  const Entity camera =
      app.world()
          .spawn(std::tuple{kelvra_camera::camera::Camera{}, Tonemapping(Tonemapping::AgX), DebandDither(DebandDither::Enabled)})
          .id();
  const Entity not_a_camera = app.world().spawn(std::tuple{Tonemapping(Tonemapping::Reinhard), DebandDither(DebandDither::Enabled)}).id();
  app.update();

  kelvra_ecs::World& render = support::render_world(app);
  // Looks the twin up on each call instead of storing it, because the camera's twin is replaced in
  // this test. It needs an entity that has been synced, so an update comes first.
  const auto twin_of = [&](Entity main) { return app.world().get<RenderEntity>(main)->id(); };
  const Entity first_twin = twin_of(camera);
  ASSERT_NE(render.get<Tonemapping>(first_twin), nullptr);
  EXPECT_EQ(*render.get<Tonemapping>(first_twin), Tonemapping::AgX);
  ASSERT_NE(render.get<DebandDither>(first_twin), nullptr);
  EXPECT_EQ(*render.get<DebandDither>(first_twin), DebandDither::Enabled);
  // The twin exists, since the settings alone make an entity synced; it just receives neither of
  // them, because the entity has no `Camera`.
  ASSERT_NE(app.world().get<RenderEntity>(not_a_camera), nullptr);
  EXPECT_EQ(render.get<Tonemapping>(twin_of(not_a_camera)), nullptr);
  EXPECT_EQ(render.get<DebandDither>(twin_of(not_a_camera)), nullptr);

  app.world().entity_mut(camera).remove<DebandDither>();
  app.update();
  // The old twin is gone entirely, so an id taken before the removal no longer leads to the
  // camera's data.
  EXPECT_FALSE(render.get_entity(first_twin).has_value());
  const Entity second_twin = twin_of(camera);
  EXPECT_NE(second_twin, first_twin);
  ASSERT_NE(render.get<Tonemapping>(second_twin), nullptr);
  // The AgX value was copied again from the main world, which still has it.
  EXPECT_EQ(*render.get<Tonemapping>(second_twin), Tonemapping::AgX);
  EXPECT_EQ(render.get<DebandDither>(second_twin), nullptr);
}

}  // namespace kelvra_core_pipeline::tonemapping::tonemapping_plugin_test

// A new atmosphere probe in the main world: its face size raised to a power of two (and made one
// the environment-map generation accepts), its zero-filled cube image, which the render world can
// prepare, and the two components it gets once.

#include "kelvra_pbr/atmosphere/environment.hpp"

#include "../pbr_app_support.hpp"
#include "../render/render_device_support.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/render_asset.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/probe.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_resource/pipeline_cache.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_render/view/window.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/gpu/null.hpp>
#include <platform/log/log.hpp>
#include <platform/vecmath/quat.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvra_pbr::atmosphere::environment_test {
namespace {

namespace gpu = platform::gpu;
using environment::AtmosphereEnvironmentMap;
using kelvra_ecs::Entity;
using kelvra_image::Image;
using kelvra_light::AtmosphereEnvironmentMapLight;
using kelvra_light::GeneratedEnvironmentMapLight;

// A main world with an image store, and the set-up system run against it, commands applied.
struct ProbeWorld {
  ProbeWorld() {
    world.init_resource<kelvra_asset::Assets<Image>>();
    (void)setup.initialize(world);
  }

  Entity light(vecmath::UVec2 size, float intensity = 1.0F, bool affects_lightmapped = true) {
    return world.spawn(AtmosphereEnvironmentMapLight{intensity, size, affects_lightmapped}).id();
  }
  // One run; answers the warnings it logged as "target: message".
  std::vector<std::string> frame() {
    const platform::log::CaptureLogs logs;
    EXPECT_TRUE(setup.run(world));
    std::vector<std::string> warnings;
    for (const auto& record : logs.records()) {
      if (record.level == platform::log::Level::Warn)
        warnings.push_back(std::string(record.target) + ": " + record.message);
    }
    return warnings;
  }
  const AtmosphereEnvironmentMap* map(Entity entity) { return world.get<AtmosphereEnvironmentMap>(entity); }
  const Image* image(Entity entity) {
    return world.resource<kelvra_asset::Assets<Image>>().get(map(entity)->environment_map.id());
  }
  std::size_t image_count() { return world.resource<kelvra_asset::Assets<Image>>().len(); }

  kelvra_ecs::World world;
  decltype(kelvra_ecs::into_system<&environment::prepare_atmosphere_probe_components>()) setup =
      kelvra_ecs::into_system<&environment::prepare_atmosphere_probe_components>();
};

const std::string TARGET = "kelvra_pbr::atmosphere::environment: ";

std::string power_of_two_warning(const char* requested, const char* corrected) {
  return TARGET + "Non-power-of-two AtmosphereEnvironmentMapLight size " + requested + ", correcting to " +
         corrected;
}
std::string square_warning(const char* corrected, const char* used) {
  return TARGET + "AtmosphereEnvironmentMapLight size " + corrected +
         " is not square or exceeds 8192 texels, using " + used;
}

TEST(AtmosphereProbeSetUp, FaceSizesBecomeSquarePowersOfTwoWithAWarningForEachCorrection) {
  struct Case {
    vecmath::UVec2 requested;
    vecmath::UVec2 used;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases{
      {{300, 300}, {512, 512}, {power_of_two_warning("[300, 300]", "[512, 512]")}},
      {{512, 512}, {512, 512}, {}},
      {{0, 0}, {1, 1}, {power_of_two_warning("[0, 0]", "[1, 1]")}},
      {{1, 1}, {1, 1}, {}},
      {{8, 8}, {8, 8}, {}},
      {{8192, 8192}, {8192, 8192}, {}},
      // The generation takes only square faces of at most 8192 texels: the larger side, capped.
      {{1024, 256}, {1024, 1024}, {square_warning("[1024, 256]", "[1024, 1024]")}},
      {{100, 1000},
       {1024, 1024},
       {power_of_two_warning("[100, 1000]", "[128, 1024]"), square_warning("[128, 1024]", "[1024, 1024]")}},
      {{16384, 16384}, {8192, 8192}, {square_warning("[16384, 16384]", "[8192, 8192]")}},
      // No 32-bit power of two lies above 2^31: the correction stops there instead of overflowing.
      {{0xFFFFFFFFU, 3},
       {8192, 8192},
       {power_of_two_warning("[4294967295, 3]", "[2147483648, 4]"),
        square_warning("[2147483648, 4]", "[8192, 8192]")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.requested.x) + " x " + std::to_string(c.requested.y));
    const platform::log::CaptureLogs logs;
    const vecmath::UVec2 used = environment::environment_map_size(c.requested);
    EXPECT_EQ(used.x, c.used.x);
    EXPECT_EQ(used.y, c.used.y);
    std::vector<std::string> warnings;
    for (const auto& record : logs.records()) {
      if (record.level == platform::log::Level::Warn)
        warnings.push_back(record.target + ": " + record.message);
    }
    EXPECT_EQ(warnings, c.warnings);
  }

  // The set-up system makes its image and component at that size, warning the same way (sizes
  // kept small: the image holds every zero texel).
  for (const Case& c : {cases[0], cases[2], cases[3]}) {
    SCOPED_TRACE(std::to_string(c.requested.x) + " x " + std::to_string(c.requested.y));
    ProbeWorld w;
    const Entity probe = w.light(c.requested);
    EXPECT_EQ(w.frame(), c.warnings);
    ASSERT_NE(w.map(probe), nullptr);
    EXPECT_EQ(w.map(probe)->size.x, c.used.x);
    EXPECT_EQ(w.map(probe)->size.y, c.used.y);
    const gpu::Extent3d extent = w.image(probe)->texture_descriptor.size;
    EXPECT_EQ(extent.width, c.used.x);
    EXPECT_EQ(extent.height, c.used.y);
    EXPECT_EQ(extent.depth_or_array_layers, 6U);
  }

  EXPECT_EQ(environment::validate_environment_map_size({1025, 2}).x, 2048U);
  EXPECT_EQ(environment::validate_environment_map_size({1025, 2}).y, 2U);
}

TEST(AtmosphereProbeSetUp, TheImageIsAZeroFilledHalfFloatCubeKeptInBothWorlds) {
  const Image image = environment::environment_map_image({512, 512});
  const gpu::TextureDescriptor& texture = image.texture_descriptor;
  EXPECT_EQ(texture.size.width, 512U);
  EXPECT_EQ(texture.size.height, 512U);
  EXPECT_EQ(texture.size.depth_or_array_layers, 6U);
  EXPECT_EQ(texture.dimension, gpu::TextureDimension::D2);
  EXPECT_EQ(texture.format, gpu::TextureFormat::Rgba16Float);
  EXPECT_EQ(texture.mip_level_count, 1U);
  EXPECT_EQ(texture.sample_count, 1U);
  EXPECT_FALSE(texture.label.has_value());
  // Copied from by the generation, written by the probe pass, read as a cube, and the copy
  // destination of its own zeros.
  EXPECT_EQ(texture.usage, gpu::TextureUsages::COPY_SRC | gpu::TextureUsages::COPY_DST |
                               gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::STORAGE_BINDING);
  gpu::TextureViewDescriptor cube;
  cube.dimension = gpu::TextureViewDimension::Cube;
  EXPECT_EQ(image.texture_view_descriptor, std::optional<gpu::TextureViewDescriptor>(cube));
  EXPECT_TRUE(image.asset_usage.is_all());
  ASSERT_TRUE(image.data.has_value());
  EXPECT_EQ(image.data->size(), std::size_t{512} * 512 * 6 * 8);
  EXPECT_TRUE(std::all_of(image.data->begin(), image.data->end(), [](std::uint8_t b) { return b == 0; }));
}

// What the render world does with the image: uploads its zeros into a texture, views it as a cube
// for the generation and as a 2D array for the probe pass, and binds that view as storage.
TEST(AtmosphereProbeSetUp, TheImagePreparesOnTheGpuWithBothViews) {
  const auto g = render::device_support::null_render_device(
      gpu::null::Preset::Full, {}, gpu::null::preset_limits(gpu::null::Preset::Full));
  const gpu::Device& device = g.device.gpu_device();
  const Image image = environment::environment_map_image({8, 8});
  device.push_error_scope(gpu::ErrorFilter::Validation);
  const auto texture =
      or_panic(g.device.create_texture_with_data(g.queue, image.texture_descriptor, image.data_order, *image.data));
  const auto cube = or_panic(texture.create_view(*image.texture_view_descriptor));
  gpu::TextureViewDescriptor array;
  array.dimension = gpu::TextureViewDimension::D2Array;
  const auto layers = or_panic(texture.create_view(array));
  const gpu::BindGroupLayout layout = device.create_bind_group_layout(
      {"output",
       {{13, gpu::ShaderStages::COMPUTE,
         gpu::BindingType::storage_texture(gpu::StorageTextureAccess::WriteOnly,
                                           gpu::TextureFormat::Rgba16Float,
                                           gpu::TextureViewDimension::D2Array),
         std::nullopt}}});
  (void)device.create_bind_group({"output", layout, {{13, layers.value()}}});
  const auto error = device.pop_error_scope();
  EXPECT_FALSE(error.has_value()) << error->message;
}

TEST(AtmosphereProbeSetUp, EachNewProbeGetsItsImageAndGeneratedLightOnce) {
  ProbeWorld w;
  const Entity probe = w.light({300, 300}, 2.5F, false);
  const Entity other = w.light({64, 64});
  // Already set up: left alone.
  const Entity done =
      w.world.spawn(std::tuple{AtmosphereEnvironmentMapLight{}, AtmosphereEnvironmentMap{}}).id();
  (void)w.frame();

  ASSERT_NE(w.map(probe), nullptr);
  const auto* generated = w.world.get<GeneratedEnvironmentMapLight>(probe);
  ASSERT_NE(generated, nullptr);
  // Both components hold the one image, strongly.
  EXPECT_TRUE(w.map(probe)->environment_map.is_strong());
  EXPECT_EQ(generated->environment_map.id(), w.map(probe)->environment_map.id());
  EXPECT_EQ(generated->environment_map.strong(), w.map(probe)->environment_map.strong());
  EXPECT_EQ(generated->intensity, 2.5F);
  EXPECT_EQ(generated->rotation, vecmath::Quat::IDENTITY);
  EXPECT_FALSE(generated->affects_lightmapped_mesh_diffuse);
  EXPECT_TRUE(w.world.get<GeneratedEnvironmentMapLight>(other)->affects_lightmapped_mesh_diffuse);
  // Two probes, two images.
  EXPECT_NE(w.map(other)->environment_map.id(), w.map(probe)->environment_map.id());
  EXPECT_EQ(w.image_count(), 2U);
  EXPECT_EQ(w.world.get<GeneratedEnvironmentMapLight>(done), nullptr);

  // Read once: later changes reach nothing, and no probe is made again.
  const kelvra_asset::AssetId<Image> first = w.map(probe)->environment_map.id();
  w.world.get_mut<AtmosphereEnvironmentMapLight>(probe)->intensity = 9.0F;
  w.world.get_mut<AtmosphereEnvironmentMapLight>(probe)->size = {16, 16};
  EXPECT_TRUE(w.frame().empty());
  EXPECT_EQ(w.world.get<GeneratedEnvironmentMapLight>(probe)->intensity, 2.5F);
  EXPECT_EQ(w.map(probe)->environment_map.id(), first);
  EXPECT_EQ(w.image_count(), 2U);

  // Without its map the entity is new again: a new image, both components replaced.
  w.world.entity_mut(probe).remove<AtmosphereEnvironmentMap>();
  (void)w.frame();
  ASSERT_NE(w.map(probe), nullptr);
  EXPECT_NE(w.map(probe)->environment_map.id(), first);
  EXPECT_EQ(w.map(probe)->size.x, 16U);
  EXPECT_EQ(w.world.get<GeneratedEnvironmentMapLight>(probe)->environment_map.id(),
            w.map(probe)->environment_map.id());
  EXPECT_EQ(w.world.get<GeneratedEnvironmentMapLight>(probe)->intensity, 9.0F);

  // Without its light the probe keeps both components.
  w.world.entity_mut(other).remove<AtmosphereEnvironmentMapLight>();
  (void)w.frame();
  EXPECT_NE(w.map(other), nullptr);
  EXPECT_NE(w.world.get<GeneratedEnvironmentMapLight>(other), nullptr);
}

// The module's test app with the probe component's extraction, on a null device, so that whole
// frames run.
struct ExtractionApp {
  ExtractionApp() {
    kelvra_ecs::World& render = pbr_app_support::render_world(app);
    render.insert_resource(gpu_.device);
    render.insert_resource(gpu_.queue);
    render.insert_resource(gpu_.adapter);
    render.insert_resource(kelvra_render::render_resource::PipelineCache(gpu_.device, gpu_.adapter, false));
    render.init_resource<kelvra_render::view::window::ExtractedWindows>();
    app.get_sub_app_mut(kelvra_render::RenderApp{})
        ->add_systems(kelvra_render::RenderStartup{}, kelvra_ecs::into_system([] {}));
    app.add_plugins(kelvra_render::ExtractComponentPlugin<AtmosphereEnvironmentMap>());
  }

  const AtmosphereEnvironmentMap* on_twin(Entity probe) {
    const auto* twin = app.world().get<kelvra_render::sync_world::RenderEntity>(probe);
    if (twin == nullptr) return nullptr;
    return pbr_app_support::render_world(app).get<AtmosphereEnvironmentMap>(twin->id());
  }

  render::device_support::TestRenderDevice gpu_ = render::device_support::null_render_device(
      gpu::null::Preset::Full, {}, gpu::null::preset_limits(gpu::null::Preset::Full));
  kelvra_app::App app = pbr_app_support::pbr_app();
};

TEST(AtmosphereProbeExtraction, EveryProbeReachesItsTwinEachFrameVisibleOrNot) {
  ExtractionApp env;
  const kelvra_asset::Handle<Image> image(platform::base::Uuid::from_u128(0x1A6E));
  const Entity probe = env.app.world().spawn(AtmosphereEnvironmentMap{image, {64, 64}}).id();
  const Entity hidden = env.app.world().spawn(AtmosphereEnvironmentMap{image, {8, 8}}).id();
  env.app.world().entity_mut(hidden).insert(kelvra_camera::visibility::ViewVisibility{false});
  env.app.update();
  ASSERT_NE(env.on_twin(probe), nullptr);
  EXPECT_EQ(*env.on_twin(probe), (AtmosphereEnvironmentMap{image, {64, 64}}));
  ASSERT_NE(env.on_twin(hidden), nullptr);
  EXPECT_EQ(env.on_twin(hidden)->size.x, 8U);

  // Each frame replaces last frame's copy.
  env.app.world().get_mut<AtmosphereEnvironmentMap>(probe)->size = {32, 32};
  env.app.update();
  EXPECT_EQ(env.on_twin(probe)->size.x, 32U);

  // Removed in the main world: the twin is replaced by a fresh one without it.
  env.app.world().entity_mut(probe).remove<AtmosphereEnvironmentMap>();
  env.app.update();
  EXPECT_EQ(env.on_twin(probe), nullptr);
  EXPECT_NE(env.on_twin(hidden), nullptr);
}

}  // namespace
}  // namespace kelvra_pbr::atmosphere::environment_test

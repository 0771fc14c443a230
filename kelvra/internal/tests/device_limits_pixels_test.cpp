// An image the device cannot hold (a zero size, a side past the device's largest texture) leaves
// out only what it belongs to: a material texture's box, a camera drawing into it, a sky or an
// environment light. Each is named by one warning; the other objects and cameras draw as before,
// a box added afterwards shows, and the GPU layer reports no error.

#include <gtest/gtest.h>

#include <kelvra_asset/assets.hpp>
#include <kelvra_core_pipeline/skybox/skybox.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/probe.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/primitives/dim3/cuboid.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/gpu/format.hpp>
#include <platform/log/log.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lit_scene.hpp"
#include "milestone_support.hpp"

namespace kelvra_internal::device_limits_pixels_test {

namespace ms = milestone_support;
namespace ls = lit_scene;
namespace gpu = platform::gpu;
using kelvra_asset::Handle;
using kelvra_ecs::Entity;
using kelvra_image::image::Image;
using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_transform::Transform;
using vecmath::Vec3;

// A sampled sRGB image of `size`, with pixel bytes when `with_data`.
Handle<Image> sampled_image(kelvra_app::App& app, gpu::Extent3d size, bool with_data) {
  Image image;
  image.texture_descriptor.label = "sampled";
  image.texture_descriptor.size = size;
  image.texture_descriptor.format = gpu::TextureFormat::Rgba8UnormSrgb;
  image.texture_descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  if (with_data) {
    image.data = std::vector<std::uint8_t>(
        std::size_t{size.width} * size.height * size.depth_or_array_layers * 4, 200);
  }
  if (size.depth_or_array_layers == 6) {
    image.texture_view_descriptor = gpu::TextureViewDescriptor{.dimension = gpu::TextureViewDimension::Cube};
  }
  return app.world().resource_mut<kelvra_asset::Assets<Image>>().add(std::move(image));
}

std::vector<std::string> at_least(const platform::log::CaptureLogs& logs, platform::log::Level level) {
  std::vector<std::string> out;
  for (const auto& record : logs.records()) {
    if (record.level <= level) out.push_back(record.message);
  }
  return out;
}

// The side of the cameras' square targets, and how far a channel may stray.
constexpr std::uint32_t SIZE = 24;
constexpr int TOLERANCE = 2;

bool all_clear(const ms::Picture& picture) {
  const std::uint8_t black[] = {0, 0, 0, 255};
  return ms::texels_near(picture.rgba, black, 2);
}

TEST(DeviceLimitsPixels, AnImageTheDeviceRefusesLeavesOutOnlyItsOwnObjectOnVulkan) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  kelvra_app::App app = ms::vulkan_app();
  kelvra_ecs::World& world = app.world();
  const auto image_a = ms::target_image(app, SIZE, SIZE, gpu::TextureFormat::Rgba8UnormSrgb);
  const auto image_b = ms::target_image(app, SIZE, SIZE, gpu::TextureFormat::Rgba8UnormSrgb);
  const Entity a = ls::spawn_camera(app, image_a, ls::EYE, Vec3{0.0F, 0.0F, 0.0F});
  (void)ls::spawn_camera(app, image_b, Vec3{3.0F, 2.0F, 3.0F}, Vec3{0.0F, 0.5F, 0.0F});
  ls::spawn_cube_and_plane(app);
  const Entity sun = ls::spawn_sun(app);
  world.entity_mut(sun).insert(kelvra_light::CascadeShadowConfigBuilder{.num_cascades = 1}.build());
  world.resource_mut<kelvra_light::DirectionalLightShadowMap>().size = 256;
  const auto render = [&](const Handle<Image>& image, std::uint32_t width = SIZE,
                          std::uint32_t height = SIZE) {
    for (int i = 0; i < 3; ++i) app.update();
    return ls::rendered(app, image, width, height);
  };
  // A box beside the white cube, seen by both cameras.
  const auto spawn_box = [&](StandardMaterial material) {
    return world
        .spawn(std::tuple{
            kelvra_mesh::Mesh3d{ls::add(app, kelvra_mesh::CuboidMeshBuilder{}.build())},
            kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>{ls::add(app, std::move(material))},
            Transform::from_xyz(1.2F, 0.5F, 0.8F)})
        .id();
  };

  const ms::Picture whole_a = render(image_a);
  const ms::Picture whole_b = render(image_b);
  ASSERT_FALSE(all_clear(whole_a));
  ASSERT_FALSE(all_clear(whole_b));
  // Every record from here to the end: the GPU layer's errors are logged from the render thread.
  std::optional<platform::log::CaptureLogs> all;
  all.emplace();
  const auto expect_unchanged = [&](const char* what) {
    std::string why;
    EXPECT_TRUE(ms::texels_near(render(image_a).rgba, whole_a.rgba, TOLERANCE, &why)) << what << ": " << why;
    EXPECT_TRUE(ms::texels_near(render(image_b).rgba, whole_b.rgba, TOLERANCE, &why)) << what << ": " << why;
  };
  const auto image_warning = [](const Handle<Image>& image, gpu::Extent3d size) {
    return fmt::format("Image {} ('sampled') of {}x{}x{} cannot be made on this device: ",
                       image.id().to_string(), size.width, size.height, size.depth_or_array_layers);
  };

  struct SizeCase {
    const char* name;
    gpu::Extent3d size;
    bool with_data;
  };
  const SizeCase flat[] = {{"0x0", {0, 0, 1}, true}, {"40000x1", {40000, 1, 1}, true}};
  const SizeCase cubes[] = {{"0x0x6", {0, 0, 6}, false}, {"40000x1x6", {40000, 1, 6}, false}};

  // A material's base colour texture: its box is left out, nothing else changes.
  for (const SizeCase& c : flat) {
    SCOPED_TRACE(std::string("base_color_texture ") + c.name);
    std::vector<std::string> said;
    Entity box{};
    Handle<Image> texture = sampled_image(app, c.size, c.with_data);
    {
      platform::log::CaptureLogs logs;
      StandardMaterial material = ls::coloured({1.0F, 0.2F, 0.2F, 1.0F});
      material.base_color_texture = texture;
      box = spawn_box(std::move(material));
      expect_unchanged(c.name);
      said = at_least(logs, platform::log::Level::Warn);
    }
    ASSERT_EQ(said.size(), 1U) << fmt::format("{}", fmt::join(said, "; "));
    EXPECT_TRUE(said[0].starts_with(image_warning(texture, c.size))) << said[0];
    world.despawn(box);
  }

  // A camera drawing into the image: left out, the other cameras unchanged; a target past the
  // largest texture is named by the camera too. Once the image fits, the camera draws again.
  for (const SizeCase& c :
       {SizeCase{"target 40000x16", {40000, 16, 1}, false}, SizeCase{"target 0x0", {0, 0, 1}, false}}) {
    SCOPED_TRACE(c.name);
    const auto target =
        ms::target_image(app, c.size.width, c.size.height, gpu::TextureFormat::Rgba8UnormSrgb);
    const Entity camera = ls::spawn_camera(app, target, Vec3{-3.0F, 2.0F, 3.0F}, Vec3{0.0F, 0.5F, 0.0F});
    std::vector<std::string> said;
    {
      platform::log::CaptureLogs logs;
      expect_unchanged(c.name);
      said = at_least(logs, platform::log::Level::Warn);
    }
    const std::string image_said = fmt::format(
        "Image {} ('milestone target') of {}x{}x1 cannot be made on this device: ", target.id().to_string(),
        c.size.width, c.size.height);
    const std::string camera_said = fmt::format(
        "Camera::target of camera {} is {}x{} pixels, past the device's "
        "largest 2D texture dimension (",
        camera, c.size.width, c.size.height);
    const bool too_large = c.size.width > 0;
    ASSERT_EQ(said.size(), too_large ? 2U : 1U) << fmt::format("{}", fmt::join(said, "; "));
    std::size_t named_image = 0, named_camera = 0;
    for (const std::string& line : said) {
      named_image += line.starts_with(image_said);
      named_camera += line.starts_with(camera_said);
    }
    EXPECT_EQ(named_image, 1U) << fmt::format("{}", fmt::join(said, "; "));
    EXPECT_EQ(named_camera, too_large ? 1U : 0U) << fmt::format("{}", fmt::join(said, "; "));

    auto* fixed = world.resource_mut<kelvra_asset::Assets<Image>>().get_mut(target.id());
    ASSERT_NE(fixed, nullptr);
    fixed->texture_descriptor.size = {16, 16, 1};
    EXPECT_FALSE(all_clear(render(target, 16, 16))) << "the camera does not draw once its target fits";
    world.despawn(camera);
  }

  // A sky or an environment light of camera A: left out, the picture as without it.
  for (const SizeCase& c : cubes) {
    for (const bool sky : {true, false}) {
      SCOPED_TRACE(fmt::format("{} {}", sky ? "Skybox" : "EnvironmentMapLight", c.name));
      const Handle<Image> map = sampled_image(app, c.size, c.with_data);
      std::vector<std::string> said;
      {
        platform::log::CaptureLogs logs;
        if (sky) {
          world.entity_mut(a).insert(
              kelvra_core_pipeline::skybox::Skybox{.image = map, .brightness = 1000.0F});
        } else {
          world.entity_mut(a).insert(kelvra_light::EnvironmentMapLight{
              .diffuse_map = map, .specular_map = map, .intensity = 1000.0F});
        }
        expect_unchanged(c.name);
        said = at_least(logs, platform::log::Level::Warn);
      }
      ASSERT_EQ(said.size(), 1U) << fmt::format("{}", fmt::join(said, "; "));
      EXPECT_TRUE(said[0].starts_with(image_warning(map, c.size))) << said[0];
      if (sky) {
        world.entity_mut(a).remove<kelvra_core_pipeline::skybox::Skybox>();
      } else {
        world.entity_mut(a).remove<kelvra_light::EnvironmentMapLight>();
      }
    }
  }

  // A box added afterwards shows in both cameras.
  (void)spawn_box(ls::coloured({0.2F, 0.2F, 1.0F, 1.0F}));
  EXPECT_FALSE(ms::texels_near(render(image_a).rgba, whole_a.rgba, TOLERANCE)) << "the new box is not drawn";
  EXPECT_FALSE(ms::texels_near(render(image_b).rgba, whole_b.rgba, TOLERANCE)) << "the new box is not drawn";

  const std::vector<std::string> errors = at_least(*all, platform::log::Level::Error);
  all.reset();
  EXPECT_TRUE(errors.empty()) << errors.size() << " errors: " << fmt::format("{}", fmt::join(errors, "; "));
}

}  // namespace kelvra_internal::device_limits_pixels_test

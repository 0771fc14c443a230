// What the device would refuse (a mip chain longer than the size, blocks that do not divide it, a
// view that does not fit its image or its binding, a shadow map it cannot allocate,
// a sample count it does not take, a target the views cannot draw into, a sampler it refuses)
// leaves out only what it belongs to: a material's box, a sky, an environment light, a light's
// shadows, a camera. Each case is named by the lines it expects and nothing else; the cameras draw
// as they would without the bad object, and the GPU layer reports no error.

#include <gtest/gtest.h>

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_core_pipeline/skybox/skybox.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_image/image_sampler.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/probe.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/primitives/dim3/cuboid.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/gpu/format.hpp>
#include <platform/ktx2/testing/writer.hpp>
#include <platform/log/log.hpp>
#include <platform/testing/temp_folder.hpp>

#include <cstdint>
#include <span>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lit_scene.hpp"
#include "milestone_support.hpp"

namespace kelvra_internal::device_refusals_pixels_test {

namespace ms = milestone_support;
namespace ls = lit_scene;
namespace gpu = platform::gpu;
namespace ktx = platform::ktx2::testing;
using kelvra_asset::Handle;
using kelvra_ecs::Entity;
using kelvra_image::image::Image;
using kelvra_pbr::pbr_material::StandardMaterial;
using kelvra_transform::Transform;
using vecmath::Vec3;

constexpr std::uint32_t R8G8B8A8_UNORM = 37;
constexpr std::uint32_t BC1_RGB_UNORM_BLOCK = 131;

// A sampled sRGB image of `size` with `mips` levels and pixel bytes for level 0 alone.
Handle<Image> code_image(kelvra_app::App& app, gpu::Extent3d size, std::uint32_t mips,
                         std::optional<gpu::TextureViewDimension> view = std::nullopt) {
  Image image;
  image.texture_descriptor.label = "sampled";
  image.texture_descriptor.size = size;
  image.texture_descriptor.mip_level_count = mips;
  image.texture_descriptor.format = gpu::TextureFormat::Rgba8UnormSrgb;
  image.texture_descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  image.data =
      std::vector<std::uint8_t>(std::size_t{size.width} * size.height * size.depth_or_array_layers * 4, 200);
  if (view) image.texture_view_descriptor = gpu::TextureViewDescriptor{.dimension = view};
  return app.world().resource_mut<kelvra_asset::Assets<Image>>().add(std::move(image));
}

// A 4x4 sampled sRGB image with the sampler `descriptor`.
Handle<Image> image_with_sampler(kelvra_app::App& app, const kelvra_image::image::ImageSamplerDescriptor& descriptor) {
  const Handle<Image> handle = code_image(app, {4, 4, 1}, 1);
  app.world().resource_mut<kelvra_asset::Assets<Image>>().get_mut(handle.id())->sampler =
      kelvra_image::image::ImageSampler::descriptor(descriptor);
  return handle;
}

// The sampler settings of the linear sampler changed by `change`.
kelvra_image::image::ImageSamplerDescriptor sampler_where(
    const std::function<void(kelvra_image::image::ImageSamplerDescriptor&)>& change) {
  kelvra_image::image::ImageSamplerDescriptor descriptor = kelvra_image::image::ImageSamplerDescriptor::linear();
  change(descriptor);
  return descriptor;
}

// An image of `size` in `format` with `samples` samples, bound (and drawn into when `target`) but
// without pixels, viewed as `view` when given.
Handle<Image> bare_image(kelvra_app::App& app, gpu::Extent3d size, gpu::TextureFormat format, std::uint32_t samples,
                         std::optional<gpu::TextureViewDimension> view = std::nullopt) {
  Image image;
  image.data = std::nullopt;
  image.texture_descriptor.label = "sampled";
  image.texture_descriptor.size = size;
  image.texture_descriptor.format = format;
  image.texture_descriptor.sample_count = samples;
  image.texture_descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::RENDER_ATTACHMENT;
  if (view) image.texture_view_descriptor = gpu::TextureViewDescriptor{.dimension = view};
  return app.world().resource_mut<kelvra_asset::Assets<Image>>().add(std::move(image));
}

// An RGBA8 file of `width` x `height` (0: one row) with `faces` faces and `levels` levels, each
// the size its level needs.
ktx::File rgba8_file(std::uint32_t width, std::uint32_t height, std::uint32_t faces, std::uint32_t levels) {
  ktx::File file;
  file.vk_format = R8G8B8A8_UNORM;
  file.pixel_width = width;
  file.pixel_height = height;
  file.face_count = faces;
  for (std::uint32_t level = 0; level < levels; ++level) {
    const std::size_t w = std::max(1U, width >> level);
    const std::size_t h = std::max(1U, std::max(1U, height) >> level);
    file.levels.emplace_back(w * h * faces * 4, 180);
  }
  return file;
}

// The .meta text of a picture loaded with a sampler of `fields` (after the required ones).
std::string sampler_meta(std::string_view fields) {
  return "(\n    meta_format_version: \"1.0\",\n    asset: Load(\n        loader: "
         "\"kelvra_image::image_loader::ImageLoader\",\n        settings: (format: FromExtension, is_srgb: true, "
         "sampler: Descriptor((address_mode_u: Repeat, address_mode_v: Repeat, address_mode_w: ClampToEdge, " +
         std::string(fields) + ")), asset_usage: (\"MAIN_WORLD | RENDER_WORLD\")),\n    ),\n)";
}

// The samplers given by .meta files, each a picture of its own.
constexpr std::pair<const char*, const char*> META_SAMPLERS[] = {
    {"anisotropy_17",
     "mag_filter: Linear, min_filter: Linear, mipmap_filter: Linear, lod_min_clamp: 0.0, lod_max_clamp: 32.0, "
     "anisotropy_clamp: 17"},
    {"anisotropy_nearest",
     "mag_filter: Nearest, min_filter: Nearest, mipmap_filter: Nearest, lod_min_clamp: 0.0, lod_max_clamp: 32.0, "
     "anisotropy_clamp: 16"},
    {"lod_min_above_max",
     "mag_filter: Linear, min_filter: Linear, mipmap_filter: Linear, lod_min_clamp: 5.0, lod_max_clamp: 1.0, "
     "anisotropy_clamp: 1"},
    {"compare_on_colour",
     "mag_filter: Linear, min_filter: Linear, mipmap_filter: Linear, lod_min_clamp: 0.0, lod_max_clamp: 32.0, "
     "compare: Some(LessEqual), anisotropy_clamp: 1"},
};

std::vector<std::string> at_least(const platform::log::CaptureLogs& logs, platform::log::Level level) {
  std::vector<std::string> out;
  for (const auto& record : logs.records()) {
    if (record.level <= level) out.push_back(fmt::format("[{}] {}", record.target, record.message));
  }
  return out;
}

TEST(DeviceRefusalsPixels, WhatTheDeviceWouldRefuseLeavesOutOnlyItsOwnObjectOnVulkan) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  constexpr std::uint32_t SIZE = 24;
  constexpr int TOLERANCE = 2;
  const platform::testing::TempFolder folder("kelvra-device-refusals");
  ASSERT_FALSE(folder.path().empty());
  {
    ktx::File bc1;
    bc1.vk_format = BC1_RGB_UNORM_BLOCK;
    bc1.pixel_width = 5;
    bc1.pixel_height = 5;
    bc1.levels = {std::vector<std::uint8_t>(32, 0x55)};
    folder.write("five_levels.ktx2", ktx::write(rgba8_file(4, 4, 1, 5)));
    folder.write("bc1_5x5.ktx2", ktx::write(bc1));
    folder.write("row.ktx2", ktx::write(rgba8_file(4, 0, 1, 1)));
    folder.write("oblong_cube.ktx2", ktx::write(rgba8_file(8, 4, 6, 1)));
    // Pictures whose .meta files give them samplers the device refuses.
    for (const auto& [name, fields] : META_SAMPLERS) {
      folder.write(std::string(name) + ".ktx2", ktx::write(rgba8_file(4, 4, 1, 1)));
      folder.write(std::string(name) + ".ktx2.meta", sampler_meta(fields));
    }
  }

  kelvra_app::App app = ms::vulkan_app({}, {}, true, folder.path());
  kelvra_ecs::World& world = app.world();
  const auto image_a = ms::target_image(app, SIZE, SIZE, gpu::TextureFormat::Rgba8UnormSrgb);
  const auto image_b = ms::target_image(app, SIZE, SIZE, gpu::TextureFormat::Rgba8UnormSrgb);
  const Entity a = ls::spawn_camera(app, image_a, ls::EYE, Vec3{0.0F, 0.0F, 0.0F});
  (void)ls::spawn_camera(app, image_b, Vec3{3.0F, 2.0F, 3.0F}, Vec3{0.0F, 0.5F, 0.0F});
  ls::spawn_cube_and_plane(app);
  const Entity sun = ls::spawn_sun(app);
  world.entity_mut(sun).insert(kelvra_light::CascadeShadowConfigBuilder{.num_cascades = 1}.build());
  world.resource_mut<kelvra_light::DirectionalLightShadowMap>().size = 256;
  const auto render = [&](const Handle<Image>& image) {
    for (int i = 0; i < 3; ++i) app.update();
    return ls::rendered(app, image, SIZE, SIZE);
  };
  const auto set_shadows = [&](bool on) {
    world.entity_mut(sun).get_mut<kelvra_light::DirectionalLight>()->shadows_enabled = on;
  };

  // The scene as it should look in each case: whole, and with the sun casting no shadows.
  const ms::Picture whole_a = render(image_a);
  const ms::Picture whole_b = render(image_b);
  set_shadows(false);
  const ms::Picture unshadowed_a = render(image_a);
  const ms::Picture unshadowed_b = render(image_b);
  set_shadows(true);
  ASSERT_FALSE(ms::texels_near(whole_a.rgba, unshadowed_a.rgba, TOLERANCE))
      << "the sun casts no visible shadow";
  ASSERT_TRUE(ms::texels_near(render(image_a).rgba, whole_a.rgba, TOLERANCE))
      << "the shadow does not come back";
  // Camera A with the sample count the device takes beside 1.
  const auto set_msaa = [&](kelvra_render::view::Msaa msaa) { *world.entity_mut(a).get_mut<kelvra_render::view::Msaa>() = msaa; };
  set_msaa(kelvra_render::view::Msaa::Sample4);
  const ms::Picture sampled_a = render(image_a);
  set_msaa(kelvra_render::view::Msaa::Off);

  // Every record from here to the end: the GPU layer's errors are logged from the render thread.
  std::optional<platform::log::CaptureLogs> all;
  all.emplace();
  auto& server = world.resource<kelvra_asset::AssetServer>();
  const auto loaded = [&](const char* path) { return server.load<Image>(path); };
  // Frames until `done`, at most enough for any load on a loaded machine.
  const auto run_until = [&](const std::function<bool()>& done) {
    for (int frame = 0; frame < 2000 && !done(); ++frame) app.update();
    return done();
  };
  const auto failed_with = [&](const Handle<Image>& handle, const std::string& reason) {
    return [&server, id = handle.id(), reason] {
      const auto states = server.get_load_states(id);
      return states && states->state.is_failed() &&
             states->state.debug_string().find(reason) != std::string::npos;
    };
  };
  const auto spawn_box = [&](const Handle<Image>& texture) {
    StandardMaterial material = ls::coloured({1.0F, 0.2F, 0.2F, 1.0F});
    material.base_color_texture = texture;
    return world
        .spawn(std::tuple{
            kelvra_mesh::Mesh3d{ls::add(app, kelvra_mesh::CuboidMeshBuilder{}.build())},
            kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>{ls::add(app, std::move(material))},
            Transform::from_xyz(1.2F, 0.5F, 0.8F)})
        .id();
  };

  struct Case {
    const char* name;
    // Adds the bad object; answers how to take it away again.
    std::function<std::function<void()>()> add;
    // The fragments the lines at warning level and above hold, one line each, and no other line.
    std::function<std::vector<std::string>()> said;
    // The scene looks as with the sun casting no shadows.
    bool unshadowed = false;
    // A file whose load fails with `reason` in its error: the case waits for the failure and its
    // line.
    const char* failing_file = nullptr;
    const char* reason = nullptr;
    // Camera A's picture when not the whole scene's.
    const ms::Picture* picture_a = nullptr;
    // The case's own target is drawn into: its picture is not one colour.
    bool target_drawn = false;
  };
  Handle<Image> image;
  const auto box_of = [&](Handle<Image> texture) -> std::function<void()> {
    image = std::move(texture);
    const Entity box = spawn_box(image);
    return [&world, box] { world.despawn(box); };
  };
  const auto sky_of = [&](Handle<Image> map) -> std::function<void()> {
    image = std::move(map);
    world.entity_mut(a).insert(kelvra_core_pipeline::skybox::Skybox{.image = image, .brightness = 1000.0F});
    return [&world, a] { world.entity_mut(a).remove<kelvra_core_pipeline::skybox::Skybox>(); };
  };
  const auto refused = [&](const char* size, const char* reason) {
    return [&image, size, reason] {
      return std::vector<std::string>{
          fmt::format("Image {} ('sampled') of {} cannot be made on this device: {}; it is left out",
                      image.id().to_string(), size, reason)};
    };
  };
  // A third camera drawing into a target of `format`, `samples` and dynamic range: left out.
  Handle<Image> target;
  Entity third{};
  const auto camera_into = [&](gpu::TextureFormat format, std::uint32_t samples,
                               bool hdr) -> std::function<void()> {
    target = ms::target_image(app, SIZE, SIZE, format);
    world.resource_mut<kelvra_asset::Assets<Image>>().get_mut(target.id())->texture_descriptor.sample_count = samples;
    const Entity camera = ls::spawn_camera(app, target, Vec3{-3.0F, 2.0F, 3.0F}, Vec3{0.0F, 0.5F, 0.0F});
    if (hdr) world.entity_mut(camera).insert(kelvra_render::view::Hdr{});
    image = target;
    third = camera;
    return [&world, camera] { world.despawn(camera); };
  };
  const auto target_refused = [&](const char* format, const char* reason) {
    return [&, format, reason] {
      return std::vector<std::string>{fmt::format("Camera {} is left out: its target Image {} is {}: {}", third,
                                                  target.id().to_string(), format, reason)};
    };
  };
  // The image's one line: its refusal, naming it and the sampler's fault.
  const auto sampler_refused = [&](const char* fault) {
    return [&image, fault] {
      return std::vector<std::string>{fmt::format("Image {}", image.id().to_string()) + "\n" +
                                      "cannot be made on this device" + "\n" + fault};
    };
  };
  // A file's image, once it and what it needs are loaded.
  const auto loaded_ready = [&](const char* path) {
    Handle<Image> handle = loaded(path);
    EXPECT_TRUE(run_until([&] { return server.is_loaded_with_dependencies(handle.id()); })) << path;
    return handle;
  };
  const auto msaa_of = [&](kelvra_render::view::Msaa msaa) -> std::function<void()> {
    set_msaa(msaa);
    return [set_msaa] { set_msaa(kelvra_render::view::Msaa::Off); };
  };
  const auto msaa_said = [&](const char* asked) {
    return [&, asked] {
      return std::vector<std::string>{fmt::format(
          "Msaa::{} of camera {} is not a sample count this device takes for its Rgba8UnormSrgb main texture "
          "and depth texture; the camera draws with Msaa::Sample4",
          asked, a)};
    };
  };
  const auto sky_refused = [&](const char* reason) {
    return [&, reason] {
      return std::vector<std::string>{
          fmt::format("The Skybox image {} is left out: {}", image.id().to_string(), reason)};
    };
  };
  const auto environment_of = [&](Handle<Image> map) -> std::function<void()> {
    image = std::move(map);
    world.entity_mut(a).insert(
        kelvra_light::EnvironmentMapLight{.diffuse_map = image, .specular_map = image, .intensity = 1000.0F});
    return [&world, a] { world.entity_mut(a).remove<kelvra_light::EnvironmentMapLight>(); };
  };
  // The load's one error line names the file and the reason.
  const auto load_failed = [](const char* file, const char* reason) {
    return [file, reason] { return std::vector<std::string>{fmt::format("{}", file) + "\n" + reason}; };
  };
  const Case cases[] = {
      {"5 mips on 4x4",
       [&] {
         return box_of(code_image(app, {4, 4, 1}, 5));
       },
       refused("4x4x1", "the mip level count 5 is outside 1..=3 for the size 4x4x1")},
      {"KTX2 5 levels on 4x4", [&] { return box_of(loaded("five_levels.ktx2")); },
       load_failed("five_levels.ktx2", "KTX2 file has 5 mip levels, more than the 3 its 4x4x1 size has"),
       false, "five_levels.ktx2", "KTX2 file has 5 mip levels, more than the 3 its 4x4x1 size has"},
      {"KTX2 BC1 5x5", [&] { return box_of(loaded("bc1_5x5.ktx2")); },
       load_failed("bc1_5x5.ktx2", "KTX2 size 5x5 is not a multiple of its 4x4 texel blocks"), false,
       "bc1_5x5.ktx2", "KTX2 size 5x5 is not a multiple of its 4x4 texel blocks"},
      {"1D KTX2 as base colour",
       [&] {
         auto take_away = box_of(loaded("row.ktx2"));
         EXPECT_TRUE(run_until([&] { return server.is_loaded_with_dependencies(image.id()); }));
         return take_away;
       },
       [&] {
         return std::vector<std::string>{fmt::format(
             "is left out: At binding index 1, the image {} has a `D1` view where the binding takes "
             "`D2` views.",
             image.id().to_string())};
       }},
      {"cube view of one layer as sky",
       [&] {
         return sky_of(code_image(app, {4, 4, 1}, 1, gpu::TextureViewDimension::Cube));
       },
       refused("4x4x1", "its view: a Cube view has 6 layers, not 1")},
      {"KTX2 8x4 cube as sky", [&] { return sky_of(loaded("oblong_cube.ktx2")); },
       load_failed("oblong_cube.ktx2", "KTX2 cube faces are 8x4, not square"), false, "oblong_cube.ktx2",
       "KTX2 cube faces are 8x4, not square"},
      {"DirectionalLightShadowMap of 100000",
       [&]() -> std::function<void()> {
         // Four cascades for each camera: eight layers of 16384 x 16384 depth texels, 8 GiB.
         world.entity_mut(sun).insert(kelvra_light::CascadeShadowConfigBuilder{.num_cascades = 4}.build());
         world.resource_mut<kelvra_light::DirectionalLightShadowMap>().size = 100000;
         return [&world, sun] {
           world.entity_mut(sun).insert(kelvra_light::CascadeShadowConfigBuilder{.num_cascades = 1}.build());
           world.resource_mut<kelvra_light::DirectionalLightShadowMap>().size = 256;
         };
       },
       [] {
         return std::vector<std::string>{
             "131072",
             "The shadow map texture 'directional_light_shadow_map_texture' of 16384x16384x8 texels "
             "(DirectionalLightShadowMap) cannot be made on this device: ",
         };
       },
       true},
      {"sampler from code: anisotropy 0",
       [&] { return box_of(image_with_sampler(app, sampler_where([](auto& d) { d.anisotropy_clamp = 0; }))); },
       sampler_refused("anisotropy")},
      {"sampler from code: anisotropy 17",
       [&] { return box_of(image_with_sampler(app, sampler_where([](auto& d) { d.anisotropy_clamp = 17; }))); },
       sampler_refused("anisotropy")},
      {"sampler from code: anisotropy 1000",
       [&] { return box_of(image_with_sampler(app, sampler_where([](auto& d) { d.anisotropy_clamp = 1000; }))); },
       sampler_refused("anisotropy")},
      {"sampler from code: anisotropy 16 with nearest filters",
       [&] {
         return box_of(image_with_sampler(app, sampler_where([](auto& d) {
           d.anisotropy_clamp = 16;
           d.mag_filter = d.min_filter = d.mipmap_filter = kelvra_image::image::ImageFilterMode::Nearest;
         })));
       },
       sampler_refused("anisotropy")},
      {"sampler from code: lod_min_clamp above lod_max_clamp",
       [&] {
         return box_of(image_with_sampler(app, sampler_where([](auto& d) {
           d.lod_min_clamp = 5.0F;
           d.lod_max_clamp = 1.0F;
         })));
       },
       sampler_refused("lod")},
      {"sampler from code: lod_min_clamp -1",
       [&] { return box_of(image_with_sampler(app, sampler_where([](auto& d) { d.lod_min_clamp = -1.0F; }))); },
       sampler_refused("lod")},
      {"sampler from code: NaN lod_max_clamp",
       [&] {
         return box_of(image_with_sampler(
             app, sampler_where([](auto& d) { d.lod_max_clamp = std::numeric_limits<float>::quiet_NaN(); })));
       },
       sampler_refused("lod")},
      {"sampler from code: a comparison on a colour image",
       [&] {
         return box_of(image_with_sampler(
             app, sampler_where([](auto& d) { d.compare = kelvra_image::image::ImageCompareFunction::LessEqual; })));
       },
       sampler_refused("compar")},
      {"sampler from .meta: anisotropy 17", [&] { return box_of(loaded_ready("anisotropy_17.ktx2")); },
       sampler_refused("anisotropy")},
      {"sampler from .meta: anisotropy 16 with nearest filters",
       [&] { return box_of(loaded_ready("anisotropy_nearest.ktx2")); }, sampler_refused("anisotropy")},
      {"sampler from .meta: lod_min_clamp above lod_max_clamp",
       [&] { return box_of(loaded_ready("lod_min_above_max.ktx2")); }, sampler_refused("lod")},
      {"sampler from .meta: a comparison on a colour image",
       [&] { return box_of(loaded_ready("compare_on_colour.ktx2")); }, sampler_refused("compar")},
      {"Msaa::Sample2 on a device of 1 and 4 samples", [&] { return msaa_of(kelvra_render::view::Msaa::Sample2); },
       msaa_said("Sample2"), false, nullptr, nullptr, &sampled_a},
      {"Msaa::Sample8 on a device of 1 and 4 samples", [&] { return msaa_of(kelvra_render::view::Msaa::Sample8); },
       msaa_said("Sample8"), false, nullptr, nullptr, &sampled_a},
      // The software driver renders to Rgba8Snorm, and so say its texture and pipeline checks, from
      // the one format table: the camera draws, without a word.
      {"Rgba8Snorm target", [&] { return camera_into(gpu::TextureFormat::Rgba8Snorm, 1, false); },
       [] { return std::vector<std::string>{}; }, false, nullptr, nullptr, nullptr, true},
      {"Rgba8Snorm target with Hdr", [&] { return camera_into(gpu::TextureFormat::Rgba8Snorm, 1, true); },
       [] { return std::vector<std::string>{}; }, false, nullptr, nullptr, nullptr, true},
      {"Depth32Float target", [&] { return camera_into(gpu::TextureFormat::Depth32Float, 1, false); },
       target_refused("Depth32Float", "a depth or stencil format, not a colour target")},
      {"4-sample target", [&] { return camera_into(gpu::TextureFormat::Rgba8UnormSrgb, 4, false); },
       target_refused("Rgba8UnormSrgb", "4 samples, where the views draw into one")},
      {"Rgba8Uint target", [&] { return camera_into(gpu::TextureFormat::Rgba8Uint, 1, false); },
       target_refused("Rgba8Uint", "an integer format, which a floating-point colour cannot be written to")},
      {"6 layers viewed as D2Array as sky",
       [&] { return sky_of(code_image(app, {4, 4, 6}, 1, gpu::TextureViewDimension::D2Array)); },
       sky_refused("binding 0 wants another view dimension than TextureView (unlabelled) has")},
      {"depth cube as sky",
       [&] {
         return sky_of(bare_image(app, {4, 4, 6}, gpu::TextureFormat::Depth32Float, 1, gpu::TextureViewDimension::Cube));
       },
       sky_refused("binding 0 samples Float but TextureView (unlabelled) samples Depth")},
      {"6 layers viewed as D2Array as environment map",
       [&] { return environment_of(code_image(app, {4, 4, 6}, 1, gpu::TextureViewDimension::D2Array)); },
       [&] {
         return std::vector<std::string>{fmt::format(
             "EnvironmentMapLight::diffuse_map of camera {} is the image {}, which the cube binding cannot take: it "
             "has a `D2Array` view where a `Cube` view is bound, and is left out of the frame",
             a, image.id().to_string())};
       }},
      {"4-sample image as base colour",
       [&] { return box_of(bare_image(app, {4, 4, 1}, gpu::TextureFormat::Rgba8UnormSrgb, 4)); },
       [&] {
         return std::vector<std::string>{fmt::format(
             "is left out: At binding index 1, the image {} has a `D2 of 4 samples` view where the binding takes "
             "`single-sampled D2` views.",
             image.id().to_string())};
       }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> said;
    std::function<void()> take_away;
    {
      platform::log::CaptureLogs logs;
      take_away = c.add();
      if (c.failing_file != nullptr) {
        // The error line is written by the load task after the failure reaches the world.
        EXPECT_TRUE(run_until([&] {
          if (!failed_with(image, c.reason)()) return false;
          for (const std::string& line : at_least(logs, platform::log::Level::Error)) {
            if (line.find(c.failing_file) != std::string::npos) return true;
          }
          return false;
        }));
      }
      std::string why;
      const ms::Picture& expected_a = c.picture_a != nullptr ? *c.picture_a : c.unshadowed ? unshadowed_a : whole_a;
      EXPECT_TRUE(ms::texels_near(render(image_a).rgba, expected_a.rgba, TOLERANCE, &why)) << "camera A: " << why;
      EXPECT_TRUE(ms::texels_near(render(image_b).rgba, (c.unshadowed ? unshadowed_b : whole_b).rgba,
                                  TOLERANCE, &why))
          << "camera B: " << why;
      if (c.target_drawn) {
        const ms::Picture drawn = render(target);
        EXPECT_FALSE(ms::texels_near(drawn.rgba, std::span(drawn.rgba).first(4), 0)) << "the target is not drawn";
      }
      said = at_least(logs, platform::log::Level::Warn);
    }
    const std::vector<std::string> expected = c.said();
    EXPECT_EQ(said.size(), expected.size()) << fmt::format("{}", fmt::join(said, "\n"));
    for (std::size_t i = 0; i < expected.size() && said.size() == expected.size(); ++i) {
      // Fragments of one line are separated by line breaks.
      std::size_t from = 0;
      while (from <= expected[i].size()) {
        const std::size_t end = std::min(expected[i].find('\n', from), expected[i].size());
        const std::string fragment = expected[i].substr(from, end - from);
        EXPECT_NE(said[i].find(fragment), std::string::npos) << said[i] << "\nlacks: " << fragment;
        from = end + 1;
      }
    }
    take_away();
    std::string why;
    EXPECT_TRUE(ms::texels_near(render(image_a).rgba, whole_a.rgba, TOLERANCE, &why)) << "after: " << why;
  }

  // A box added afterwards shows in both cameras, shadowed again.
  (void)spawn_box(code_image(app, {4, 4, 1}, 1));
  EXPECT_FALSE(ms::texels_near(render(image_a).rgba, whole_a.rgba, TOLERANCE)) << "the new box is not drawn";
  EXPECT_FALSE(ms::texels_near(render(image_b).rgba, whole_b.rgba, TOLERANCE)) << "the new box is not drawn";

  std::vector<std::string> gpu_errors;
  for (const std::string& line : at_least(*all, platform::log::Level::Error)) {
    if (line.starts_with("[platform_gpu]") || line.find("GPU error") != std::string::npos)
      gpu_errors.push_back(line);
  }
  all.reset();
  EXPECT_TRUE(gpu_errors.empty()) << gpu_errors.size()
                                  << " GPU errors: " << fmt::format("{}", fmt::join(gpu_errors, "\n"));
}

}  // namespace kelvra_internal::device_refusals_pixels_test

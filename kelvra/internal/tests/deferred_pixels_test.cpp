// The deferred lighting pass on the software Vulkan driver: the sunlit scene of the lit pixel tests
// drawn deferred against the same scene drawn forward, and two deferred cameras with lighting-pass
// ids of their own, each of which shades only the pixels of the material with its id.

#include <gtest/gtest.h>

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/projection/orthographic.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_pbr/deferred/deferred_lighting.hpp>
#include <kelvra_pbr/material/opaque_renderer_method.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/gpu/format.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "lit_scene.hpp"
#include "milestone_support.hpp"

namespace kelvra_internal::deferred_pixels_test {

namespace ms = milestone_support;
namespace cp = kelvra_core_pipeline::prepass;
using kelvra_asset::Handle;
using kelvra_image::Image;
using kelvra_pbr::material::OpaqueRendererMethod;
using kelvra_pbr::pbr_material::StandardMaterial;
using platform::gui::testing::Rgb;

// The sunlit cube on its plane, once forward and once deferred, each in an app of its own (the
// forward pass does not draw deferred materials). The G-buffer rounds the base colour to 8 bits of
// its 1 / 2.2 power and the normal to two 12-bit octahedral fields, and the deferred pass rebuilds
// each position from the prepass depth: the pictures are held within 4/255 per channel on at least
// 99% of the pixels, the rest left to the outlines, where a rebuilt and an interpolated position
// may fall on either side of a shadow's edge.
TEST(DeferredPixels, SunlitCubeDrawnDeferredMatchesTheForwardPicture) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  const auto picture = [](bool deferred) {
    kelvra_app::App app = ms::vulkan_app();
    lit_scene::SceneSetup setup;
    setup.deferred = deferred;
    const Handle<Image> image = lit_scene::spawn_scene(app, setup);
    (void)lit_scene::spawn_sun(app);
    return lit_scene::rendered(app, image);
  };
  const ms::Picture forward = picture(false);
  const ms::Picture deferred = picture(true);

  constexpr int TOLERANCE = 4;
  std::size_t lit = 0, within = 0;
  int worst = 0;
  std::string where;
  for (std::uint32_t y = 0; y < lit_scene::SIZE; ++y)
    for (std::uint32_t x = 0; x < lit_scene::SIZE; ++x) {
      const Rgb f = forward.at(x, y);
      lit += f.r + f.g + f.b > 0 ? 1 : 0;
      const int off = ms::worst_difference(f, deferred.at(x, y));
      worst = std::max(worst, off);
      if (off <= TOLERANCE) {
        ++within;
      } else if (where.size() < 200) {
        const Rgb d = deferred.at(x, y);
        where += fmt::format(" ({}, {}): {} {} {} for {} {} {}", x, y, d.r, d.g, d.b, f.r, f.g, f.b);
      }
    }
  const std::size_t pixels = std::size_t{lit_scene::SIZE} * lit_scene::SIZE;
  const double share = static_cast<double>(within) / static_cast<double>(pixels);
  const std::string figures = fmt::format("deferred against forward: {:.2f}% of the pixels within {}/255, worst {}/255",
                                          share * 100.0, TOLERANCE, worst);
  std::cout << figures << '\n';
  RecordProperty("within_share", fmt::format("{:.4f}", share));
  RecordProperty("worst_difference", worst);
  SCOPED_TRACE(figures);
  ASSERT_GT(lit, pixels * 9 / 10) << "the forward picture is mostly black: the scene was not drawn";
  EXPECT_GE(share, 0.99) << "first pixels beyond the tolerance (deferred for forward):" << where;
}

// Two deferred cameras with ids 1 and 2 see two unlit cubes whose materials carry ids 1 and 2.
// Each camera's lighting pass reads its own id from its element of the id uniform buffer, so each
// picture shows only the cube of its id; the other cube's pixels, like the background, keep the
// clear colour. Were both views to read the buffer's first element, one camera would shade the
// other's cube and leave its own clear.
//
// The orthographic cameras show one world unit per pixel: x from -32 to 32 left to right, y from
// 32 to -32 top to bottom; the cubes' near faces are 20 units wide, centred 16 left and right of
// the middle, so no pixel centre lies on an edge.
TEST(DeferredPixels, EachCameraShadesOnlyThePixelsOfItsLightingPassId) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  constexpr std::uint32_t SIZE = 64;
  constexpr float HALF_EDGE = 10.0F;
  constexpr std::array<float, 2> CUBE_X{-16.0F, 16.0F};
  // Linear colours the shared-exponent emission word holds exactly, and their sRGB bytes.
  const std::array<kelvra_color::LinearRgba, 2> colours{kelvra_color::LinearRgba{1.0F, 0.5F, 0.0F, 1.0F},
                                                        kelvra_color::LinearRgba{0.0F, 0.25F, 1.0F, 1.0F}};
  const std::array<Rgb, 2> shaded{Rgb{255, ms::srgb_byte(0.5), 0}, Rgb{0, ms::srgb_byte(0.25), 255}};
  const kelvra_color::LinearRgba CLEAR{0.2F, 0.2F, 0.2F, 1.0F};
  const std::uint8_t clear_byte = ms::srgb_byte(0.2);
  const Rgb cleared{clear_byte, clear_byte, clear_byte};

  kelvra_app::App app = ms::vulkan_app();
  std::array<Handle<Image>, 2> images;
  for (std::uint32_t id = 1; id <= 2; ++id) {
    Handle<Image>& image = images[id - 1];
    image = ms::target_image(app, SIZE, SIZE, platform::gpu::TextureFormat::Rgba8UnormSrgb);
    kelvra_camera::camera::Camera camera = ms::image_camera(image, CLEAR);
    camera.order = static_cast<std::ptrdiff_t>(id);
    auto entity = app.world().spawn(std::tuple{
        kelvra_camera::components::Camera3d{}, std::move(camera),
        kelvra_camera::projection::Projection(kelvra_camera::projection::OrthographicProjection::default_3d()),
        kelvra_core_pipeline::tonemapping::Tonemapping(kelvra_core_pipeline::tonemapping::Tonemapping::None),
        kelvra_core_pipeline::tonemapping::DebandDither(kelvra_core_pipeline::tonemapping::DebandDither::Disabled),
        kelvra_render::view::Msaa(kelvra_render::view::Msaa::Off), kelvra_transform::Transform::from_xyz(0, 0, 50),
        cp::DepthPrepass{}, cp::DeferredPrepass{}});
    // The first camera gets id 1 from the plugin; the second keeps the id it is given.
    if (id == 2) entity.insert(kelvra_pbr::deferred::PbrDeferredLightingDepthId{2});
  }
  for (std::size_t i = 0; i < 2; ++i) {
    StandardMaterial material = lit_scene::coloured(colours[i]);
    material.unlit = true;
    material.opaque_render_method = OpaqueRendererMethod(OpaqueRendererMethod::Deferred);
    material.deferred_lighting_pass_id = static_cast<std::uint8_t>(i + 1);
    (void)app.world().spawn(
        std::tuple{kelvra_mesh::Mesh3d{lit_scene::add(app, ms::cube(2 * HALF_EDGE, [](float) {
                     return std::array<float, 4>{1.0F, 1.0F, 1.0F, 1.0F};
                   }))},
                   kelvra_pbr::mesh_material::MeshMaterial3d<StandardMaterial>{lit_scene::add(app, material)},
                   kelvra_transform::Transform::from_xyz(CUBE_X[i], 0, 0)});
  }
  // Which cube (0 or 1) the centre of pixel (x, y) shows, -1 for the background.
  const auto cube_at = [&](std::uint32_t x, std::uint32_t y) {
    const float wx = static_cast<float>(x) + 0.5F - SIZE / 2.0F;
    const float wy = SIZE / 2.0F - (static_cast<float>(y) + 0.5F);
    for (int i = 0; i < 2; ++i)
      if (std::abs(wx - CUBE_X[static_cast<std::size_t>(i)]) < HALF_EDGE && std::abs(wy) < HALF_EDGE) return i;
    return -1;
  };

  for (std::size_t view = 0; view < 2; ++view) {
    SCOPED_TRACE(fmt::format("camera of id {}", view + 1));
    std::vector<std::uint8_t> last;
    const ms::ReadbackResult read = ms::read_back_until(
        app, images[view], 4,
        [&](const std::vector<std::uint8_t>& texels) {
          const bool steady = texels == last;
          last = texels;
          return steady;
        },
        2);
    ASSERT_TRUE(read.accepted && read.texels) << read.readbacks << " readbacks in " << read.frames
                                              << " frames, none steady";
    const ms::Picture picture{SIZE, SIZE, *read.texels};
    // By what the pixel shows: the background, the cube of id 1, the cube of id 2.
    std::array<std::size_t, 3> wrong{}, seen{};
    std::array<std::string, 3> where;
    for (std::uint32_t y = 0; y < SIZE; ++y)
      for (std::uint32_t x = 0; x < SIZE; ++x) {
        const int cube = cube_at(x, y);
        const std::size_t kind = static_cast<std::size_t>(cube + 1);
        const Rgb want = cube == static_cast<int>(view) ? shaded[view] : cleared;
        ++seen[kind];
        if (ms::worst_difference(picture.at(x, y), want) <= 2) continue;
        if (wrong[kind]++ == 0) {
          const Rgb got = picture.at(x, y);
          where[kind] = fmt::format(" first at ({}, {}): {} {} {} for {} {} {}", x, y, got.r, got.g, got.b, want.r,
                                    want.g, want.b);
        }
      }
    EXPECT_EQ(seen[1], 400U);
    EXPECT_EQ(seen[2], 400U);
    EXPECT_EQ(wrong[1 + view], 0U) << "the camera's own cube is not shaded in its colour," << where[1 + view];
    EXPECT_EQ(wrong[2 - view], 0U) << "the other id's cube does not keep the clear colour," << where[2 - view];
    EXPECT_EQ(wrong[0], 0U) << "the background does not keep the clear colour," << where[0];
  }
}

}  // namespace kelvra_internal::deferred_pixels_test

// A camera that changes how it draws while the app runs, on the software Vulkan driver: the sunlit
// cube of the lit pixel tests seen by a camera that gains `NoIndirectDrawing` and loses it again
// draws, in each mode, the picture of a camera that always had that mode; on the render thread and
// on the main thread alike.

#include <gtest/gtest.h>

#include <kelvra_render/pipelined_rendering.hpp>
#include <kelvra_render/view/view.hpp>
#include <platform/gpu/format.hpp>

#include <cstdint>
#include <string>

#include "lit_scene.hpp"
#include "milestone_support.hpp"

namespace kelvra_internal::draw_mode_pixels_test {

namespace ms = milestone_support;
namespace ls = lit_scene;
using kelvra_render::view::NoIndirectDrawing;

struct Scene {
  kelvra_app::App app;
  kelvra_asset::Handle<kelvra_image::image::Image> image;
  kelvra_ecs::Entity camera;
};

// The sunlit cube on its plane; the renderer on the render thread when `pipelined`, else on the
// main thread (the sub-app that would move it there is taken out before the app's clean-up).
Scene sunlit_scene(bool pipelined, bool no_indirect_drawing) {
  Scene scene{ms::vulkan_app([pipelined](kelvra_app::App& app) {
                if (!pipelined) app.sub_apps().labelled.erase(kelvra_render::RenderExtractApp{}.intern());
              }),
              {},
              kelvra_ecs::PLACEHOLDER};
  scene.image = ms::target_image(scene.app, ls::SIZE, ls::SIZE, platform::gpu::TextureFormat::Rgba8UnormSrgb);
  scene.camera = ls::spawn_camera(scene.app, scene.image, ls::EYE, vecmath::Vec3{0.0F, 0.0F, 0.0F});
  if (no_indirect_drawing) scene.app.world().entity_mut(scene.camera).insert(NoIndirectDrawing{});
  ls::spawn_cube_and_plane(scene.app);
  (void)ls::spawn_sun(scene.app);
  return scene;
}

// The texels of the cube's top face, at the image's centre, are lit, not the clear colour.
void expect_cube_drawn(const ms::Picture& picture) {
  const auto centre = picture.at(ls::SIZE / 2, ls::SIZE / 2);
  EXPECT_GT(static_cast<int>(centre.r) + centre.g + centre.b, 60) << "the cube is not drawn";
}

TEST(DrawModePixels, ACameraGainingAndLosingNoIndirectDrawingDrawsAsOneThatAlwaysHadItsMode) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  for (const bool pipelined : {true, false}) {
    SCOPED_TRACE(pipelined ? "render thread" : "main thread");
    ms::Picture always_direct;
    {
      Scene direct = sunlit_scene(pipelined, true);
      always_direct = ls::rendered(direct.app, direct.image);
    }
    expect_cube_drawn(always_direct);

    Scene scene = sunlit_scene(pipelined, false);
    const ms::Picture indirect = ls::rendered(scene.app, scene.image);
    expect_cube_drawn(indirect);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      scene.app.world().entity_mut(scene.camera).insert(NoIndirectDrawing{});
      const ms::Picture gained = ls::rendered(scene.app, scene.image);
      EXPECT_TRUE(ms::texels_near(gained.rgba, always_direct.rgba, 0));
      scene.app.world().entity_mut(scene.camera).remove<NoIndirectDrawing>();
      const ms::Picture lost = ls::rendered(scene.app, scene.image);
      EXPECT_TRUE(ms::texels_near(lost.rgba, indirect.rgba, 0));
    }
  }
}

}  // namespace kelvra_internal::draw_mode_pixels_test

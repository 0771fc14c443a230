#include "kelvra_render/camera/camera_plugin.hpp"

#include "../render_app_support.hpp"

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_ecs/world/world.hpp>

#include "kelvra_render/camera/camera.hpp"
#include "kelvra_render/sync_world.hpp"

#include <gtest/gtest.h>

namespace kelvra_render::camera::camera_plugin_test {

using kelvra_camera::camera::CameraMainTextureUsages;
using kelvra_camera::clear_color::ClearColor;
using kelvra_ecs::Entity;
namespace gpu = platform::gpu;

// The clear colour reaches the render world when it is first there and again when it changes; each
// camera's main texture usages reach its render twin; the render world has its sorted cameras.
TEST(RenderCameraPlugin, CopiesTheClearColourAndTheMainTextureUsages) {
  kelvra_app::App app = testing::render_test_app();
  app.add_plugins(CameraPlugin{});
  kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
  EXPECT_TRUE(render.contains_resource<SortedCameras>());

  app.init_resource<ClearColor>();
  const Entity plain = app.world().spawn(kelvra_camera::camera::Camera{}).id();
  const Entity storage = app.world()
                             .spawn(std::tuple{kelvra_camera::camera::Camera{},
                                               CameraMainTextureUsages{gpu::TextureUsages::STORAGE_BINDING}})
                             .id();
  app.update();
  ASSERT_TRUE(render.contains_resource<ClearColor>());
  EXPECT_EQ(render.resource<ClearColor>(), ClearColor{});
  const auto twin_of = [&](Entity main) { return app.world().get<sync_world::RenderEntity>(main)->id(); };
  ASSERT_NE(render.get<CameraMainTextureUsages>(twin_of(storage)), nullptr);
  EXPECT_EQ(*render.get<CameraMainTextureUsages>(twin_of(storage)),
            CameraMainTextureUsages{gpu::TextureUsages::STORAGE_BINDING});
  ASSERT_NE(render.get<CameraMainTextureUsages>(twin_of(plain)), nullptr);
  EXPECT_EQ(*render.get<CameraMainTextureUsages>(twin_of(plain)), CameraMainTextureUsages{});

  const ClearColor red{kelvra_color::Color(kelvra_color::Srgba{1.0F, 0.0F, 0.0F, 1.0F})};
  app.world().resource_mut<ClearColor>() = red;
  app.update();
  EXPECT_EQ(render.resource<ClearColor>(), red);
}

}  // namespace kelvra_render::camera::camera_plugin_test

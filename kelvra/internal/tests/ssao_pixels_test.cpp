// Ambient occlusion on the software Vulkan driver: the white cube on its grey plane seen from above
// by a 128 x 72 camera without multisampling that carries the occlusion settings. A render-world
// probe reads the view's final occlusion texture back after every frame; once it holds still, it
// is held to a stored golden image of its values (0 black, 1 white).

#include <gtest/gtest.h>

#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/primitives/dim3/cuboid.hpp>
#include <kelvra_mesh/primitives/dim3/plane.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/ssao.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/gpu/format.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "lit_scene.hpp"
#include "milestone_support.hpp"

namespace kelvra_internal::ssao_pixels_test {

namespace ms = milestone_support;
using kelvra_transform::Transform;

constexpr std::uint32_t WIDTH = 128;
constexpr std::uint32_t HEIGHT = 72;

// The occlusion textures the views held after each frame, as floats.
struct Probe {
  std::mutex mutex;
  std::vector<std::vector<float>> frames;
};

kelvra_app::App ssao_app(const std::shared_ptr<Probe>& probe) {
  return ms::vulkan_app([probe](kelvra_app::App& app) {
    auto* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
    render_app->add_systems(
        kelvra_render::Render{},
        kelvra_ecs::into_configs(
            kelvra_ecs::into_system(
                [probe](
                    kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                    kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                    kelvra_ecs::Query<const kelvra_pbr::ssao::ScreenSpaceAmbientOcclusionResources&> views) {
                  for (const auto& resources : views.iter()) {
                    const auto texels =
                        ms::load_texels(device->gpu_device(), queue->value(),
                                        resources.screen_space_ambient_occlusion_texture.texture.value(),
                                        ms::TexelKind::Float);
                    if (!texels) continue;
                    std::vector<float> values;
                    values.reserve(texels->size());
                    for (const auto& texel : *texels) values.push_back(std::bit_cast<float>(texel[0]));
                    const std::lock_guard lock(probe->mutex);
                    probe->frames.push_back(std::move(values));
                  }
                }))
            .in_set(kelvra_render::RenderSystems(kelvra_render::RenderSystems::Cleanup)));
  });
}

// The lit scene's cube and plane, unlit by any light (occlusion does not need one), and its camera
// at a 128 x 72 image with the occlusion settings.
void spawn_scene(kelvra_app::App& app) {
  auto image = ms::target_image(app, WIDTH, HEIGHT, platform::gpu::TextureFormat::Rgba8UnormSrgb);
  Transform eye = Transform::from_xyz(lit_scene::EYE.x, lit_scene::EYE.y, lit_scene::EYE.z);
  eye.rotation = lit_scene::facing(vecmath::Vec3{0.0F, 0.0F, 0.0F} - lit_scene::EYE);
  (void)app.world().spawn(std::tuple{
      kelvra_camera::components::Camera3d{},
      ms::image_camera(image, kelvra_color::LinearRgba{0.0F, 0.0F, 0.0F, 1.0F}),
      kelvra_camera::projection::Projection(kelvra_camera::projection::PerspectiveProjection{}),
      kelvra_core_pipeline::tonemapping::Tonemapping(kelvra_core_pipeline::tonemapping::Tonemapping::None),
      kelvra_render::view::Msaa(kelvra_render::view::Msaa::Off), eye,
      kelvra_pbr::ssao::ScreenSpaceAmbientOcclusion{}});
  lit_scene::spawn_cube_and_plane(app);
}

// The first occlusion frame that the next two repeat exactly, once the scene is in it; none when
// the wait's time limit passed first. Until the shaders have loaded and the meshes are prepared the
// passes see an empty depth, which occludes nothing and holds still just as well, and until the
// occlusion pipelines are made the texture holds whatever it was made with: on a loaded machine
// either lasts for many frames. So only frames read back once the pipelines have settled for two
// frames count, and a pipeline queued anew starts the count again.
std::optional<std::vector<float>> steady_frame(kelvra_app::App& app, Probe& probe) {
  std::optional<std::vector<float>> steady;
  ms::PipelineWatch pipelines(app);
  int settled_frames = 0;
  std::size_t from = 0;  // the first frame read back with the pipelines settled
  const auto frame = [&] {
    app.update();
    settled_frames = pipelines.settled() ? settled_frames + 1 : 0;
    {
      const std::lock_guard lock(probe.mutex);
      const auto& frames = probe.frames;
      if (settled_frames < 2) {
        from = frames.size();
      } else {
        const auto occludes = [](const std::vector<float>& values) {
          return std::any_of(values.begin(), values.end(), [](float value) { return value < 1.0F; });
        };
        const std::size_t n = frames.size();
        if (n >= from + 3 && occludes(frames.back()) && frames[n - 3] == frames.back() &&
            frames[n - 2] == frames.back()) {
          steady = frames.back();
          return;
        }
      }
    }
    // The software rasteriser works behind the frames, on threads of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  (void)platform::testing::step_until(frame, [&] { return steady.has_value(); });
  return steady;
}

// The occlusion the passes leave on the plane around the cube's foot: darkest along the crease
// where the cube's front face meets the plane, open plane far from it unoccluded. Held to the golden within
// 5/255 (0.02) a pixel.
TEST(SsaoPixels, CubeOnAPlaneDarkensTheGroundAtItsFoot) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  const auto probe = std::make_shared<Probe>();
  kelvra_app::App app = ssao_app(probe);
  spawn_scene(app);
  const std::optional<std::vector<float>> values = steady_frame(app, *probe);
  ASSERT_TRUE(values.has_value()) << probe->frames.size() << " occlusion frames read back, none steady";
  ASSERT_EQ(values->size(), std::size_t{WIDTH} * HEIGHT);

  ms::Picture picture{WIDTH, HEIGHT, {}};
  float darkest = 1.0F;
  for (const float value : *values) {
    ASSERT_TRUE(std::isfinite(value));
    darkest = std::min(darkest, value);
    const auto byte = static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0F, 1.0F) * 255.0F));
    picture.rgba.insert(picture.rgba.end(), {byte, byte, byte, 255});
  }
  // The corner pixels look at open plane, far from the cube.
  for (const auto [x, y] : std::array<std::array<std::uint32_t, 2>, 4>{
           {{0, 0}, {WIDTH - 1, 0}, {0, HEIGHT - 1}, {WIDTH - 1, HEIGHT - 1}}}) {
    EXPECT_GT((*values)[std::size_t{y} * WIDTH + x], 0.9F) << "open plane at (" << x << ", " << y << ")";
  }
  EXPECT_LT(darkest, 0.75F) << "nothing is occluded";
  ms::expect_golden(picture, "ssao_cube", 5);
}

}  // namespace kelvra_internal::ssao_pixels_test

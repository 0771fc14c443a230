/*
 * Times one rendered frame for each of three light kinds, with scene set-up and warm-up kept out
 * of the timing. Each registered benchmark is one instantiation of a template over the light kind,
 * and it first checks for a Vulkan adapter. Its first run then builds the app, which later runs of
 * the same instantiation reuse. The timed loop updates that app and blocks on the device, so a
 * measurement spans both the engine's work and the drawing.
 */
#include <benchmark/benchmark.h>

#include "headless_apps.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/camera/render_target.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/point_light.hpp>
#include <kelvra_light/spot_light.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>

// A steady frame of the lit pixel tests' scenes on the software Vulkan driver: a default `Camera3d`
// into a 128 x 128 image, a white unit cube on a grey plane, under one shadowed light (a
// directional light with the default cascades, a point light, or a spot light), the default shadow
// map sizes. Each frame is waited for on the GPU; the real time is the one to read.
namespace lit_frames_bench {

namespace gpu = platform::gpu;
using kelvra_internal::bench_support::vulkan_available;
using vecmath::Vec3;

constexpr std::uint32_t IMAGE_SIZE = 128;
// Run inside `make_app`, before the timed loop starts, so first-frame work stays out of the
// figures.
constexpr int WARM_UP_FRAMES = 30;
constexpr int ITERATIONS = 30;

enum class Light : std::uint8_t { Directional, Point, Spot };

using kelvra_internal::bench_support::facing;

// The plugins must be finished and the window open before anything is spawned, since
// `image_target` and the scene need the app's world. The render thread is off and pipelines
// compile as they are queued, so no frame is timed while a background compilation is pending.
std::unique_ptr<kelvra_app::App> make_app(Light light) {
  auto app = std::make_unique<kelvra_app::App>();
  (void)kelvra_internal::bench_support::start_with_primary_window(
      *app, kelvra_internal::bench_support::headless_plugins("lit_frames_bench", gpu::Backends::VULKAN, false, true),
      IMAGE_SIZE, IMAGE_SIZE);
  kelvra_ecs::World& world = app->world();

  kelvra_camera::camera::Camera camera;
  camera.target = kelvra_internal::bench_support::image_target(world, IMAGE_SIZE);
  const Vec3 eye{0.0F, 7.0F, 2.5F};
  kelvra_transform::Transform camera_at = kelvra_transform::Transform::from_xyz(eye.x, eye.y, eye.z);
  // Target minus eye gives the view direction, here (0, -7, -2.5): steeply down onto the cube at
  // the origin.
  camera_at.rotation = facing(Vec3{0.0F, 0.0F, 0.0F} - eye);
  world.spawn(std::tuple{
      kelvra_camera::Camera3d{}, std::move(camera),
      kelvra_camera::projection::Projection(kelvra_camera::projection::PerspectiveProjection{}),
      kelvra_core_pipeline::tonemapping::Tonemapping(kelvra_core_pipeline::tonemapping::Tonemapping::None),
      kelvra_render::view::Msaa(kelvra_render::view::Msaa::Off), camera_at});

  kelvra_internal::bench_support::spawn_cube_and_plane(world, 4.0F, 0.25F);

  switch (light) {
    case Light::Directional: {
      kelvra_light::DirectionalLight sun;
      sun.shadows_enabled = true;
      sun.illuminance = 2000.0F;
      // Only a rotation is given: a directional light has a direction, and its position does not
      // matter.
      world.spawn(
          std::tuple{sun, kelvra_transform::Transform::from_rotation(facing(Vec3{-0.7F, -0.6F, -0.4F}))});
      break;
    }
    case Light::Point: {
      kelvra_light::PointLight point;
      point.shadows_enabled = true;
      point.intensity = 100000.0F;
      world.spawn(std::tuple{point, kelvra_transform::Transform::from_xyz(0.0F, 3.0F, 2.5F)});
      break;
    }
    case Light::Spot: {
      kelvra_light::SpotLight spot;
      spot.shadows_enabled = true;
      spot.intensity = 100000.0F;
      spot.outer_angle = 0.5F;
      spot.inner_angle = 0.35F;
      kelvra_transform::Transform at = kelvra_transform::Transform::from_xyz(1.5F, 3.5F, 1.5F);
      // The direction is taken from the light's own position, so the second vector must stay equal
      // to the translation above; here it is (-1.5, -3.5, -2).
      at.rotation = facing(Vec3{0.0F, 0.0F, -0.5F} - Vec3{1.5F, 3.5F, 1.5F});
      world.spawn(std::tuple{spot, at});
      break;
    }
  }

  // Waiting after every update keeps warm-up work from queueing up and spilling into the first
  // timed frame.
  for (int i = 0; i < WARM_UP_FRAMES; ++i) {
    app->update();
    (void)app->world().resource<kelvra_render::renderer::RenderDevice>().gpu_device().poll(
        gpu::PollType::Wait);
  }
  return app;
}

template <Light L>
void BM_LitFrameVulkan(benchmark::State& state) {
  if (!vulkan_available()) {
    state.SkipWithError("no Vulkan driver");
    return;
  }
  // Each `L` has its own static, built after the driver check, so a skipped benchmark never
  // creates an app.
  static const std::unique_ptr<kelvra_app::App> app = make_app(L);
  const gpu::Device& device = app->world().resource<kelvra_render::renderer::RenderDevice>().gpu_device();
  for (auto _ : state) {
    app->update();
    (void)device.poll(gpu::PollType::Wait);
  }
}
// The fixed iteration count stops the library from running trial rounds to choose one.
BENCHMARK(BM_LitFrameVulkan<Light::Directional>)
    ->Name("BM_LitFrameVulkan/directional")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ITERATIONS)
    ->UseRealTime();
BENCHMARK(BM_LitFrameVulkan<Light::Point>)
    ->Name("BM_LitFrameVulkan/point")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ITERATIONS)
    ->UseRealTime();
BENCHMARK(BM_LitFrameVulkan<Light::Spot>)
    ->Name("BM_LitFrameVulkan/spot")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(ITERATIONS)
    ->UseRealTime();

}  // namespace lit_frames_bench

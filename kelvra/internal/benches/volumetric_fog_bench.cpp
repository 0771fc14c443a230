#include <benchmark/benchmark.h>

#include "headless_apps.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/clear_color/clear_color.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/volumetric.hpp>
#include <kelvra_render/diagnostic/install.hpp>
#include <kelvra_render/diagnostic/shared_render_diagnostics.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_transform/transform.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

// The volumetric fog pass on the software Vulkan driver at 1280 x 720: the camera stands inside one
// fog volume that fills the screen (so the pass draws the full-screen plane and every pixel
// marches), 64 steps a ray, over the lit pixel tests' scene (a white unit cube on a grey plane of
// half size 6) under one shadow-casting volumetric sun of 2000 lux. Each frame is waited for on
// the GPU; the figure is the pass's GPU timestamps ("volumetric_lighting"), with the same frame's
// forward opaque pass beside it (`forward_opaque_ms`) and the frame's wall time (`frame_ms`).
namespace volumetric_fog_bench {

namespace gpu = platform::gpu;
namespace diagnostic = kelvra_render::diagnostic;
namespace support = kelvra_internal::bench_support;
using vecmath::Vec3;

constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 720;
constexpr int WARM_UP_FRAMES = 30;
constexpr int ITERATIONS = 30;
constexpr int FRAMES_PER_SAMPLE = 4;
constexpr std::string_view FOG_PASS = "volumetric_lighting";
constexpr std::string_view FORWARD_OPAQUE_PASS = "main_opaque_pass_3d";

struct Scene {
  std::unique_ptr<kelvra_app::App> app;
  diagnostic::SharedRenderDiagnostics delivered;

  void update() {
    app->update();
    (void)app->world().resource<kelvra_render::renderer::RenderDevice>().gpu_device().poll(
        gpu::PollType::Wait);
  }

  // The figures of the next frame the recorder delivers; none when none comes in a few updates.
  std::optional<support::Diagnostics> next_frame() {
    for (int i = 0; i < FRAMES_PER_SAMPLE; ++i) {
      update();
      auto frame = delivered.latest();
      if (frame && !frame->empty()) {
        delivered.replace({});
        return frame;
      }
    }
    return std::nullopt;
  }
};

std::unique_ptr<Scene> make_scene() {
  auto scene = std::make_unique<Scene>();
  auto [app, delivered] = support::diagnosed_vulkan_app("volumetric_fog_bench", WIDTH, HEIGHT);
  scene->app = std::move(app);
  scene->delivered = std::move(delivered);
  kelvra_ecs::World& world = scene->app->world();

  kelvra_camera::camera::Camera camera;
  camera.target = support::image_target(world, WIDTH, HEIGHT);
  camera.clear_color =
      kelvra_camera::clear_color::ClearColorConfig::Custom{kelvra_color::LinearRgba{0.0F, 0.0F, 0.0F, 1.0F}};
  kelvra_transform::Transform eye = kelvra_transform::Transform::from_xyz(0.0F, 3.0F, 4.0F);
  eye.rotation = support::facing(Vec3{0.0F, 0.0F, 0.0F} - Vec3{0.0F, 3.0F, 4.0F});
  kelvra_light::VolumetricFog fog;
  fog.step_count = 64;
  world.spawn(std::tuple{
      kelvra_camera::Camera3d{}, std::move(camera),
      kelvra_camera::projection::Projection(kelvra_camera::projection::PerspectiveProjection{}),
      kelvra_core_pipeline::tonemapping::Tonemapping(kelvra_core_pipeline::tonemapping::Tonemapping::None),
      kelvra_core_pipeline::tonemapping::DebandDither(
          kelvra_core_pipeline::tonemapping::DebandDither::Disabled),
      kelvra_render::view::Msaa(kelvra_render::view::Msaa::Off), eye, fog});

  support::spawn_cube_and_plane(world, 6.0F, 0.25F);

  kelvra_light::DirectionalLight sun;
  sun.shadows_enabled = true;
  sun.illuminance = 2000.0F;
  world.spawn(std::tuple{
      sun, kelvra_light::VolumetricLight{},
      kelvra_transform::Transform::from_rotation(support::facing(Vec3{-0.7F, -0.6F, -0.4F}.normalize()))});
  // A box of 20 units around everything, the camera inside it.
  kelvra_transform::Transform box = kelvra_transform::Transform::from_xyz(0.0F, 2.0F, 0.0F);
  box.scale = Vec3::splat(20.0F);
  world.spawn(std::tuple{kelvra_light::FogVolume{}, box});

  for (int i = 0; i < WARM_UP_FRAMES; ++i) scene->update();
  return scene;
}

void BM_VolumetricFogPass(benchmark::State& state) {
  if (!support::vulkan_available()) {
    state.SkipWithError("no Vulkan driver");
    return;
  }
  static const std::unique_ptr<Scene> scene = make_scene();
  double opaque = 0.0;
  int frames = 0;
  for (auto _ : state) {
    const auto frame = scene->next_frame();
    const auto fog = frame ? support::gpu_ms(*frame, FOG_PASS) : std::nullopt;
    if (!fog) {
      state.SkipWithError("no GPU time of the volumetric fog pass came back from the render diagnostics");
      return;
    }
    state.SetIterationTime(*fog / 1000.0);
    opaque += support::gpu_ms(*frame, FORWARD_OPAQUE_PASS).value_or(0.0);
    ++frames;
  }
  state.counters["forward_opaque_ms"] = frames == 0 ? 0.0 : opaque / frames;
}
BENCHMARK(BM_VolumetricFogPass)->Unit(benchmark::kMillisecond)->Iterations(ITERATIONS)->UseManualTime();

}  // namespace volumetric_fog_bench

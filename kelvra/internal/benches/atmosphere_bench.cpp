#include <benchmark/benchmark.h>

#include "headless_apps.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_camera/projection/perspective.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_core_pipeline/tonemapping/settings.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_pbr/atmosphere.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

// The atmosphere over the lit pixel tests' scene (a white unit cube on a grey plane of half size 6
// under a shadow-casting sun of 2000 lux), the cameras 1.5 m up, 5 m away, the sky behind the cube.
//
// - FourViews/Null/{Atmosphere,Plain}: the CPU time of one frame (main update, extraction, the
//   render world's prepares, queues and graph nodes) on the null back end, for four cameras at
//   1280 x 720 that each have the default `Atmosphere`, and for the same four without it.
// - Passes/Vulkan: one atmosphere camera at 1280 x 720 on the software Vulkan driver, each frame
//   waited for; the figure is the GPU time of the lookup-table pass ("atmosphere_luts") and the sky
//   pass ("render_sky") together, each also as a counter (`luts_ms`, `sky_ms`).
namespace atmosphere_bench {

namespace gpu = platform::gpu;
namespace support = kelvra_internal::bench_support;
using vecmath::Vec3;

constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 720;
constexpr std::size_t VIEWS = 4;
constexpr int WARM_UP_FRAMES = 30;
constexpr int GPU_ITERATIONS = 20;
constexpr std::string_view LUTS_PASS = "atmosphere_luts";
constexpr std::string_view SKY_PASS = "render_sky";

// The cube, the plane and the sun.
void spawn_scene(kelvra_ecs::World& world) {
  support::spawn_cube_and_plane(world, 6.0F, 0.5F);
  kelvra_light::DirectionalLight sun;
  sun.shadows_enabled = true;
  sun.illuminance = 2000.0F;
  world.spawn(std::tuple{sun, kelvra_transform::Transform::from_rotation(
                                  support::facing(Vec3{-0.7F, -0.6F, -0.4F}.normalize()))});
}

// Camera `index` of `count`, drawing into its own image, turned a little from the others so that
// each view differs; with the default atmosphere when `atmosphere`.
void spawn_camera(kelvra_ecs::World& world, std::size_t index, bool atmosphere) {
  kelvra_camera::camera::Camera camera;
  camera.target = support::image_target(world, WIDTH, HEIGHT);
  camera.order = static_cast<std::ptrdiff_t>(index);
  const Vec3 eye{0.5F * static_cast<float>(index), 1.5F, 5.0F};
  kelvra_transform::Transform at = kelvra_transform::Transform::from_xyz(eye.x, eye.y, eye.z);
  at.rotation = support::facing(Vec3{0.0F, 1.0F, 0.0F} - eye);
  auto entity = world.spawn(std::tuple{
      kelvra_camera::Camera3d{}, std::move(camera),
      kelvra_camera::projection::Projection(kelvra_camera::projection::PerspectiveProjection{}),
      kelvra_core_pipeline::tonemapping::Tonemapping(kelvra_core_pipeline::tonemapping::Tonemapping::None),
      kelvra_core_pipeline::tonemapping::DebandDither(
          kelvra_core_pipeline::tonemapping::DebandDither::Disabled),
      kelvra_render::view::Msaa(kelvra_render::view::Msaa::Off), at});
  if (atmosphere) entity.insert(kelvra_pbr::atmosphere::Atmosphere{});
}

// The default plugins on the null back end with an open primary window, the scene and four
// cameras, run through the warm-up frames.
std::unique_ptr<kelvra_app::App> null_app(bool atmosphere) {
  auto app = std::make_unique<kelvra_app::App>();
  (void)support::start_with_primary_window(
      *app, support::headless_plugins("atmosphere_bench", gpu::Backends::NOOP, false, false), WIDTH, HEIGHT);
  kelvra_ecs::World& world = app->world();
  spawn_scene(world);
  for (std::size_t i = 0; i < VIEWS; ++i) spawn_camera(world, i, atmosphere);
  for (int i = 0; i < WARM_UP_FRAMES; ++i) app->update();
  return app;
}

void BM_FourViewsNullAtmosphere(benchmark::State& state) {
  static const std::unique_ptr<kelvra_app::App> app = null_app(true);
  for (auto _ : state) app->update();
}
BENCHMARK(BM_FourViewsNullAtmosphere)->Name("FourViews/Null/Atmosphere")->Unit(benchmark::kMicrosecond);

void BM_FourViewsNullPlain(benchmark::State& state) {
  static const std::unique_ptr<kelvra_app::App> app = null_app(false);
  for (auto _ : state) app->update();
}
BENCHMARK(BM_FourViewsNullPlain)->Name("FourViews/Null/Plain")->Unit(benchmark::kMicrosecond);

void BM_PassesVulkan(benchmark::State& state) {
  if (!support::vulkan_available()) {
    state.SkipWithError("no Vulkan driver");
    return;
  }
  static support::DiagnosedApp made = [] {
    support::DiagnosedApp out = support::diagnosed_vulkan_app("atmosphere_bench", WIDTH, HEIGHT);
    spawn_scene(out.app->world());
    spawn_camera(out.app->world(), 0, true);
    return out;
  }();
  const auto frame_done = [&] {
    made.app->update();
    (void)made.app->world().resource<kelvra_render::renderer::RenderDevice>().gpu_device().poll(
        gpu::PollType::Wait);
  };
  static bool warm = false;
  if (!warm) {
    for (int i = 0; i < WARM_UP_FRAMES; ++i) frame_done();
    warm = true;
  }
  double luts_total = 0.0, sky_total = 0.0;
  int frames = 0;
  for (auto _ : state) {
    made.delivered.replace({});
    std::optional<support::Diagnostics> figures;
    // The recorder hands a frame's figures over a few frames later.
    for (int attempt = 0; attempt < 8 && !figures; ++attempt) {
      frame_done();
      if (auto latest = made.delivered.latest(); latest && !latest->empty()) figures = std::move(latest);
    }
    const auto luts = figures ? support::gpu_ms(*figures, LUTS_PASS) : std::nullopt;
    const auto sky = figures ? support::gpu_ms(*figures, SKY_PASS) : std::nullopt;
    if (!luts || !sky) {
      state.SkipWithError("no GPU time of the atmosphere passes came back from the render diagnostics");
      return;
    }
    state.SetIterationTime((*luts + *sky) / 1000.0);
    luts_total += *luts;
    sky_total += *sky;
    ++frames;
  }
  if (frames > 0) {
    state.counters["luts_ms"] = luts_total / frames;
    state.counters["sky_ms"] = sky_total / frames;
  }
}
BENCHMARK(BM_PassesVulkan)
    ->Name("Passes/Vulkan")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(GPU_ITERATIONS)
    ->UseManualTime();

}  // namespace atmosphere_bench

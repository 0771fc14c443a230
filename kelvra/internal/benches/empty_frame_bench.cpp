#include <benchmark/benchmark.h>

#include "headless_apps.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/camera/render_target.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_window/raw_handle.hpp>
#include <platform/gpu/gpu.hpp>

#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>

// The CPU cost of an empty 3D frame: one camera with default settings, no meshes, the main update,
// extraction and the render world's frame, with the default group's plugins. The window runner is
// left out (the bench drives the updates), so a window stand-in with no display gives the render
// world a headless surface on the null back end; on a Vulkan driver, where headless surfaces are not
// to be had, the camera draws into a 64 x 64 image instead (and the null back end does too, to
// compare).
namespace empty_frame_bench {

namespace gpu = platform::gpu;
using kelvra_internal::bench_support::vulkan_available;

constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 720;
// The image target is small, so that a driver drawing on the processor adds little to the frame.
constexpr std::uint32_t IMAGE_SIZE = 64;
// Frames run before timing: start-up, the pipelines' compilation and the first builds.
constexpr int WARM_UP_FRAMES = 60;

enum class Target { Window, Image };

// An app built as above, with its primary window (a stand-in with no display) and one `Camera3d`,
// run through its warm-up frames.
std::unique_ptr<kelvra_app::App> make_app(gpu::Backends backends, bool render_thread, Target target) {
  auto app = std::make_unique<kelvra_app::App>();
  kelvra_ecs::EntityWorldMut primary = kelvra_internal::bench_support::start_with_primary_window(
      *app, kelvra_internal::bench_support::headless_plugins("empty_frame_bench", backends, render_thread, false),
      WIDTH, HEIGHT);
  kelvra_ecs::World& world = app->world();
  kelvra_camera::camera::Camera camera;
  if (target == Target::Window) {
    primary.insert(kelvra_window::raw_handle::RawHandleWrapper(
        std::make_shared<int>(0), kelvra_window::raw_handle::RawWindowHandle{1},
        kelvra_window::raw_handle::RawDisplayHandle{}));
  } else {
    camera.target = kelvra_internal::bench_support::image_target(world, IMAGE_SIZE);
  }
  world.spawn(std::tuple{kelvra_camera::Camera3d{}, std::move(camera)});

  for (int i = 0; i < WARM_UP_FRAMES; ++i) app->update();
  return app;
}

void run(benchmark::State& state, kelvra_app::App& app) {
  for (auto _ : state) app.update();
}

// As `run`, waiting after each frame for the GPU to finish it: with no surface to present, nothing
// else keeps the queue from running ever further behind on a driver that draws on the processor.
void run_and_wait(benchmark::State& state, kelvra_app::App& app) {
  const platform::gpu::Device& device =
      app.world().resource<kelvra_render::renderer::RenderDevice>().gpu_device();
  for (auto _ : state) {
    app.update();
    (void)device.poll(gpu::PollType::Wait);
  }
}

// The null back end, with the render world's frame on the main thread.
void BM_EmptyFrameNull(benchmark::State& state) {
  static const std::unique_ptr<kelvra_app::App> app = make_app(gpu::Backends::NOOP, false, Target::Window);
  run(state, *app);
}
BENCHMARK(BM_EmptyFrameNull)->Unit(benchmark::kMicrosecond);

// The null back end with the render thread: the time is the main thread's, which waits for the
// render world of the frame before to come back before extracting.
void BM_EmptyFrameNullRenderThread(benchmark::State& state) {
  static const std::unique_ptr<kelvra_app::App> app = make_app(gpu::Backends::NOOP, true, Target::Window);
  run(state, *app);
}
BENCHMARK(BM_EmptyFrameNullRenderThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The null back end drawing into an image, as the Vulkan case does.
void BM_EmptyFrameNullImage(benchmark::State& state) {
  static const std::unique_ptr<kelvra_app::App> app = make_app(gpu::Backends::NOOP, false, Target::Image);
  run(state, *app);
}
BENCHMARK(BM_EmptyFrameNullImage)->Unit(benchmark::kMicrosecond);

// The Vulkan back end on the software driver, on the main thread; skipped without a Vulkan driver.
// The CPU time is the main thread's; the real time includes the wait for the driver's drawing.
void BM_EmptyFrameVulkan(benchmark::State& state) {
  if (!vulkan_available()) {
    state.SkipWithError("no Vulkan driver");
    return;
  }
  static const std::unique_ptr<kelvra_app::App> app = make_app(gpu::Backends::VULKAN, false, Target::Image);
  run_and_wait(state, *app);
}
BENCHMARK(BM_EmptyFrameVulkan)->Unit(benchmark::kMicrosecond);

}  // namespace empty_frame_bench

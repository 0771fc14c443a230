#include <benchmark/benchmark.h>

#include <kelvra_a11y/accessibility_plugin.hpp>
#include <kelvra_animation/animation_plugin.hpp>
#include <kelvra_app/app.hpp>
#include <kelvra_app/panic_handler.hpp>
#include <kelvra_app/plugin_group.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_camera/camera_plugin.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/camera/render_target.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_core_pipeline/core_pipeline_plugin.hpp>
#include <kelvra_diagnostic/diagnostics_plugin.hpp>
#include <kelvra_diagnostic/frame_count_diagnostics_plugin.hpp>
#include <kelvra_gltf/gltf_plugin.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_image/image_plugin.hpp>
#include <kelvra_input/input_plugin.hpp>
#include <kelvra_light/light_plugin.hpp>
#include <kelvra_log/log_plugin.hpp>
#include <kelvra_mesh/mesh_plugin.hpp>
#include <kelvra_pbr/pbr_plugin.hpp>
#include <kelvra_render/pipelined_rendering.hpp>
#include <kelvra_render/render_plugin.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/settings/render_creation.hpp>
#include <kelvra_scene/scene_plugin.hpp>
#include <kelvra_time/time_plugin.hpp>
#include <kelvra_transform/plugins.hpp>
#include <kelvra_window/raw_handle.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>
#include <kelvra_window/window_plugin.hpp>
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

constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 720;
// The image target is small, so that a driver drawing on the processor adds little to the frame.
constexpr std::uint32_t IMAGE_SIZE = 64;
// Frames run before timing: start-up, the pipelines' compilation and the first builds.
constexpr int WARM_UP_FRAMES = 60;

enum class Target { Window, Image };

// The default group's plugins, with the given back ends and with or without the render thread;
// the window runner is not among them.
kelvra_app::PluginGroupBuilder plugins(gpu::Backends backends, bool render_thread) {
  kelvra_render::settings::GpuSettings settings;
  settings.backends = backends;
  kelvra_render::RenderPlugin render;
  render.creation = kelvra_render::settings::RenderCreation::Automatic{settings};
  kelvra_window::WindowPlugin window;
  window.primary_window_settings = std::nullopt;

  kelvra_app::PluginGroupBuilder group("empty_frame_bench");
  group.add(kelvra_app::PanicHandlerPlugin{})
      .add(kelvra_log::LogPlugin{})
      .add(kelvra_app::TaskPoolPlugin{})
      .add(kelvra_diagnostic::FrameCountPlugin{})
      .add(kelvra_time::TimePlugin{})
      .add(kelvra_transform::TransformPlugin{})
      .add(kelvra_diagnostic::DiagnosticsPlugin{})
      .add(kelvra_input::InputPlugin{})
      .add(std::move(window))
      .add(kelvra_a11y::AccessibilityPlugin{})
      .add(kelvra_asset::AssetPlugin{})
      .add(kelvra_scene::ScenePlugin{})
      .add(std::move(render))
      .add(kelvra_image::ImagePlugin{})
      .add(kelvra_mesh::MeshPlugin{})
      .add(kelvra_camera::CameraPlugin{});
  group.add(kelvra_light::LightPlugin{});
  if (render_thread) group.add(kelvra_render::PipelinedRenderingPlugin{});
  group.add(kelvra_core_pipeline::CorePipelinePlugin{})
      .add(kelvra_pbr::PbrPlugin{})
      .add(kelvra_gltf::GltfPlugin{})
      .add(kelvra_animation::AnimationPlugin{});
  return group;
}

// True when the Vulkan back end offers an adapter (lavapipe where no GPU is there).
bool vulkan_available() {
  gpu::InstanceDescriptor instance;
  instance.backends = gpu::Backends::VULKAN;
  return !gpu::Instance(instance).enumerate_adapters(gpu::Backends::VULKAN).empty();
}

// An app built as above, with its primary window (a stand-in with no display) and one `Camera3d`,
// run through its warm-up frames.
std::unique_ptr<kelvra_app::App> make_app(gpu::Backends backends, bool render_thread, Target target) {
  auto app = std::make_unique<kelvra_app::App>();
  app->add_plugins(plugins(backends, render_thread));
  while (app->plugins_state() == kelvra_app::PluginPhase::Pending) {
  }
  app->finish();
  app->cleanup();

  kelvra_ecs::World& world = app->world();
  kelvra_camera::camera::Camera camera;
  kelvra_window::window::Window window;
  window.resolution.set_physical_resolution(WIDTH, HEIGHT);
  // Without an open window the app would exit, and say so every frame.
  kelvra_ecs::EntityWorldMut primary = world.spawn(std::tuple{std::move(window), kelvra_window::window::PrimaryWindow{}});
  if (target == Target::Window) {
    primary.insert(kelvra_window::raw_handle::RawHandleWrapper(std::make_shared<int>(0),
                                                               kelvra_window::raw_handle::RawWindowHandle{1},
                                                               kelvra_window::raw_handle::RawDisplayHandle{}));
  } else {
    const std::uint8_t clear[4] = {0, 0, 0, 255};
    kelvra_image::Image image =
        kelvra_image::Image::new_fill({IMAGE_SIZE, IMAGE_SIZE, 1}, gpu::TextureDimension::D2, clear,
                                      gpu::TextureFormat::Rgba8UnormSrgb, kelvra_asset::RenderAssetUsages{});
    image.texture_descriptor.usage =
        gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST | gpu::TextureUsages::RENDER_ATTACHMENT;
    auto handle = world.resource_mut<kelvra_asset::Assets<kelvra_image::Image>>().add(std::move(image));
    camera.target = kelvra_camera::camera::RenderTarget::Image{kelvra_camera::camera::ImageRenderTarget{std::move(handle)}};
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
  const platform::gpu::Device& device = app.world().resource<kelvra_render::renderer::RenderDevice>().gpu_device();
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

// A whole app from the default group on the X display: the window runner opens the primary window,
// the renderer draws into it on the Vulkan back end (the software rasteriser), and the app takes one
// screenshot of the primary window through the engine, writes it as an RGB PNG, draws on until told
// to stop and exits. The tests run it under a private X server, since a process has one event loop.
//
//   window_probe <scene> <png>
//
// Scenes, on a 180 x 120 window: "one" (a 3D camera clearing it to linear (0.2, 0.4, 0.6)) and
// "two" (that camera, and a later one with the viewport (48, 32) + (80 x 48) clearing to linear
// (0.8, 0.3, 0.1) with alpha 0.5). Prints "camera: N samples, HDR yes|no" for each 3D camera after
// the first update, "captured W x H" and "exit code N"; exit code 2 for bad arguments, 3
// when no screenshot came within 600 updates, 4 when it could not be written, 5 when `<png>.seen`
// did not appear within 30 s of it, 6 when no Vulkan device can be made.

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/camera/viewport.hpp>
#include <kelvra_camera/clear_color/clear_color.hpp>
#include <kelvra_camera/components/camera3d.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_render/render_plugin.hpp>
#include <kelvra_render/view/msaa.hpp>
#include <kelvra_render/view/window/screenshot.hpp>
#include <kelvra_window/window/window.hpp>
#include <kelvra_window/window_plugin.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "kelvra_internal/default_plugins.hpp"
#include "platform/base/program.hpp"
#include "platform/gui/testing/x_display.hpp"
#include "platform/testing/gpu.hpp"
#include "platform/testing/gpu_leak_suppressions.hpp"

namespace window_probe {

namespace gui_testing = platform::gui::testing;
using kelvra_camera::camera::Camera;
using kelvra_camera::clear_color::ClearColorConfig;
using kelvra_render::view::window::screenshot::Screenshot;
using kelvra_render::view::window::screenshot::ScreenshotCaptured;

// What the frames share with the screenshot's observer.
struct Run {
  std::filesystem::path png;
  int updates = 0;
  bool asked = false;
  std::optional<int> written;  // the exit code once the capture is handled
  std::chrono::steady_clock::time_point deadline;
};
Run run;

// The captured image as RGB rows: 8-bit RGBA or BGRA texels, alpha dropped.
gui_testing::Screenshot rgb_of(const kelvra_image::Image& image) {
  gui_testing::Screenshot shot;
  shot.width = static_cast<int>(image.texture_descriptor.size.width);
  shot.height = static_cast<int>(image.texture_descriptor.size.height);
  const auto format = image.texture_descriptor.format;
  const bool bgra = format == platform::gpu::TextureFormat::Bgra8Unorm ||
                    format == platform::gpu::TextureFormat::Bgra8UnormSrgb;
  if (!image.data) return shot;
  const auto& data = *image.data;
  for (std::size_t texel = 0; texel * 4 + 3 < data.size(); ++texel) {
    const std::uint8_t* p = data.data() + texel * 4;
    shot.rgb.insert(shot.rgb.end(), {bgra ? p[2] : p[0], p[1], bgra ? p[0] : p[2]});
  }
  return shot;
}

// Asks for the screenshot once the first frames have drawn (pipelines compile as they are queued,
// so any frame would do). Once it is written the app goes on drawing its frames, so that the
// window can be read from the X server, until the file `<png>.seen` appears; then it exits.
void drive(kelvra_ecs::Commands commands, kelvra_ecs::MessageWriter<kelvra_app::AppExit> exit,
           kelvra_ecs::Query<std::tuple<const kelvra_render::view::Msaa&, kelvra_ecs::Has<kelvra_render::view::Hdr>>,
                             kelvra_ecs::With<kelvra_camera::components::Camera3d>>
               cameras) {
  if (++run.updates == 1) {
    for (auto [msaa, hdr] : cameras.iter())
      std::printf("camera: %u samples, HDR %s\n", static_cast<unsigned>(msaa.samples()), hdr ? "yes" : "no");
    std::fflush(stdout);
  }
  if (run.written) {
    std::error_code error;
    const bool seen = std::filesystem::exists(run.png.string() + ".seen", error);
    if (seen || *run.written != 0 || std::chrono::steady_clock::now() > run.deadline)
      exit.write(kelvra_app::AppExit::from_code(
          static_cast<std::uint8_t>(seen || *run.written != 0 ? *run.written : 5)));
    return;
  }
  if (run.updates > 600) {
    std::printf("no screenshot in 600 updates\n");
    exit.write(kelvra_app::AppExit::from_code(3));
    return;
  }
  if (run.asked || run.updates < 4) return;
  run.asked = true;
  commands.spawn(Screenshot::primary_window()).observe([](kelvra_ecs::On<ScreenshotCaptured> captured) {
    const gui_testing::Screenshot shot = rgb_of(captured->image);
    std::printf("captured %d x %d\n", shot.width, shot.height);
    std::fflush(stdout);
    const bool whole = shot.width > 0 && shot.rgb.size() == static_cast<std::size_t>(shot.width) *
                                                                static_cast<std::size_t>(shot.height) * 3;
    // Written aside and renamed, so that the file is whole once it is there.
    const std::filesystem::path part = run.png.string() + ".part";
    std::error_code error;
    const bool done = whole && gui_testing::write_png(shot, part) &&
                      (std::filesystem::rename(part, run.png, error), !error);
    run.written = done ? 0 : 4;
    run.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  });
}

Camera clearing(kelvra_color::LinearRgba colour, std::ptrdiff_t order) {
  Camera camera;
  camera.order = order;
  camera.clear_color = ClearColorConfig::Custom{kelvra_color::Color(colour)};
  return camera;
}

}  // namespace window_probe

namespace {

int probe(int argc, char** argv) {
  using namespace window_probe;
  const std::string scene = argc == 3 ? argv[1] : "";
  if (scene != "one" && scene != "two") {
    std::fprintf(stderr, "usage: window_probe one|two <png>\n");
    return 2;
  }
  run.png = argv[2];
  // Points the loader at the software rasteriser and keeps its library loaded for the leak checker.
  if (!platform::testing::vulkan_device()) {
    std::printf("no Vulkan 1.3 driver\n");
    return 6;
  }

  kelvra_window::WindowPlugin windows;
  windows.primary_window_settings->title = "first pixels";
  // The smallest size a window's default constraints allow.
  windows.primary_window_settings->resolution.set_physical_resolution(180, 120);
  kelvra_render::settings::GpuSettings gpu = kelvra_render::settings::GpuSettings::from_env();
  gpu.backends = platform::gpu::Backends::VULKAN;
  kelvra_render::RenderPlugin render;
  render.creation = kelvra_render::settings::RenderCreation::Automatic{gpu};
  render.compile_pipelines_synchronously = true;

  kelvra_app::App app;
  kelvra_app::PluginGroupBuilder plugins = kelvra_internal::DefaultPlugins().set(std::move(windows));
  plugins.set(std::move(render));
  app.add_plugins(std::move(plugins));
  app.world().spawn(std::tuple{kelvra_camera::components::Camera3d{}, clearing(kelvra_color::LinearRgba{0.2F, 0.4F, 0.6F, 1.0F}, 0)});
  if (scene == "two") {
    Camera inset = clearing(kelvra_color::LinearRgba{0.8F, 0.3F, 0.1F, 0.5F}, 1);
    inset.viewport = kelvra_camera::camera::Viewport{{48, 32}, {80, 48}, {0.0F, 1.0F}};
    app.world().spawn(std::tuple{kelvra_camera::components::Camera3d{}, std::move(inset)});
  }
  app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system<&drive>());
  const kelvra_app::AppExit exit = app.run();
  std::printf("exit code %d\n", static_cast<int>(exit.code));
  std::fflush(stdout);
  return exit.code;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::run_program("internal_window_probe", [&] { return probe(argc, argv); });
}

// An app with one window on the X display, driven by the window runner: it reads the OS handles
// from the primary window's slot, asks for a new size, and closes the window once the OS has
// resized it, which ends the app. It prints what it saw; the tests run it under a private X server.

#include <kelvra_a11y/accessibility_plugin.hpp>
#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_ecs/message/message_param.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_input/input_plugin.hpp>
#include <kelvra_os_window/os_window_plugin.hpp>
#include <kelvra_window/event/messages.hpp>
#include <kelvra_window/raw_handle.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>
#include <kelvra_window/window_plugin.hpp>
#include <platform/base/program.hpp>

#include <chrono>
#include <cstdio>
#include <tuple>

namespace {

using kelvra_ecs::Entity;
using kelvra_window::raw_handle::RawHandleWrapperHolder;
using kelvra_window::window::PrimaryWindow;
using kelvra_window::window::Window;

// Lives in a `Local`, so it persists between runs of `drive`. The 20 seconds count from the moment
// this value is constructed, on a clock that system time changes do not move.
struct Progress {
  bool handles_seen = false;
  bool closing = false;
  std::chrono::steady_clock::time_point deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
};

void drive(kelvra_ecs::Query<std::tuple<Entity, kelvra_ecs::Mut<Window>, const RawHandleWrapperHolder&>,
                             kelvra_ecs::With<PrimaryWindow>>
               primary,
           kelvra_ecs::MessageReader<kelvra_window::event::WindowResized> resized,
           kelvra_ecs::Commands commands, kelvra_ecs::MessageWriter<kelvra_app::AppExit> exit,
           kelvra_ecs::Local<Progress> progress) {
  // Checked before the window is looked at, so a run without a primary window, handles or a
  // matching resize still ends, with exit code 3 instead of hanging the test.
  if (std::chrono::steady_clock::now() > progress->deadline) {
    std::printf("timed out\n");
    exit.write(kelvra_app::AppExit::from_code(3));
    return;
  }
  for (auto [entity, window, holder] : primary.iter()) {
    if (!progress->handles_seen) {
      const auto handles = holder.get();
      // The holder stays empty until the OS window exists. Skipping leaves `handles_seen` false,
      // so the next run tries again, and the resize messages stay unread until then.
      if (!handles.has_value()) continue;
      progress->handles_seen = true;
      std::printf("window handle %s, display handle %s\n",
                  handles->window_handle().xlib_window != 0 ? "set" : "missing",
                  handles->display_handle().xlib_display != nullptr ? "set" : "missing");
      std::printf("physical size %ux%u\n", window->resolution.physical_width,
                  window->resolution.physical_height);
      // Writing through `Mut` marks the `Window` changed, which is what makes `changed_windows`
      // pass the size on. `handles_seen` keeps this to a single request, and the earlier print
      // shows the size before it.
      window->resolution.set_physical_resolution(400, 300);
    }
    for (const auto& message : resized.read()) {
      // Messages carry the logical size, so this matches only at an effective scale factor of 1:
      // at factor 2 the same 400x300 window reports 200x150 and the probe runs into its deadline.
      // `closing` lets just the first match print and despawn when several arrive.
      if (message.window == entity && message.width == 400.0F && message.height == 300.0F &&
          !progress->closing) {
        std::printf("resized to 400x300\n");
        progress->closing = true;
        commands.entity(entity).despawn();
      }
    }
  }
}

}  // namespace

int main() {
  return platform::base::run_program("os_window_app_probe", [] {
    kelvra_app::App app;
    kelvra_window::WindowPlugin windows;
    // The settings must be edited before `windows` is moved into `add_plugins`. The starting
    // 320x240 differs from the later 400x300, so the request is a real change.
    windows.primary_window_settings->title = "probe";
    windows.primary_window_settings->resolution.set_physical_resolution(320, 240);
    app.add_plugins(kelvra_app::TaskPoolPlugin{}, kelvra_input::InputPlugin{}, std::move(windows),
                    kelvra_a11y::AccessibilityPlugin{}, kelvra_os_window::OsWindowPlugin{});
    app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system<&drive>());
    const kelvra_app::AppExit exit = app.run();
    std::printf("exit code %d\n", static_cast<int>(exit.code));
    std::fflush(stdout);
    return static_cast<int>(exit.code);
  });
}

#pragma once

#include <kelvra_app/plugin.hpp>

#include <platform/base/expected.hpp>
#include <platform/event_loop/error.hpp>

#include <functional>
#include <memory>

namespace platform::event_loop {
class EventLoop;
}  // namespace platform::event_loop

namespace kelvra_os_window {

// The plugin of the window runner. Its build makes the OS event loop (on the main thread; a second
// loop in one process stops the program with "Failed to build event loop: ..."; a loop that cannot
// start for want of a display makes the app's run end at once with "cannot open a display: ..."
// and error code 1, see `exit_without_display`), inserts
// `OsMonitors` and `OsWindowSettings` unless the app has them, registers `RawOsWindowEvent`,
// installs the runner that drives the app on that loop, puts `changed_windows`,
// `changed_cursor_options`, `despawn_windows` and `check_keyboard_focus_lost` into `Last` as one
// chain, and adds `AccessibilityBridgePlugin`, then `OsCursorPlugin`.
struct OsWindowPlugin : kelvra_app::PluginBase<OsWindowPlugin> {
  using EventLoopFactory =
      std::function<platform::base::Expected<std::unique_ptr<platform::event_loop::EventLoop>,
                                             platform::event_loop::EventLoopError>()>;

  // Whether the loop may be made off the program's first thread. The X11 layer always refuses
  // that, so the build does not read it.
  bool any_thread = false;
  // Makes the OS event loop; empty means the SDL layer's. Tests give a scripted loop here.
  EventLoopFactory make_event_loop;

  void build(kelvra_app::App& app) override;
};

}  // namespace kelvra_os_window

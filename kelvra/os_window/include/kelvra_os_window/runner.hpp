#pragma once

// The window runner, module kelvra_os_window::state: the function `App::run` hands the app to once
// its plugins are built. It owns the main thread from then on: it gives the app to the OS event loop
// and, whenever the loop has drained a batch of events, refreshes the monitors, makes OS windows for
// new window entities, decides whether to update the app, sets how the loop waits and asks the
// windows to redraw. See docs/os-window.md for the update decision.

#include <kelvra_app/app.hpp>

#include <platform/event_loop/event_loop.hpp>

#include <memory>
#include <string_view>

namespace kelvra_os_window::state {

inline constexpr std::string_view RUNNER_LOG_TARGET = "kelvra_os_window::state";

// Resource: a proxy of the running OS event loop. Any thread may send `WakeUp` through it; the loop
// wakes and the runner writes a `WakeUp` message into the world and asks for a frame.
struct EventLoopProxyWrapper {
  platform::event_loop::EventLoopProxy proxy;
};

// Runs `app` on `event_loop` until the loop ends and returns the exit the app asked for: the exit of
// its first update that wrote an `AppExit`. A loop that ends without one gives error code 1, logged
// as "Failed to receive an app exit code! This is a bug". When the OS refuses the primary window,
// the loop ends at once and the run ends as `exit_without_display` with the OS's reason. Call once,
// on the main thread; an exception thrown by a callback leaves through this call. The world is
// cleared before the loop returns.
kelvra_app::AppExit os_window_runner(kelvra_app::App app,
                                     std::unique_ptr<platform::event_loop::EventLoop> event_loop);

// The end of an app that has no display to show its windows on (no event loop, or no primary
// window): writes "cannot open a display: <reason>" as one line to standard error and answers
// `AppExit` error code 1.
kelvra_app::AppExit exit_without_display(std::string_view reason);

}  // namespace kelvra_os_window::state

namespace kelvra_os_window {
using state::EventLoopProxyWrapper;
using state::exit_without_display;
using state::os_window_runner;
}  // namespace kelvra_os_window

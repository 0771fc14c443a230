#pragma once

// The window and input event loop.
//
// One loop per process, made on the main thread by `create_event_loop`. `EventLoop::run` hands
// every event to an `ApplicationHandler`, always on that thread, in batches:
//
//   new_events(cause)            once at the start of every batch; `Init` for a run's first
//   resumed()                    once, right after the first new_events of a run
//   window_event / device_event / user_event, in the order they happened
//   window_event(RedrawRequested) for every window that asked for one, after the batch's events
//   about_to_wait()              once the batch is drained
//
// and then waits as the control flow says. `exiting()` comes once, after the batch in which an exit
// was asked for, and `run` returns. A proxy (`create_proxy`) sends `WakeUp` from any thread; every
// wake-up reaches `user_event` once.
//
// The SDL2 layer on X11 cannot do, and refuses with an `Error` of kind `NotSupported` or never emits:
// - click-through (`set_cursor_hittest(false)`), user moves and resizes (`drag_window`,
//   `drag_resize_window`), `WindowLevel::AlwaysOnBottom`;
// - transparent windows (the `transparent` attribute is ignored: windows are opaque), themes
//   (`theme()` is none, `set_theme` does nothing, no `ThemeChanged`), `Occluded`;
// - per-button title-bar control (`set_enabled_buttons` is kept but not applied);
// - pan and double-tap gestures, touchpad pressure, axis motion, calibrated touch force (touches
//   carry a normalized force), pixel scroll deltas (wheels report lines), scroll and gesture
//   phases other than `Moved`;
// - synthetic key events (keys already held when a window gains the focus are not reported);
// - per-monitor scale factors (every monitor reports 1.0), file hovering (`HoveredFile`,
//   `HoveredFileCancelled`), suspend and resume by the system (`suspended` never comes; `resumed`
//   comes once per run), activation tokens;
// - the macOS title-bar and window-background settings, which have no attribute here.
// The cursor is one per process in SDL: a window's shape and visibility apply while it has the
// mouse. Of the 34 cursor shapes, those SDL lacks show its nearest shape.

#include "platform/base/expected.hpp"
#include "platform/event_loop/error.hpp"
#include "platform/event_loop/event.hpp"
#include "platform/event_loop/monitor.hpp"
#include "platform/event_loop/window.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::event_loop {

// How the loop waits once a batch is drained.
struct ControlFlow {
  enum class Kind : std::uint8_t {
    Poll,       // start the next batch at once
    Wait,       // sleep until the next event
    WaitUntil,  // sleep until the next event or `until`, whichever comes first
  };
  Kind kind = Kind::Wait;
  Instant until{};  // WaitUntil only

  static ControlFlow poll() { return {Kind::Poll, {}}; }
  static ControlFlow wait() { return {Kind::Wait, {}}; }
  static ControlFlow wait_until(Instant instant) { return {Kind::WaitUntil, instant}; }
  friend bool operator==(const ControlFlow& a, const ControlFlow& b) {
    return a.kind == b.kind && (a.kind != Kind::WaitUntil || a.until == b.until);
  }
};

// What a proxy sends its wake-ups to; one per loop implementation.
class ProxyTarget {
 public:
  virtual ~ProxyTarget() = default;
  // Queues one wake-up and wakes the loop; false once the loop is gone.
  virtual bool send_wake_up() = 0;
};

// Reported by a proxy whose loop has ended.
struct EventLoopClosed {
  friend bool operator==(const EventLoopClosed&, const EventLoopClosed&) = default;
};

// Sends `WakeUp` to its loop from any thread. Cheap to copy; copies reach the same loop.
class EventLoopProxy {
 public:
  explicit EventLoopProxy(std::shared_ptr<ProxyTarget> target) : target_(std::move(target)) {}
  platform::base::Expected<void, EventLoopClosed> send_event(WakeUp) const {
    if (target_ && target_->send_wake_up()) return {};
    return platform::base::Unexpected(EventLoopClosed{});
  }

 private:
  std::shared_ptr<ProxyTarget> target_;
};

// The loop as the handler's callbacks see it.
class ActiveEventLoop {
 public:
  virtual ~ActiveEventLoop() = default;

  virtual platform::base::Expected<std::unique_ptr<Window>, Error> create_window(
      const WindowAttributes& attributes) = 0;
  // The attached monitors, in the platform's order.
  [[nodiscard]] virtual std::vector<MonitorHandle> available_monitors() const = 0;
  [[nodiscard]] virtual std::optional<MonitorHandle> primary_monitor() const = 0;

  virtual void set_control_flow(ControlFlow flow) = 0;
  [[nodiscard]] virtual ControlFlow control_flow() const = 0;
  // Ends the run after the current batch.
  virtual void exit() = 0;
  [[nodiscard]] virtual bool exiting() const = 0;

  [[nodiscard]] virtual EventLoopProxy create_proxy() const = 0;
};

// The callbacks of a run. Each gets the loop, to create windows or change the control flow.
class ApplicationHandler {
 public:
  virtual ~ApplicationHandler() = default;
  virtual void new_events(ActiveEventLoop& loop, const StartCause& cause) = 0;
  virtual void resumed(ActiveEventLoop& loop) = 0;
  virtual void user_event(ActiveEventLoop& loop, WakeUp event) = 0;
  virtual void window_event(ActiveEventLoop& loop, WindowId window, const WindowEvent& event) = 0;
  virtual void device_event(ActiveEventLoop& loop, DeviceId device, const DeviceEvent& event) = 0;
  virtual void about_to_wait(ActiveEventLoop& loop) = 0;
  virtual void suspended(ActiveEventLoop& loop) = 0;
  virtual void exiting(ActiveEventLoop& loop) = 0;
  virtual void memory_warning(ActiveEventLoop& loop) = 0;
};

// A loop that owns its platform connection. `run` may be called again after it returned; each run
// starts with `Init` and one `resumed`, and clears an earlier exit request.
class EventLoop : public ActiveEventLoop {
 public:
  // Runs batches until an exit is asked for, then calls `exiting` and returns. An exception thrown
  // by a callback ends the run and leaves `run` (after which the loop may be run again).
  virtual platform::base::Expected<void, EventLoopError> run(ApplicationHandler& handler) = 0;
};

// Makes the SDL2 event loop: the video and event subsystems of SDL, on the X11 driver unless
// SDL_VIDEODRIVER names another. Fails with `AlreadyCreated` when a loop was made before in this
// process (even one since destroyed), `NotMainThread` off the program's first thread, `Os` when
// SDL cannot start, with the reason: "DISPLAY is not set", "the X display \":7\" could not be
// opened", or "the video driver \"name\" named by SDL_VIDEODRIVER could not start" (the values
// quoted, anything but printable ASCII escaped).
platform::base::Expected<std::unique_ptr<EventLoop>, EventLoopError> create_event_loop();

}  // namespace platform::event_loop

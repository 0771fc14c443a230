// Opens one window on the X display, resizes it and closes it, printing what it saw: the tests run
// it under a private X server.

#include "platform/base/program.hpp"
#include "platform/event_loop/event_loop.hpp"

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using namespace platform::event_loop;

// Drives one window through its whole life inside a running event loop and turns the outcome into
// an exit code. The first `resumed` creates the window, prints its handles and asks for 400x300;
// the matching `Resized` drops the window; the `Destroyed` that follows marks success and ends the
// loop. Control passes between these steps through events alone, so a step that never comes leaves
// the probe waiting until the deadline checked in `about_to_wait` stops it.
class Probe : public ApplicationHandler {
 public:
  // Starts as failure and becomes 0 on `Destroyed`, so a failed creation or a timeout ends with 1.
  int result = 1;

  void new_events(ActiveEventLoop&, const StartCause&) override {}
  void resumed(ActiveEventLoop& loop) override {
    WindowAttributes attributes;
    attributes.title = "probe";
    attributes.inner_size = PhysicalSize<std::uint32_t>{320, 240};
    auto made = loop.create_window(attributes);
    if (!made) {
      std::printf("create failed: %s\n", made.error().message.c_str());
      loop.exit();
      return;
    }
    window_ = std::move(*made);
    const auto handle = window_->raw_window_handle();
    const auto display = window_->raw_display_handle();
    std::printf("window handle %s, display handle %s\n",
                handle && handle->xlib_window != 0 ? "set" : "missing",
                display && display->xlib_display != nullptr ? "set" : "missing");
    std::printf("inner size %ux%u\n", window_->inner_size().width, window_->inner_size().height);
    (void)window_->request_inner_size(PhysicalSize<std::uint32_t>{400, 300});
  }
  void user_event(ActiveEventLoop&, WakeUp) override {}
  void window_event(ActiveEventLoop& loop, WindowId, const WindowEvent& event) override {
    if (const auto* resized = std::get_if<window_event::Resized>(&event)) {
      // The `window_` test makes a second matching `Resized` harmless once the window has been
      // dropped.
      if (resized->size == PhysicalSize<std::uint32_t>{400, 300} && window_) {
        std::printf("resized to 400x300\n");
        window_.reset();
      }
    } else if (std::holds_alternative<window_event::Destroyed>(event)) {
      std::printf("destroyed\n");
      result = 0;
      loop.exit();
    }
  }
  void device_event(ActiveEventLoop&, DeviceId, const DeviceEvent&) override {}
  void about_to_wait(ActiveEventLoop& loop) override {
    if (Clock::now() >= deadline_) {
      std::printf("timed out\n");
      loop.exit();
      return;
    }
    // Renewed in each batch, so the deadline is looked at about every 100 ms even when no event
    // arrives.
    loop.set_control_flow(ControlFlow::wait_until(Clock::now() + std::chrono::milliseconds(100)));
  }
  void suspended(ActiveEventLoop&) override {}
  void exiting(ActiveEventLoop&) override { window_.reset(); }
  void memory_warning(ActiveEventLoop&) override {}

 private:
  std::unique_ptr<Window> window_;
  Instant deadline_ = Clock::now() + std::chrono::seconds(20);
};

// Returns 2 without a loop, 3 when the run itself fails, else the probe's own result.
int run_probe() {
  auto loop = create_event_loop();
  if (!loop) {
    std::printf("no event loop: %s\n", loop.error().message.c_str());
    return 2;
  }
  Probe probe;
  if (!(*loop)->run(probe)) return 3;
  std::fflush(stdout);
  return probe.result;
}

}  // namespace

int main() {
  return platform::base::run_program("event_loop_probe", [] { return run_probe(); });
}

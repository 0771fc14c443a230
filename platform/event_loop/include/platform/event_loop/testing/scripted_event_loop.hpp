#pragma once

// A scripted event loop for tests: the interface of the real one, driven by batches that a test
// writes, with no platform behind it.
//
// - Each `Batch` becomes one batch of the run: new_events (Init first, then a cause made from the
//   control flow the previous about_to_wait left: Poll, WaitCancelled without resume instant after
//   Wait, and after WaitUntil either WaitCancelled or ResumeTimeReached as the batch says), one
//   resumed in the first batch, the wake-ups sent through proxies since the last batch, Destroyed
//   for every window dropped since, the batch's items in order, RedrawRequested for every window
//   that asked, then about_to_wait.
// - The run ends after the batch in which an exit was asked for. When the script runs out first,
//   the run ends all the same (exiting is still called) and `script_exhausted()` says so.
// - Windows are `ScriptedWindow`s with ids 1, 2, ... in order of creation. They keep the state the
//   operations set, and every operation that acts (not the queries) is recorded in order, as text:
//   "set_title(\"Game\")", "set_cursor_grab(Locked)", "request_inner_size(Physical(640, 480))".
// - A `Refusal` makes an operation that can fail (create_window, set_window_level, drag_window,
//   drag_resize_window, set_cursor_grab, set_cursor_hittest, set_cursor_position) fail with its
//   error; it matches the operation's name ("set_cursor_grab") or its whole text
//   ("set_cursor_grab(Locked)"), on one window or on all. Refused calls are recorded too. A refusal
//   named "outer_position" makes that query fail (queries are not recorded).
// - The scripted loop and its windows belong to the test's thread; only proxies cross threads.
// - A batch may name the control flow expected after its about_to_wait; a mismatch is recorded in
//   `failures()`, which a test checks empty.

#include "platform/base/expected.hpp"
#include "platform/event_loop/event_loop.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform::event_loop::testing {

struct ScriptedWindowEvent {
  WindowId window;
  WindowEvent event;
};
struct ScriptedDeviceEvent {
  DeviceId device;
  DeviceEvent event;
};
struct ScriptedWakeUp {};
struct ScriptedSuspended {};
struct ScriptedResumed {};
struct ScriptedMemoryWarning {};

using ScriptItem = std::variant<ScriptedWindowEvent, ScriptedDeviceEvent, ScriptedWakeUp, ScriptedSuspended,
                                ScriptedResumed, ScriptedMemoryWarning>;

// How a wait until an instant ended before this batch.
enum class WaitEnd { Cancelled, TimedOut };

struct Batch {
  std::vector<ScriptItem> items;
  WaitEnd wait_end = WaitEnd::Cancelled;
  std::optional<ControlFlow> expect_control_flow;

  static Batch of(std::vector<ScriptItem> items) {
    Batch batch;
    batch.items = std::move(items);
    return batch;
  }
};

struct Refusal {
  std::string operation;
  std::optional<WindowId> window;  // none: every window (and create_window)
  Error error;
};

struct Script {
  std::vector<Batch> batches;
  std::vector<MonitorHandle> monitors;
  std::optional<std::size_t> primary_monitor = 0;  // index into `monitors`
  double scale_factor = 1.0;                       // of every window
  std::optional<Theme> theme;                      // what every window reports
  bool resize_immediately = false;                 // request_inner_size answers with the new size
  bool visibility_known = true;                    // false: is_visible answers none
  std::vector<Refusal> refusals;
};

struct WindowCall {
  WindowId window;  // 0 for create_window
  std::string text;
  bool refused = false;
  friend bool operator==(const WindowCall&, const WindowCall&) = default;
};

// A handle on what a scripted loop records, which stays readable after the loop is gone (a test
// that hands the loop to a runner keeps one). Copies share one record.
class ScriptedLoopRecord {
 public:
  struct State;
  explicit ScriptedLoopRecord(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Appends a batch, also from inside a callback of the run.
  void push_batch(Batch batch) const;
  // Replaces the monitors (a display plugged in or out).
  void set_monitors(std::vector<MonitorHandle> monitors, std::optional<std::size_t> primary) const;

  // Every recorded window operation, in call order, and those of one window as texts.
  [[nodiscard]] const std::vector<WindowCall>& calls() const;
  [[nodiscard]] std::vector<std::string> calls_of(WindowId window) const;
  void clear_calls() const;
  // The control flow read after each about_to_wait, one per batch run.
  [[nodiscard]] const std::vector<ControlFlow>& control_flows() const;
  [[nodiscard]] const std::vector<std::string>& failures() const;
  [[nodiscard]] bool script_exhausted() const;
  [[nodiscard]] std::size_t batches_run() const;
  // Windows created and not yet destroyed.
  [[nodiscard]] std::size_t live_windows() const;

 protected:
  std::shared_ptr<State> state_;
};

class ScriptedEventLoop final : public EventLoop, public ScriptedLoopRecord {
 public:
  explicit ScriptedEventLoop(Script script);
  ~ScriptedEventLoop() override;
  ScriptedEventLoop(const ScriptedEventLoop&) = delete;
  ScriptedEventLoop& operator=(const ScriptedEventLoop&) = delete;

  platform::base::Expected<void, EventLoopError> run(ApplicationHandler& handler) override;
  platform::base::Expected<std::unique_ptr<Window>, Error> create_window(
      const WindowAttributes& attributes) override;
  [[nodiscard]] std::vector<MonitorHandle> available_monitors() const override;
  [[nodiscard]] std::optional<MonitorHandle> primary_monitor() const override;
  void set_control_flow(ControlFlow flow) override;
  [[nodiscard]] ControlFlow control_flow() const override;
  void exit() override;
  [[nodiscard]] bool exiting() const override;
  [[nodiscard]] EventLoopProxy create_proxy() const override;

  // The loop's record, to keep past the loop's end.
  [[nodiscard]] ScriptedLoopRecord record() const { return ScriptedLoopRecord(state_); }

  using State = ScriptedLoopRecord::State;
};

// Makes scripted loops under the real layer's rule: the first `create` succeeds, every later one
// fails with `AlreadyCreated`, as a second loop in one process would.
class ScriptedEventLoopFactory {
 public:
  platform::base::Expected<std::unique_ptr<EventLoop>, EventLoopError> create(Script script);
  [[nodiscard]] ScriptedEventLoop* created() const { return created_; }

 private:
  ScriptedEventLoop* created_ = nullptr;
  bool used_ = false;
};

}  // namespace platform::event_loop::testing

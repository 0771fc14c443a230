// The SDL2 event loop: batches of SDL events translated into the loop's own events.

#include "platform/event_loop/event_loop.hpp"
#include "sdl_core.hpp"
#include "sdl_keys.hpp"

#include <platform/base/saturating.hpp>

#include <fmt/format.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace platform::event_loop {

namespace sdl {
namespace {

using platform::base::Expected;
using platform::base::Unexpected;

// Set once a loop has been made; never cleared, as a loop is made once per process.
std::atomic<bool> loop_created{false};

// On Linux the first thread of a process has a thread id equal to the process id; other threads
// have ids of their own.
bool on_main_thread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

// An environment value as it goes into a message: between double quotes, with quotes, backslashes
// and every byte outside printable ASCII escaped, so that no value can break the line.
std::string quoted(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    // Made unsigned first: where `char` is signed, bytes from 0x80 up would be negative and the
    // range test and hex output would go wrong.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      // A line feed becomes \x0a, always with two digits.
      out += fmt::format("\\x{:02x}", byte);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// Unset and empty variables both give an empty view. The view points into the environment's own
// storage, so it must not be kept across a change to that variable.
std::string_view environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

// Why SDL's video could not start, from what chose the driver. SDL's own error text is gone by
// the time its initialisation has failed (it reports the clean-up), so the reason is told here.
std::string no_video_reason(std::string_view chosen_driver) {
  // A driver other than x11 does not depend on `DISPLAY` here, so the driver itself is named. With
  // x11, chosen or by default, the display is what is reported.
  if (!chosen_driver.empty() && chosen_driver != "x11") {
    return fmt::format("the video driver {} named by SDL_VIDEODRIVER could not start", quoted(chosen_driver));
  }
  const std::string_view display = environment_value("DISPLAY");
  if (display.empty()) return "DISPLAY is not set";
  return fmt::format("the X display {} could not be opened", quoted(display));
}

DeviceId mouse_device(Uint32 which) { return DeviceId{which}; }

// The raw number is kept for `Other` alone; the named buttons carry 0, so two left presses compare
// by kind without a stray number.
MouseButton mouse_button(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return {MouseButtonKind::Left, 0};
    case SDL_BUTTON_RIGHT:
      return {MouseButtonKind::Right, 0};
    case SDL_BUTTON_MIDDLE:
      return {MouseButtonKind::Middle, 0};
    case SDL_BUTTON_X1:
      return {MouseButtonKind::Back, 0};
    case SDL_BUTTON_X2:
      return {MouseButtonKind::Forward, 0};
    default:
      return {MouseButtonKind::Other, button};
  }
}

// The text of an SDL text field, which a pushed event may have left without its terminating zero.
template <std::size_t N>
std::string_view c_text(const char (&field)[N]) {
  return {field, strnlen(field, N)};
}

// Byte offset of the `chars`-th code point of `text` (its end when shorter).
std::size_t byte_offset(const std::string& text, int chars) {
  // Each round steps over one lead byte and then its continuation bytes (10xxxxxx). In "éa", where
  // é takes two bytes, 1 character gives offset 2 and 2 characters give 3. A zero or negative
  // count gives 0.
  std::size_t i = 0;
  for (int n = 0; n < chars && i < text.size(); ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

// Runs the batches and is also the `ActiveEventLoop` that handlers get, so its setters are called
// from within `run`. SDL events pass through `translate`, which looks up the window's record and
// calls the handler directly; the windows share `core_` and leave their redraws and queued events
// there. Key presses take a detour through `pending_key_`, so that the text they type can join
// them.
class SdlEventLoop final : public EventLoop {
 public:
  explicit SdlEventLoop(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  // The core is shared with the windows, so it can outlive the loop; the channel is closed here
  // rather than left to the core's own end.
  ~SdlEventLoop() override { core_->proxy->close(); }
  SdlEventLoop(const SdlEventLoop&) = delete;
  SdlEventLoop& operator=(const SdlEventLoop&) = delete;

  Expected<void, EventLoopError> run(ApplicationHandler& handler) override;

  Expected<std::unique_ptr<Window>, Error> create_window(const WindowAttributes& attributes) override {
    return sdl::create_window(core_, attributes);
  }
  [[nodiscard]] std::vector<MonitorHandle> available_monitors() const override { return core_->monitors(); }
  // Takes the first monitor in SDL's order as the primary one; none when SDL lists no monitor.
  [[nodiscard]] std::optional<MonitorHandle> primary_monitor() const override {
    std::vector<MonitorHandle> monitors = core_->monitors();
    if (monitors.empty()) return std::nullopt;
    return std::move(monitors.front());
  }
  // Stays in force over later batches until set again; `wait` reads it after `about_to_wait`, so a
  // value set there already counts for the coming wait.
  void set_control_flow(ControlFlow flow) override { flow_ = flow; }
  [[nodiscard]] ControlFlow control_flow() const override { return flow_; }
  // Just sets a flag. The current batch is still delivered in full, `about_to_wait` included,
  // before `run` looks at it.
  void exit() override { exit_requested_ = true; }
  [[nodiscard]] bool exiting() const override { return exit_requested_; }
  [[nodiscard]] EventLoopProxy create_proxy() const override { return EventLoopProxy(core_->proxy); }

 private:
  // A key press waiting for the text input that may follow it.
  struct PendingKey {
    // An id rather than a pointer to the record, because the record may be gone by the time the
    // press is sent on.
    WindowId window;
    window_event::KeyboardInput input;
    // Raw bytes joined from one or more text events; `flush_key` makes them well-formed once they
    // are complete.
    std::string text;
  };

  void drain(ApplicationHandler& handler);
  void translate(ApplicationHandler& handler, const SDL_Event& event);
  void translate_window(ApplicationHandler& handler, WindowRecord& record, const SDL_WindowEvent& event);
  void key(ApplicationHandler& handler, WindowRecord& record, const SDL_KeyboardEvent& event);
  void text(ApplicationHandler& handler, const SDL_TextInputEvent& event);
  void flush_key(ApplicationHandler& handler);
  StartCause wait();
  // Null for a window no longer in the map, which is how late SDL events for closed windows are
  // dropped. The pointer is borrowed from the map, so look it up after calling a handler that may
  // close windows, not before.
  WindowRecord* record_of(Uint32 sdl_id) {
    const auto found = core_->windows.find(sdl_id);
    return found == core_->windows.end() ? nullptr : found->second.get();
  }
  // Work that no SDL event stands for; `wait` must look at it or the loop could sleep on it.
  [[nodiscard]] bool has_own_work() const { return !core_->redraws.empty() || !core_->queued.empty(); }

  std::shared_ptr<Core> core_;
  ControlFlow flow_ = ControlFlow::wait();
  bool exit_requested_ = false;
  bool running_ = false;
  std::optional<SDL_Event> held_;  // the event that ended a wait, handled first in the next batch
  // Holds at most one press, and `drain` ends by flushing it, so none is left waiting while the
  // loop sleeps.
  std::optional<PendingKey> pending_key_;
};

// Each batch goes: `new_events`, `resumed` in the first batch, events, redraws, `about_to_wait`,
// then the wait whose outcome becomes the next batch's cause. The handler is called on this thread
// throughout.
Expected<void, EventLoopError> SdlEventLoop::run(ApplicationHandler& handler) {
  // A handler holding the loop could call `run` again from inside a callback; a nested run would
  // share the flags and the pending key.
  if (running_)
    return Unexpected(EventLoopError{EventLoopError::Kind::Os, "the event loop is already running"});
  running_ = true;
  // A destructor, so the flags are also put back when a handler throws and the loop can be run
  // again.
  struct Reset {
    SdlEventLoop& loop;
    ~Reset() {
      loop.running_ = false;
      loop.pending_key_.reset();
    }
  } reset{*this};

  exit_requested_ = false;
  StartCause cause = start_cause::Init{};
  bool first = true;
  while (true) {
    handler.new_events(*this, cause);
    if (first) {
      handler.resumed(*this);
      first = false;
    }
    drain(handler);
    // Redraws asked for before or during this batch; those asked for from here on go to the next.
    const std::set<WindowId> redraws = std::exchange(core_->redraws, {});
    // Goes over a copy, so a handler that asks for another redraw here adds to the new set without
    // disturbing this iteration. However often a window asked, the set holds it once.
    for (const WindowId id : redraws) handler.window_event(*this, id, window_event::RedrawRequested{});
    handler.about_to_wait(*this);
    // Tested before the wait, so an exit asked for anywhere in the batch ends the loop without
    // sleeping first.
    if (exit_requested_) break;
    cause = wait();
  }
  handler.exiting(*this);
  return {};
}

// Delivers everything that is ready, without blocking: the loop's own events, then the one that
// ended the wait, then what is left in SDL's queue. The held event was taken from that queue
// earlier, so it must come before the polled ones.
void SdlEventLoop::drain(ApplicationHandler& handler) {
  core_->close_deferred();
  // Swapped out before the calls, because a handler may cause new events to be queued while this
  // loop is going over the old ones.
  const auto queued = std::exchange(core_->queued, {});
  for (const auto& [id, event] : queued) handler.window_event(*this, id, event);
  if (held_) {
    // Copied and cleared before it is translated, so it cannot be delivered twice.
    const SDL_Event event = *held_;
    held_.reset();
    translate(handler, event);
  }
  SDL_Event event;
  while (SDL_PollEvent(&event)) translate(handler, event);
  // The queue is empty, so no text came for the last press; it goes out now instead of waiting for
  // the next event.
  flush_key(handler);
  // Picks up windows dropped by other threads during this batch. Anything this queues makes
  // `has_own_work` true, and the next wait ends at once.
  core_->close_deferred();
}

// Blocks as the control flow says and tells why it stopped. An event that ends the wait is parked
// in `held_`, not handled here, because `new_events` must reach the handler first.
StartCause SdlEventLoop::wait() {
  const Instant start = Clock::now();
  // Polling returns without looking at SDL; `drain` collects the events.
  if (flow_.kind == ControlFlow::Kind::Poll) return start_cause::Poll{};
  const std::optional<Instant> until =
      flow_.kind == ControlFlow::Kind::WaitUntil ? std::optional<Instant>(flow_.until) : std::nullopt;
  // Work of the loop's own (redraws, queued events) does not wait.
  if (has_own_work()) {
    // A deadline that has already passed is reported as reached even though the loop's own work
    // would have ended the wait anyway.
    if (until && *until <= start) return start_cause::ResumeTimeReached{start, *until};
    return start_cause::WaitCancelled{start, until};
  }
  SDL_Event event;
  if (!until) {
    // `SDL_WaitEvent` gives 0 on an error. `held_` then stays empty and the batch runs without an
    // event from the wait.
    if (SDL_WaitEvent(&event)) held_ = event;
    return start_cause::WaitCancelled{start, std::nullopt};
  }
  while (true) {
    const Instant now = Clock::now();
    if (now >= *until) return start_cause::ResumeTimeReached{start, *until};
    // Rounded up, as rounding down would turn 0.4 ms left into 0 and wake the loop before its
    // time; here it becomes 1 ms.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
    // SDL takes an int of milliseconds, at most about 24.8 days. A longer wait is cut to that, and
    // the loop around it goes on until the deadline.
    const int timeout = static_cast<int>(std::clamp<std::int64_t>(left, 1, INT_MAX));
    // A timeout does not end the wait by itself: the clock is read again at the top, so the
    // deadline alone decides.
    if (SDL_WaitEventTimeout(&event, timeout)) {
      held_ = event;
      return start_cause::WaitCancelled{start, until};
    }
  }
}

void SdlEventLoop::translate(ApplicationHandler& handler, const SDL_Event& event) {
  namespace we = window_event;
  // A key press takes the text input right after it; anything else sends the press on first.
  if (event.type == SDL_TEXTINPUT) {
    text(handler, event.text);
    return;
  }
  // Sends the waiting press before the event now at hand, which keeps the order in which the user
  // acted.
  flush_key(handler);

  // The type is registered at run time, so it cannot be a case label in the switch below.
  if (event.type == core_->proxy->event_type()) {
    if (event.user.code == WAKE_UP) {
      // One SDL event may stand for several wake-ups: if three were sent, `take` gives 3 and the
      // handler is called three times. The count is read once, so wake-ups sent during these calls
      // are counted afresh.
      for (std::size_t n = core_->proxy->take(); n > 0; --n) handler.user_event(*this, WakeUp{});
    } else {
      // A window closed off the loop's thread: it is closed here, and what that queues is
      // delivered right away.
      core_->close_deferred();
      const auto queued = std::exchange(core_->queued, {});
      for (const auto& [id, e] : queued) handler.window_event(*this, id, e);
    }
    return;
  }

  switch (event.type) {
    case SDL_QUIT: {
      // The session asks the program to end: every window is asked to close.
      std::vector<WindowId> ids;
      // The ids are copied first, because a handler may close windows in answer and the map must
      // not change under the iteration.
      for (const auto& [sdl_id, record] : core_->windows) ids.push_back(record->id);
      std::sort(ids.begin(), ids.end());
      for (const WindowId id : ids) handler.window_event(*this, id, we::CloseRequested{});
      return;
    }
    case SDL_APP_LOWMEMORY:
      handler.memory_warning(*this);
      return;
    case SDL_WINDOWEVENT:
      if (WindowRecord* record = record_of(event.window.windowID))
        translate_window(handler, *record, event.window);
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (WindowRecord* record = record_of(event.key.windowID)) key(handler, *record, event.key);
      return;
    case SDL_TEXTEDITING:
      if (WindowRecord* record = record_of(event.edit.windowID); record && record->ime_allowed) {
        const std::string composed = well_formed_utf8(c_text(event.edit.text));
        std::optional<std::pair<std::size_t, std::size_t>> cursor;
        // A negative start means that no cursor is given, so the preedit goes out without one.
        if (event.edit.start >= 0) {
          const std::size_t from = byte_offset(composed, event.edit.start);
          // SDL counts start and length in characters, the event in bytes: for "éa" with start 1
          // and length 1 the pair is (2, 3). A negative length counts as 0, so the end never comes
          // before the start.
          const std::size_t to = byte_offset(composed, event.edit.start + std::max(event.edit.length, 0));
          cursor = std::pair{from, to};
        }
        handler.window_event(*this, record->id, we::ImeEvent{ime::Preedit{composed, cursor}});
      }
      return;
    case SDL_MOUSEMOTION: {
      // Mouse events that SDL makes up from touches are dropped here and below, as the finger
      // cases already report the touch.
      if (event.motion.which == SDL_TOUCH_MOUSEID) return;
      // The raw motion goes out whether or not the window is known; the position needs a window.
      // The record is looked up after this call, since the handler may close the window in it.
      if (event.motion.xrel != 0 || event.motion.yrel != 0) {
        handler.device_event(*this, mouse_device(event.motion.which),
                             device_event::MouseMotion{static_cast<double>(event.motion.xrel),
                                                       static_cast<double>(event.motion.yrel)});
      }
      if (WindowRecord* record = record_of(event.motion.windowID)) {
        // SDL gives the position in window units and the event carries pixels: 100 at a scale of
        // 1.5 becomes 150.
        const double ratio = record->scale_factor;
        handler.window_event(*this, record->id,
                             we::CursorMoved{mouse_device(event.motion.which),
                                             {event.motion.x * ratio, event.motion.y * ratio}});
      }
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (event.button.which == SDL_TOUCH_MOUSEID) return;
      const ElementState state =
          event.type == SDL_MOUSEBUTTONDOWN ? ElementState::Pressed : ElementState::Released;
      // The device event keeps SDL's own button number, while the window event gets the translated
      // button.
      handler.device_event(*this, mouse_device(event.button.which),
                           device_event::Button{event.button.button, state});
      if (WindowRecord* record = record_of(event.button.windowID)) {
        handler.window_event(
            *this, record->id,
            we::MouseInput{mouse_device(event.button.which), state, mouse_button(event.button.button)});
      }
      return;
    }
    case SDL_MOUSEWHEEL: {
      if (event.wheel.which == SDL_TOUCH_MOUSEID) return;
      // SDL marks a wheel whose direction the system has turned round; the factor turns it back,
      // so 1 line marked as flipped is reported as -1.
      const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      const LineDelta lines{event.wheel.preciseX * flip, event.wheel.preciseY * flip};
      handler.device_event(*this, mouse_device(event.wheel.which), device_event::MouseWheel{lines});
      if (WindowRecord* record = record_of(event.wheel.windowID)) {
        handler.window_event(*this, record->id,
                             we::MouseWheel{mouse_device(event.wheel.which), lines, TouchPhase::Moved});
      }
      return;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      WindowRecord* record = record_of(event.tfinger.windowID);
      if (!record) return;
      // Finger positions are fractions of the window, so they are scaled by its size in pixels:
      // 0.5 across 1280 pixels is 640. The size is asked for anew because it may have changed
      // since the last event.
      const PhysicalSize<std::uint32_t> size = record->window ? [&] {
        int pw = 0, ph = 0;
        SDL_GetWindowSizeInPixels(record->window, &pw, &ph);
        return PhysicalSize<std::uint32_t>{static_cast<std::uint32_t>(std::max(pw, 0)),
                                           static_cast<std::uint32_t>(std::max(ph, 0))};
      }()
                                                              : PhysicalSize<std::uint32_t>{};
      const TouchPhase phase = event.type == SDL_FINGERDOWN     ? TouchPhase::Started
                               : event.type == SDL_FINGERMOTION ? TouchPhase::Moved
                                                                : TouchPhase::Ended;
      handler.window_event(*this, record->id,
                           we::Touch{DeviceId{static_cast<std::uint64_t>(event.tfinger.touchId)},
                                     phase,
                                     {event.tfinger.x * size.width, event.tfinger.y * size.height},
                                     Force{NormalizedForce{event.tfinger.pressure}},
                                     static_cast<std::uint64_t>(event.tfinger.fingerId)});
      return;
    }
    case SDL_MULTIGESTURE: {
      // Gestures carry no window: they go to the window under the mouse.
      WindowRecord* record = core_->mouse_focus();
      if (!record) return;
      const DeviceId device{static_cast<std::uint64_t>(event.mgesture.touchId)};
      // One SDL gesture can hold a pinch and a turn at once and gives up to two events; a part
      // that did not change is left out. SDL marks no start or end, so the phase is always
      // `Moved`.
      if (event.mgesture.dDist != 0) {
        handler.window_event(*this, record->id,
                             we::PinchGesture{device, event.mgesture.dDist, TouchPhase::Moved});
      }
      if (event.mgesture.dTheta != 0) {
        // SDL gives the turn in radians, the event carries degrees: 0.5 becomes about 28.65.
        const auto degrees = static_cast<float>(event.mgesture.dTheta * 180.0 / M_PI);
        handler.window_event(*this, record->id, we::RotationGesture{device, degrees, TouchPhase::Moved});
      }
      return;
    }
    case SDL_DROPFILE: {
      // The path is the platform's bytes: passed on unchecked.
      if (WindowRecord* record = record_of(event.drop.windowID); record && event.drop.file) {
        handler.window_event(*this, record->id, we::DroppedFile{std::string(event.drop.file)});
      }
      // The receiver owns the string SDL allocated, so it is freed even when no window took the
      // drop; `SDL_free` accepts null.
      SDL_free(event.drop.file);
      return;
    }
    case SDL_DROPTEXT:
      SDL_free(event.drop.file);
      return;
    default:
      return;
  }
}

void SdlEventLoop::translate_window(ApplicationHandler& handler, WindowRecord& record,
                                    const SDL_WindowEvent& event) {
  namespace we = window_event;
  switch (event.event) {
    case SDL_WINDOWEVENT_EXPOSED:
      // Not delivered at once: `run` sends redraws after the batch's events, so several exposures
      // lead to one redraw, drawn after any resize in the same batch.
      core_->redraws.insert(record.id);
      return;
    case SDL_WINDOWEVENT_MOVED: {
      int top = 0, left = 0;
      // SDL reports where the content starts, the event where the frame does, so the borders are
      // taken off: 110 with a left border of 10 and a scale of 1.5 gives 150. When the borders
      // cannot be read they count as 0.
      if (SDL_GetWindowBordersSize(record.window, &top, &left, nullptr, nullptr) != 0) top = left = 0;
      const double ratio = record.scale_factor;
      handler.window_event(*this, record.id,
                           we::Moved{{static_cast<std::int32_t>(std::lround((event.data1 - left) * ratio)),
                                      static_cast<std::int32_t>(std::lround((event.data2 - top) * ratio))}});
      return;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: {
      int w = 0, h = 0, pw = 0, ph = 0;
      SDL_GetWindowSize(record.window, &w, &h);
      SDL_GetWindowSizeInPixels(record.window, &pw, &ph);
      // Pixels per window unit, so 1600 pixels over 800 units give 2.0. A zero size, which would
      // divide by zero or give a scale of 0, falls back to 1.0.
      const double ratio = w > 0 && pw > 0 ? static_cast<double>(pw) / w : 1.0;
      if (ratio != record.scale_factor) {
        // Stored before the handler is called and before `Resized` is worked out below, which
        // relies on the new scale. The scale event therefore comes first.
        record.scale_factor = ratio;
        handler.window_event(*this, record.id,
                             we::ScaleFactorChanged{ratio,
                                                    {static_cast<std::uint32_t>(std::max(pw, 0)),
                                                     static_cast<std::uint32_t>(std::max(ph, 0))}});
      }
      // A move to another display changes the scale at most; SDL reports a size change by an event
      // of its own.
      if (event.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        // The event's size is in SDL's window units.
        handler.window_event(*this, record.id,
                             we::Resized{{base::saturating_float_to_int<std::uint32_t>(
                                              std::round(event.data1 * record.scale_factor)),
                                          base::saturating_float_to_int<std::uint32_t>(
                                              std::round(event.data2 * record.scale_factor))}});
      }
      return;
    }
    case SDL_WINDOWEVENT_ENTER:
      // SDL keeps one cursor for the process, so the shape last set may belong to another window
      // and is put right on entry.
      core_->apply_cursor(record);
      // SDL's enter and leave events name no mouse, so device 0 stands in.
      handler.window_event(*this, record.id, we::CursorEntered{mouse_device(0)});
      return;
    case SDL_WINDOWEVENT_LEAVE:
      handler.window_event(*this, record.id, we::CursorLeft{mouse_device(0)});
      return;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      Core::apply_ime_area(record);
      handler.window_event(*this, record.id, we::Focused{true});
      return;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      handler.window_event(*this, record.id, we::Focused{false});
      return;
    case SDL_WINDOWEVENT_CLOSE:
      handler.window_event(*this, record.id, we::CloseRequested{});
      return;
    default:
      return;
  }
}

// Sends the raw key at once, then a change of modifiers, and the window's key event last. A
// release goes straight out; a press is held for its text.
void SdlEventLoop::key(ApplicationHandler& handler, WindowRecord& record, const SDL_KeyboardEvent& event) {
  window_event::KeyboardInput input;
  input.device = DeviceId{0};
  input.event.physical_key = physical_key(event.keysym.scancode);
  input.event.logical_key = logical_key(event.keysym.sym);
  input.event.location = key_location(event.keysym.scancode);
  input.event.state = event.state == SDL_PRESSED ? ElementState::Pressed : ElementState::Released;
  input.event.repeat = event.repeat != 0;
  handler.device_event(*this, DeviceId{0}, device_event::Key{input.event.physical_key, input.event.state});
  // The modifiers a key event carries already count that key: their change comes first.
  const Modifiers mods = modifiers(event.keysym.mod);
  // Compared with what this window was last told, so a window that gets keys after a change made
  // elsewhere still learns of it.
  if (!(mods == record.modifiers)) {
    record.modifiers = mods;
    handler.window_event(*this, record.id, window_event::ModifiersChanged{mods});
  }
  if (input.event.state == ElementState::Pressed) {
    // Nothing is overwritten here: `translate` has already flushed any earlier press.
    pending_key_ = PendingKey{record.id, std::move(input), {}};
  } else {
    handler.window_event(*this, record.id, input);
  }
}

void SdlEventLoop::text(ApplicationHandler& handler, const SDL_TextInputEvent& event) {
  WindowRecord* record = record_of(event.windowID);
  // The window must match too, so text for one window never joins a press made in another.
  if (pending_key_ && record && pending_key_->window == record->id) {
    pending_key_->text += c_text(event.text);
    return;
  }
  // The press that does not match goes first, so the commit cannot overtake it.
  flush_key(handler);
  // Text without a key press (an input method's result) is a commit, when the window allows it.
  if (record && record->ime_allowed) {
    handler.window_event(*this, record->id,
                         window_event::ImeEvent{ime::Commit{well_formed_utf8(c_text(event.text))}});
  }
}

void SdlEventLoop::flush_key(ApplicationHandler& handler) {
  if (!pending_key_) return;
  PendingKey key = std::move(*pending_key_);
  // Cleared before the handler is called, so the press is no longer pending while outside code
  // runs.
  pending_key_.reset();
  if (!key.text.empty()) {
    std::string typed = well_formed_utf8(key.text);
    // The key symbol does not show what was really typed: with Shift held, a key with the symbol
    // "a" types "A", and the logical key becomes that. Named and dead keys stay as they are and
    // carry the typed text beside them.
    if (std::holds_alternative<CharacterKey>(key.input.event.logical_key)) {
      key.input.event.logical_key = CharacterKey{typed};
    }
    key.input.event.text = std::move(typed);
  }
  handler.window_event(*this, key.window, key.input);
}

}  // namespace
}  // namespace sdl

platform::base::Expected<std::unique_ptr<EventLoop>, EventLoopError> create_event_loop() {
  using platform::base::Unexpected;
  // Checked before the once-only flag is touched, so a call from a wrong thread does not use up
  // the one creation.
  if (!sdl::on_main_thread()) {
    return Unexpected(EventLoopError{EventLoopError::Kind::NotMainThread,
                                     "the event loop must be created on the main thread"});
  }
  // Tests and sets in one step. The failure paths below clear the flag again, so a caller may
  // retry after an SDL error.
  if (sdl::loop_created.exchange(true)) {
    return Unexpected(EventLoopError{EventLoopError::Kind::AlreadyCreated,
                                     "an event loop can be created only once per process"});
  }
  // Signals keep their usual meaning, and closing the last window is an event like any other.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Stops SDL from making mouse events out of touches and touches out of mouse events, so one
  // action is not reported twice. These hints are set before `SDL_Init`, so that they are in place
  // when it starts.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  // Windows open on X11 unless SDL_VIDEODRIVER names another driver: SDL's own choice would fall
  // back to a driver without a screen, where the app would run on without a window to show.
  const std::string_view chosen_driver = sdl::environment_value("SDL_VIDEODRIVER");
  if (chosen_driver.empty()) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::string message = sdl::no_video_reason(chosen_driver);
    SDL_Quit();
    sdl::loop_created.store(false);
    return Unexpected(EventLoopError{EventLoopError::Kind::Os, std::move(message)});
  }
  const Uint32 event_type = SDL_RegisterEvents(1);
  // SDL answers with the largest `Uint32` when no user event types are left. The proxies could not
  // wake the loop without one, so creation fails.
  if (event_type == static_cast<Uint32>(-1)) {
    SDL_Quit();
    sdl::loop_created.store(false);
    return Unexpected(EventLoopError{EventLoopError::Kind::Os, "no SDL user event type is left"});
  }
  // Key presses carry the text they type.
  SDL_StartTextInput();
  // `Core` records the thread it is built on as the loop's thread, so it must be made here, on the
  // main thread.
  return std::unique_ptr<EventLoop>(
      std::make_unique<sdl::SdlEventLoop>(std::make_shared<sdl::Core>(event_type)));
}

}  // namespace platform::event_loop

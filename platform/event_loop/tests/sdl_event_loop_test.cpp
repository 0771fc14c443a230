// The SDL loop on SDL's window-less video driver: events pushed into SDL's queue come out translated.

#include "platform/event_loop/event_loop.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sdl_event_loop_test {

using namespace platform::event_loop;

// The process's one loop, on the window-less driver.
EventLoop& shared_loop() {
  // A second create_event_loop() in the process is refused, so the tests share this object and
  // call run() on it again and again. What one test leaves behind, such as a window closed after
  // its run, can surface in the next.
  static std::unique_ptr<EventLoop> loop = [] {
    // Must come before the loop is made, since SDL picks its video driver when video starts. The 1
    // overrides a value already set in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    auto made = create_event_loop();
    if (!made) {
      ADD_FAILURE() << made.error().message;
      // A fatal assertion could not leave this initializer with a usable loop, and no test can go
      // on without one.
      std::abort();
    }
    return std::move(*made);
  }();
  return *loop;
}

const char* cause_name(const StartCause& cause) {
  // The order must follow the alternatives of StartCause, because index() picks the name.
  static const char* names[] = {"ResumeTimeReached", "WaitCancelled", "Poll", "Init"};
  return names[cause.index()];
}

// Writes every callback as a line and runs `step` in each about_to_wait, with the batch's number.
class Recorder : public ApplicationHandler {
 public:
  std::vector<std::string> lines;
  // Kept beside the text so that tests can read the requested_resume inside a cause. Entry n
  // belongs to batch n, and back() is the current batch while step runs.
  std::vector<StartCause> causes;
  std::function<void(ActiveEventLoop&, int)> step;
  int batch = 0;

  void new_events(ActiveEventLoop&, const StartCause& cause) override {
    causes.push_back(cause);
    lines.push_back(std::string("new_events ") + cause_name(cause));
  }
  void resumed(ActiveEventLoop&) override { lines.push_back("resumed"); }
  void user_event(ActiveEventLoop&, WakeUp) override { lines.push_back("user_event"); }
  void window_event(ActiveEventLoop&, WindowId, const WindowEvent& event) override {
    if (const auto* dropped = std::get_if<window_event::DroppedFile>(&event)) {
      // The raw bytes of the path go into the line, so a test can check that a name which is not
      // UTF-8 arrives unchanged.
      lines.push_back("window DroppedFile " + dropped->path);
    } else {
      lines.push_back("window " + debug_string(event));
    }
  }
  void device_event(ActiveEventLoop&, DeviceId, const DeviceEvent& event) override {
    if (const auto* motion = std::get_if<device_event::MouseMotion>(&event)) {
      // The casts make the line read "3 -4" rather than carry the decimals that std::to_string
      // prints for floating-point values. Other device events leave no line.
      lines.push_back("device MouseMotion " + std::to_string(static_cast<int>(motion->dx)) + " " +
                      std::to_string(static_cast<int>(motion->dy)));
    }
  }
  void about_to_wait(ActiveEventLoop& loop) override {
    lines.push_back("about_to_wait");
    if (step) step(loop, batch);
    // Raised after step, so step's number equals the index for batch_lines and causes. Events that
    // step pushes in batch n are looked for in batch n + 1.
    ++batch;
  }
  void suspended(ActiveEventLoop&) override { lines.push_back("suspended"); }
  void exiting(ActiveEventLoop&) override { lines.push_back("exiting"); }
  void memory_warning(ActiveEventLoop&) override { lines.push_back("memory_warning"); }

  // The lines from the `n`-th new_events (0 = the first) up to the next one.
  std::vector<std::string> batch_lines(int n) const {
    std::vector<std::string> out;
    // Starts below zero so that the first new_events makes it 0. For the lines Init, resumed,
    // about_to_wait, Poll, asking for batch 0 gives the first three.
    int seen = -1;
    for (const std::string& line : lines) {
      if (line.rfind("new_events", 0) == 0) ++seen;
      // "exiting" follows the last batch without a new_events of its own, so it would otherwise
      // count as part of that batch.
      if (seen == n && line != "exiting") out.push_back(line);
    }
    return out;
  }
};

// SDL copies the event into its queue, so a local is enough. It returns 1 when the event was
// queued, 0 when a filter dropped it and a negative number on error. A failed ASSERT leaves only
// this helper, not the caller.
void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

// Shares its name with the namespace window_event; a name before :: is looked up among namespaces
// and types only, so window_event::DroppedFile still finds the namespace.
SDL_Event window_event(Uint32 window, SDL_WindowEventID id, int data1 = 0, int data2 = 0) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = window;
  event.window.event = static_cast<Uint8>(id);
  event.window.data1 = data1;
  event.window.data2 = data2;
  return event;
}

SDL_Event key_event(Uint32 window, Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = 0) {
  SDL_Event event{};
  event.type = type;
  event.key.windowID = window;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  return event;
}

SDL_Event text_event(Uint32 window, const char* text) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  event.text.windowID = window;
  // Cuts a long text to fit the fixed array and always ends it with a zero. A test that wants an
  // array without that zero has to fill it by hand.
  SDL_strlcpy(event.text.text, text, sizeof(event.text.text));
  return event;
}

SDL_Event motion_event(Uint32 window, int x, int y, int dx, int dy) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.windowID = window;
  event.motion.x = x;
  event.motion.y = y;
  event.motion.xrel = dx;
  event.motion.yrel = dy;
  return event;
}

TEST(SdlEventLoop, IsMadeOncePerProcessAndOnlyOnTheMainThread) {
  (void)shared_loop();
  // The shared loop already exists at this point, whichever test runs first, so this call must be
  // refused.
  const auto second = create_event_loop();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind, EventLoopError::Kind::AlreadyCreated);

  std::optional<EventLoopError> off_main;
  // The error is copied out and checked after join(), which makes the read safe from a race. The
  // kind is NotMainThread although a loop already exists, so the thread check takes precedence
  // over AlreadyCreated.
  std::thread([&] {
    auto made = create_event_loop();
    if (!made) off_main = made.error();
  }).join();
  ASSERT_TRUE(off_main.has_value());
  EXPECT_EQ(off_main->kind, EventLoopError::Kind::NotMainThread);
}

TEST(SdlEventLoop, DeliversPushedEventsTranslatedInOrderInsideTheBatchFraming) {
  EventLoop& loop = shared_loop();
  Recorder handler;
  std::unique_ptr<Window> window;
  Uint32 sdl_id = 0;
  handler.step = [&](ActiveEventLoop& l, int batch) {
    // The window is made in batch 0 and the events are pushed in batch 1. That leaves batch 1 to
    // take up anything the creation itself queues, so batch 2 can be compared line by line.
    if (batch == 0) {
      WindowAttributes attributes;
      attributes.title = "events";
      attributes.inner_size = PhysicalSize<std::uint32_t>{320, 200};
      auto made = l.create_window(attributes);
      ASSERT_TRUE(made.has_value()) << made.error().message;
      window = std::move(*made);
      // The WindowId value is SDL's own window id, which the pushed events need in order to reach
      // this window.
      sdl_id = static_cast<Uint32>(window->id().value);
      l.set_control_flow(ControlFlow::poll());
    } else if (batch == 1) {
      push(window_event(sdl_id, SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480));
      // Shift is new here, so ModifiersChanged(0x1) goes ahead of the key. The key press and the
      // text after it come out as one KeyboardInput holding "A"; the release has no text and falls
      // back to the key symbol "a".
      push(key_event(sdl_id, SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT));
      push(text_event(sdl_id, "A"));
      push(key_event(sdl_id, SDL_KEYUP, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT));
      // Followed by another key press instead of a text, so Enter has to be delivered with text
      // None and must not take the text meant for KeyE.
      push(key_event(sdl_id, SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LSHIFT));
      push(key_event(sdl_id, SDL_KEYDOWN, SDL_SCANCODE_E, SDLK_e, KMOD_LSHIFT));
      push(text_event(sdl_id, "\xC3\xA9\xFF"));  // é, then a byte that begins nothing
      // Pressed without Shift, which puts ModifiersChanged(0x0) before KeyB.
      push(key_event(sdl_id, SDL_KEYDOWN, SDL_SCANCODE_B, SDLK_b));
      SDL_Event full = text_event(sdl_id, "");
      // Reading must stop at the end of the array. The expected text is its 32 bytes, with nothing
      // from beyond it.
      std::memset(full.text.text, 'b', sizeof(full.text.text));  // no terminating zero
      push(full);
      // One SDL event gives two lines: the relative motion 3 -4 for the device first, then the
      // position 10, 20 for the window.
      push(motion_event(sdl_id, 10, 20, 3, -4));
      SDL_Event button{};
      button.type = SDL_MOUSEBUTTONDOWN;
      button.button.windowID = sdl_id;
      button.button.button = SDL_BUTTON_X1;
      button.button.state = SDL_PRESSED;
      push(button);
      SDL_Event wheel{};
      wheel.type = SDL_MOUSEWHEEL;
      wheel.wheel.windowID = sdl_id;
      wheel.wheel.preciseY = 1.5f;
      push(wheel);
      SDL_Event drop{};
      drop.type = SDL_DROPFILE;
      drop.drop.windowID = sdl_id;
      // The receiver of a drop event owns the name and releases it with SDL_free, so it has to
      // come from SDL's allocator and not be a literal.
      drop.drop.file = SDL_strdup("/tmp/caf\xE9");  // not UTF-8: kept as it is
      push(drop);
      push(window_event(sdl_id, SDL_WINDOWEVENT_CLOSE));
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      // With this one window open, quitting becomes a second CloseRequested rather than an end of
      // the loop, which is why the expected lines hold it twice.
      push(quit);
    } else {
      l.exit();
    }
  };
  ASSERT_TRUE(loop.run(handler).has_value());

  const std::vector<std::string> expected = {
      "new_events Poll",
      "window Resized { width: 640, height: 480 }",
      "window ModifiersChanged(0x1)",
      "window KeyboardInput { physical_key: KeyA, logical_key: Character(\"A\"), text: Some(\"A\"), state: "
      "Pressed, "
      "repeat: false, is_synthetic: false }",
      "window KeyboardInput { physical_key: KeyA, logical_key: Character(\"a\"), text: None, state: "
      "Released, "
      "repeat: false, is_synthetic: false }",
      "window KeyboardInput { physical_key: Enter, logical_key: Named(Enter), text: None, state: Pressed, "
      "repeat: false, is_synthetic: false }",
      "window KeyboardInput { physical_key: KeyE, logical_key: Character(\"é\uFFFD\"), text: "
      "Some(\"é\uFFFD\"), "
      "state: Pressed, repeat: false, is_synthetic: false }",
      "window ModifiersChanged(0x0)",
      "window KeyboardInput { physical_key: KeyB, logical_key: Character(\"" + std::string(32, 'b') +
          "\"), text: Some(\"" + std::string(32, 'b') +
          "\"), state: Pressed, repeat: false, is_synthetic: false }",
      "device MouseMotion 3 -4",
      "window CursorMoved { x: 10, y: 20 }",
      "window MouseInput(Pressed, Back)",
      "window MouseWheel(LineDelta(0, 1.5), Moved)",
      "window DroppedFile /tmp/caf\xE9",
      "window CloseRequested",
      "window CloseRequested",
      "about_to_wait",
  };
  // Compares the whole batch, so an extra, missing or reordered line fails as well.
  EXPECT_EQ(handler.batch_lines(2), expected);

  // The framing: Init and one resumed first; every batch from new_events to about_to_wait.
  ASSERT_GE(handler.lines.size(), 3u);
  EXPECT_EQ(handler.lines[0], "new_events Init");
  EXPECT_EQ(handler.lines[1], "resumed");
  EXPECT_EQ(std::count(handler.lines.begin(), handler.lines.end(), "resumed"), 1);
  EXPECT_EQ(handler.lines.back(), "exiting");
  // True between new_events and about_to_wait. Except for "exiting", each line has to fall in such
  // a span, and a span must close before another opens.
  bool inside = false;
  for (const std::string& line : handler.lines) {
    if (line.rfind("new_events", 0) == 0) {
      EXPECT_FALSE(inside) << "a batch began inside another";
      inside = true;
    } else if (line == "about_to_wait") {
      EXPECT_TRUE(inside);
      inside = false;
    } else if (line != "exiting") {
      EXPECT_TRUE(inside) << line << " outside a batch";
    }
  }
}

TEST(SdlEventLoop, AProxyWakesAWaitingLoopFromAnotherThread) {
  EventLoop& loop = shared_loop();
  Recorder handler;
  // Only a limit for a failing run: if the wake-ups never arrive, the loop still ends after 20
  // seconds.
  const Instant deadline = Clock::now() + std::chrono::seconds(20);
  std::thread sender;
  int wake_ups = 0;
  handler.step = [&](ActiveEventLoop& l, int batch) {
    // Recounted from all lines so far, since the two wake-ups may land in one batch or in two.
    // After just one, the loop waits again for the same deadline.
    wake_ups = static_cast<int>(std::count(handler.lines.begin(), handler.lines.end(), "user_event"));
    if (batch == 0) {
      l.set_control_flow(ControlFlow::wait_until(deadline));
      EXPECT_EQ(l.control_flow(), ControlFlow::wait_until(deadline));
      const EventLoopProxy proxy = l.create_proxy();
      // The thread holds its own copy of the proxy. The pause gives the loop time to fall asleep,
      // so that the sends have a wait to interrupt.
      sender = std::thread([proxy] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const EventLoopProxy copy = proxy;
        EXPECT_TRUE(proxy.send_event(WakeUp{}).has_value());
        EXPECT_TRUE(copy.send_event(WakeUp{}).has_value());
      });
    } else if (wake_ups >= 2 || Clock::now() >= deadline) {
      l.exit();
    }
  };
  ASSERT_TRUE(loop.run(handler).has_value());
  sender.join();
  EXPECT_EQ(wake_ups, 2);
  ASSERT_GE(handler.causes.size(), 2u);
  const auto* woken = std::get_if<start_cause::WaitCancelled>(&handler.causes[1]);
  ASSERT_NE(woken, nullptr) << cause_name(handler.causes[1]);
  // A cancelled wait still reports the instant it was meant to last until.
  EXPECT_EQ(woken->requested_resume, std::optional<Instant>(deadline));
}

TEST(SdlEventLoop, ControlFlowIsReadBackAndAWaitReachesItsInstant) {
  EventLoop& loop = shared_loop();
  Recorder handler;
  Instant soon{};
  handler.step = [&](ActiveEventLoop& l, int batch) {
    if (batch == 0) {
      l.set_control_flow(ControlFlow::poll());
      EXPECT_EQ(l.control_flow(), ControlFlow::poll());
    } else if (batch == 1) {
      soon = Clock::now() + std::chrono::milliseconds(20);
      l.set_control_flow(ControlFlow::wait_until(soon));
      EXPECT_EQ(l.control_flow().kind, ControlFlow::Kind::WaitUntil);
      EXPECT_EQ(l.control_flow().until, soon);
    } else if (std::holds_alternative<start_cause::ResumeTimeReached>(handler.causes.back()) || batch > 50) {
      l.exit();
      EXPECT_TRUE(l.exiting());
    }
  };
  ASSERT_TRUE(loop.run(handler).has_value());
  EXPECT_TRUE(std::holds_alternative<start_cause::Poll>(handler.causes[1]));
  const auto* reached = std::get_if<start_cause::ResumeTimeReached>(&handler.causes.back());
  ASSERT_NE(reached, nullptr) << cause_name(handler.causes.back());
  // The cause must return the exact instant that was set, and the clock must have reached it:
  // waking too early is an error.
  EXPECT_EQ(reached->requested_resume, soon);
  EXPECT_GE(Clock::now(), soon);
}

TEST(SdlEventLoop, RedrawRequestsReachTheNextBatchOnceWithoutWaiting) {
  EventLoop& loop = shared_loop();
  Recorder handler;
  std::unique_ptr<Window> window;
  const Instant deadline = Clock::now() + std::chrono::seconds(20);
  handler.step = [&](ActiveEventLoop& l, int batch) {
    if (batch == 0) {
      WindowAttributes attributes;
      attributes.visible = false;
      window = std::move(*l.create_window(attributes));
      l.set_control_flow(ControlFlow::poll());
    } else if (batch == 1) {
      // Two requests before the next batch must give a single RedrawRequested, even for a hidden
      // window.
      window->request_redraw();
      window->request_redraw();
      // A pending redraw is work: the loop must not sleep until the deadline.
      l.set_control_flow(ControlFlow::wait_until(deadline));
    } else if (batch == 2) {
      // Leads straight on to one more batch, in which a repeated redraw would show up and spoil
      // the count of 1.
      l.set_control_flow(ControlFlow::poll());
    } else {
      l.exit();
    }
  };
  ASSERT_TRUE(loop.run(handler).has_value());
  EXPECT_EQ(std::count(handler.lines.begin(), handler.lines.end(), "window RedrawRequested"), 1);
  const std::vector<std::string> redrawn = handler.batch_lines(2);
  EXPECT_NE(std::find(redrawn.begin(), redrawn.end(), "window RedrawRequested"), redrawn.end());
  // Had the loop slept until the deadline, the cause would be ResumeTimeReached.
  EXPECT_TRUE(std::holds_alternative<start_cause::WaitCancelled>(handler.causes[2]))
      << cause_name(handler.causes[2]);
}

TEST(SdlEventLoop, MakesWindowsFromAttributesAndRefusesWhatItCannotDo) {
  EventLoop& loop = shared_loop();
  WindowAttributes attributes;
  attributes.title = "attributes";
  attributes.inner_size = PhysicalSize<std::uint32_t>{320, 200};
  attributes.min_inner_size = LogicalSize<double>{100, 50};
  attributes.resizable = false;
  attributes.decorations = false;
  attributes.visible = false;
  // Called on the loop itself, outside run(): windows can be made without a handler.
  auto made = loop.create_window(attributes);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  Window& window = **made;

  EXPECT_EQ(window.title(), "attributes");
  EXPECT_EQ(window.inner_size(), (PhysicalSize<std::uint32_t>{320, 200}));
  EXPECT_FALSE(window.is_resizable());
  EXPECT_FALSE(window.is_decorated());
  EXPECT_EQ(window.is_visible(), std::optional<bool>(false));
  EXPECT_EQ(window.scale_factor(), 1.0);
  EXPECT_EQ(window.theme(), std::nullopt);

  window.set_title("renamed");
  EXPECT_EQ(window.title(), "renamed");
  window.set_visible(true);
  EXPECT_EQ(window.is_visible(), std::optional<bool>(true));
  window.set_fullscreen(fullscreen::Borderless{});
  EXPECT_TRUE(window.fullscreen().has_value());
  window.set_fullscreen(std::nullopt);
  EXPECT_FALSE(window.fullscreen().has_value());

  // What the platform cannot do comes back as NotSupported.
  const auto not_supported = [](const platform::base::Expected<void, Error>& result) {
    // error() may be read only when there is no value, so that test comes first. A failure of
    // another kind does not count.
    return !result.has_value() && result.error().kind == Error::Kind::NotSupported;
  };
  // Only switching hit testing off is refused; asking for true succeeds. Window levels are split
  // in the same way: AlwaysOnTop works and AlwaysOnBottom does not.
  EXPECT_TRUE(not_supported(window.set_cursor_hittest(false)));
  EXPECT_TRUE(window.set_cursor_hittest(true).has_value());
  EXPECT_TRUE(not_supported(window.drag_window()));
  EXPECT_TRUE(not_supported(window.drag_resize_window(ResizeDirection::SouthEast)));
  EXPECT_TRUE(not_supported(window.set_window_level(WindowLevel::AlwaysOnBottom)));
  EXPECT_TRUE(window.set_window_level(WindowLevel::AlwaysOnTop).has_value());
  EXPECT_TRUE(window.set_cursor_grab(CursorGrabMode::Locked).has_value());
  EXPECT_TRUE(window.set_cursor_grab(CursorGrabMode::None).has_value());
  // Nor has it native windows to hand to the GPU layer.
  EXPECT_FALSE(window.raw_window_handle().has_value());

  const std::vector<MonitorHandle> monitors = loop.available_monitors();
  ASSERT_FALSE(monitors.empty());
  EXPECT_EQ(loop.primary_monitor(), monitors.front());
  EXPECT_EQ(window.current_monitor(), monitors.front());
  EXPECT_GT(monitors.front().size.width, 0u);
  // Each mode refers to its monitor by key, which must be the key of the monitor that lists it.
  for (const VideoMode& mode : monitors.front().video_modes) EXPECT_EQ(mode.monitor, monitors.front().key);
}

TEST(SdlEventLoop, AResizeRequestIsAnsweredByAResizedEventAndADroppedWindowByDestroyed) {
  EventLoop& loop = shared_loop();
  Recorder handler;
  std::unique_ptr<Window> window;
  handler.step = [&](ActiveEventLoop& l, int batch) {
    if (batch == 0) {
      WindowAttributes attributes;
      attributes.visible = false;
      window = std::move(*l.create_window(attributes));
      // nullopt means that no size is given at once; the answer is the Resized event looked for in
      // batch 1.
      EXPECT_EQ(window->request_inner_size(PhysicalSize<std::uint32_t>{400, 300}), std::nullopt);
      l.set_control_flow(ControlFlow::poll());
    } else if (batch == 1) {
      // The window goes in batch 1, so Destroyed belongs to batch 2, and exit() must not come
      // before then.
      window.reset();
    } else {
      l.exit();
    }
  };
  ASSERT_TRUE(loop.run(handler).has_value());
  const std::vector<std::string> resized = handler.batch_lines(1);
  EXPECT_NE(std::find(resized.begin(), resized.end(), "window Resized { width: 400, height: 300 }"),
            resized.end());
  const std::vector<std::string> destroyed = handler.batch_lines(2);
  EXPECT_NE(std::find(destroyed.begin(), destroyed.end(), "window Destroyed"), destroyed.end());
}

TEST(SdlEventLoop, InputMethodEventsComeOnlyWhileTheWindowAllowsThem) {
  EventLoop& loop = shared_loop();
  Recorder handler;
  std::unique_ptr<Window> window;
  handler.step = [&](ActiveEventLoop& l, int batch) {
    if (batch == 0) {
      WindowAttributes attributes;
      attributes.visible = false;
      window = std::move(*l.create_window(attributes));
      l.set_control_flow(ControlFlow::poll());
    } else if (batch == 1) {
      window->set_ime_allowed(true);
      const auto id = static_cast<Uint32>(window->id().value);
      SDL_Event edit{};
      edit.type = SDL_TEXTEDITING;
      edit.edit.windowID = id;
      SDL_strlcpy(edit.edit.text, "\xC3\xA9t\xC3\xA9", sizeof(edit.edit.text));  // été
      // SDL counts characters here, while the expected Preedit range counts bytes. The first é
      // takes bytes 0 and 1, so character 1, the t, becomes the range (2, 3).
      edit.edit.start = 1;
      edit.edit.length = 1;
      push(edit);
      // No key press precedes this text, and with input methods allowed it arrives as a Commit.
      push(text_event(id, "\xC3\xA9t\xC3\xA9"));
    } else if (batch == 2) {
      window->set_ime_allowed(false);
      // Pushed after the switch-off, so batch 3 may hold Disabled but no trace of this text.
      push(text_event(static_cast<Uint32>(window->id().value), "lost"));
    } else {
      l.exit();
    }
  };
  ASSERT_TRUE(loop.run(handler).has_value());
  const std::vector<std::string> allowed = {"new_events Poll", "window Ime(Enabled)",
                                            "window Ime(Preedit(\"\xC3\xA9t\xC3\xA9\", Some((2, 3))))",
                                            "window Ime(Commit(\"\xC3\xA9t\xC3\xA9\"))", "about_to_wait"};
  EXPECT_EQ(handler.batch_lines(2), allowed);
  const std::vector<std::string> refused = {"new_events Poll", "window Ime(Disabled)", "about_to_wait"};
  EXPECT_EQ(handler.batch_lines(3), refused);
}

TEST(SdlEventLoop, AWindowDroppedOnAnotherThreadIsClosedByTheLoop) {
  EventLoop& loop = shared_loop();
  Recorder handler;
  std::unique_ptr<Window> window;
  const Instant deadline = Clock::now() + std::chrono::seconds(20);
  handler.step = [&](ActiveEventLoop& l, int batch) {
    if (batch == 0) {
      handler.lines.clear();  // the closing of an earlier test's window
      WindowAttributes attributes;
      attributes.visible = false;
      window = std::move(*l.create_window(attributes));
      // The loop sleeps; the drop wakes it.
      l.set_control_flow(ControlFlow::wait_until(deadline));
      // The thread takes over the window and refers to nothing in the test, so it may be detached.
      // `mutable` lets it reset its captured pointer.
      std::thread([w = std::move(window)]() mutable { w.reset(); }).detach();
    } else if (std::find(handler.lines.begin(), handler.lines.end(), "window Destroyed") !=
                   handler.lines.end() ||
               Clock::now() >= deadline) {
      l.exit();
    }
  };
  ASSERT_TRUE(loop.run(handler).has_value());
  EXPECT_NE(std::find(handler.lines.begin(), handler.lines.end(), "window Destroyed"), handler.lines.end());
  // The last batch is the one that brought Destroyed, and its cause shows that the drop
  // interrupted the wait rather than the deadline ending it.
  EXPECT_TRUE(std::holds_alternative<start_cause::WaitCancelled>(handler.causes.back()));
}

}  // namespace sdl_event_loop_test

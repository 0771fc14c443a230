// The SDL loop on SDL's window-less video driver: events pushed into SDL's queue come out translated.

#include "platform/event_loop/event_loop.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sdl_event_loop_test {

using namespace platform::event_loop;

// The process's one loop, on the window-less driver.
EventLoop& shared_loop() {
  static std::unique_ptr<EventLoop> loop = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    auto made = create_event_loop();
    if (!made) {
      ADD_FAILURE() << made.error().message;
      std::abort();
    }
    return std::move(*made);
  }();
  return *loop;
}

const char* cause_name(const StartCause& cause) {
  static const char* names[] = {"ResumeTimeReached", "WaitCancelled", "Poll", "Init"};
  return names[cause.index()];
}

// Writes every callback as a line and runs `step` in each about_to_wait, with the batch's number.
class Recorder : public ApplicationHandler {
 public:
  std::vector<std::string> lines;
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
    lines.push_back("window " + debug_string(event));
  }
  void device_event(ActiveEventLoop&, DeviceId, const DeviceEvent& event) override {
    if (const auto* motion = std::get_if<device_event::MouseMotion>(&event)) {
      lines.push_back("device MouseMotion " + std::to_string(static_cast<int>(motion->dx)) + " " +
                      std::to_string(static_cast<int>(motion->dy)));
    }
  }
  void about_to_wait(ActiveEventLoop& loop) override {
    lines.push_back("about_to_wait");
    if (step) step(loop, batch);
    ++batch;
  }
  void suspended(ActiveEventLoop&) override { lines.push_back("suspended"); }
  void exiting(ActiveEventLoop&) override { lines.push_back("exiting"); }
  void memory_warning(ActiveEventLoop&) override { lines.push_back("memory_warning"); }

  // The lines from the `n`-th new_events (0 = the first) up to the next one.
  std::vector<std::string> batch_lines(int n) const {
    std::vector<std::string> out;
    int seen = -1;
    for (const std::string& line : lines) {
      if (line.rfind("new_events", 0) == 0) ++seen;
      if (seen == n && line != "exiting") out.push_back(line);
    }
    return out;
  }
};

void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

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
  const auto second = create_event_loop();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind, EventLoopError::Kind::AlreadyCreated);

  std::optional<EventLoopError> off_main;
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
    if (batch == 0) {
      WindowAttributes attributes;
      attributes.title = "events";
      attributes.inner_size = PhysicalSize<std::uint32_t>{320, 200};
      auto made = l.create_window(attributes);
      ASSERT_TRUE(made.has_value()) << made.error().message;
      window = std::move(*made);
      sdl_id = static_cast<Uint32>(window->id().value);
      l.set_control_flow(ControlFlow::poll());
    } else if (batch == 1) {
      push(window_event(sdl_id, SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480));
      push(key_event(sdl_id, SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT));
      push(text_event(sdl_id, "A"));
      push(key_event(sdl_id, SDL_KEYUP, SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT));
      push(key_event(sdl_id, SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LSHIFT));
      push(key_event(sdl_id, SDL_KEYDOWN, SDL_SCANCODE_E, SDLK_e, KMOD_LSHIFT));
      push(text_event(sdl_id, "\xC3\xA9\xFF"));  // é, then a byte that begins nothing
      push(motion_event(sdl_id, 10, 20, 3, -4));
      push(window_event(sdl_id, SDL_WINDOWEVENT_CLOSE));
      SDL_Event quit{};
      quit.type = SDL_QUIT;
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
      "device MouseMotion 3 -4",
      "window CursorMoved { x: 10, y: 20 }",
      "window CloseRequested",
      "window CloseRequested",
      "about_to_wait",
  };
  EXPECT_EQ(handler.batch_lines(2), expected);

  // The framing: Init and one resumed first; every batch from new_events to about_to_wait.
  ASSERT_GE(handler.lines.size(), 3u);
  EXPECT_EQ(handler.lines[0], "new_events Init");
  EXPECT_EQ(handler.lines[1], "resumed");
  EXPECT_EQ(std::count(handler.lines.begin(), handler.lines.end(), "resumed"), 1);
  EXPECT_EQ(handler.lines.back(), "exiting");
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

}  // namespace sdl_event_loop_test

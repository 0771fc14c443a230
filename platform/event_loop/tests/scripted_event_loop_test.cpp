/*
 * Plays written scripts through a scripted loop and compares the callbacks, the recorded window
 * calls and the failures with exact expectations. A Recorder turns callbacks into lines, and a
 * test acts on the loop through on_wait, so what it does in one about_to_wait shows up in the
 * following batch. The control flow left there also shapes that batch's start cause. A run ends
 * either when the handler calls exit() or when the script has no batch left, and the tests cover
 * both endings.
 */
#include "platform/event_loop/testing/scripted_event_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace scripted_event_loop_test {

using namespace platform::event_loop;
using namespace platform::event_loop::testing;

// Writes every callback as one line; creates one window in its first about_to_wait.
class Recorder : public ApplicationHandler {
 public:
  std::vector<std::string> lines;
  std::unique_ptr<Window> window;
  std::function<void(ActiveEventLoop&, std::size_t)> on_wait;
  std::size_t waits = 0;

  void new_events(ActiveEventLoop&, const StartCause& cause) override {
    // Indexed by the variant's alternative number, so this order must match the order of the
    // alternatives in StartCause.
    static const char* names[] = {"ResumeTimeReached", "WaitCancelled", "Poll", "Init"};
    std::string line = std::string("new_events ") + names[cause.index()];
    if (const auto* c = std::get_if<start_cause::WaitCancelled>(&cause)) {
      line += c->requested_resume ? " with resume" : " without resume";
    }
    lines.push_back(line);
  }
  void resumed(ActiveEventLoop&) override { lines.push_back("resumed"); }
  void user_event(ActiveEventLoop&, WakeUp) override { lines.push_back("user_event"); }
  void window_event(ActiveEventLoop&, WindowId id, const WindowEvent& event) override {
    lines.push_back("window " + std::to_string(id.value) + " " + debug_string(event));
  }
  void device_event(ActiveEventLoop&, DeviceId, const DeviceEvent&) override {
    lines.push_back("device_event");
  }
  void about_to_wait(ActiveEventLoop& loop) override {
    lines.push_back("about_to_wait");
    if (on_wait) on_wait(loop, waits);
    // Counted after the hook has run, so on_wait sees 0 in the first batch, the same index as in
    // script.batches.
    ++waits;
  }
  void suspended(ActiveEventLoop&) override { lines.push_back("suspended"); }
  void exiting(ActiveEventLoop&) override { lines.push_back("exiting"); }
  void memory_warning(ActiveEventLoop&) override { lines.push_back("memory_warning"); }
};

TEST(ScriptedEventLoop, RunsTheBatchesInOrderWithOneResumedAndRedrawsAfterTheEvents) {
  const Instant deadline = Clock::now() + std::chrono::hours(1);
  Script script;
  // One entry per new_events. The second resolves the wait as cancelled and carries two events;
  // the third expects Poll, which on_wait sets at n == 1. Under Poll the cause is Poll whatever
  // the wait end says, as the TimedOut entry shows.
  script.batches = {
      Batch{},
      Batch::of({ScriptedWindowEvent{WindowId{1}, window_event::Resized{{640, 480}}}, ScriptedWakeUp{}}),
      Batch{{}, WaitEnd::TimedOut, ControlFlow::poll()},
      Batch{},
  };
  ScriptedEventLoop loop(std::move(script));
  Recorder handler;
  handler.on_wait = [&](ActiveEventLoop& l, std::size_t n) {
    if (n == 0) {
      // The script names WindowId{1} before any window exists, which works because the first
      // window made gets id 1.
      handler.window = *l.create_window(WindowAttributes{});
      handler.window->request_redraw();
      l.set_control_flow(ControlFlow::wait_until(deadline));
    } else if (n == 1) {
      l.set_control_flow(ControlFlow::poll());
    } else if (n == 2) {
      // Dropping the window here queues its Destroyed line for the next batch, so exit() has to
      // wait until n == 3.
      handler.window.reset();
    } else if (n == 3) {
      l.exit();
    }
  };
  ASSERT_TRUE(loop.run(handler).has_value());
  const std::vector<std::string> expected = {"new_events Init",
                                             "resumed",
                                             "about_to_wait",
                                             "new_events WaitCancelled with resume",
                                             "window 1 Resized { width: 640, height: 480 }",
                                             "user_event",
                                             "window 1 RedrawRequested",
                                             "about_to_wait",
                                             "new_events Poll",
                                             "about_to_wait",
                                             "new_events Poll",
                                             "window 1 Destroyed",
                                             "about_to_wait",
                                             "exiting"};
  EXPECT_EQ(handler.lines, expected);
  EXPECT_TRUE(loop.failures().empty());
  // exit() comes in the fourth and last batch, before the loop has to look for a fifth.
  EXPECT_FALSE(loop.script_exhausted());
  EXPECT_EQ(loop.calls_of(WindowId{1}), std::vector<std::string>{"request_redraw()"});
  EXPECT_EQ(loop.live_windows(), 0u);
}

TEST(ScriptedEventLoop, RecordsRefusalsControlFlowMismatchesAndAnExhaustedScript) {
  Script script;
  script.batches = {Batch{{}, WaitEnd::Cancelled, ControlFlow::poll()}};
  // A refusal with arguments matches only that call, so Confined still succeeds; a bare name
  // matches whatever the arguments are, here false. With nullopt as the window, the refusal also
  // applies to window 1.
  script.refusals = {{"set_cursor_grab(Locked)", std::nullopt, Error::os("no lock")},
                     {"set_cursor_hittest", WindowId{1}, Error::not_supported("hit test")},
                     {"outer_position", std::nullopt, Error::os("no frame")}};
  script.visibility_known = false;
  ScriptedEventLoop loop(std::move(script));
  auto window = *loop.create_window(WindowAttributes{});
  EXPECT_FALSE(window->set_cursor_grab(CursorGrabMode::Locked).has_value());
  EXPECT_TRUE(window->set_cursor_grab(CursorGrabMode::Confined).has_value());
  const auto hittest = window->set_cursor_hittest(false);
  ASSERT_FALSE(hittest.has_value());
  EXPECT_EQ(hittest.error().kind, Error::Kind::NotSupported);
  window->set_title("Game");

  const std::vector<WindowCall> expected = {{WindowId{0}, "create_window(\"window\")", false},
                                            {WindowId{1}, "set_cursor_grab(Locked)", true},
                                            {WindowId{1}, "set_cursor_grab(Confined)", false},
                                            {WindowId{1}, "set_cursor_hittest(false)", true},
                                            {WindowId{1}, "set_title(\"Game\")", false}};
  // Compared before the queries below. The creation is logged under id 0, and the last field tells
  // whether the call was refused.
  EXPECT_EQ(loop.calls(), expected);
  EXPECT_EQ(window->title(), "Game");
  EXPECT_FALSE(window->outer_position().has_value());
  EXPECT_EQ(window->is_visible(), std::nullopt);

  Recorder handler;
  // Without on_wait nothing calls exit(), so the run ends after its single batch. It still
  // succeeds, and running out adds no entry to failures().
  ASSERT_TRUE(loop.run(handler).has_value());
  EXPECT_TRUE(loop.script_exhausted());
  EXPECT_EQ(loop.failures().size(), 1u);  // Wait was left, Poll expected
  EXPECT_EQ(handler.lines.back(), "exiting");
}

TEST(ScriptedEventLoop, DeliversProxyWakeUpsAndRefusesASecondLoopFromOneFactory) {
  ScriptedEventLoopFactory factory;
  Script script;
  script.batches = {Batch{}, Batch{}};
  auto first = factory.create(script);
  ASSERT_TRUE(first.has_value());
  const auto second = factory.create(script);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind, EventLoopError::Kind::AlreadyCreated);

  EventLoop& loop = **first;
  const EventLoopProxy proxy = loop.create_proxy();
  const EventLoopProxy copy = proxy;
  Recorder handler;
  handler.on_wait = [&](ActiveEventLoop&, std::size_t n) {
    if (n == 0) {
      // Sent in the first batch and delivered in the second. Two sends give two user_event lines:
      // they are not merged.
      EXPECT_TRUE(proxy.send_event(WakeUp{}).has_value());
      EXPECT_TRUE(copy.send_event(WakeUp{}).has_value());
    }
  };
  ASSERT_TRUE(loop.run(handler).has_value());
  EXPECT_EQ(std::count(handler.lines.begin(), handler.lines.end(), "user_event"), 2);
  // Destroys the loop while both proxies live on, and `loop` must not be used from here. A proxy
  // then reports an error.
  first->reset();
  EXPECT_FALSE(proxy.send_event(WakeUp{}).has_value());
}

}  // namespace scripted_event_loop_test

/*
 * Edits one window's component and checks which OS window calls `changed_windows` makes for it,
 * using a scripted event loop that records calls as text. A fixture creates the window, runs one
 * update so that the cache matches it, and clears the record; after that, each `apply` edits,
 * updates and returns the new calls. The system works from the difference between `Window` and
 * `CachedWindow`, so edits add up within a test. The OS windows sit in a registry outside the
 * `App`, which is why it is emptied around each fixture.
 */
#include "kelvra_os_window/os_windows.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_reflect/debug.hpp>
#include <platform/event_loop/testing/scripted_event_loop.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace kelvra_os_window::changed_windows_test {

namespace el = platform::event_loop;
using el::testing::Script;
using el::testing::ScriptedEventLoop;
using kelvra_app::App;
using kelvra_ecs::Entity;
using kelvra_ecs::Messages;
using kelvra_window::event::WindowResized;
using kelvra_window::window::MonitorSelection;
using kelvra_window::window::VideoModeSelection;
using kelvra_window::window::Window;
using kelvra_window::window::WindowMode;
using os_windows::CachedWindow;
using os_windows::OsWindows;
using os_windows::OsWindowsBorrow;
using Calls = std::vector<std::string>;

// Matches the target as well as the level, so warnings logged by other modules do not disturb the
// exact counts in the tests.
std::size_t warnings(const platform::log::CaptureLogs& logs) {
  std::size_t count = 0;
  for (const platform::log::Record& record : logs.records()) {
    if (record.level == platform::log::Level::Warn && record.target == os_windows::LOG_TARGET) ++count;
  }
  return count;
}

// Empties the registry on construction and again on destruction, so a test neither inherits OS
// windows nor leaves some behind, even when an assertion ends it early.
struct RegistryReset {
  RegistryReset() { clear(); }
  ~RegistryReset() { clear(); }
  static void clear() {
    const OsWindowsBorrow windows;
    *windows = OsWindows{};
  }
};

// One window made by `create_windows`, `changed_windows` alone in Update, the calls of the
// creation and of a first settling run cleared.
struct ChangeFixture {
  // Declaration order matters: members are destroyed in reverse, so the app goes first, then the
  // registry is emptied, and the loop that made the windows goes last.
  ScriptedEventLoop loop;
  RegistryReset reset;
  App app;
  Entity entity;
  el::WindowId id{1};

  explicit ChangeFixture(Script script = {}) : loop(std::move(script)) {
    app.add_message<kelvra_window::event::WindowCreated>();
    app.add_message<WindowResized>();
    app.world().insert_resource(monitors::OsMonitors{});
    app.world().insert_resource(accessibility::OsActionRequestHandlers{});
    app.world().insert_resource(kelvra_a11y::AccessibilityRequested{});
    app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system<&os_windows::changed_windows>());
    entity = app.world().spawn(Window{}).id();
    EXPECT_TRUE(os_windows::create_windows(loop, app.world()).has_value());
    // The settling run uses up the changes that come from spawning; without it they would be mixed
    // into the first `apply`.
    app.update();
    loop.clear_calls();
  }

  // Takes the mutable borrow even when `edit` writes nothing, so an empty edit still tests that
  // the system compares values. Calls are cleared after reading, so each result covers one update.
  Calls apply(const std::function<void(Window&)>& edit) {
    edit(*app.world().entity_mut(entity).get_mut<Window>());
    app.update();
    Calls calls = loop.calls_of(id);
    loop.clear_calls();
    return calls;
  }
  const Window& window() { return *app.world().entity(entity).get<Window>(); }
  const Window& cached() { return app.world().entity(entity).get<CachedWindow>()->window; }
};

TEST(ChangedWindows, CallsOnlyTheSettersOfChangedFields) {
  struct Case {
    const char* name;
    std::function<void(Window&)> edit;
    Calls expected;
  };
  // The cases share one window and depend on their order. The maximum width of 2000 set by one
  // case is still there when the next sets the height, and only then, with both maxima finite, is
  // `set_max_inner_size` called.
  const std::vector<Case> cases = {
      {"title", [](Window& w) { w.title = "Game"; }, {"set_title(\"Game\")"}},
      {"nothing really changed", [](Window&) {}, {}},
      {"decorations", [](Window& w) { w.decorations = false; }, {"set_decorations(false)"}},
      {"buttons", [](Window& w) { w.enabled_buttons.close = false; }, {"set_enabled_buttons(0x6)"}},
      {"only a finite maximum width",
       [](Window& w) { w.resize_constraints.max_width = 2000.0F; },
       {"set_min_inner_size(Logical(180, 120))"}},
      {"both maxima",
       [](Window& w) { w.resize_constraints.max_height = 1000.0F; },
       {"set_min_inner_size(Logical(180, 120))", "set_max_inner_size(Logical(2000, 1000))"}},
      {"position",
       [](Window& w) {
         w.position = kelvra_window::window::WindowPosition::At{vecmath::IVec2{5, 6}};
       },
       {"set_outer_position(Physical(5, 6))"}},
      {"cursor rounded",
       [](Window& w) {
         // Rounded to the nearest pixel, not truncated: 10.6 becomes 11 and 3.4 becomes 3.
         w.internal.physical_cursor_position = vecmath::DVec2{10.6, 3.4};
       },
       {"set_cursor_position(Physical(11, 3))"}},
      {"cursor outside",
       [](Window& w) {
         // A negative coordinate lies outside the window, so no call is made, yet the cache still
         // takes the new value.
         w.internal.physical_cursor_position = vecmath::DVec2{-1.0, 3.0};
       },
       {}},
      {"focus lost does nothing", [](Window& w) { w.focused = false; }, {}},
      {"focus regained", [](Window& w) { w.focused = true; }, {"focus_window()"}},
      {"requests in order",
       [](Window& w) {
         // Both requests are made in one update to pin their order: maximize before minimize.
         w.internal.maximize_request = true;
         w.internal.minimize_request = true;
       },
       {"set_maximized(true)", "set_minimized(true)"}},
      {"level",
       [](Window& w) { w.window_level = kelvra_window::window::WindowLevel::AlwaysOnTop; },
       {"set_window_level(AlwaysOnTop)"}},
      {"input method",
       [](Window& w) {
         w.ime_enabled = true;
         w.ime_position = vecmath::Vec2{4.0F, 2.0F};
       },
       {"set_ime_allowed(true)", "set_ime_cursor_area(Logical(4, 2), Physical(10, 10))"}},
      {"theme",
       [](Window& w) { w.window_theme = kelvra_window::window::WindowTheme::Light; },
       {"set_theme(Light)"}},
      {"visibility", [](Window& w) { w.visible = false; }, {"set_visible(false)"}},
  };
  ChangeFixture fixture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fixture.apply(c.edit), c.expected);
    // Checked after the cases without calls too: a field left different in the cache would show up
    // again as a call in a later case.
    EXPECT_EQ(kelvra_reflect::debug_string(fixture.cached()), kelvra_reflect::debug_string(fixture.window()));
  }
  // Requests are one-shot: once carried out they are empty again, so the next update does not
  // repeat them.
  EXPECT_EQ(fixture.window().internal.maximize_request, std::nullopt);
  EXPECT_EQ(fixture.window().internal.minimize_request, std::nullopt);
}

TEST(ChangedWindows, ScaleOverrideResizesUnlessMaximized) {
  Script script;
  // Makes the loop grant a requested size at once, so the new physical size is in the component
  // after the same update.
  script.resize_immediately = true;
  ChangeFixture fixture(std::move(script));
  EXPECT_EQ(fixture.apply([](Window& w) { w.resolution.scale_factor_override = 2.0F; }),
            (Calls{"request_inner_size(Physical(2560, 1440))"}));
  EXPECT_EQ(fixture.window().resolution.physical_width, 2560U);
  std::vector<WindowResized> resized;
  for (const WindowResized& message : fixture.app.world().resource<Messages<WindowResized>>().iter()) {
    resized.push_back(message);
  }
  // One message, in logical units: 2560 x 1440 physical pixels at scale 2 are 1280 x 720.
  ASSERT_EQ(resized.size(), 1U);
  EXPECT_EQ(resized[0].width, 1280.0F);
  EXPECT_EQ(resized[0].height, 720.0F);

  (void)fixture.apply([](Window& w) { w.internal.maximize_request = true; });
  // Dropping the override changes the scale factor back, but the window is maximized by now, so no
  // size is requested.
  EXPECT_EQ(fixture.apply([](Window& w) { w.resolution.scale_factor_override = std::nullopt; }), Calls{});
}

TEST(ChangedWindows, UnusableOverrideCountsAsAbsent) {
  ChangeFixture fixture;
  // NaN compares unequal even to itself, so it must be filtered out before factors are compared or
  // multiplied. The factor stays 1, and the following 0.5 turns 1280 x 720 into 640 x 360.
  EXPECT_EQ(fixture.apply([](Window& w) { w.resolution.scale_factor_override = std::nanf(""); }), Calls{});
  EXPECT_EQ(fixture.apply([](Window& w) { w.resolution.scale_factor_override = 0.5F; }),
            (Calls{"request_inner_size(Physical(640, 360))"}));
}

TEST(ChangedWindows, FullscreenWithoutAModeStaysWindowed) {
  el::MonitorHandle screen;
  screen.key = "a";
  screen.size = {1920, 1080};
  // The screen lists a mode, but none is named as the current one, so
  // `VideoModeSelection::Current` finds nothing.
  screen.video_modes = {el::VideoMode{{1920, 1080}, 32, 60000, "a"}};
  Script script;
  script.monitors = {screen};
  ChangeFixture fixture(std::move(script));
  platform::log::CaptureLogs logs;
  EXPECT_EQ(fixture.apply([](Window& w) {
    w.mode = WindowMode::Fullscreen{MonitorSelection::Primary{}, VideoModeSelection::Current{}};
  }),
            Calls{});
  EXPECT_EQ(warnings(logs), 1U);
  // No call to leave fullscreen, since the OS window never entered it.
  EXPECT_EQ(fixture.apply([](Window& w) { w.mode = WindowMode::Windowed{}; }), Calls{});
  // The same monitor selection works here, which shows that the missing video mode, not the
  // monitor, stopped the first attempt.
  EXPECT_EQ(fixture.apply(
                [](Window& w) { w.mode = WindowMode::BorderlessFullscreen{MonitorSelection::Primary{}}; }),
            (Calls{"set_fullscreen(Borderless(a))"}));
}

TEST(ChangedWindows, RefusalsAndTransparencyAreUndoneWithAWarning) {
  Script script;
  script.refusals = {{"drag_window", std::nullopt, el::Error::not_supported("drag")}};
  ChangeFixture fixture(std::move(script));
  // Capturing starts after the fixture is built, so logs from creating the window are not counted.
  platform::log::CaptureLogs logs;
  EXPECT_EQ(fixture.apply([](Window& w) {
    w.transparent = true;
    w.internal.drag_move_request = true;
  }),
            Calls{"drag_window()"});
  // Transparency cannot change once the window exists: the field is set back without any call. The
  // refused drag request is cleared too, and each of the two gives one warning.
  EXPECT_FALSE(fixture.window().transparent);
  EXPECT_FALSE(fixture.window().internal.drag_move_request);
  EXPECT_EQ(warnings(logs), 2U);
}

TEST(ChangedWindows, AWindowWithoutOsWindowKeepsItsCache) {
  ChangeFixture fixture;
  {
    // The block ends the borrow before `apply` runs the system, which needs the registry itself.
    const OsWindowsBorrow windows;
    (void)windows->remove_window(fixture.entity);
  }
  EXPECT_EQ(fixture.apply([](Window& w) { w.title = "Later"; }), Calls{});
  // The cache keeps the old title, so the difference is not lost as if it had been applied.
  EXPECT_NE(fixture.cached().title, "Later");
}

}  // namespace kelvra_os_window::changed_windows_test

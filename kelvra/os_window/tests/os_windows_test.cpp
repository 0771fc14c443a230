/*
 * Tests the life of OS windows: choosing a monitor, position and video mode, building the
 * attributes, creating the window, and closing it again. The first part calls plain functions with
 * hand-made monitors and reads results and log lines. The later part uses RunnerFixture, in which
 * create_windows turns Window entities into scripted OS windows and records them in a registry
 * shared by the whole thread. Accessibility adapters are kept in a second such store and have to
 * exist before a window is shown. Both stores outlive a single test, so the fixture clears them
 * before and after.
 */
#include "kelvra_os_window/os_windows.hpp"

#include "kelvra_os_window/system.hpp"

#include "recording_adapter.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <platform/base/panic.hpp>
#include <platform/event_loop/testing/scripted_event_loop.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvra_os_window::os_windows_test {

namespace el = platform::event_loop;
using el::testing::Script;
using el::testing::ScriptedEventLoop;
using kelvra_app::App;
using kelvra_ecs::Entity;
using kelvra_ecs::Messages;
using kelvra_window::event::WindowClosed;
using kelvra_window::event::WindowClosing;
using kelvra_window::event::WindowCreated;
using kelvra_window::raw_handle::RawHandleWrapper;
using kelvra_window::raw_handle::RawHandleWrapperHolder;
using kelvra_window::window::CursorGrabMode;
using kelvra_window::window::CursorOptions;
using kelvra_window::window::MonitorSelection;
using kelvra_window::window::VideoModeSelection;
using kelvra_window::window::Window;
using kelvra_window::window::WindowMode;
using kelvra_window::window::WindowPosition;
using kelvra_window::window::WindowResolution;
using kelvra_window::window::WindowTheme;
using monitors::OsMonitors;
using os_windows::CachedCursorOptions;
using os_windows::CachedWindow;
using os_windows::OsWindows;
using os_windows::OsWindowsBorrow;
using os_windows::OsWindowsSharedBorrow;

// The key doubles as the name, which lets a test identify a result by its key. The position
// defaults to the origin.
el::MonitorHandle monitor(std::string key, std::uint32_t width, std::uint32_t height, double scale,
                          el::PhysicalPosition<std::int32_t> position = {}) {
  el::MonitorHandle handle;
  handle.key = key;
  handle.name = key;
  handle.size = {width, height};
  handle.position = position;
  handle.scale_factor = scale;
  handle.refresh_rate_millihertz = 60000;
  return handle;
}

// Sets everything a match depends on. A test that needs to tell two equal modes apart changes the
// monitor field afterwards.
el::VideoMode mode(std::uint32_t width, std::uint32_t height, std::uint16_t depth, std::uint32_t millihertz) {
  return el::VideoMode{
      .size = {width, height}, .bit_depth = depth, .refresh_rate_millihertz = millihertz, .monitor = ""};
}

// Matches by prefix, so every log target beginning with kelvra_os_window counts. The level has to
// match exactly: asking for warnings does not return errors.
std::vector<std::string> lines(const platform::log::CaptureLogs& logs, platform::log::Level level) {
  std::vector<std::string> out;
  for (const platform::log::Record& record : logs.records()) {
    if (record.level == level && record.target.starts_with("kelvra_os_window")) out.push_back(record.message);
  }
  return out;
}

// Reads without draining, so messages of an earlier update can still appear in the result. The
// queue of T must have been added to the app.
template <class T>
std::vector<T> held(App& app) {
  std::vector<T> out;
  for (const T& message : app.world().resource<Messages<T>>().iter()) out.push_back(message);
  return out;
}

// Empties this thread's registry, before the test and before its loop goes.
struct RegistryReset {
  RegistryReset() { clear(); }
  ~RegistryReset() { clear(); }
  static void clear() {
    // An exclusive borrow, which is refused while another borrow is alive. A test's own borrows
    // must therefore be gone when the fixture is destroyed; locals declared after the fixture are,
    // since they are destroyed first.
    const OsWindowsBorrow windows;
    *windows = OsWindows{};
    const accessibility::AccessibilityAdaptersBorrow adapters;
    adapters->clear();
  }
};

// An app with the messages of the runner, `OsMonitors` and a scripted loop.
struct RunnerFixture {
  // The order of these members matters. They are destroyed from the bottom up: the app first, then
  // reset drops the windows still registered, and the loop they came from goes last.
  ScriptedEventLoop loop;
  RegistryReset reset;
  App app;

  explicit RunnerFixture(Script script = {}) : loop(std::move(script)) {
    // Messages and resources have to be in the world before create_windows or despawn_windows
    // runs, as the tests do not add them later.
    app.add_message<WindowCreated>();
    app.add_message<WindowClosing>();
    app.add_message<WindowClosed>();
    app.add_message<kelvra_app::AppExit>();
    app.world().insert_resource(OsMonitors{});
    app.world().insert_resource(accessibility::OsActionRequestHandlers{});
    app.world().insert_resource(kelvra_a11y::AccessibilityRequested{});
  }

  // A failed creation is reported here but does not end the test, so the checks that follow still
  // run.
  void create() { EXPECT_TRUE(os_windows::create_windows(loop, app.world()).has_value()); }
  const Window& window(Entity entity) { return *app.world().entity(entity).get<Window>(); }
};

TEST(OsWindowPosition, CentresTheWindowOnItsMonitor) {
  struct Case {
    const char* name;
    el::MonitorHandle monitor;
    WindowResolution resolution;
    std::optional<el::PhysicalPosition<std::int32_t>> expected;
  };
  // The monitor below has factor 2. This override of 1 must be used instead when the window's size
  // is worked out.
  WindowResolution overridden;
  overridden.scale_factor_override = 1.0F;
  // Larger than the monitor in both directions, so half the remaining space would be negative.
  WindowResolution huge;
  huge.physical_width = 5000;
  huge.physical_height = 3000;
  // The position is the monitor's corner plus half the free space, with the default 1280x720
  // window first scaled. At factor 2 it covers 2560x1440 of 3840x2160, leaving (640, 360). A width
  // of 1921 leaves 641, and its half, 320.5, goes up to 321. Override 1 leaves (2560, 1440), so
  // (1280, 720). The 5000x3000 window gets no offset and sits at the corner (100, 50). A NaN
  // factor counts as 1 and gives (320, 180).
  const std::vector<Case> cases = {
      {"scaled by the monitor",
       monitor("a", 3840, 2160, 2.0),
       {},
       el::PhysicalPosition<std::int32_t>{640, 360}},
      {"half rounded away", monitor("a", 1921, 1080, 1.0), {}, el::PhysicalPosition<std::int32_t>{321, 180}},
      {"override wins over the monitor", monitor("a", 3840, 2160, 2.0), overridden,
       el::PhysicalPosition<std::int32_t>{1280, 720}},
      {"larger than its monitor", monitor("a", 1920, 1080, 1.0, {100, 50}), huge,
       el::PhysicalPosition<std::int32_t>{100, 50}},
      {"unusable monitor factor counts as 1",
       monitor("a", 1920, 1080, std::nan("")),
       {},
       el::PhysicalPosition<std::int32_t>{320, 180}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty on purpose: Primary is answered from the separate primary argument and does not need
    // the list.
    OsMonitors monitors;
    EXPECT_EQ(os_windows::os_window_position(WindowPosition::Centered{MonitorSelection::Primary{}},
                                             c.resolution, monitors, c.monitor, std::nullopt),
              c.expected);
  }
}

TEST(OsWindowPosition, AutomaticAtAndMissingMonitors) {
  platform::log::CaptureLogs logs;
  const OsMonitors monitors;
  // Automatic leaves the choice to the OS. It returns no position and adds no warning to the count
  // below.
  EXPECT_EQ(
      os_windows::os_window_position(WindowPosition::Automatic{}, {}, monitors, std::nullopt, std::nullopt),
      std::nullopt);
  // An explicit position is passed on unchanged, negative coordinates included, and needs no
  // monitor.
  EXPECT_EQ(os_windows::os_window_position(WindowPosition::At{vecmath::IVec2{-5, 7}}, {}, monitors,
                                           std::nullopt, std::nullopt),
            (el::PhysicalPosition<std::int32_t>{-5, 7}));
  // A primary monitor is given but no current one. Selecting Current does not fall back to the
  // primary, so there is no position.
  EXPECT_EQ(os_windows::os_window_position(WindowPosition::Centered{MonitorSelection::Current{}}, {},
                                           monitors, monitor("a", 100, 100, 1.0), std::nullopt),
            std::nullopt);
  const std::vector<std::string> warnings = lines(logs, platform::log::Level::Warn);
  // Both warnings come from the one Current call: the first from selecting the monitor, the second
  // from giving up on the position.
  ASSERT_EQ(warnings.size(), 2U);
  EXPECT_EQ(warnings[0], "Can't select current monitor on window creation or cannot find current monitor!");
  EXPECT_EQ(warnings[1], "Couldn't get monitor selected with: Current");
}

TEST(SelectMonitor, ByIndexEntityPrimaryAndCurrent) {
  OsMonitors monitors;
  // Entities made from bare indices are enough, since selection only compares them with those in
  // the list and no world is involved.
  const Entity first = Entity::from_index(3);
  const Entity second = Entity::from_index(4);
  monitors.monitors = {{monitor("a", 1, 1, 1.0), first}, {monitor("b", 1, 1, 1.0), second}};
  // Turns a result into text; "none" cannot be confused with the keys a, b, p and c used here.
  const auto key = [](const std::optional<el::MonitorHandle>& handle) {
    return handle ? handle->key : "none";
  };
  // Neither of these two is in the list, so getting "p" or "c" back proves that the argument was
  // used.
  const el::MonitorHandle primary = monitor("p", 1, 1, 1.0);
  const el::MonitorHandle current = monitor("c", 1, 1, 1.0);
  EXPECT_EQ(key(os_windows::select_monitor(monitors, primary, current, MonitorSelection::Index{1})), "b");
  // The list has two entries, so index 2 is the first one past its end. It yields no monitor
  // instead of an access out of range.
  EXPECT_EQ(key(os_windows::select_monitor(monitors, primary, current, MonitorSelection::Index{2})), "none");
  EXPECT_EQ(key(os_windows::select_monitor(monitors, primary, current, MonitorSelection::Entity{first})),
            "a");
  EXPECT_EQ(key(os_windows::select_monitor(monitors, primary, current,
                                           MonitorSelection::Entity{Entity::from_index(9)})),
            "none");
  EXPECT_EQ(key(os_windows::select_monitor(monitors, primary, current, MonitorSelection::Primary{})), "p");
  // A missing primary is not replaced by the current monitor, although one is given.
  EXPECT_EQ(key(os_windows::select_monitor(monitors, std::nullopt, current, MonitorSelection::Primary{})),
            "none");
  EXPECT_EQ(key(os_windows::select_monitor(monitors, primary, current, MonitorSelection::Current{})), "c");
}

TEST(VideoModes, SpecificMatchesExactlyAndCurrentPrefersTheLastDeepest) {
  el::MonitorHandle screen = monitor("a", 1920, 1080, 1.0);
  screen.video_modes = {mode(1920, 1080, 24, 59940), mode(1920, 1080, 32, 60000), mode(1280, 720, 32, 60000)};
  // Equal to the second entry in size, depth and rate. Only the tag set on the next line shows
  // which of the two was picked.
  screen.video_modes.push_back(mode(1920, 1080, 32, 60000));
  screen.video_modes.back().monitor = "later";

  const kelvra_window::monitor::VideoMode wanted{vecmath::UVec2{1920, 1080}, 24, 59940};
  EXPECT_EQ(os_windows::get_selected_videomode(screen, VideoModeSelection::Specific{wanted}),
            screen.video_modes[0]);
  // Differs from the first mode by its rate alone, 60000 against 59940. There is no nearest match:
  // the 32-bit mode at 60000 does not qualify either.
  const kelvra_window::monitor::VideoMode off_by_refresh{vecmath::UVec2{1920, 1080}, 24, 60000};
  EXPECT_EQ(os_windows::get_selected_videomode(screen, VideoModeSelection::Specific{off_by_refresh}),
            std::nullopt);

  const std::optional<el::VideoMode> current =
      os_windows::get_selected_videomode(screen, VideoModeSelection::Current{});
  ASSERT_TRUE(current.has_value());
  // Size and rate must equal the monitor's own 1920x1080 at 60000, which leaves entries 1 and 3.
  // Both have 32 bits, and on a tie the later one wins.
  EXPECT_EQ(current->monitor, "later");
  // Without a known refresh rate no mode can be recognised as the current one, even though modes
  // of the right size are listed.
  screen.refresh_rate_millihertz = std::nullopt;
  EXPECT_EQ(os_windows::get_current_videomode(screen), std::nullopt);
}

TEST(WindowAttributes, WindowedSizesLimitsAndSettings) {
  platform::log::CaptureLogs logs;
  const Entity entity = Entity::from_index(1);
  Window window;
  window.resizable = false;
  window.enabled_buttons.maximize = false;
  window.window_theme = WindowTheme::Dark;
  window.title = "Game";
  el::WindowAttributes attributes = os_windows::window_attributes(entity, window, {}, std::nullopt);
  // Hidden although the window's own settings ask for it to be visible: creation shows the window
  // later, once its accessibility adapter exists.
  EXPECT_FALSE(attributes.visible);
  EXPECT_FALSE(attributes.resizable);
  // Buttons form a bit set; switching off maximize must leave the other two bits alone.
  EXPECT_EQ(attributes.enabled_buttons.bits, el::WindowButtons::CLOSE | el::WindowButtons::MINIMIZE);
  EXPECT_EQ(attributes.preferred_theme, el::Theme::Dark);
  EXPECT_EQ(attributes.title, "Game");
  EXPECT_EQ(attributes.position, std::nullopt);
  // Without an override the size is logical, so the OS applies its own factor to it.
  EXPECT_EQ(attributes.inner_size, (el::Size{el::LogicalSize<double>{1280.0, 720.0}}));
  EXPECT_EQ(attributes.min_inner_size, (el::Size{el::LogicalSize<double>{180.0, 120.0}}));
  EXPECT_EQ(attributes.max_inner_size, std::nullopt);

  // With a usable override the size is given in physical pixels and read from the window's
  // physical fields, so it stays 1280x720 and is not multiplied by 1.5.
  window.resolution.scale_factor_override = 1.5F;
  // Only one of the two maximums is set here. A limit is passed on once both are finite, so this
  // call still gives none.
  window.resize_constraints.max_width = 4000.0F;
  attributes = os_windows::window_attributes(entity, window, {}, std::nullopt);
  EXPECT_EQ(attributes.inner_size, (el::Size{el::PhysicalSize<std::uint32_t>{1280, 720}}));
  EXPECT_EQ(attributes.max_inner_size, std::nullopt);
  window.resize_constraints.max_height = 3000.0F;
  attributes = os_windows::window_attributes(entity, window, {}, std::nullopt);
  // The limits remain logical even though the override made the inner size physical.
  EXPECT_EQ(attributes.max_inner_size, (el::Size{el::LogicalSize<double>{4000.0, 3000.0}}));

  const std::vector<std::string> debug = lines(logs, platform::log::Level::Debug);
  // Entry 0 belongs to the first call above. No monitor was found there, so its name is blank and
  // its numbers are 0.
  ASSERT_FALSE(debug.empty());
  EXPECT_EQ(
      debug[0],
      "Display information:  Window physical resolution: 1280x720  Window logical resolution: 1280x720  "
      "Monitor name:   Scale factor: 0  Refresh rate (Hz): 0.000");
  EXPECT_TRUE(lines(logs, platform::log::Level::Warn).empty());
}

TEST(WindowAttributes, UnusableOverrideIsIgnoredWithOneWarning) {
  // Zero, negative, infinite and NaN, plus the smallest subnormal: that one is positive, but its
  // reciprocal overflows a float to infinity.
  for (const float bad : {0.0F, -2.0F, std::numeric_limits<float>::denorm_min(),
                          std::numeric_limits<float>::infinity(), std::nanf("")}) {
    SCOPED_TRACE(bad);
    platform::log::CaptureLogs logs;
    Window window;
    window.resolution.scale_factor_override = bad;
    // The value behind the override is unusable as well, so the single warning expected below
    // shows that a window is not warned about twice.
    window.resolution.scale_factor = 0.0F;
    window.position = WindowPosition::Centered{MonitorSelection::Primary{}};
    const el::WindowAttributes attributes =
        os_windows::window_attributes(Entity::from_index(1), window, {}, monitor("a", 1920, 1080, 1.0));
    // A logical size, just as if no override had been set. The centred position counts the factor
    // as 1: (1920 - 1280) / 2 = 320 and (1080 - 720) / 2 = 180.
    EXPECT_EQ(attributes.inner_size, (el::Size{el::LogicalSize<double>{1280.0, 720.0}}));
    EXPECT_EQ(attributes.position, (el::Position{el::PhysicalPosition<std::int32_t>{320, 180}}));
    EXPECT_EQ(lines(logs, platform::log::Level::Warn).size(), 1U);
  }
}

TEST(WindowAttributes, FullscreenModes) {
  platform::log::CaptureLogs logs;
  el::MonitorHandle screen = monitor("a", 1920, 1080, 1.0);
  screen.video_modes = {mode(1920, 1080, 32, 60000)};
  OsMonitors monitors;
  // The list holds one monitor, so index 0 is found and index 1 is not. Both cases are used below.
  monitors.monitors = {{screen, Entity::from_index(5)}};
  const Entity entity = Entity::from_index(1);
  Window window;

  window.mode = WindowMode::Fullscreen{MonitorSelection::Index{0}, VideoModeSelection::Current{}};
  el::WindowAttributes attributes = os_windows::window_attributes(entity, window, monitors, std::nullopt);
  EXPECT_EQ(attributes.fullscreen, (el::Fullscreen{el::fullscreen::Exclusive{screen.video_modes[0]}}));
  // In fullscreen the monitor decides size and place, so neither is requested.
  EXPECT_EQ(attributes.inner_size, std::nullopt);
  EXPECT_EQ(attributes.position, std::nullopt);

  // Same size and depth as the screen's mode but another rate, so there is no exact match.
  const kelvra_window::monitor::VideoMode missing{vecmath::UVec2{1920, 1080}, 32, 59940};
  window.mode = WindowMode::Fullscreen{MonitorSelection::Index{0}, VideoModeSelection::Specific{missing}};
  attributes = os_windows::window_attributes(entity, window, monitors, std::nullopt);
  // With no matching mode the window is not made fullscreen. Its size stays unset too, because the
  // requested mode was still a fullscreen one.
  EXPECT_EQ(attributes.fullscreen, std::nullopt);
  EXPECT_EQ(attributes.inner_size, std::nullopt);

  // No monitor has this index. Borderless fullscreen needs no video mode, so it is kept without
  // naming a monitor, and no warning is logged.
  window.mode = WindowMode::BorderlessFullscreen{MonitorSelection::Index{1}};
  attributes = os_windows::window_attributes(entity, window, monitors, std::nullopt);
  EXPECT_EQ(attributes.fullscreen, (el::Fullscreen{el::fullscreen::Borderless{std::nullopt}}));

  window.mode = WindowMode::BorderlessFullscreen{MonitorSelection::Current{}};
  // The screen is passed as the primary monitor. It does not stand in for Current, so the
  // borderless request again names no monitor.
  attributes = os_windows::window_attributes(entity, window, monitors, screen);
  EXPECT_EQ(attributes.fullscreen, (el::Fullscreen{el::fullscreen::Borderless{std::nullopt}}));

  const std::vector<std::string> warnings = lines(logs, platform::log::Level::Warn);
  // One warning for the unmatched video mode and one for Current; the missing index 1 adds none.
  ASSERT_EQ(warnings.size(), 2U);
  EXPECT_TRUE(warnings[0].starts_with("Could not find valid fullscreen video mode for Index(0) Specific("));
  EXPECT_EQ(warnings[1], "Can't select current monitor on window creation or cannot find current monitor!");
}

TEST(AttemptGrab, FallsBackToTheOtherGrabAndLogsTheLastRefusal) {
  Script script;
  // Refuses Confined alone, so the fallback to Locked can succeed.
  script.refusals = {{"set_cursor_grab(Confined)", std::nullopt, el::Error::not_supported("confine")}};
  ScriptedEventLoop loop(std::move(script));
  auto window = loop.create_window({}).value();
  platform::log::CaptureLogs logs;
  // Counts as success although the first mode was refused. The recorded calls show Confined and
  // then Locked.
  EXPECT_TRUE(os_windows::attempt_grab(*window, CursorGrabMode::Confined).has_value());
  EXPECT_TRUE(os_windows::attempt_grab(*window, CursorGrabMode::None).has_value());
  EXPECT_EQ(loop.calls_of(window->id()),
            (std::vector<std::string>{"set_cursor_grab(Confined)", "set_cursor_grab(Locked)",
                                      "set_cursor_grab(None)"}));
  // A refusal that the fallback makes up for is not logged as an error.
  EXPECT_TRUE(lines(logs, platform::log::Level::Error).empty());

  Script refusing;
  // Names the call without a mode, and here that refuses both grab modes.
  refusing.refusals = {{"set_cursor_grab", std::nullopt, el::Error::os("no")}};
  ScriptedEventLoop other(std::move(refusing));
  auto refused = other.create_window({}).value();
  EXPECT_FALSE(os_windows::attempt_grab(*refused, CursorGrabMode::Locked).has_value());
  EXPECT_EQ(other.calls_of(refused->id()),
            (std::vector<std::string>{"set_cursor_grab(Locked)", "set_cursor_grab(Confined)"}));
  // Two refusals but one line, and none from the first loop, whose calls the same capture also
  // covers.
  EXPECT_EQ(lines(logs, platform::log::Level::Error),
            (std::vector<std::string>{"Unable to grab cursor: os error: no"}));
}

TEST(CreateWindows, CreatesEachOsWindowOnceAndWritesBackScaleAndTheme) {
  Script script;
  script.scale_factor = 1.25;
  script.theme = el::Theme::Dark;
  RunnerFixture fixture(std::move(script));
  Window settings;
  // An odd width, chosen so that scaling it does not give a whole number.
  settings.resolution.physical_width = 1279;
  const Entity entity = fixture.app.world().spawn(std::move(settings)).id();

  fixture.create();
  // A second run must leave the existing window alone: one live window and one WindowCreated are
  // expected after both.
  fixture.create();

  EXPECT_EQ(fixture.loop.live_windows(), 1U);
  EXPECT_EQ(held<WindowCreated>(fixture.app), (std::vector<WindowCreated>{{entity}}));
  const Window& window = fixture.window(entity);
  // 1279 * 1.25 = 1598.75 is cut to 1598, not rounded to 1599. The height comes out whole: 720 *
  // 1.25 = 900.
  EXPECT_EQ(window.resolution.physical_width, 1598U);
  EXPECT_EQ(window.resolution.physical_height, 900U);
  EXPECT_EQ(window.resolution.scale_factor, 1.25F);
  EXPECT_EQ(window.window_theme, WindowTheme::Dark);
  auto view = fixture.app.world().entity(entity);
  ASSERT_NE(view.get<CachedWindow>(), nullptr);
  // The cached copy must include the values written back from the OS. If it kept the old ones, the
  // difference would look like a change made by the game.
  EXPECT_EQ(view.get<CachedWindow>()->window.resolution, window.resolution);
  EXPECT_EQ(view.get<CachedWindow>()->window.window_theme, WindowTheme::Dark);
  EXPECT_EQ(view.get<CachedCursorOptions>()->cursor_options, CursorOptions{});
  EXPECT_TRUE(view.get<system::OsWindowPressedKeys>()->keys.empty());

  const OsWindowsSharedBorrow windows;
  ASSERT_NE(windows->get_window(entity), nullptr);
  const el::WindowId id = (*windows->get_window(entity))->id();
  EXPECT_EQ(windows->get_window_entity(id), entity);
  ASSERT_NE(view.get<RawHandleWrapper>(), nullptr);
  // In the scripted loop the native handle carries the window id, which ties the component to this
  // very window.
  EXPECT_EQ(view.get<RawHandleWrapper>()->window_handle().xlib_window, id.value);
  // The registry's share and the component's.
  EXPECT_EQ(windows->get_window(entity)->use_count(), 2);
  // Shown after creation; the default cursor options call nothing else.
  EXPECT_EQ(fixture.loop.calls_of(id),
            (std::vector<std::string>{"set_visible(true)", "set_cursor_visible(true)"}));
}

TEST(CreateWindows, HiddenWindowCursorOptionsAndTheHolder) {
  Script script;
  script.scale_factor = 1.5;
  // Refuses one cursor setting, to show that such a refusal is logged and does not make creation
  // fail.
  script.refusals = {{"set_cursor_hittest", std::nullopt, el::Error::not_supported("click-through")}};
  RunnerFixture fixture(std::move(script));
  platform::log::CaptureLogs logs;
  Window settings;
  settings.visible = false;
  settings.title = "Tool";
  // The world receives a copy, yet the test later reads the handle from this object: copies of a
  // holder share one slot.
  const RawHandleWrapperHolder holder;
  const Entity entity =
      fixture.app.world()
          .spawn(kelvra_ecs::bundle(
              std::move(settings),
              CursorOptions{.visible = false, .grab_mode = CursorGrabMode::Locked, .hit_test = false},
              holder))
          .id();

  fixture.create();

  const Window& window = fixture.window(entity);
  // The default 1280x720 times 1.5 gives 1920x1080.
  EXPECT_EQ(window.resolution.physical_width, 1920U);
  EXPECT_EQ(window.resolution.physical_height, 1080U);
  EXPECT_EQ(window.window_theme, std::nullopt);
  // The scripted loop hands out ids starting at 1, and this test creates a single window.
  const el::WindowId id{1};
  // Visibility is set first, then the cursor options in this order. The refused hit-test call is
  // recorded as well, as its last entry.
  EXPECT_EQ(fixture.loop.calls_of(id),
            (std::vector<std::string>{"set_visible(false)", "set_cursor_grab(Locked)",
                                      "set_cursor_visible(false)", "set_cursor_hittest(false)"}));
  ASSERT_TRUE(holder.get().has_value());
  EXPECT_EQ(holder.get()->window_handle().xlib_window, 1U);
  EXPECT_EQ(lines(logs, platform::log::Level::Warn),
            (std::vector<std::string>{
                "Could not set cursor hit test for window Tool: the requested operation is not supported: "
                "click-through"}));
  const std::vector<std::string> info = lines(logs, platform::log::Level::Info);
  ASSERT_EQ(info.size(), 1U);
  EXPECT_TRUE(info[0].starts_with("Creating new window Tool ("));
}

TEST(CreateWindows, UnusableOsScaleFactorCountsAsOne) {
  Script script;
  // Subnormal: positive, yet not a factor to compute with.
  script.scale_factor = std::numeric_limits<double>::denorm_min();
  RunnerFixture fixture(std::move(script));
  platform::log::CaptureLogs logs;
  const Entity entity = fixture.app.world().spawn(Window{}).id();
  // A second window whose own factor is unusable too, so two bad factors meet in one window.
  Window unusable;
  unusable.resolution.scale_factor = 0.0F;
  const Entity other = fixture.app.world().spawn(std::move(unusable)).id();
  fixture.create();
  EXPECT_EQ(fixture.window(entity).resolution.scale_factor, 1.0F);
  // Counting the factor as 1 leaves the size as requested instead of shrinking it to nothing.
  EXPECT_EQ(fixture.window(entity).resolution.physical_width, 1280U);
  EXPECT_EQ(fixture.window(other).resolution.scale_factor, 1.0F);
  // One warning for each window, however many of its factors were unusable.
  EXPECT_EQ(lines(logs, platform::log::Level::Warn).size(), 2U);
}

// Makes recording adapters while it lives and notes, for each, how many window calls the loop had
// recorded and whether its OS window was visible when it was made.
struct RecordingFactory {
  // The adapter pointer does not own anything. It dangles as soon as the stored adapter is
  // replaced or cleared, so read it only while that adapter is known to exist.
  struct Made {
    el::WindowId window;
    std::size_t calls_before;
    std::optional<bool> visible;
    recording_adapter::RecordingAdapter* adapter;
  };
  // Shared with the callback in guard, which can therefore record through it even when the factory
  // object is const. It has to be declared before guard, whose initializer reads it.
  std::shared_ptr<std::vector<Made>> made = std::make_shared<std::vector<Made>>();
  accessibility::ScopedAdapterFactory guard;

  // The callback keeps its own handle to the loop's record and asks for the number of calls
  // whenever an adapter is made.
  explicit RecordingFactory(const ScriptedEventLoop& loop)
      : guard([made = made, record = loop.record()](
                  const el::ActiveEventLoop&, const el::Window& window,
                  std::unique_ptr<accessibility::ActivationHandler> activation,
                  std::unique_ptr<accessibility::ActionHandler> action,
                  std::unique_ptr<accessibility::DeactivationHandler> deactivation) {
          auto adapter = std::make_unique<recording_adapter::RecordingAdapter>(
              std::move(activation), std::move(action), std::move(deactivation));
          // The raw pointer is noted before the return hands ownership to the caller.
          made->push_back({window.id(), record.calls().size(), window.is_visible(), adapter.get()});
          return adapter;
        }) {}
};

// Where a call stands among the loop's recorded calls.
std::size_t position_of(const ScriptedEventLoop& loop, el::WindowId window, const std::string& text) {
  const std::vector<el::testing::WindowCall>& calls = loop.calls();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].window == window && calls[i].text == text) return i;
  }
  // The number of calls stands for "not found", as no index can reach it. Callers have to check
  // for it first, as the next test does.
  return calls.size();
}

TEST(CreateWindows, EachOsWindowGetsItsAdapterAndQueueBeforeItIsShown) {
  RunnerFixture fixture;
  // Must be in place before create runs, otherwise the windows get the default adapter and nothing
  // is recorded.
  const RecordingFactory factory(fixture.loop);
  Window shown;
  shown.title = "Ostrel";
  const Entity first = fixture.app.world().spawn(std::move(shown)).id();
  Window hidden;
  hidden.title = "Tool";
  hidden.visible = false;
  const Entity second = fixture.app.world().spawn(std::move(hidden)).id();

  fixture.create();
  fixture.create();  // nothing new: no second adapter

  ASSERT_EQ(factory.made->size(), 2U);
  const auto& handlers = fixture.app.world().resource<accessibility::OsActionRequestHandlers>().handlers;
  EXPECT_EQ(handlers.size(), 2U);
  std::set<std::uint64_t> ids;
  for (const RecordingFactory::Made& made : *factory.made) {
    ids.insert(made.window.value);
    // Made hidden; shown (or left hidden) only once the adapter exists.
    EXPECT_EQ(made.visible, false);
    // Relies on windows being created in the order they were spawned, so id 1 belongs to the first
    // entity and id 2 to the second.
    const bool is_first = made.window == el::WindowId{1};
    const std::size_t shown_at =
        position_of(fixture.loop, made.window, is_first ? "set_visible(true)" : "set_visible(false)");
    ASSERT_LT(shown_at, fixture.loop.calls().size());
    // calls_before is the number of calls recorded when the adapter was made, so any call at that
    // index or later came after it.
    EXPECT_GE(shown_at, made.calls_before);

    // Stored under the window's entity, with the queue its action handler fills.
    const Entity entity = is_first ? first : second;
    {
      const accessibility::AccessibilityAdaptersBorrow adapters;
      ASSERT_TRUE(adapters->contains(entity));
      EXPECT_EQ(adapters->at(entity).get(), made.adapter);
    }
    ASSERT_TRUE(handlers.contains(entity));
    // Sent through the adapter's own action handler. Finding it under the entity shows that the
    // handler and the stored entry use the same queue.
    made.adapter->request_action({kelvra_a11y::adapter::Action::Click, 3});
    EXPECT_EQ(handlers.at(entity)->requests.size(), 1U);
  }
  // Both windows were visited, each with its own adapter; the same id twice would leave a smaller
  // set.
  EXPECT_EQ(ids, (std::set<std::uint64_t>{1, 2}));

  // The first activation answers with the title the window had when it was made and raises the
  // resource's own flag.
  fixture.app.world().entity_mut(first).get_mut<Window>()->title = "Renamed";
  // Creating the adapters must not raise this flag yet; the activation below does.
  EXPECT_FALSE(fixture.app.world().resource<kelvra_a11y::AccessibilityRequested>().get());
  recording_adapter::RecordingAdapter& adapter = *factory.made->front().adapter;
  adapter.activate();
  const kelvra_a11y::adapter::NodeId id = accessibility::node_id(first);
  // The expected tree is a single node with the window role and the old title "Ostrel". Its id
  // also serves as the root and as the last field of the update.
  kelvra_a11y::adapter::Node root;
  root.role = kelvra_a11y::adapter::Role::Window;
  root.label = "Ostrel";
  EXPECT_EQ(adapter.journal->initial_tree,
            (kelvra_a11y::adapter::TreeUpdate{{{id, root}}, kelvra_a11y::adapter::Tree{id}, id}));
  EXPECT_TRUE(fixture.app.world().resource<kelvra_a11y::AccessibilityRequested>().get());
}

TEST(CreateWindows, CreatingAgainReplacesTheAdapterAndDropsTheOldQueue) {
  RunnerFixture fixture;
  const RecordingFactory factory(fixture.loop);
  const Entity entity = fixture.app.world().spawn(Window{}).id();
  fixture.create();
  ASSERT_EQ(factory.made->size(), 1U);
  // A weak pointer watches the journal without keeping it alive. The adapter pointer itself can no
  // longer be used once it has been replaced.
  const std::weak_ptr<recording_adapter::Journal> old_journal = factory.made->front().adapter->journal;
  // Leaves a request waiting in the old queue, so the empty queue found at the end cannot be the
  // old one.
  factory.made->front().adapter->request_action({kelvra_a11y::adapter::Action::Focus, 1});
  const std::weak_ptr<accessibility::OsActionRequestHandler> old_queue =
      fixture.app.world().resource<accessibility::OsActionRequestHandlers>().handlers.at(entity);

  {
    // Takes the window out of the registry while its entity keeps the Window component, which
    // makes create build a new OS window. The inner scope ends the exclusive borrow before create
    // runs.
    const OsWindowsBorrow windows;
    (void)windows->remove_window(entity);
  }
  fixture.create();

  ASSERT_EQ(factory.made->size(), 2U);
  // The old adapter and its queue (with the request in it) are gone.
  EXPECT_TRUE(old_journal.expired());
  EXPECT_TRUE(old_queue.expired());
  const auto& handlers = fixture.app.world().resource<accessibility::OsActionRequestHandlers>().handlers;
  // Entries are stored by entity, so the new queue takes the place of the old one and does not
  // join it.
  ASSERT_EQ(handlers.size(), 1U);
  EXPECT_TRUE(handlers.at(entity)->requests.empty());
  const accessibility::AccessibilityAdaptersBorrow adapters;
  ASSERT_EQ(adapters->size(), 1U);
  EXPECT_EQ(adapters->at(entity).get(), factory.made->back().adapter);
}

TEST(CreateWindows, TheDefaultAdapterNeverActivates) {
  // No RecordingFactory in this test, so create uses the adapter that is there by default.
  RunnerFixture fixture;
  const Entity entity = fixture.app.world().spawn(Window{}).id();
  fixture.create();
  const accessibility::AccessibilityAdaptersBorrow adapters;
  ASSERT_TRUE(adapters->contains(entity));
  const OsWindowsSharedBorrow windows;
  ASSERT_NE(windows->get_window(entity), nullptr);
  // Even a focus event must not wake the adapter.
  adapters->at(entity)->process_event(**windows->get_window(entity),
                                      el::WindowEvent{el::window_event::Focused{true}});
  bool built = false;
  // The callback builds a tree only for an active adapter. An inactive one returns nullptr and
  // never runs it, which built confirms.
  EXPECT_EQ(adapters->at(entity)->update_if_active([&] {
    built = true;
    return kelvra_a11y::adapter::TreeUpdate{};
  }),
            nullptr);
  EXPECT_FALSE(built);
  EXPECT_FALSE(fixture.app.world().resource<kelvra_a11y::AccessibilityRequested>().get());
}

TEST(PrepareAccessibility, AnOsWindowAlreadyShownStopsTheProgram) {
  // Separates a window known to be visible from one whose state cannot be read. Only the first one
  // is an error.
  struct Case {
    const char* name;
    bool visibility_known;
    bool panics;
  };
  for (const Case c : {Case{"shown", true, true}, Case{"cannot tell", false, false}}) {
    Script script;
    script.visibility_known = c.visibility_known;
    ScriptedEventLoop loop(std::move(script));
    auto window = loop.create_window({}).value();  // visible by default
    // Fresh, empty maps for each case, passed in directly, so the thread's shared store is not
    // involved.
    accessibility::AccessibilityAdapters adapters;
    accessibility::OsActionRequestHandlers handlers;
    const Entity entity = Entity::from_index(7);
    const auto prepare = [&] {
      accessibility::prepare_accessibility_for_window(
          loop, *window, entity, "Ostrel", kelvra_a11y::AccessibilityRequested{}, adapters, handlers);
    };
    if (c.panics) {
      EXPECT_THROW(prepare(), platform::base::Panic) << c.name;
      // The panic comes before anything is stored, so no half-prepared entry is left in either
      // map.
      EXPECT_TRUE(adapters.empty()) << c.name;
      EXPECT_TRUE(handlers.handlers.empty()) << c.name;
    } else {
      prepare();
      EXPECT_TRUE(adapters.contains(entity)) << c.name;
      EXPECT_TRUE(handlers.handlers.contains(entity)) << c.name;
    }
  }
}

TEST(OsWindowsCell, ConflictingBorrowsAreRefused) {
  // Checked in both directions, since shared and exclusive use are tracked differently. When the
  // second borrow throws, unwinding releases the first.
  EXPECT_ANY_THROW({
    const OsWindowsSharedBorrow shared;
    const OsWindowsBorrow exclusive;
  });
  EXPECT_ANY_THROW({
    const OsWindowsBorrow exclusive;
    const OsWindowsSharedBorrow shared;
  });
  // The refused borrows left nothing behind.
  {
    // Any number of shared borrows may overlap; two at once would fail here if a refused borrow
    // above had left its mark.
    const OsWindowsSharedBorrow first;
    const OsWindowsSharedBorrow second;
    EXPECT_EQ(first->len(), second->len());
  }
  // Can succeed only when no borrow is left over, from the block above or from the refusals. The
  // registry is empty because tests with a RunnerFixture clear it on their way out.
  const OsWindowsBorrow exclusive;
  EXPECT_EQ(exclusive->len(), 0U);
}

// `despawn_windows` alone in Update over windows made by `create_windows`.
struct DespawnFixture : RunnerFixture {
  // create_windows is not scheduled here, so a test that needs OS windows calls create itself.
  DespawnFixture() {
    app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system<&os_windows::despawn_windows>());
  }
};

TEST(DespawnWindows, ForgetsAClosedWindowAndReleasesItOneRunLater) {
  DespawnFixture fixture;
  const Entity closed = fixture.app.world().spawn(Window{}).id();
  const Entity kept = fixture.app.world().spawn(Window{}).id();
  // Despite its name it does get an OS window from create. It is taken out of the registry by hand
  // below, so that despawn_windows meets an entity without a registered window.
  const Entity never_created = fixture.app.world().spawn(Window{}).id();
  fixture.create();
  // Starts after create, so the lines about new windows do not count towards the two expected
  // below.
  platform::log::CaptureLogs logs;
  fixture.app.world().entity_mut(never_created).remove<Window>();
  {
    const OsWindowsBorrow windows;
    windows->remove_window(never_created);
  }
  fixture.app.world().entity_mut(closed).remove<Window>();
  // Gives up the component's share of the window, leaving the share that comes from the registry.
  fixture.app.world().entity_mut(closed).remove<RawHandleWrapper>();
  fixture.app.update();

  // Both are announced in the order their Window was removed, whether or not the registry still
  // knew them.
  EXPECT_EQ(held<WindowClosed>(fixture.app), (std::vector<WindowClosed>{{never_created}, {closed}}));
  {
    const OsWindowsSharedBorrow windows;
    EXPECT_EQ(windows->get_window(closed), nullptr);
    // The mapping from OS id to entity has to go together with the window, or late events for id 1
    // would still find the closed entity.
    EXPECT_EQ(windows->get_window_entity(el::WindowId{1}), std::nullopt);
    EXPECT_NE(windows->get_window(kept), nullptr);
    EXPECT_EQ(windows->len(), 1U);
  }
  // The closed window is kept until the next run; the unregistered one lives in its handles.
  EXPECT_EQ(fixture.loop.live_windows(), 3U);
  fixture.app.update();
  // The second run releases the closed window. What remains is kept and the unregistered one,
  // whose RawHandleWrapper was never removed.
  EXPECT_EQ(fixture.loop.live_windows(), 2U);
  EXPECT_EQ(lines(logs, platform::log::Level::Info).size(), 2U);
  // WindowClosing belongs to the ClosingWindow marker and to app exit, and neither occurs here.
  EXPECT_TRUE(held<WindowClosing>(fixture.app).empty());
}

TEST(DespawnWindows, AnnouncesClosingWindowsAndEveryWindowOnExit) {
  DespawnFixture fixture;
  // create is never called in this test: announcing a closing window needs only the components,
  // not an OS window.
  const Entity closing =
      fixture.app.world().spawn(kelvra_ecs::bundle(Window{}, kelvra_window::window::ClosingWindow{})).id();
  const Entity other = fixture.app.world().spawn(Window{}).id();
  fixture.app.update();
  EXPECT_EQ(held<WindowClosing>(fixture.app), (std::vector<WindowClosing>{{closing}}));

  fixture.app.world().resource_mut<Messages<kelvra_app::AppExit>>().write(kelvra_app::AppExit{});
  // The marker is removed so that the next run announces this window because of the exit alone.
  fixture.app.world().entity_mut(closing).remove<kelvra_window::window::ClosingWindow>();
  fixture.app.update();
  const std::vector<WindowClosing> all = held<WindowClosing>(fixture.app);
  // One message from the first update, still held by the queue, followed by one for each of the
  // two windows.
  ASSERT_EQ(all.size(), 3U);
  // Compared as sets, because the order in which the exit visits the windows is not fixed.
  EXPECT_EQ((std::set<std::uint64_t>{all[1].window.to_u64(), all[2].window.to_u64()}),
            (std::set<std::uint64_t>{closing.to_u64(), other.to_u64()}));
  fixture.app.update();
  // By now the first message has expired and the two from the exit remain. Reading the exit again
  // would have added two more.
  EXPECT_EQ(held<WindowClosing>(fixture.app).size(), 2U);  // the exit is read once
}

}  // namespace kelvra_os_window::os_windows_test

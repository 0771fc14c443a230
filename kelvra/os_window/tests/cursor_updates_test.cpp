/*
 * Runs the cursor systems against a scripted event loop and compares the recorded OS window calls.
 * A changed or removed `CursorIcon` becomes a `PendingCursor` on the window's entity, and
 * `apply_pending_cursors` sends it after the update, once an OS window exists. `CursorOptions` are
 * applied inside the update by comparing them with `CachedCursorOptions`, and refused settings are
 * rolled back. The fixtures repeat the runner's order of steps, which decides whether a call comes
 * in this pass or the next. OS windows and accessibility adapters live outside the `App` and are
 * cleared around each fixture.
 */
#include "kelvra_os_window/cursor_updates.hpp"

#include "kelvra_os_window/cursor.hpp"
#include "kelvra_os_window/system.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <platform/event_loop/testing/scripted_event_loop.hpp>
#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_os_window::cursor_updates_test {

namespace el = platform::event_loop;
using cursor::PendingCursor;
using el::testing::Script;
using el::testing::ScriptedEventLoop;
using kelvra_app::App;
using kelvra_ecs::Entity;
using kelvra_window::cursor::CursorIcon;
using kelvra_window::cursor::SystemCursorIcon;
using kelvra_window::window::CursorGrabMode;
using kelvra_window::window::CursorOptions;
using kelvra_window::window::Window;
using os_windows::CachedCursorOptions;
using os_windows::OsWindows;
using os_windows::OsWindowsBorrow;
using Calls = std::vector<std::string>;

// Takes level and target, because one refused grab logs from two modules at different levels and
// the tests count them apart.
std::size_t count_logs(const platform::log::CaptureLogs& logs, platform::log::Level level,
                       std::string_view target) {
  std::size_t count = 0;
  for (const platform::log::Record& record : logs.records()) {
    if (record.level == level && record.target == target) ++count;
  }
  return count;
}

// Clears the accessibility adapters along with the OS windows, since both are reached through
// borrows outside the app and would otherwise carry over into the next test.
struct RegistryReset {
  RegistryReset() { clear(); }
  ~RegistryReset() { clear(); }
  static void clear() {
    const OsWindowsBorrow windows;
    *windows = OsWindows{};
    const accessibility::AccessibilityAdaptersBorrow adapters;
    adapters->clear();
  }
};

// An app with the cursor systems in `Last` and the removal observer, stepped as the runner steps
// it: OS windows for new window entities, one update, then the pending cursors.
struct CursorFixture {
  // Destroyed last, after the app and after the registry has dropped the windows this loop made.
  ScriptedEventLoop loop;
  RegistryReset reset;
  App app;

  explicit CursorFixture(Script script = {}) : loop(std::move(script)) {
    app.add_message<kelvra_window::event::WindowCreated>();
    app.world().insert_resource(monitors::OsMonitors{});
    app.world().insert_resource(accessibility::OsActionRequestHandlers{});
    app.world().insert_resource(kelvra_a11y::AccessibilityRequested{});
    app.add_systems(kelvra_app::Last{}, kelvra_ecs::into_system<&cursor::update_cursors>());
    app.add_systems(kelvra_app::Last{}, kelvra_ecs::into_system<&system::changed_cursor_options>());
    // A removed component can no longer be found by a query for changed icons, so removal needs an
    // observer of its own.
    app.world().add_observer(kelvra_ecs::into_system<&cursor::on_remove_cursor_icon>());
  }

  // One pass of the runner; the OS window calls it made, the creations left out.
  Calls step(const std::function<void()>& during_update = [] {}) {
    EXPECT_TRUE(os_windows::create_windows(loop, app.world()).has_value());
    // Drops the calls made while creating windows, so the result holds those of the update and of
    // the pending cursors.
    loop.clear_calls();
    // Runs after window creation, so an entity spawned in here has no OS window until the next
    // step.
    during_update();
    app.update();
    cursor::apply_pending_cursors(app.world());
    Calls calls;
    // Collects the calls of all windows in the order they were made, so a call to a wrong window
    // would show up as well.
    for (const el::testing::WindowCall& call : loop.calls()) calls.push_back(call.text);
    loop.clear_calls();
    return calls;
  }

  kelvra_ecs::EntityWorldMut entity(Entity e) { return app.world().entity_mut(e); }
  // Two levels of emptiness: no value means the entity has no `PendingCursor`, while a value with
  // an empty `icon` means that its shape has already been sent. Returns a copy, which stays valid
  // when the world changes afterwards.
  std::optional<PendingCursor> pending(Entity e) {
    const PendingCursor* cursor = app.world().entity(e).get<PendingCursor>();
    return cursor == nullptr ? std::nullopt : std::optional<PendingCursor>(*cursor);
  }
  // Dereferences without a check, so the entity must have the component; spawning a `Window` is
  // enough to get its `CursorOptions`.
  const CursorOptions& options(Entity e) { return *app.world().entity(e).get<CursorOptions>(); }
  const CursorOptions& cached(Entity e) {
    return app.world().entity(e).get<CachedCursorOptions>()->cursor_options;
  }
};

TEST(CursorUpdates, ChangedIconReachesTheOsWindowOnceAfterTheUpdate) {
  CursorFixture fixture;
  const Entity window =
      fixture.app.world().spawn(kelvra_ecs::bundle(Window{}, CursorIcon(SystemCursorIcon::Pointer))).id();
  // The window is spawned before the first pass makes OS windows, so its first shape follows the
  // first update: the grab of the options' first application, then the shape.
  EXPECT_EQ(fixture.step(), (Calls{"set_cursor_grab(None)", "set_cursor(Pointer)"}));
  // Sending empties the icon but leaves the component in place, and the next step therefore sends
  // nothing.
  ASSERT_TRUE(fixture.pending(window).has_value());
  EXPECT_EQ(fixture.pending(window)->icon, std::nullopt);
  EXPECT_EQ(fixture.step(), Calls{});

  // Writing the same value is a change; of two writes in one update only the last is sent.
  EXPECT_EQ(fixture.step([&] { *fixture.entity(window).get_mut<CursorIcon>() = SystemCursorIcon::Pointer; }),
            Calls{"set_cursor(Pointer)"});
  EXPECT_EQ(fixture.step([&] {
    *fixture.entity(window).get_mut<CursorIcon>() = SystemCursorIcon::Wait;
    *fixture.entity(window).get_mut<CursorIcon>() = SystemCursorIcon::ZoomOut;
  }),
            Calls{"set_cursor(ZoomOut)"});
}

TEST(CursorUpdates, AWindowSpawnedDuringAnUpdateGetsItsShapeAfterTheNext) {
  CursorFixture fixture;
  Entity window;
  // The update records the icon, but there is no OS window to give it to. It has to stay pending
  // until the next step has created one.
  EXPECT_EQ(fixture.step([&] {
    window = fixture.app.world().spawn(kelvra_ecs::bundle(Window{}, CursorIcon(SystemCursorIcon::Text))).id();
  }),
            Calls{});
  EXPECT_EQ(fixture.pending(window)->icon, SystemCursorIcon::Text);
  // Its options were seen in the first update, before it had an OS window, and are not applied again.
  EXPECT_EQ(fixture.step(), Calls{"set_cursor(Text)"});
}

TEST(CursorUpdates, AnIconWithoutWindowIsNotPending) {
  CursorFixture fixture;
  // An icon may sit on an entity that is not a window; marking it pending would leave a shape that
  // no OS window ever takes.
  const Entity plain = fixture.app.world().spawn(CursorIcon(SystemCursorIcon::Help)).id();
  fixture.step();
  EXPECT_FALSE(fixture.pending(plain).has_value());
}

TEST(CursorUpdates, RemovingTheIconRestoresTheDefaultShape) {
  CursorFixture fixture;
  const Entity window =
      fixture.app.world().spawn(kelvra_ecs::bundle(Window{}, CursorIcon(SystemCursorIcon::Move))).id();
  fixture.step();
  // Removing the icon sends the default shape explicitly, as the OS window would otherwise go on
  // showing Move.
  EXPECT_EQ(fixture.step([&] { fixture.entity(window).remove<CursorIcon>(); }), Calls{"set_cursor(Default)"});
}

TEST(CursorUpdates, APendingShapeWaitsForItsOsWindow) {
  CursorFixture fixture;
  const Entity window =
      fixture.app.world().spawn(kelvra_ecs::bundle(Window{}, CursorIcon(SystemCursorIcon::Cell))).id();
  fixture.step();
  {
    // Takes away the OS window but keeps the entity with its `Window`; the block releases the
    // registry before the systems need it.
    const OsWindowsBorrow windows;
    (void)windows->remove_window(window);
  }
  fixture.entity(window).remove<CursorIcon>();
  // Already pending before any update, because the observer runs as part of the removal.
  EXPECT_EQ(fixture.pending(window)->icon, SystemCursorIcon::Default);
  // Spelled out instead of using `step`, which would call `create_windows` first. The second pass
  // shows that a failed attempt does not use up the shape.
  for (int pass = 0; pass < 2; ++pass) {
    fixture.app.update();
    cursor::apply_pending_cursors(fixture.app.world());
    EXPECT_EQ(fixture.pending(window)->icon, SystemCursorIcon::Default);
  }
  EXPECT_TRUE(fixture.loop.calls().empty());
}

TEST(CursorUpdates, DespawningAWindowWithAnIconIsSilent) {
  CursorFixture fixture;
  const Entity window =
      fixture.app.world().spawn(kelvra_ecs::bundle(Window{}, CursorIcon(SystemCursorIcon::Grab))).id();
  fixture.step();
  // Records logs of every level from here on, so even a debug message about the vanished entity
  // would fail the test.
  platform::log::CaptureLogs logs;
  EXPECT_TRUE(fixture.app.world().despawn(window));
  // The entity is gone, so there is nothing left to hold a pending default shape and no call may
  // follow.
  EXPECT_EQ(fixture.step(), Calls{});
  EXPECT_TRUE(logs.records().empty());
}

// A window with its OS window and its options applied once, the calls of that cleared.
struct OptionsFixture : CursorFixture {
  Entity window;
  el::WindowId id{1};

  explicit OptionsFixture(Script script = {}) : CursorFixture(std::move(script)) {
    Window settings;
    // The title appears in the warning about a refused grab, which a test below compares word for
    // word.
    settings.title = "Game";
    window = app.world().spawn(std::move(settings)).id();
    step();
  }
  // The mutable access alone marks the options as changed, even if `edit` writes nothing.
  Calls apply(const std::function<void(CursorOptions&)>& edit) {
    return step([&] { edit(*entity(window).get_mut<CursorOptions>()); });
  }
};

TEST(ChangedCursorOptions, AppliesTheGrabAlwaysAndTheRestOnlyWhenItDiffers) {
  struct Case {
    const char* name;
    std::function<void(CursorOptions&)> edit;
    Calls expected;
  };
  // The cases build on each other: the hit test rows still expect Locked from the row before. Grab
  // is sent for each change, while visibility and hit test are sent just when they differ from the
  // cache, so hiding an already hidden cursor gives the grab call alone.
  const std::vector<Case> cases = {
      {"written unchanged", [](CursorOptions&) {}, {"set_cursor_grab(None)"}},
      {"hidden",
       [](CursorOptions& o) { o.visible = false; },
       {"set_cursor_grab(None)", "set_cursor_visible(false)"}},
      {"visible as cached", [](CursorOptions& o) { o.visible = false; }, {"set_cursor_grab(None)"}},
      {"locked", [](CursorOptions& o) { o.grab_mode = CursorGrabMode::Locked; }, {"set_cursor_grab(Locked)"}},
      {"no hit test",
       [](CursorOptions& o) { o.hit_test = false; },
       {"set_cursor_grab(Locked)", "set_cursor_hittest(false)"}},
      {"hit test as cached", [](CursorOptions& o) { o.hit_test = false; }, {"set_cursor_grab(Locked)"}},
      {"all back",
       [](CursorOptions& o) { o = CursorOptions{}; },
       {"set_cursor_grab(None)", "set_cursor_visible(true)", "set_cursor_hittest(true)"}},
  };
  OptionsFixture fixture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fixture.apply(c.edit), c.expected);
    EXPECT_EQ(fixture.cached(fixture.window), fixture.options(fixture.window));
  }
  // Without a write to the options the system skips the window, so not even the grab is sent.
  EXPECT_EQ(fixture.step(), Calls{});
}

TEST(ChangedCursorOptions, AnAcceptedFallbackGrabCountsAsTheRequestedMode) {
  Script script;
  // Names the call with its argument, so Locked is refused and Confined still works.
  script.refusals = {{"set_cursor_grab(Locked)", std::nullopt, el::Error::os("no lock")}};
  OptionsFixture fixture(std::move(script));
  platform::log::CaptureLogs logs;
  EXPECT_EQ(fixture.apply([](CursorOptions& o) { o.grab_mode = CursorGrabMode::Locked; }),
            (Calls{"set_cursor_grab(Locked)", "set_cursor_grab(Confined)"}));
  // The OS window is confined, but options and cache both keep the requested Locked, so the
  // fallback is invisible to the app and logs nothing.
  EXPECT_EQ(fixture.options(fixture.window).grab_mode, CursorGrabMode::Locked);
  EXPECT_EQ(fixture.cached(fixture.window).grab_mode, CursorGrabMode::Locked);
  EXPECT_TRUE(logs.records().empty());
}

TEST(ChangedCursorOptions, ARefusedGrabIsRolledBackAndNotAskedForAgain) {
  Script script;
  script.refusals = {{"set_cursor_grab(Locked)", std::nullopt, el::Error::os("no lock")},
                     {"set_cursor_grab(Confined)", std::nullopt, el::Error::os("no confinement")}};
  OptionsFixture fixture(std::move(script));
  platform::log::CaptureLogs logs;
  // Confined falls back to Locked, the reverse of the test above. When both are refused, the
  // remaining options are still applied, so the cursor is hidden all the same.
  EXPECT_EQ(fixture.apply([](CursorOptions& o) {
    o.grab_mode = CursorGrabMode::Confined;
    o.visible = false;
  }),
            (Calls{"set_cursor_grab(Confined)", "set_cursor_grab(Locked)", "set_cursor_visible(false)"}));
  // Goes back to the cached mode, None, while the accepted `visible = false` stays; options and
  // cache then agree.
  EXPECT_EQ(fixture.options(fixture.window).grab_mode, CursorGrabMode::None);
  EXPECT_EQ(fixture.cached(fixture.window), fixture.options(fixture.window));
  EXPECT_EQ(count_logs(logs, platform::log::Level::Error, os_windows::LOG_TARGET), 1U);
  EXPECT_EQ(count_logs(logs, platform::log::Level::Warn, system::LOG_TARGET), 1U);
  for (const platform::log::Record& record : logs.records()) {
    if (record.level == platform::log::Level::Warn) {
      // The error reported is that of the fallback, the last attempt, not the "no confinement" of
      // the mode asked for.
      EXPECT_EQ(record.message, "Could not set cursor grab mode for window Game: os error: no lock");
    }
  }
  // The rollback does not count as a change.
  EXPECT_EQ(fixture.step(), Calls{});
}

TEST(ChangedCursorOptions, ARefusedHitTestIsRolledBack) {
  Script script;
  // Named without an argument, so the refusal also covers `set_cursor_hittest(false)`.
  script.refusals = {{"set_cursor_hittest", std::nullopt, el::Error::not_supported("hit test")}};
  OptionsFixture fixture(std::move(script));
  platform::log::CaptureLogs logs;
  EXPECT_EQ(fixture.apply([](CursorOptions& o) { o.hit_test = false; }),
            (Calls{"set_cursor_grab(None)", "set_cursor_hittest(false)"}));
  // Back to true in the options as well as the cache, so the app can read that the hit test is
  // still on. The step below shows that the refused call is not retried.
  EXPECT_TRUE(fixture.options(fixture.window).hit_test);
  EXPECT_TRUE(fixture.cached(fixture.window).hit_test);
  EXPECT_EQ(count_logs(logs, platform::log::Level::Warn, system::LOG_TARGET), 1U);
  EXPECT_EQ(fixture.step(), Calls{});
}

TEST(ChangedCursorOptions, AWindowWithoutOsWindowKeepsItsCache) {
  OptionsFixture fixture;
  {
    const OsWindowsBorrow windows;
    (void)windows->remove_window(fixture.window);
  }
  // Updates directly, without `step`, so no window is created again and the call record is not
  // cleared; the check below covers both updates.
  fixture.app.update();
  fixture.entity(fixture.window).get_mut<CursorOptions>()->visible = false;
  fixture.app.update();
  EXPECT_TRUE(fixture.loop.calls().empty());
  // The cache still says visible: it records what the OS window was given, and there was none to
  // hide the cursor on.
  EXPECT_TRUE(fixture.cached(fixture.window).visible);
}

TEST(OsCursorPlugin, InstallsTheSystemInLastAndTheRemovalObserver) {
  App app;
  app.add_plugins(cursor::OsCursorPlugin{});
  EXPECT_EQ(cursor::OsCursorPlugin{}.name(), "kelvra_os_window::cursor::OsCursorPlugin");
  EXPECT_TRUE(cursor::OsCursorPlugin{}.is_unique());

  const Entity window =
      app.world().spawn(kelvra_ecs::bundle(Window{}, CursorIcon(SystemCursorIcon::Crosshair))).id();
  // Still nothing pending in PostUpdate: the shape is taken up in Last.
  auto seen_in_post_update = std::make_shared<std::optional<bool>>();
  // The system holds a copy of the shared pointer, so the result can be read from outside. It
  // starts empty, so comparing it with `false` also fails if the system never ran.
  app.add_systems(
      kelvra_app::PostUpdate{},
      kelvra_ecs::into_system([seen_in_post_update](kelvra_ecs::Query<const PendingCursor&> pending) {
        *seen_in_post_update = !pending.is_empty();
      }));
  app.update();
  EXPECT_EQ(*seen_in_post_update, false);
  ASSERT_NE(app.world().entity(window).get<PendingCursor>(), nullptr);
  // Nothing here calls `apply_pending_cursors`, so the shape stays in the component where it can
  // be checked.
  EXPECT_EQ(app.world().entity(window).get<PendingCursor>()->icon, SystemCursorIcon::Crosshair);

  // Exercises the plugin's observer; the update afterwards shows that the system in `Last` leaves
  // the pending default alone.
  app.world().entity_mut(window).remove<CursorIcon>();
  app.update();
  ASSERT_NE(app.world().entity(window).get<PendingCursor>(), nullptr);
  EXPECT_EQ(app.world().entity(window).get<PendingCursor>()->icon, SystemCursorIcon::Default);
}

}  // namespace kelvra_os_window::cursor_updates_test

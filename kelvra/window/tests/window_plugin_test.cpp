/*
 * Builds apps through WindowPlugin and checks what its settings lead to: the queues it registers,
 * the primary window it spawns, and the systems that close windows and end the app. Each case sets
 * up a plugin value, adds it to a fresh app, then inspects the world directly or after some
 * updates. The settings have to be changed before add_plugins, since the plugin is moved in there.
 * Helpers that touch the close queue need the plugin added first, because it registers that queue.
 */
#include "kelvra_window/window_plugin.hpp"

#include "kelvra_window/event/messages.hpp"
#include "kelvra_window/event/window_event.hpp"
#include "kelvra_window/raw_handle.hpp"
#include "kelvra_window/system.hpp"
#include "kelvra_window/window/components.hpp"
#include "kelvra_window/window/window.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/query/query_state.hpp>

#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kelvra_window::window_plugin_test {

using kelvra_app::App;
using kelvra_app::AppExit;
using kelvra_ecs::Entity;
using window::ClosingWindow;
using window::CursorOptions;
using window::PrimaryWindow;
using window::Window;

// Counts registry entries for one message type. It gives 0 when the queue was never made a
// resource and more than 1 if it was registered twice, so a test can tell both failures from the
// wanted 1.
template <class T>
std::size_t times_listed(App& app) {
  const auto id = app.world().components().get_resource_id(kelvra_ecs::type_id<kelvra_ecs::Messages<T>>());
  if (!id) return 0;
  std::size_t count = 0;
  for (const auto& entry : app.world().resource<kelvra_ecs::MessageRegistry>().registered()) {
    if (entry.component_id == *id) ++count;
  }
  return count;
}

// The braces evaluate the pack from left to right, so position n of the result belongs to the nth
// type in the call.
template <class... Ts>
std::vector<std::size_t> listing(App& app) {
  return {times_listed<Ts>(app)...};
}

// An entity must carry all the given components to match. The ids are copied out, so the caller
// may change the world while holding the result.
template <class... Filter>
std::vector<Entity> entities_with(App& app) {
  kelvra_ecs::QueryState<Entity, std::tuple<kelvra_ecs::With<Filter>...>> state(app.world());
  std::vector<Entity> found;
  for (const Entity entity : state.query(app.world()).iter()) found.push_back(entity);
  return found;
}

std::size_t exits(App& app) { return app.world().resource<kelvra_ecs::Messages<AppExit>>().len(); }

void request_close(App& app, Entity window) {
  app.world().resource_mut<kelvra_ecs::Messages<event::WindowCloseRequested>>().write(
      event::WindowCloseRequested{window});
}

TEST(WindowPlugin, DefaultBuildSpawnsThePrimaryWindowAndRegistersTheMessagesOnce) {
  EXPECT_EQ(WindowPlugin{}.name(), "kelvra_window::WindowPlugin");
  EXPECT_TRUE(WindowPlugin{}.is_unique());

  App app;
  // A queue registered before the plugin keeps its pending message and is listed once.
  app.add_message<event::WindowResized>();
  app.world().resource_mut<kelvra_ecs::Messages<event::WindowResized>>().write(event::WindowResized{});
  // The app receives a copy, so the settings of this one can still be read for the title
  // comparison below.
  const WindowPlugin plugin;
  app.add_plugins(WindowPlugin(plugin));

  using namespace event;
  const std::vector<std::size_t> listed =
      listing<WindowEvent, WindowResized, WindowCreated, WindowClosing, WindowClosed, WindowCloseRequested,
              WindowDestroyed, RequestRedraw, CursorMoved, CursorEntered, CursorLeft, Ime, WindowFocused,
              WindowOccluded, WindowScaleFactorChanged, WindowBackendScaleFactorChanged, FileDragAndDrop,
              WindowMoved, WindowThemeChanged, AppLifecycle>(app);
  // Twenty types are listed above, so this expects twenty ones. The parentheses matter: braces
  // would make a vector of the two values 20 and 1. A message type added to the list needs the
  // count raised too.
  EXPECT_EQ(listed, std::vector<std::size_t>(20, 1));
  EXPECT_EQ(app.world().resource<kelvra_ecs::Messages<WindowResized>>().len(), 1U);

  const std::vector<Entity> primary = entities_with<PrimaryWindow>(app);
  // An assertion that stops the test, because indexing an empty result would be undefined.
  ASSERT_EQ(primary.size(), 1U);
  const auto entity = app.world().entity(primary[0]);
  ASSERT_NE(entity.get<Window>(), nullptr);
  EXPECT_EQ(entity.get<Window>()->title, plugin.primary_window_settings->title);
  ASSERT_NE(entity.get<CursorOptions>(), nullptr);
  EXPECT_EQ(*entity.get<CursorOptions>(), CursorOptions{});
  ASSERT_NE(entity.get<raw_handle::RawHandleWrapperHolder>(), nullptr);
  // The holder is present from the start but has no handle in it yet.
  EXPECT_FALSE(entity.get<raw_handle::RawHandleWrapperHolder>()->get().has_value());
  // The four are Window, PrimaryWindow, CursorOptions and RawHandleWrapperHolder. Giving the
  // spawned window one more component breaks this check.
  EXPECT_EQ(entity.archetype().components().size(), 4U);
}

TEST(WindowPlugin, CursorSettingsReplaceTheRequiredDefaultOnlyWithAPrimaryWindow) {
  CursorOptions hidden;
  hidden.visible = false;
  hidden.grab_mode = window::CursorGrabMode::Locked;
  {
    App app;
    WindowPlugin plugin;
    plugin.primary_cursor_settings = hidden;
    app.add_plugins(std::move(plugin));
    const std::vector<Entity> primary = entities_with<PrimaryWindow>(app);
    ASSERT_EQ(primary.size(), 1U);
    EXPECT_EQ(*app.world().entity(primary[0]).get<CursorOptions>(), hidden);
  }
  {
    App app;
    WindowPlugin plugin;
    // With no cursor settings the window still gets a CursorOptions component, holding its default
    // value.
    plugin.primary_cursor_settings.reset();
    app.add_plugins(std::move(plugin));
    const std::vector<Entity> primary = entities_with<PrimaryWindow>(app);
    ASSERT_EQ(primary.size(), 1U);
    EXPECT_EQ(*app.world().entity(primary[0]).get<CursorOptions>(), CursorOptions{});
  }
  {
    // Without a primary window nothing is spawned, and with no window the app exits in the first
    // frame's PostUpdate.
    App app;
    WindowPlugin plugin;
    plugin.primary_window_settings.reset();
    plugin.primary_cursor_settings = hidden;
    app.add_plugins(std::move(plugin));
    // The cursor settings are dropped here, as there is no window entity to put them on.
    EXPECT_TRUE(entities_with<CursorOptions>(app).empty());
    // Running this one schedule is enough, because the exit check lives in it and needs no earlier
    // step of the frame.
    app.world().run_schedule(kelvra_app::PostUpdate{});
    EXPECT_EQ(exits(app), 1U);
    EXPECT_EQ(app.world().resource<kelvra_ecs::Messages<AppExit>>().iter().begin()->code, 0);
  }
}

// Both requests name the same window and arrive in the same frame. Frame 1 marks it once and
// writes no exit; frame 2 despawns it, and PostUpdate then finds no window left.
TEST(WindowPlugin, ACloseRequestClosesTheOnlyWindowInTwoFramesAndThenTheAppExits) {
  App app;
  app.add_plugins(WindowPlugin{});
  // at throws on an empty result, so a missing primary window fails the test instead of reading
  // out of bounds.
  const Entity primary = entities_with<PrimaryWindow>(app).at(0);

  platform::log::CaptureLogs logs;
  request_close(app, primary);
  request_close(app, primary);
  app.update();
  EXPECT_EQ(entities_with<ClosingWindow>(app), std::vector<Entity>{primary});
  EXPECT_EQ(exits(app), 0U);
  app.update();
  EXPECT_FALSE(app.world().get_entity(primary).has_value());
  EXPECT_EQ(app.should_exit(), AppExit::success());
  // One despawn: a second would warn that the entity is gone.
  std::vector<std::string> info;
  for (const auto& record : logs.records()) {
    // Warnings are refused from every target, while the exact comparison below covers only this
    // module's lines.
    EXPECT_NE(record.level, platform::log::Level::Warn) << record.message;
    if (record.target == system::LOG_TARGET) info.push_back(record.message);
  }
  EXPECT_EQ(info, std::vector<std::string>{"No windows are open, exiting"});
}

TEST(WindowPlugin, ExitPolicies) {
  {
    // Never: the window closes and the app goes on without one.
    App app;
    WindowPlugin plugin;
    plugin.exit_policy = WindowExitPolicy::Never;
    app.add_plugins(std::move(plugin));
    request_close(app, entities_with<PrimaryWindow>(app).at(0));
    // Frame 1 marks the window, frame 2 despawns it, and frame 3 runs with no window at all.
    for (int frame = 0; frame < 3; ++frame) app.update();
    EXPECT_TRUE(entities_with<Window>(app).empty());
    EXPECT_FALSE(app.should_exit().has_value());
  }
  {
    // WhenPrimaryClosed without close handling: a request leaves the window; the app ends once the
    // primary window loses its marker, though another window is still open.
    App app;
    WindowPlugin plugin;
    plugin.exit_policy = WindowExitPolicy::WhenPrimaryClosed;
    plugin.close_windows_on_request = false;
    app.add_plugins(std::move(plugin));
    const Entity primary = entities_with<PrimaryWindow>(app).at(0);
    // This second window would keep an app alive that waits for all windows to close, so the exit
    // below can only come from the primary rule.
    app.world().spawn(Window{});
    request_close(app, primary);
    // Two updates are what a handled request needs to despawn its window, so surviving both shows
    // the request had no effect.
    app.update();
    app.update();
    EXPECT_TRUE(app.world().get_entity(primary).has_value());
    EXPECT_FALSE(app.should_exit().has_value());
    // Only the marker goes; the entity and its Window stay. The policy therefore depends on a
    // window with the marker existing, not on a despawn.
    app.world().entity_mut(primary).remove<PrimaryWindow>();
    app.update();
    EXPECT_EQ(app.should_exit(), AppExit::success());
  }
}

}  // namespace kelvra_window::window_plugin_test

/*
 * Runs the close system and one of two exit systems in a bare app, without the plugin, and checks
 * how windows end over successive frames. A test queues close requests, steps the app with update,
 * then reads the world, the exit queue and the captured log. A requested window takes two frames
 * to go: the first marks it with ClosingWindow, the second despawns it. Log captures must be alive
 * before the updates whose lines they are to hold.
 */
#include "kelvra_window/system.hpp"

#include "kelvra_window/event/messages.hpp"
#include "kelvra_window/window/components.hpp"
#include "kelvra_window/window/window.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/entity/entity_disabling.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>

#include <platform/log/log.hpp>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kelvra_window::system_test {

using kelvra_app::App;
using kelvra_app::AppExit;
using kelvra_ecs::Entity;
using system::LOG_TARGET;
using window::ClosingWindow;
using window::PrimaryWindow;
using window::Window;

// An app with the close system in Update and the given exit system in PostUpdate.
template <auto Exit>
App app_with() {
  App app;
  // request_close looks this queue up as a resource, so it has to be registered before a test
  // sends its first request.
  app.add_message<event::WindowCloseRequested>();
  // Update comes before PostUpdate within a frame, so the exit system already sees the despawns of
  // the same frame. That is why two updates are enough to go from request to exit.
  app.add_systems(kelvra_app::Update{},
                  kelvra_ecs::into_configs(kelvra_ecs::into_system<&system::close_when_requested>()));
  app.add_systems(kelvra_app::PostUpdate{}, kelvra_ecs::into_configs(kelvra_ecs::into_system<Exit>()));
  return app;
}

// The entity is not checked here, which lets tests send ids that are despawned or have no window.
// Nothing reacts until the next update.
void request_close(App& app, Entity window) {
  app.world().resource_mut<kelvra_ecs::Messages<event::WindowCloseRequested>>().write(
      event::WindowCloseRequested{window});
}

// Counting does not consume the messages, so exits written in two consecutive frames add up.
std::size_t exits(App& app) { return app.world().resource<kelvra_ecs::Messages<AppExit>>().len(); }

// Filters on the target and drops the level, so log lines from other modules cannot disturb the
// exact comparisons.
std::vector<std::string> lines(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const platform::log::Record& record : logs.records()) {
    if (record.target == LOG_TARGET) out.push_back(record.target + ": " + record.message);
  }
  return out;
}

TEST(WindowLifeCycle, OpenWindowsKeepTheAppRunningSilently) {
  platform::log::CaptureLogs logs;
  App all = app_with<&system::exit_on_all_closed>();
  all.world().spawn(Window{});
  App primary = app_with<&system::exit_on_primary_closed>();
  primary.world().spawn(kelvra_ecs::bundle(Window{}, PrimaryWindow{}));
  for (int frame = 0; frame < 2; ++frame) {
    all.update();
    primary.update();
  }
  EXPECT_EQ(exits(all), 0U);
  EXPECT_EQ(exits(primary), 0U);
  EXPECT_TRUE(lines(logs).empty());
}

// Three requests go in and one exit comes out: the stale id adds no exit and no line under this
// target, and the repeated request for the first window does not delay its despawn.
TEST(WindowLifeCycle, RequestsAcrossFramesAndForGoneEntities) {
  App app = app_with<&system::exit_on_all_closed>();
  const Entity first = app.world().spawn(Window{}).id();
  const Entity second = app.world().spawn(Window{}).id();
  const Entity stale = app.world().spawn(Window{}).id();
  app.world().despawn(stale);

  platform::log::CaptureLogs logs;
  // Frame 1: both windows and a stale id; frame 2: the first window again, already being despawned.
  request_close(app, first);
  request_close(app, second);
  request_close(app, stale);
  app.update();
  // After one frame the windows are only marked. They still exist in PostUpdate, so no exit is due
  // yet.
  EXPECT_TRUE(app.world().entity(first).contains<ClosingWindow>());
  EXPECT_TRUE(app.world().entity(second).contains<ClosingWindow>());
  request_close(app, first);
  app.update();
  EXPECT_FALSE(app.world().get_entity(first).has_value());
  EXPECT_FALSE(app.world().get_entity(second).has_value());
  EXPECT_EQ(exits(app), 1U);
  EXPECT_EQ(lines(logs), std::vector<std::string>{"kelvra_window::system: No windows are open, exiting"});
}

// The open window never gets a request; it keeps the exit count at 0 while the plain entity goes
// through both steps.
TEST(WindowLifeCycle, AnEntityWithoutWindowIsMarkedAndDespawnedAllTheSame) {
  App app = app_with<&system::exit_on_all_closed>();
  app.world().spawn(Window{});
  const Entity plain = app.world().spawn_empty().id();
  request_close(app, plain);
  app.update();
  EXPECT_TRUE(app.world().entity(plain).contains<ClosingWindow>());
  app.update();
  EXPECT_FALSE(app.world().get_entity(plain).has_value());
  EXPECT_EQ(exits(app), 0U);
}

// The exit systems do not count an entity carrying Disabled, even though its Window component is
// still there. One capture serves both apps, so the expected lines follow the order of the
// updates: one from the first app, then two from the second.
TEST(WindowLifeCycle, HiddenWindowsCountAsClosed) {
  platform::log::CaptureLogs logs;
  App all = app_with<&system::exit_on_all_closed>();
  all.world().spawn(kelvra_ecs::bundle(Window{}, kelvra_ecs::Disabled{}));
  all.update();
  EXPECT_EQ(exits(all), 1U);

  App primary = app_with<&system::exit_on_primary_closed>();
  // This visible window lacks the PrimaryWindow marker, so it does not hold back the primary exit
  // policy.
  primary.world().spawn(Window{});
  primary.world().spawn(kelvra_ecs::bundle(Window{}, PrimaryWindow{}, kelvra_ecs::Disabled{}));
  primary.update();
  primary.update();
  // While the condition holds every run writes another exit.
  EXPECT_EQ(exits(primary), 2U);
  EXPECT_EQ(lines(logs),
            (std::vector<std::string>{"kelvra_window::system: No windows are open, exiting",
                                      "kelvra_window::system: Primary window was closed, exiting",
                                      "kelvra_window::system: Primary window was closed, exiting"}));
}

}  // namespace kelvra_window::system_test

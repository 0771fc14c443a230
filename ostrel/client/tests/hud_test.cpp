/*
 * Checks the window title kept up to date by `hud`, first through the functions that build its
 * text and decide on the door hint, then through the system itself. For the latter, `HudWorld`
 * keeps one world, window and system alive across frames: a test changes the shared network state
 * or the diagnostics, calls `frame` with a time step and reads the title back. Time adds up in
 * `HudClock` from frame to frame, so the steps of the period test build on each other and cannot
 * be reordered.
 */
#include "ostrel_client/hud.hpp"

#include "idle_asset_server.hpp"

#include <kelvra_diagnostic/diagnostics_store.hpp>
#include <kelvra_diagnostic/frame_time_diagnostics_plugin.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_scene/scene.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace hud_test {

using namespace ostrel_client;
using kelvra_diagnostic::Diagnostic;
using kelvra_diagnostic::DiagnosticsStore;
using kelvra_diagnostic::FrameTimeDiagnosticsPlugin;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using kelvra_window::window::PrimaryWindow;
using kelvra_window::window::Window;
using ostrel_protocol::PlayerState;
using ostrel_protocol::Position;

// Begins with the unit because it follows the frame rate directly; the optional hints come after
// it.
const std::string KEY_HELP =
    " FPS \u00b7 WASD \u00b7 Click: free look \u00b7 Esc: release \u00b7 Arrows: look";

TEST(ClientHud, TitleText) {
  // The rate is rounded to the nearest whole number, not cut off: 59.6 gives 60, 59.4 gives 59.
  // The door hint comes before the loading note when both apply, and "players" stays plural for 1.
  const struct {
    const char* status;
    std::size_t players;
    double fps;
    bool door;
    bool loading;
    std::string title;
  } cases[] = {
      {"Connecting", 0, 0.0, false, false,
       "Ostrel Kestry \u00b7 Connecting \u00b7 0 players \u00b7 0" + KEY_HELP},
      {"Connected", 1, 59.6, false, false,
       "Ostrel Kestry \u00b7 Connected \u00b7 1 players \u00b7 60" + KEY_HELP},
      {"Connected", 12, 59.4, true, true,
       "Ostrel Kestry \u00b7 Connected \u00b7 12 players \u00b7 59" + KEY_HELP +
           " \u00b7 E: entrance door \u00b7 Loading assets"},
      {"Offline: Server stopped responding", 0, 143.99, false, true,
       "Ostrel Kestry \u00b7 Offline: Server stopped responding \u00b7 0 players \u00b7 144" + KEY_HELP +
           " \u00b7 Loading assets"},
      {"Connected", 3, 1000.2, true, false,
       "Ostrel Kestry \u00b7 Connected \u00b7 3 players \u00b7 1000" + KEY_HELP + " \u00b7 E: entrance door"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_title(c.status, c.players, c.fps, c.door, c.loading), c.title);
  }
}

PlayerState player(std::string id, float x, float y, float z) {
  PlayerState p;
  p.id = std::move(id);
  p.position = Position{x, y, z};
  return p;
}

TEST(ClientHud, DoorHintNeedsTheOwnPlayerStrictlyInsideTheBox) {
  // Some cases close in on a limit from both sides: x = -2.128 is inside and -2.129 outside, y =
  // 9.47 inside and 9.5 outside, z = -325.81 inside and -325.8 outside. The lower y limit and the
  // far z limit are tried only from outside.
  const struct {
    const char* name;
    std::vector<PlayerState> players;
    bool hint;
  } cases[] = {
      {"at the centre", {player("me", 0.0F, 8.78F, -329.0F)}, true},
      {"near the corners", {player("me", -2.128F, 9.47F, -325.81F)}, true},
      {"on the x edge", {player("me", 2.129F, 8.78F, -329.0F)}, false},
      {"on the other x edge", {player("me", -2.129F, 8.78F, -329.0F)}, false},
      {"above", {player("me", 0.0F, 9.5F, -329.0F)}, false},
      {"below", {player("me", 0.0F, 8.0F, -329.0F)}, false},
      {"on the z edge", {player("me", 0.0F, 8.78F, -325.8F)}, false},
      {"behind", {player("me", 0.0F, 8.78F, -332.3F)}, false},
      {"someone else inside",
       {player("you", 0.0F, 8.78F, -329.0F), player("me", 0.0F, 10.57F, -344.0F)},
       false},
      {"own id missing", {player("you", 0.0F, 8.78F, -329.0F)}, false},
      {"only the first own entry counts",
       {player("me", 0.0F, 10.57F, -344.0F), player("me", 0.0F, 8.78F, -329.0F)},
       false},
      {"no players", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    State state;
    state.player_id = "me";
    state.players = c.players;
    EXPECT_EQ(at_entrance_door(state), c.hint);
  }
}

// A world with what `hud` reads, the network's state filled in by the test, and `hud` itself.
class HudWorld {
 public:
  explicit HudWorld(bool loaded) {
    world_.insert_resource(ostrel_client::idle_assets::idle_asset_server());
    LoadedScenes scenes;
    // A handle the server does not track never counts as loaded.
    if (!loaded) scenes.handles.emplace_back();
    world_.insert_resource(std::move(scenes));
    world_.insert_resource(kelvra_time::Time<>());
    // Starts without a frame rate entry, so a test that wants a rate must add one itself.
    world_.insert_resource(DiagnosticsStore());
    // The thread refuses the empty address and ends; the state is the test's once it shows that.
    Network network = Network::start("");
    while (!network.state()->lock()->status.starts_with("Offline: ")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Taken before the network moves into the world, so tests can go on changing the state that
    // `hud` reads.
    state_ = network.state();
    world_.insert_resource(std::move(network));
    world_.insert_resource(HudClock{});
    Window window;
    // Differs from what `hud` would write, so a title that has not been touched can be recognised.
    window.title = "Ostrel Kestry \u00b7 Connecting";
    window_ = world_.spawn(kelvra_ecs::bundle(window, PrimaryWindow{})).id();
    system_.initialize(world_);
    // The runs' ticks must differ from the spawn's for a write to show.
    (void)world_.increment_change_tick();
  }

  World& world() { return world_; }
  // A caller must let go of its lock before calling `frame`, as `hud` needs the same state.
  Locked<State>& state() { return *state_; }
  const std::string& title() { return world_.entity(window_).get<Window>()->title; }

  // Runs one frame of `seconds`; true when it wrote the window.
  bool frame(platform::base::Duration seconds) {
    world_.resource_mut<kelvra_time::Time<>>().advance_clock(seconds);
    const kelvra_ecs::Tick before = world_.entity(window_).get_change_ticks<Window>()->changed;
    EXPECT_TRUE(system_.run(world_));
    return world_.entity(window_).get_change_ticks<Window>()->changed != before;
  }

 private:
  World world_;
  Entity window_;
  std::shared_ptr<Locked<State>> state_;
  // Kept as a member so that it is initialized once and the same system runs in each frame.
  decltype(kelvra_ecs::into_system<&hud>()) system_ = kelvra_ecs::into_system<&hud>();
};

constexpr auto TENTH = platform::base::Duration::from_millis(100);

TEST(ClientHud, TitleFromStateDiagnosticsAndLoading) {
  HudWorld hud(false);
  {
    // The enclosing block ends the lock before `frame` runs the system.
    auto state = hud.state().lock();
    state->status = "Connected";
    state->player_id = "me";
    // The own player is second and inside the box while the first is outside, so the hint depends
    // on finding the entry by id.
    state->players = {player("you", 1.0F, 10.57F, -340.0F), player("me", 0.5F, 8.9F, -327.0F)};
  }
  auto& store = hud.world().resource_mut<DiagnosticsStore>();
  // The entry must be registered before `get_mut` can find it and take a measurement.
  store.add(Diagnostic(FrameTimeDiagnosticsPlugin::FPS));
  store.get_mut(FrameTimeDiagnosticsPlugin::FPS)->add_measurement({std::chrono::steady_clock::now(), 59.6});

  // Half a second is exactly one period, so a single frame is enough for an update.
  EXPECT_TRUE(hud.frame(platform::base::Duration::from_millis(500)));
  EXPECT_EQ(hud.title(), "Ostrel Kestry \u00b7 Connected \u00b7 2 players \u00b7 60" + KEY_HELP +
                             " \u00b7 E: entrance door \u00b7 Loading assets");
}

TEST(ClientHud, MissingFrameRateShowsZero) {
  HudWorld hud(true);
  hud.state().lock()->status = "Connecting";
  // Here the store has no frame rate entry at all. One second is longer than the period, so this
  // frame and the next one both write the title.
  EXPECT_TRUE(hud.frame(platform::base::Duration::from_secs(1)));
  EXPECT_EQ(hud.title(), "Ostrel Kestry \u00b7 Connecting \u00b7 0 players \u00b7 0" + KEY_HELP);

  // Registered but not yet measured.
  hud.world().resource_mut<DiagnosticsStore>().add(Diagnostic(FrameTimeDiagnosticsPlugin::FPS));
  hud.state().lock()->status = "Offline: Server disconnected";
  EXPECT_TRUE(hud.frame(platform::base::Duration::from_secs(1)));
  EXPECT_EQ(hud.title(),
            "Ostrel Kestry \u00b7 Offline: Server disconnected \u00b7 0 players \u00b7 0" + KEY_HELP);
}

TEST(ClientHud, TitlePeriod) {
  HudWorld hud(true);
  std::vector<int> updates;
  for (int i = 1; i <= 12; ++i) {
    if (hud.frame(TENTH)) updates.push_back(i);
    // Four frames make 0.4 s, still short of the 0.5 s period.
    if (i == 4) {
      EXPECT_EQ(hud.title(), "Ostrel Kestry \u00b7 Connecting") << "untouched before the first period";
    }
  }
  EXPECT_EQ(updates, (std::vector<int>{5, 10}));
  // The update in frame 10 set the clock back to zero, and frames 11 and 12 added 0.1 each.
  // Doubling a float is exact, so plain equality holds.
  EXPECT_EQ(hud.world().resource<HudClock>().seconds, 0.2F);

  // One long frame gives one update, and what lies beyond the period is not carried over.
  updates.clear();
  for (int i = 1; i <= 5; ++i) {
    if (hud.frame(i == 1 ? platform::base::Duration::from_secs(2) : TENTH)) updates.push_back(i);
  }
  // The clock goes from 0.2 to 2.2 and is reset, and the four short frames then reach only 0.4.
  // Carrying over the remaining 1.7 would have caused another update in frame 2.
  EXPECT_EQ(updates, (std::vector<int>{1}));

  // Longer frames stretch the period to the next frame boundary.
  updates.clear();
  for (int i = 1; i <= 6; ++i) {
    if (hud.frame(platform::base::Duration::from_millis(300))) updates.push_back(i);
  }
  // Starting from the 0.4 left above, the first frame reaches 0.7 and updates. After that it takes
  // two frames, 0.3 then 0.6, so updates come every 0.6 s instead of 0.5 s.
  EXPECT_EQ(updates, (std::vector<int>{1, 3, 5}));
}

}  // namespace hud_test

/*
 * Refreshes the window title with connection status, player count, frame rate and hints. `hud`
 * runs on a timer, takes the network state under its lock and passes what it finds to
 * `status_title`; `at_entrance_door` decides whether the door hint appears.
 */
#include "ostrel_client/hud.hpp"

#include <kelvra_diagnostic/diagnostics_store.hpp>
#include <kelvra_diagnostic/frame_time_diagnostics_plugin.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace ostrel_client {

namespace {

// The box in front of the entrance door: its centre and half sizes.
constexpr float DOOR_BOX_X = 0.0F;
constexpr float DOOR_BOX_Y = 8.78F;
constexpr float DOOR_BOX_Z = -329.0F;
constexpr float DOOR_BOX_HALF_X = 2.129F;
constexpr float DOOR_BOX_HALF_Y = 0.7F;
constexpr float DOOR_BOX_HALF_Z = 3.2F;

}  // namespace

bool at_entrance_door(const State& state) {
  // Before the server has listed the own player there is no position to test, so the hint stays
  // off.
  const auto own = std::ranges::find(state.players, state.player_id, &ostrel_protocol::PlayerState::id);
  if (own == state.players.end()) return false;
  const ostrel_protocol::Position& p = own->position;
  // All three distances must be strictly inside the half sizes. At (1, 8.8, -330) they are 1, 0.02
  // and 1, so the hint shows; at z = -325 the distance 4 exceeds 3.2 and it does not.
  return std::abs(p.y - DOOR_BOX_Y) < DOOR_BOX_HALF_Y && std::abs(p.x - DOOR_BOX_X) < DOOR_BOX_HALF_X &&
         std::abs(p.z - DOOR_BOX_Z) < DOOR_BOX_HALF_Z;
}

std::string status_title(std::string_view status, std::size_t player_count, double fps, bool door_hint,
                         bool loading_hint) {
  // The rate is rounded to a whole number: 59.6 is shown as 60 FPS.
  return fmt::format(
      "Ostrel Kestry \u00b7 {} \u00b7 {} players \u00b7 {:.0f} FPS \u00b7 WASD \u00b7 Click: free look "
      "\u00b7 "
      "Esc: release \u00b7 Arrows: look{}{}",
      status, player_count, fps, door_hint ? " \u00b7 E: entrance door" : "",
      loading_hint ? " \u00b7 Loading assets" : "");
}

void hud(kelvra_ecs::Res<kelvra_asset::AssetServer> server, kelvra_ecs::Res<LoadedScenes> scenes,
         kelvra_ecs::Res<kelvra_time::Time<>> time,
         kelvra_ecs::Res<kelvra_diagnostic::DiagnosticsStore> diagnostics, kelvra_ecs::Res<Network> network,
         kelvra_ecs::ResMut<HudClock> clock,
         kelvra_ecs::Single<kelvra_ecs::Mut<kelvra_window::window::Window>,
                            kelvra_ecs::With<kelvra_window::window::PrimaryWindow>>
             window) {
  clock->seconds += time->delta_secs();
  if (clock->seconds < TITLE_PERIOD) return;
  // Starts again from zero, dropping any excess, so one long frame causes a single refresh.
  clock->seconds = 0.0F;

  // The lock is held until the title is built, so status, count and door hint describe the same
  // moment.
  const auto state = network->state()->lock();
  const kelvra_diagnostic::Diagnostic* fps =
      diagnostics->get(kelvra_diagnostic::FrameTimeDiagnosticsPlugin::FPS);
  // Shows 0 while the diagnostic is absent or has no smoothed value yet.
  const double frame_rate = fps != nullptr ? fps->smoothed().value_or(0.0) : 0.0;
  window.get()->title = status_title(state->status, state->players.size(), frame_rate,
                                     at_entrance_door(*state), !world_loaded(*server, *scenes));
}

}  // namespace ostrel_client

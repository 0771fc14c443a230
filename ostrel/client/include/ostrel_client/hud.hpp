#pragma once

// The client's heads-up display: the primary window's title, rebuilt twice a second.

#include "ostrel_client/network.hpp"
#include "ostrel_client/world.hpp"

#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_time/time.hpp>
#include <kelvra_window/window/components.hpp>
#include <kelvra_window/window/window.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvra_diagnostic {
class DiagnosticsStore;
}  // namespace kelvra_diagnostic

namespace ostrel_client {

// Seconds of frame time since the title was last rebuilt.
struct HudClock {
  float seconds = 0.0F;
};

// Seconds of frame time between two title updates; the time beyond it is dropped.
inline constexpr float TITLE_PERIOD = 0.5F;

// Whether the player's own entry (the first one with the own id) stands strictly inside the box
// in front of the entrance door, where E toggles it: |x| < 2.129, |y - 8.78| < 0.7,
// |z + 329| < 3.2. False when the own id is not in the list.
[[nodiscard]] bool at_entrance_door(const State& state);

// The window title: "Ostrel Kestry · <status> · <n> players · <fps> FPS · " and the key help,
// then the door hint and the loading hint when they apply. The frame rate is rounded to a whole
// number (ties to the even one).
[[nodiscard]] std::string status_title(std::string_view status, std::size_t player_count, double fps,
                                       bool door_hint, bool loading_hint);

// Adds the frame's time to the clock and, once half a second has gathered, rebuilds the title from
// the connection state, the smoothed "fps" diagnostic (0 without one) and the loading state. Takes
// the state lock only for a rebuild, and touches the window only then.
void hud(kelvra_ecs::Res<kelvra_asset::AssetServer> server, kelvra_ecs::Res<LoadedScenes> scenes,
         kelvra_ecs::Res<kelvra_time::Time<>> time,
         kelvra_ecs::Res<kelvra_diagnostic::DiagnosticsStore> diagnostics, kelvra_ecs::Res<Network> network,
         kelvra_ecs::ResMut<HudClock> clock,
         kelvra_ecs::Single<kelvra_ecs::Mut<kelvra_window::window::Window>,
                            kelvra_ecs::With<kelvra_window::window::PrimaryWindow>>
             window);

}  // namespace ostrel_client

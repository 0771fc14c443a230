#include "client_systems.hpp"

#include "ostrel_client/controls.hpp"
#include "ostrel_client/hud.hpp"
#include "ostrel_client/setup.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_diagnostic/diagnostics_store.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>

namespace ostrel_client {

// The world sync, the avatars' animation and the benchmark take their places in the chain (between
// `controls` and `hud`, and after `hud`) when they arrive.
void add_client_systems(kelvra_app::App& app) {
  app.add_systems(kelvra_app::Startup{}, kelvra_ecs::into_system<&setup>());
  app.add_systems(
      kelvra_app::Update{},
      kelvra_ecs::group(kelvra_ecs::into_system<&controls>(), kelvra_ecs::into_system<&hud>()).chain());
}

}  // namespace ostrel_client

/*
 * Registers the client's systems with the app, splitting them between the start-up schedule and
 * the per-frame one and fixing an order only where the chain asks for it.
 */
#include "client_systems.hpp"

#include "ostrel_client/avatar_animation.hpp"
#include "ostrel_client/benchmark.hpp"
#include "ostrel_client/controls.hpp"
#include "ostrel_client/hud.hpp"
#include "ostrel_client/scene_failure.hpp"
#include "ostrel_client/setup.hpp"
#include "ostrel_client/world_sync.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_diagnostic/diagnostics_store.hpp>
#include <kelvra_ecs/schedule/schedule_config.hpp>
#include <kelvra_ecs/system/into_system.hpp>

namespace ostrel_client {

void add_client_systems(kelvra_app::App& app) {
  // One call, no order between the two.
  app.add_systems(kelvra_app::Startup{},
                  kelvra_ecs::group(kelvra_ecs::into_system<&setup>(),
                                    kelvra_ecs::into_system<&avatar::setup_animations>()));
  // The chain runs these in the order listed, so whatever reads the walker's transform or the
  // shared input after controls sees this frame's values.
  app.add_systems(
      kelvra_app::Update{},
      kelvra_ecs::group(kelvra_ecs::into_system<&controls>(), kelvra_ecs::into_system<&sync_world>(),
                        kelvra_ecs::into_system<&avatar::animate>(), kelvra_ecs::into_system<&hud>(),
                        kelvra_ecs::into_system<&benchmark>())
          .chain());
  // Outside the chain, so it may run before, between or after those systems.
  app.add_systems(kelvra_app::Update{}, kelvra_ecs::into_system<&end_on_failed_scene>());
}

}  // namespace ostrel_client

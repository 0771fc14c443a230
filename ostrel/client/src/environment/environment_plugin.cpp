/*
 * Wires the environment into the app: the vegetation plugin and the water material are added
 * first, then the Terrain resource, the start-up system that fills it and the two per-frame
 * systems.
 */
#include "ostrel_client/environment/environment_plugin.hpp"
#include "ostrel_client/environment/water_material.hpp"

#include "ostrel_client/environment/terrain.hpp"
#include "ostrel_client/environment/terrain_setup.hpp"
#include "ostrel_client/environment/terrain_stream.hpp"
#include "ostrel_client/environment/vegetation.hpp"
#include "ostrel_client/environment/water.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>

namespace ostrel_client::environment {

void EnvironmentPlugin::build(kelvra_app::App& app) {
  app.add_plugins(vegetation::VegetationPlugin{});
  add_water_material(app);
  // setup and stream_tiles both take Terrain as a mutable resource, so it is created here, before
  // either can run.
  app.init_resource<Terrain>();
  app.add_systems(kelvra_app::Startup{}, kelvra_ecs::into_system<&setup>());
  // One call, no ordering between the two nor towards other systems.
  app.add_systems(kelvra_app::Update{}, kelvra_ecs::group(kelvra_ecs::into_system<&stream_tiles>(),
                                                          kelvra_ecs::into_system<&animate_water>()));
}

}  // namespace ostrel_client::environment

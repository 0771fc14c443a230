#include "ostrel_client/environment/environment_plugin.hpp"

#include "ostrel_client/environment/terrain.hpp"
#include "ostrel_client/environment/terrain_setup.hpp"
#include "ostrel_client/environment/terrain_stream.hpp"
#include "ostrel_client/environment/vegetation.hpp"
#include "ostrel_client/environment/water.hpp"

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_pbr/extended_material.hpp>
#include <kelvra_pbr/pbr_material/bind_group.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>

namespace ostrel_client::environment {

void EnvironmentPlugin::build(kelvra_app::App& app) {
  app.add_plugins(vegetation::VegetationPlugin{});
  add_water_material(app);
  app.init_resource<Terrain>();
  app.add_systems(kelvra_app::Startup{}, kelvra_ecs::into_system<&setup>());
  // One call, no ordering between the two nor towards other systems.
  app.add_systems(kelvra_app::Update{}, kelvra_ecs::group(kelvra_ecs::into_system<&stream_tiles>()
                                                          // animate_water joins here
                                                          ));
}

}  // namespace ostrel_client::environment

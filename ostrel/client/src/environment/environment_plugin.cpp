#include "ostrel_client/environment/environment_plugin.hpp"

#include "ostrel_client/environment/vegetation.hpp"
#include "ostrel_client/environment/water.hpp"

#include <kelvra_app/app.hpp>

namespace ostrel_client::environment {

void EnvironmentPlugin::build(kelvra_app::App& app) {
  app.add_plugins(vegetation::VegetationPlugin{});
  add_water_material(app);
}

}  // namespace ostrel_client::environment

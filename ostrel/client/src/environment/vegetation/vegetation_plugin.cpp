#include "ostrel_client/environment/vegetation.hpp"

#include <kelvra_app/app.hpp>

namespace ostrel_client::environment::vegetation {

void VegetationPlugin::build(kelvra_app::App& /*app*/) {}

}  // namespace ostrel_client::environment::vegetation

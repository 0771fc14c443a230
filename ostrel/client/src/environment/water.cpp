#include "ostrel_client/environment/water.hpp"

#include <kelvra_app/app.hpp>

namespace ostrel_client::environment {

void add_water_material(kelvra_app::App& /*app*/) {}

}  // namespace ostrel_client::environment

#include "client_systems.hpp"

#include <kelvra_app/app.hpp>

namespace ostrel_client {

void add_client_systems(kelvra_app::App& /*app*/) {}

}  // namespace ostrel_client

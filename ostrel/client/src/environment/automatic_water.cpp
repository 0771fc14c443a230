// The start-up registration node of the water's material extension.

#include "ostrel_client/environment/water_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(ostrel_client::environment::VedevEdedu);

// The start-up registrations of the directions.

#include "kelvra_math/reflect/direction.hpp"

#include <kelvra_reflect/type/automatic.hpp>

// The registry walks nodes last pushed first, so Dir4 is registered first and Dir2 last;
// reordering lines changes that.
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::direction::Dir2);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::direction::Dir3);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::direction::Dir3A);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_math::direction::Dir4);

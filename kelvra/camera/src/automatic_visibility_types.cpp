// The start-up registration nodes of the reflected visibility components, pushed in this order.

#include "kelvra_camera/visibility/reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::visibility::Visibility);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::visibility::VisibleEntities);

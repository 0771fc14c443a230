// The start-up registration nodes of the camera module's reflected types.

#include "kelvra_camera/primitives/reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::primitives::Aabb);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::primitives::CubemapFrusta);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::primitives::CubemapLayout);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::primitives::CascadesFrusta);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::primitives::Frustum);

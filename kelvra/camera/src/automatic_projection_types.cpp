// The start-up registration nodes of the projection types, in one unit.

#include "kelvra_camera/projection/reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::projection::PerspectiveProjection);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::projection::CustomProjection);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::projection::OrthographicProjection);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::projection::ScalingMode);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::projection::Projection);

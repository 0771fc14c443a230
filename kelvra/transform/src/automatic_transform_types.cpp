// The start-up registration nodes of the transform components.

#include "kelvra_transform/transform_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_transform::Transform);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_transform::TransformTreeChanged);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_transform::GlobalTransform);

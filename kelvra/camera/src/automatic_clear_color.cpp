// The start-up registration nodes of the clear colour types.

#include "kelvra_camera/clear_color/reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::clear_color::ClearColorConfig);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::clear_color::ClearColor);

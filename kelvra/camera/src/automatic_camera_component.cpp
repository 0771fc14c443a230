// The start-up registration node of the camera component.

#include "kelvra_camera/camera/camera_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::camera::Camera);

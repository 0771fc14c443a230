// The start-up registration nodes of the camera components and the 3D settings values.

#include "kelvra_camera/components/reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::components::Camera3d);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::components::Camera2d);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::components::Camera3dDepthLoadOp);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::components::Camera3dDepthTextureUsage);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::components::ScreenSpaceTransmissionQuality);

// The start-up registration nodes of the exposure, the main texture usages and the resolution
// override.

#include "kelvra_camera/camera/exposure_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::camera::Exposure);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::camera::CameraMainTextureUsages);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::camera::MainPassResolutionOverride);

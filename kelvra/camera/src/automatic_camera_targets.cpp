// The start-up registration nodes of the viewport, the sub-view and the render targets.

#include "kelvra_camera/camera/reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::camera::Viewport);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::camera::SubCameraView);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::camera::ManualTextureViewHandle);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::camera::ImageRenderTarget);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::camera::RenderTarget);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::camera::NormalizedRenderTarget);

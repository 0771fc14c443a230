// The start-up registration nodes of the render-side camera components.

#include "kelvra_render/camera/camera_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::camera::CameraRenderGraph);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::camera::MipBias);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::camera::TemporalJitter);

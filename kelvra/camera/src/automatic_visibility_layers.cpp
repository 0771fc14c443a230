// The start-up registration nodes of the render layers and the visibility range.

#include "kelvra_camera/visibility/range_reflect.hpp"
#include "kelvra_camera/visibility/render_layers_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::visibility::render_layers::RenderLayers);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_camera::visibility::range::VisibilityRange);

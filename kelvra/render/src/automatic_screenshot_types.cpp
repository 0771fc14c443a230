// The start-up registration nodes of the screenshot request and event.

#include "kelvra_render/view/window/screenshot_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::view::window::screenshot::Screenshot);
KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::view::window::screenshot::ScreenshotCaptured);

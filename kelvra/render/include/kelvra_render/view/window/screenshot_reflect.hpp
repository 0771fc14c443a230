#pragma once

// Reflection of the screenshot request and event, module "kelvra_render::view::window::screenshot"
// (short path and ident: the type name).
//
// - `Screenshot`: a tuple struct of one `RenderTarget`; debug text "Screenshot(<target>)"; built
//   only from a tuple struct whose field 0 converts. Registered: pointer views, conversion,
//   component (whose entity mapping changes nothing: a window named in the target stays as it is);
//   dependency `RenderTarget`.
// - `ScreenshotCaptured`: a struct of `entity` and `image`; debug text
//   "ScreenshotCaptured { entity: ..., image: ... }"; built only when both fields are there and
//   convert. Registered: pointer views, conversion; dependencies `Entity` and `Image`. Not a
//   component.
//
// Both compare field by field and have no hash. Start-up nodes register both.

#include <kelvra_camera/camera/reflect.hpp>
#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_image/reflect/image.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

#include "kelvra_render/view/window/screenshot.hpp"

namespace kelvra_render::view::window::screenshot {

KELVRA_REFLECT_TUPLE_STRUCT(Screenshot,
                            KELVRA_NAMED_PATH("kelvra_render::view::window::screenshot", "Screenshot"),
                            Traits::Clone, field(&Screenshot::field0))
KELVRA_REFLECT_STRUCT(ScreenshotCaptured,
                      KELVRA_NAMED_PATH("kelvra_render::view::window::screenshot", "ScreenshotCaptured"),
                      Traits::Clone, field("entity", &ScreenshotCaptured::entity),
                      field("image", &ScreenshotCaptured::image))

namespace screenshot_reflect {
extern const kelvra_reflect::ReflectTable SCREENSHOT_TABLE;
extern const kelvra_reflect::ReflectTable SCREENSHOT_CAPTURED_TABLE;
}  // namespace screenshot_reflect

}  // namespace kelvra_render::view::window::screenshot

KELVRA_REFLECT_LINK(kelvra_render::view::window::screenshot::Screenshot,
                    kelvra_render::view::window::screenshot::screenshot_reflect::SCREENSHOT_TABLE)
KELVRA_REFLECT_LINK(kelvra_render::view::window::screenshot::ScreenshotCaptured,
                    kelvra_render::view::window::screenshot::screenshot_reflect::SCREENSHOT_CAPTURED_TABLE)

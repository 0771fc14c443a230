// The start-up registration node of the views' visible-entity lists.

#include "kelvra_render/view/visibility/render_visible_entities_reflect.hpp"

#include <kelvra_reflect/type/automatic.hpp>

KELVRA_REGISTER_FOR_REFLECTION(kelvra_render::view::visibility::RenderVisibleEntities);

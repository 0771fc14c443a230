#pragma once

// Reflection of `RenderVisibleEntities`, module "kelvra_render::view::visibility" (short path and
// ident "RenderVisibleEntities"). Its map is not reflected, so reflection sees a struct without
// fields: any struct builds (and the default is) an empty map; applying a struct changes nothing
// and another kind is MismatchedKinds; it equals any struct without fields, the maps never
// compared; no hash; the dynamic form is an empty struct. A clone copies the map, and the debug
// text shows it, classes by identity:
// "RenderVisibleEntities { entities: {TypeId(3): [(5v1, kelvra_render::sync_world::MainEntity(7v1))]} }".
// Registered: pointer views, conversion, component, default, through its start-up node
// (src/automatic_render_visibility_types.cpp). The operations are compiled once, in the library; this header
// only names them.

#include "kelvra_render/view/visibility/render_visible_entities.hpp"

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_render::view::visibility {

KELVRA_REFLECT_STRUCT(RenderVisibleEntities,
                      KELVRA_NAMED_PATH("kelvra_render::view::visibility", "RenderVisibleEntities"),
                      kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone)

namespace render_visible_entities_reflect {
extern const kelvra_reflect::ReflectTable RENDER_VISIBLE_ENTITIES_TABLE;
}  // namespace render_visible_entities_reflect

}  // namespace kelvra_render::view::visibility

KELVRA_REFLECT_LINK(
    kelvra_render::view::visibility::RenderVisibleEntities,
    kelvra_render::view::visibility::render_visible_entities_reflect::RENDER_VISIBLE_ENTITIES_TABLE)

#pragma once

// Reflection of the four pairing components, module "kelvra_render::sync_world" (short path and
// ident: the type name). Apart from sync_world.hpp, which extraction code includes everywhere.
//
// - `SyncToRenderWorld`, `TemporaryRenderEntity`: structs without fields. Built from any struct
//   (the marker), equal to any struct without fields, no hash, debug text the full type path
//   ("kelvra_render::sync_world::SyncToRenderWorld"). Registered: pointer views, conversion,
//   component, default.
// - `MainEntity`, `RenderEntity`: tuple structs of one `Entity`. Built only from a tuple struct
//   whose field 0 converts to an entity; equal to a one-field tuple struct whose field equals the
//   entity; no hash; debug text "kelvra_render::sync_world::MainEntity(5v1)". Registered: pointer
//   views, conversion, component (no default to insert from); registering one registers `Entity`.
// Clones copy. Each has a start-up node (src/automatic_sync_world_types.cpp), as has the float
// range `platform::base::Range<f32>` ("core::ops::Range<f32>") that the render settings use. The
// operations are compiled once, in the library; this header only names them.

#include "kelvra_render/sync_world.hpp"

#include <kelvra_ecs/reflect/entity.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/reflect_link.hpp>

namespace kelvra_render::sync_world {

inline constexpr kelvra_reflect::Traits MARKER_TRAITS =
    kelvra_reflect::Traits::Default | kelvra_reflect::Traits::Clone;
inline constexpr kelvra_reflect::Traits LINK_TRAITS = kelvra_reflect::Traits::Clone;

KELVRA_REFLECT_STRUCT(SyncToRenderWorld, KELVRA_NAMED_PATH("kelvra_render::sync_world", "SyncToRenderWorld"),
                      MARKER_TRAITS)
KELVRA_REFLECT_STRUCT(TemporaryRenderEntity,
                      KELVRA_NAMED_PATH("kelvra_render::sync_world", "TemporaryRenderEntity"), MARKER_TRAITS)
KELVRA_REFLECT_TUPLE_STRUCT(MainEntity, KELVRA_NAMED_PATH("kelvra_render::sync_world", "MainEntity"),
                            LINK_TRAITS, field(&MainEntity::entity))
KELVRA_REFLECT_TUPLE_STRUCT(RenderEntity, KELVRA_NAMED_PATH("kelvra_render::sync_world", "RenderEntity"),
                            LINK_TRAITS, field(&RenderEntity::entity))

namespace sync_world_reflect {
extern const kelvra_reflect::ReflectTable SYNC_TO_RENDER_WORLD_TABLE;
extern const kelvra_reflect::ReflectTable TEMPORARY_RENDER_ENTITY_TABLE;
extern const kelvra_reflect::ReflectTable MAIN_ENTITY_TABLE;
extern const kelvra_reflect::ReflectTable RENDER_ENTITY_TABLE;
}  // namespace sync_world_reflect

}  // namespace kelvra_render::sync_world

KELVRA_REFLECT_LINK(kelvra_render::sync_world::SyncToRenderWorld,
                    kelvra_render::sync_world::sync_world_reflect::SYNC_TO_RENDER_WORLD_TABLE)
KELVRA_REFLECT_LINK(kelvra_render::sync_world::TemporaryRenderEntity,
                    kelvra_render::sync_world::sync_world_reflect::TEMPORARY_RENDER_ENTITY_TABLE)
KELVRA_REFLECT_LINK(kelvra_render::sync_world::MainEntity,
                    kelvra_render::sync_world::sync_world_reflect::MAIN_ENTITY_TABLE)
KELVRA_REFLECT_LINK(kelvra_render::sync_world::RenderEntity,
                    kelvra_render::sync_world::sync_world_reflect::RENDER_ENTITY_TABLE)

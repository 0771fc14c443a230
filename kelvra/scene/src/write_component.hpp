#pragma once

// What both scene writers share: finding the world entity a scene entity is written to, writing one
// component onto it with its entities remapped, and making the written hierarchy whole.

#include "kelvra_scene/scene_spawn_error.hpp"

#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/reflect/from_world.hpp>
#include <kelvra_reflect/refs.hpp>

#include <platform/base/expected.hpp>

#include <span>
#include <string_view>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_ecs::reflect {
struct ReflectComponent;
}  // namespace kelvra_ecs::reflect

namespace kelvra_reflect {
class TypeRegistry;
}  // namespace kelvra_reflect

namespace kelvra_scene::write_detail {

// The world entity `scene_entity` is mapped to. The entry was made by the first pass (its absence
// stops with `missing`). An entry whose world entity is not alive (despawned since an earlier
// write, or a dead id that entity mapping recorded before the scene held that entity) is
// replaced by a new empty entity, which then receives the scene entity's components: a scene
// written again comes back whole rather than failing or losing the entity.
kelvra_ecs::Entity live_target(kelvra_ecs::World& world, kelvra_ecs::EntityHashMap<kelvra_ecs::Entity>& entity_map,
                               kelvra_ecs::Entity scene_entity, std::string_view missing);

// Applies `value` to the target's component of its type, or builds and inserts one, with every
// entity inside remapped through a mapper of its own over `entity_map` (entities outside the scene
// become dead ids recorded in the map) and without the relationship hooks: the hierarchy is made
// whole once the scene is written (`make_hierarchy_whole`). A value the component cannot be built
// from or that does not apply is `SceneSpawnError::InvalidValue`.
platform::base::Expected<void, SceneSpawnError> write_component(
    kelvra_ecs::World& world, kelvra_ecs::EntityHashMap<kelvra_ecs::Entity>& entity_map, kelvra_ecs::Entity target,
    const kelvra_ecs::reflect::ReflectComponent& component, kelvra_reflect::PartialReflectRef value,
    const kelvra_reflect::TypeRegistry& registry);

// The spawn error of a value the writer refused.
[[nodiscard]] SceneSpawnError invalid_value(kelvra_ecs::reflect::ReflectValueError error);

// Makes both sides of the hierarchy among the `written` entities agree, whichever side the scene
// gave: a `ChildOf` is the parent's truth, and its parent lists the child; a child that only a
// parent's `Children` names gets the `ChildOf` (the first list that names it wins). A `ChildOf`
// naming the entity itself or an entity that is not alive goes, as the relationship hooks would
// remove it; a listed child that is not alive, names itself, has another parent, or is listed
// twice leaves the list, and a list left empty goes. Lists keep the scene's order, followed by the
// children only their `ChildOf` names, in written order.
void make_hierarchy_whole(kelvra_ecs::World& world, std::span<const kelvra_ecs::Entity> written);

}  // namespace kelvra_scene::write_detail

#pragma once

// What both scene writers share: finding the world entity a scene entity is written to, and
// writing one component onto it with its entities remapped.

#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_reflect/refs.hpp>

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
// become dead ids recorded in the map) and without the relationship hooks, so both sides of a
// hierarchy keep the scene's values.
void write_component(kelvra_ecs::World& world, kelvra_ecs::EntityHashMap<kelvra_ecs::Entity>& entity_map,
                     kelvra_ecs::Entity target, const kelvra_ecs::reflect::ReflectComponent& component,
                     kelvra_reflect::PartialReflectRef value, const kelvra_reflect::TypeRegistry& registry);

}  // namespace kelvra_scene::write_detail

#include "write_component.hpp"

#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <platform/base/panic.hpp>

#include <string>

namespace kelvra_scene::write_detail {

using kelvra_ecs::Entity;
using kelvra_ecs::EntityHashMap;
using kelvra_ecs::World;

Entity live_target(World& world, EntityHashMap<Entity>& entity_map, Entity scene_entity, std::string_view missing) {
  const auto found = entity_map.find(scene_entity);
  if (found == entity_map.end()) platform::base::panic(std::string(missing));
  if (!world.get_entity(found->second)) found->second = world.spawn_empty().id();
  return found->second;
}

void write_component(World& world, EntityHashMap<Entity>& entity_map, Entity target,
                     const kelvra_ecs::reflect::ReflectComponent& component, kelvra_reflect::PartialReflectRef value,
                     const kelvra_reflect::TypeRegistry& registry) {
  kelvra_ecs::SceneEntityMapper::world_scope(entity_map, world, [&](World& scope, kelvra_ecs::SceneEntityMapper& mapper) {
    kelvra_ecs::EntityWorldMut entity = scope.entity_mut(target);
    component.apply_or_insert_mapped(entity, value, registry, mapper, kelvra_ecs::RelationshipHookMode::Skip);
  });
}

}  // namespace kelvra_scene::write_detail

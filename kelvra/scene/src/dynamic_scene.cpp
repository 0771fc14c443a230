/*
 * Writes a scene held as reflected values into a world, finding each value's type in the type
 * registry at run time. Scene entities first get their targets in the caller's map, then
 * components are written, then resources, so entity references meet a map that already covers the
 * scene's own entities. The first error ends the write and undoes nothing: what was written stays
 * in the world, and its targets stay in the map.
 */
#include "kelvra_scene/dynamic_scene.hpp"

#include "write_component.hpp"

#include <kelvra_ecs/entity/entity_mapper.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/from_world.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/reflect.hpp>
#include <kelvra_reflect/type/type_info.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kelvra_scene::dynamic_scene {

using kelvra_ecs::Entity;
using kelvra_ecs::EntityHashMap;
using kelvra_ecs::World;
using platform::base::Unexpected;

namespace {

// The registration of the type `value` represents, or the error for a value that represents
// none or a type the registry does not know.
platform::base::Expected<const kelvra_reflect::TypeRegistration*, SceneSpawnError> registration_of(
    kelvra_reflect::PartialReflectRef value, const kelvra_reflect::TypeRegistry& registry) {
  // A dynamic value may stand for no concrete type; there is then no type id to look up, and the
  // error can only carry the value's own type path.
  const kelvra_reflect::TypeInfo* info = value.get_represented_type_info();
  if (info == nullptr) return Unexpected(SceneSpawnError::NoRepresentedType(std::string(value.type_path())));
  const kelvra_reflect::TypeRegistration* registration = registry.get(info->type_id());
  if (registration == nullptr) {
    return Unexpected(SceneSpawnError::UnregisteredButReflectedType(std::string(info->type_path())));
  }
  return registration;
}

}  // namespace

platform::base::Expected<void, SceneSpawnError> DynamicScene::write_to_world_with(
    World& world, EntityHashMap<Entity>& entity_map, const kelvra_ecs::reflect::AppTypeRegistry& type_registry) const {
  // Held for the whole write, because the registrations and type data used below are pointers into
  // the guarded registry.
  const kelvra_reflect::TypeRegistryArc::ReadGuard guard = type_registry.read();
  const kelvra_reflect::TypeRegistry& registry = *guard;

  // An entity the caller has already mapped keeps its target: with scene entities 1 and 2 and a
  // map holding 1 → 8, only 2 gets a new empty entity.
  for (const DynamicEntity& scene_entity : entities) {
    if (!entity_map.contains(scene_entity.entity)) entity_map.emplace(scene_entity.entity, world.spawn_empty().id());
  }

  std::vector<Entity> written;
  written.reserve(entities.size());
  for (const DynamicEntity& scene_entity : entities) {
    const Entity target = write_detail::live_target(world, entity_map, scene_entity.entity,
                                                    "should have previously spawned an empty entity");
    written.push_back(target);
    for (const kelvra_reflect::PartialReflectBox& value : scene_entity.components) {
      auto registration = registration_of(value.as_ref(), registry);
      if (!registration) return Unexpected(std::move(registration.error()));
      const auto* component = (*registration)->data<kelvra_ecs::reflect::ReflectComponent>();
      if (component == nullptr) {
        return Unexpected(SceneSpawnError::UnregisteredComponent(std::string((*registration)->type_info().type_path())));
      }
      // After the lookups: an unregistered type fails even when it would be skipped here.
      const kelvra_ecs::ComponentId id = component->register_component(world);
      // Components marked to be ignored when cloning are left out of the world. The behaviour is
      // read from the target world's own component info, which is why the type is registered there
      // first.
      if (world.components().get_info(id)->clone_behavior().is_ignored()) continue;
      auto component_written =
          write_detail::write_component(world, entity_map, target, *component, value.as_ref(), registry);
      if (!component_written) return component_written;
    }
  }
  // Needs the full list of targets and all their components in place; an early error return above
  // skips this step.
  write_detail::make_hierarchy_whole(world, written);

  for (const kelvra_reflect::PartialReflectBox& value : resources) {
    auto registration = registration_of(value.as_ref(), registry);
    if (!registration) return Unexpected(std::move(registration.error()));
    const auto* resource = (*registration)->data<kelvra_ecs::reflect::ReflectResource>();
    if (resource == nullptr) {
      return Unexpected(SceneSpawnError::UnregisteredResource(std::string((*registration)->type_info().type_path())));
    }
    const auto* map_entities = (*registration)->data<kelvra_ecs::reflect::ReflectMapEntities>();
    // Without entity mapping data there are no references to translate, so the scene's value is
    // applied directly and no copy is built.
    if (map_entities == nullptr) {
      if (auto applied = resource->try_apply_or_insert(world, value.as_ref(), registry); !applied) {
        return Unexpected(write_detail::invalid_value(std::move(applied.error())));
      }
      continue;
    }
    // The scene's own value stays as it is: a value of the type itself is built from it (entity
    // mapping works on that), remapped and written.
    const kelvra_reflect::TypeId type = (*registration)->type_id();
    auto copy = kelvra_ecs::reflect::try_from_reflect_with_fallback_erased(value.as_ref(), world, registry, type,
                                                                          (*registration)->type_path());
    if (!copy) return Unexpected(write_detail::invalid_value(std::move(copy.error())));
    // Entity ids are translated in the copy before it is applied, so the resource receives world
    // entities: if the map holds 4 → 19, a mapped field holding 4 is written as 19.
    kelvra_ecs::SceneEntityMapper::world_scope(entity_map, world, [&](World&, kelvra_ecs::SceneEntityMapper& mapper) {
      map_entities->map_entities(copy->as_mut(), mapper);
    });
    if (auto applied = resource->try_apply_or_insert(world, copy->as_partial(), registry); !applied) {
      return Unexpected(write_detail::invalid_value(std::move(applied.error())));
    }
  }
  return {};
}

platform::base::Expected<void, SceneSpawnError> DynamicScene::write_to_world(World& world,
                                                                            EntityHashMap<Entity>& entity_map) const {
  // Taken by value, not by reference, because the write changes the very world this resource lives
  // in.
  const kelvra_ecs::reflect::AppTypeRegistry registry = world.resource<kelvra_ecs::reflect::AppTypeRegistry>();
  return write_to_world_with(world, entity_map, registry);
}

}  // namespace kelvra_scene::dynamic_scene

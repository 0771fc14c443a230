#pragma once

// `DynamicScene` and `DynamicEntity` (module kelvra_scene::dynamic_scene): an asset of reflected
// resources and entities, as the scene loader reads them from a scene file, and the writer that
// puts them into a world.

#include "kelvra_scene/scene_spawn_error.hpp"

#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_reflect/refs.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <platform/base/expected.hpp>

#include <vector>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_ecs::reflect {
struct AppTypeRegistry;
}  // namespace kelvra_ecs::reflect

namespace kelvra_scene {

namespace dynamic_scene {

// One entity of a dynamic scene: its id inside the scene (a key of the entity map only, never
// looked up in a destination world) and its components, each concrete or dynamic.
struct DynamicEntity {
  kelvra_ecs::Entity entity;
  std::vector<kelvra_reflect::PartialReflectBox> components;
};

// An asset of reflected values: one per resource, and the entities in list order.
class DynamicScene {
 public:
  std::vector<kelvra_reflect::PartialReflectBox> resources;
  std::vector<DynamicEntity> entities;

  // Writes the scene into `world`: entities first in two passes, resources last. Pass 1 spawns
  // an empty entity for every scene entity that `entity_map` does not list yet; pass 2 writes
  // each component value through the `ReflectComponent` of the type it represents, remapped
  // through `entity_map` with the relationship hooks skipped; components that entity clones
  // ignore are skipped once their registration has been checked. A resource the world has
  // receives the value by reflection; a missing one is built and inserted. Stops at the first
  // value without a represented type or whose type lacks the needed registration (what was
  // written before stays). Holds the registry's read lock throughout.
  platform::base::Expected<void, SceneSpawnError> write_to_world_with(
      kelvra_ecs::World& world, kelvra_ecs::EntityHashMap<kelvra_ecs::Entity>& entity_map,
      const kelvra_ecs::reflect::AppTypeRegistry& type_registry) const;

  // The same with the world's own `AppTypeRegistry` resource (stops with the missing-resource
  // message when the world has none).
  platform::base::Expected<void, SceneSpawnError> write_to_world(
      kelvra_ecs::World& world, kelvra_ecs::EntityHashMap<kelvra_ecs::Entity>& entity_map) const;
};

inline constexpr kelvra_reflect::NamedPath DYNAMIC_SCENE_PATH =
    KELVRA_NAMED_PATH("kelvra_scene::dynamic_scene", "DynamicScene");

}  // namespace dynamic_scene

using dynamic_scene::DynamicEntity;
using dynamic_scene::DynamicScene;

}  // namespace kelvra_scene

template <>
struct kelvra_reflect::TypePath<kelvra_scene::DynamicScene>
    : kelvra_reflect::NamedTypePath<kelvra_scene::dynamic_scene::DYNAMIC_SCENE_PATH> {};

/*
 * Copies the world owned by a scene into another world by reflection. Resources go first; then the
 * scene's entities all get targets in the caller's map, and only after that are components cloned
 * and written, so an entity may refer to one that is written later. An unregistered type or a
 * failed write returns an error at once and leaves what was already written, while missing
 * component info or a missing type id panics.
 */
#include "kelvra_scene/scene.hpp"

#include "kelvra_scene/reflect_utils.hpp"
#include "write_component.hpp"

#include <kelvra_ecs/entity/entity_disabling.hpp>
#include <kelvra_ecs/entity/filtered_entity.hpp>
#include <kelvra_ecs/query/access.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/panic.hpp>

#include <optional>
#include <string>
#include <vector>

namespace kelvra_scene::scene {

using kelvra_ecs::ComponentId;
using kelvra_ecs::ComponentInfo;
using kelvra_ecs::Entity;
using kelvra_ecs::EntityHashMap;
using kelvra_ecs::World;
using platform::base::Unexpected;

namespace {

// Pass only ids taken from `world` itself: component ids belong to one world, so a missing info
// here means broken bookkeeping and not a bad scene, hence the panic.
const ComponentInfo& info_of(const World& world, ComponentId id) {
  const ComponentInfo* info = world.components().get_info(id);
  if (info == nullptr) platform::base::panic("component_ids in archetypes should have ComponentInfo");
  return *info;
}

}  // namespace

Scene::Scene() : world_(std::make_unique<World>()) {}
// The pointer must not be null, as the write dereferences it unchecked. For the same reason a
// moved-from scene must be assigned again before it is written.
Scene::Scene(std::unique_ptr<World> world) noexcept : world_(std::move(world)) {}
Scene::Scene(Scene&&) noexcept = default;
Scene& Scene::operator=(Scene&&) noexcept = default;
Scene::~Scene() = default;

platform::base::Expected<void, SceneSpawnError> Scene::write_to_world_with(
    World& world, EntityHashMap<Entity>& entity_map, const kelvra_ecs::reflect::AppTypeRegistry& type_registry) const {
  const kelvra_reflect::TypeRegistryArc::ReadGuard guard = type_registry.read();
  const kelvra_reflect::TypeRegistry& registry = *guard;
  // Read only: the cell and the filtered views below are made over the scene world because the
  // reflected component reads take them, and nothing is written through them.
  World& scene_world = *world_;

  // The scene's default query filters are not copied, so that they cannot change which entities
  // the target world's queries skip. If the scene world never registered them, the optional is
  // empty, equals no index and excludes nothing.
  const std::optional<ComponentId> default_filters =
      scene_world.components().get_resource_id(kelvra_ecs::type_id<kelvra_ecs::DefaultQueryFilters>());

  for (const auto entry : scene_world.storages().resources) {
    if (entry.index == default_filters || !entry.value.is_present()) continue;
    const ComponentInfo& info = info_of(scene_world, entry.index);
    const std::optional<kelvra_reflect::TypeId> type = info.reflect_type_id();
    if (!type) platform::base::panic("reflected resources must have a type_id");
    const kelvra_reflect::TypeRegistration* registration = registry.get(*type);
    if (registration == nullptr) return Unexpected(SceneSpawnError::UnregisteredType(info.name()));
    const auto* resource = registration->data<kelvra_ecs::reflect::ReflectResource>();
    if (resource == nullptr) {
      return Unexpected(SceneSpawnError::UnregisteredResource(std::string(registration->type_info().type_path())));
    }
    // Runs before the entities are mapped and is not given the map, so this step translates no
    // entity ids held in a resource.
    if (auto copied = resource->try_copy(scene_world, world, registry); !copied) {
      return Unexpected(write_detail::invalid_value(std::move(copied.error())));
    }
  }

  for (const kelvra_ecs::Archetype& archetype : scene_world.archetypes()) {
    for (const kelvra_ecs::ArchetypeEntity& scene_entity : archetype.entities()) {
      if (!entity_map.contains(scene_entity.entity)) entity_map.emplace(scene_entity.entity, world.spawn_empty().id());
    }
  }

  // The filtered view below shows only what its access covers; without this grant the reflected
  // reads would yield nothing and the components would be skipped without an error.
  kelvra_ecs::Access read_all;
  read_all.read_all_components();
  const kelvra_ecs::UnsafeWorldCell scene_cell = scene_world.as_unsafe_world_cell();
  std::vector<Entity> written;
  // `world` must not be the scene's own world: spawning and inserting would change the archetypes
  // while they are being iterated.
  for (const kelvra_ecs::Archetype& archetype : scene_world.archetypes()) {
    for (const kelvra_ecs::ArchetypeEntity& scene_entity : archetype.entities()) {
      const Entity target =
          write_detail::live_target(world, entity_map, scene_entity.entity, "should have previously spawned an entity");
      written.push_back(target);
      const kelvra_ecs::FilteredEntityRef source(*scene_cell.get_entity(scene_entity.entity), read_all);
      for (const ComponentId id : archetype.components()) {
        const ComponentInfo& info = info_of(scene_world, id);
        // Before any lookup: such components need no registration at all.
        if (info.clone_behavior().is_ignored()) continue;
        // The scene's component id means nothing in the target world, so the type id is the link
        // between them: it leads to the registration whose component data does both the read and
        // the write.
        const std::optional<kelvra_reflect::TypeId> type = info.reflect_type_id();
        if (!type) platform::base::panic("scene components must have a type_id: components without one are not supported");
        const kelvra_reflect::TypeRegistration* registration = registry.get(*type);
        if (registration == nullptr) return Unexpected(SceneSpawnError::UnregisteredType(info.name()));
        const auto* component = registration->data<kelvra_ecs::reflect::ReflectComponent>();
        if (component == nullptr) {
          return Unexpected(SceneSpawnError::UnregisteredComponent(std::string(registration->type_info().type_path())));
        }
        const std::optional<kelvra_reflect::ReflectRef> value = component->reflect(source);
        if (!value) continue;
        // The write works on an owned copy, leaving the scene reusable for further instances. A
        // type that can neither clone itself nor be built through reflection arrives as a dynamic
        // value.
        const kelvra_reflect::PartialReflectBox copy = reflect_utils::clone_reflect_value(value->as_partial(), *registration);
        auto component_written =
            write_detail::write_component(world, entity_map, target, *component, copy.as_ref(), registry);
        if (!component_written) return component_written;
      }
    }
  }
  // The targets stand in archetype order, so a child may come before its parent in this list.
  write_detail::make_hierarchy_whole(world, written);
  return {};
}

}  // namespace kelvra_scene::scene

/*
 * Creates, rewrites and removes the instances of scenes in a world. Requests are queued with a
 * fresh id and carried out later in batches. The spawner keeps a record per instance with its
 * entities and parent, and for each asset a set of instance ids, through which a changed or
 * removed asset finds its instances. Successful writes are also listed as ready and later become
 * events. Static and dynamic scenes share the same templates and differ in the asset type and the
 * members passed in.
 */
#include "kelvra_scene/scene_spawner.hpp"

#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <platform/log/escaped.hpp>
#include <platform/log/log.hpp>

#include <random>
#include <string_view>
#include <utility>
#include <platform/base/never_destroyed.hpp>

namespace kelvra_scene::scene_spawner {

using kelvra_asset::AssetId;
using kelvra_asset::Assets;
using kelvra_ecs::Entity;
using kelvra_ecs::EntityHashMap;
using kelvra_ecs::World;
using platform::base::Expected;
using platform::base::Unexpected;

InstanceId InstanceId::make() {
  // One device per thread: it reads the operating system's generator on every call, so ids never
  // depend on a seed or on each other.
  PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_BEGIN
  thread_local std::random_device device;
  PLATFORM_BASE_EXIT_TIME_DESTRUCTOR_ALLOWED_END
  platform::base::UuidBits bits = 0;
  // Four 32-bit draws fill the 128 bits, the first one ending up in the highest 32.
  for (int word = 0; word < 4; ++word) bits = (bits << 32) | static_cast<platform::base::UuidBits>(device());
  platform::base::Uuid uuid = platform::base::Uuid::from_u128(bits);
  // Keeps the low four bits and sets the high four to 0100: a byte 0xab becomes 0x4b. The next
  // line keeps six bits and sets the top two to 10, so 0xff becomes 0xbf.
  uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0f) | 0x40);  // version 4
  uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3f) | 0x80);  // the standard variant
  return InstanceId{uuid};
}

namespace {

constexpr std::string_view SCENE_SPAWNER_LOG_TARGET = "kelvra_scene::scene_spawner";

// Despawns every still existing entity of `entities` (a despawn takes the entity's children with
// it, so later entries may already be gone) and empties the map.
void despawn_entities(World& world, EntityHashMap<Entity>& entities) {
  for (const auto& [scene_entity, world_entity] : entities) {
    if (world.get_entity(world_entity)) world.despawn(world_entity);
  }
  // The map must be empty before a scene is written again, or it would still name the despawned
  // entities.
  entities.clear();
}

// An instance without a parent is never counted as orphaned; only a parent that was given and no
// longer exists makes this true.
bool parent_is_gone(const World& world, const std::optional<Entity>& parent) {
  return parent && !world.entities().contains(*parent);
}

// Looks the asset up and runs the write on it while the asset collection is held by
// resource_scope. The caller supplies the error for a missing asset, since its kind depends on the
// scene type.
template <class A, class Write>
Expected<void, SceneSpawnError> write_stored(World& world, AssetId<A> id, Write&& write, SceneSpawnError missing) {
  return world.resource_scope<Assets<A>>([&](World& scope, Assets<A>& assets) -> Expected<void, SceneSpawnError> {
    const A* asset = assets.get(id);
    if (asset == nullptr) return Unexpected(std::move(missing));
    return write(scope, *asset);
  });
}

template <class A>
Expected<void, SceneSpawnError> spawn_internal(World& world, AssetId<A> id, EntityHashMap<Entity>& entity_map) {
  if constexpr (std::is_same_v<A, Scene>) {
    return spawn_sync_internal(world, id, entity_map);
  } else {
    return spawn_dynamic_internal(world, id, entity_map);
  }
}

// Only the missing-scene kind that belongs to A counts. Callers use it to tell an asset that may
// still arrive from a write that really failed.
template <class A>
bool is_missing(const SceneSpawnError& error) {
  return error.kind() ==
         (std::is_same_v<A, Scene> ? SceneSpawnError::Kind::NonExistentRealScene : SceneSpawnError::Kind::NonExistentScene);
}

// A write that failed: logged, and what it wrote despawned. The instance stays registered
// without entities, so that a change of its asset writes it again.
void drop_failed_write(World& world, InstanceInfo& instance, const SceneSpawnError& error,
                       Expected<void, SceneSpawnError>& first) {
  platform::log::error(SCENE_SPAWNER_LOG_TARGET, "a scene instance could not be written: {}",
                       platform::log::escaped(error.to_string()));
  despawn_entities(world, instance.entities);
  // Only the first error of a batch is kept for the caller; later ones appear in the log alone.
  if (first) first = Unexpected(error);
}

template <class A>
Expected<void, SceneSpawnError> spawn_pending(SceneSpawner& spawner, World& world, std::vector<PendingSpawn<A>>& pending,
                                              platform::base::HashMap<AssetId<A>, SceneSpawner::InstanceSet>& sets) {
  // The queue is emptied before the loop because requests for missing assets are pushed back onto
  // it. Walking the queue itself would invalidate the iteration.
  std::vector<PendingSpawn<A>> taken = std::exchange(pending, {});
  Expected<void, SceneSpawnError> first;
  for (PendingSpawn<A>& request : taken) {
    // The parent died during this run (a root holder inside an instance despawned or rewritten
    // just before): the request goes as a request with a dead parent goes before any spawn.
    if (parent_is_gone(world, request.parent)) continue;
    InstanceInfo instance{{}, request.parent};
    const AssetId<A> id = request.handle.id();
    Expected<void, SceneSpawnError> written = spawn_internal(world, id, instance.entities);
    if (!written && is_missing<A>(written.error())) {
      // The asset is not there yet, so the request waits for a later run under the same id.
      // Nothing is logged or recorded. With three requests, one missing, one failing and one
      // written, one stays queued, two get records, one is ready, and the failure is returned.
      pending.push_back(std::move(request));
      continue;
    }
    if (written) {
      set_scene_instance_parent_sync(world, instance);
      spawner.ready_instances.push_back(ReadyInstance{request.id, request.parent});
    } else {
      drop_failed_write(world, instance, written.error(), first);
    }
    // Done for failed writes too: update_spawned finds instances through the set and the record,
    // so both are needed for a later retry.
    spawner.instances.insert_or_assign(request.id, std::move(instance));
    sets[id].insert(request.id);
  }
  return first;
}

template <class A>
void despawn_assets(SceneSpawner& spawner, World& world, std::vector<AssetId<A>>& pending,
                    platform::base::HashMap<AssetId<A>, SceneSpawner::InstanceSet>& sets) {
  for (const AssetId<A> id : std::exchange(pending, {})) {
    const auto found = sets.find(id);
    if (found == sets.end()) continue;
    // The set is moved out and its entry erased before anything is despawned, so the loop walks a
    // set of its own whatever the despawns change in the shared map.
    const SceneSpawner::InstanceSet instances = std::move(found->second);
    sets.erase(found);
    for (const InstanceId instance : instances) spawner.despawn_instance_sync(world, instance);
  }
}

// Rewrites the instances of the given assets in place: the old entities go, new ones are written,
// and id and parent stay the same. A failure does not stop the remaining instances.
template <class A>
Expected<void, SceneSpawnError> update_spawned(SceneSpawner& spawner, World& world, const std::vector<AssetId<A>>& ids,
                                               const platform::base::HashMap<AssetId<A>, SceneSpawner::InstanceSet>& sets) {
  if (ids.empty() || sets.empty()) return {};
  Expected<void, SceneSpawnError> first;
  for (const AssetId<A> id : ids) {
    const auto found = sets.find(id);
    if (found == sets.end()) continue;
    for (const InstanceId instance_id : found->second) {
      const auto record = spawner.instances.find(instance_id);
      // A set may still name an instance whose record is gone, for example after
      // despawn_instance_sync, which does not touch the sets. Such ids are passed over.
      if (record == spawner.instances.end()) continue;
      InstanceInfo& instance = record->second;
      despawn_entities(world, instance.entities);
      // Its holder is gone and the removal hook could not reach the spawner: the instance ends
      // here instead of coming back at top level.
      if (parent_is_gone(world, instance.parent)) {
        spawner.instances.erase(record);
        continue;
      }
      if (Expected<void, SceneSpawnError> written = spawn_internal(world, id, instance.entities); !written) {
        drop_failed_write(world, instance, written.error(), first);
        continue;
      }
      // New entities have no link to the old parent, so they are attached again before the
      // instance is announced as ready.
      set_scene_instance_parent_sync(world, instance);
      spawner.ready_instances.push_back(ReadyInstance{instance_id, instance.parent});
    }
  }
  return first;
}

}  // namespace

// Only queues the request; no entity exists when this returns. The id is the one the instance is
// recorded under later, so the caller can use it to refer to the instance from now on.
InstanceId SceneSpawner::queue_scene_spawn(kelvra_asset::Handle<Scene> handle, Entity parent) {
  const InstanceId id = InstanceId::make();
  pending_scene_spawns.push_back(PendingSpawn<Scene>{std::move(handle), id, parent});
  return id;
}

InstanceId SceneSpawner::queue_dynamic_scene_spawn(kelvra_asset::Handle<DynamicScene> handle, Entity parent) {
  const InstanceId id = InstanceId::make();
  pending_dynamic_scene_spawns.push_back(PendingSpawn<DynamicScene>{std::move(handle), id, parent});
  return id;
}

void SceneSpawner::queue_instance_despawn(InstanceId id) { pending_instance_despawns.push_back(id); }

Expected<void, SceneSpawnError> SceneSpawner::spawn_queued_scenes(World& world) {
  Expected<void, SceneSpawnError> dynamic = spawn_pending(*this, world, pending_dynamic_scene_spawns, dynamic_scene_instances);
  Expected<void, SceneSpawnError> scenes = spawn_pending(*this, world, pending_scene_spawns, scene_instances);
  // Both queues are processed in any case. When both fail, the error of the dynamic scenes is
  // returned and the other has already been logged.
  return dynamic ? scenes : dynamic;
}

// Works by asset: all recorded instances of a queued asset are despawned. An asset without
// instances is skipped, and the result is success in every case.
Expected<void, SceneSpawnError> SceneSpawner::despawn_queued_scenes(World& world) {
  despawn_assets(*this, world, pending_scene_despawns, scene_instances);
  despawn_assets(*this, world, pending_dynamic_scene_despawns, dynamic_scene_instances);
  return {};
}

void SceneSpawner::despawn_instance_sync(World& world, InstanceId id) {
  const auto found = instances.find(id);
  if (found == instances.end()) return;
  // The record is taken out before its entities are despawned, so code triggered by the despawn no
  // longer finds the instance. An unknown id does nothing.
  InstanceInfo instance = std::move(found->second);
  instances.erase(found);
  despawn_entities(world, instance.entities);
}

Expected<void, SceneSpawnError> SceneSpawner::update_spawned_scenes(World& world,
                                                                    const std::vector<AssetId<Scene>>& scene_ids) {
  return update_spawned(*this, world, scene_ids, scene_instances);
}

Expected<void, SceneSpawnError> SceneSpawner::update_spawned_dynamic_scenes(
    World& world, const std::vector<AssetId<DynamicScene>>& scene_ids) {
  return update_spawned(*this, world, scene_ids, dynamic_scene_instances);
}

void SceneSpawner::trigger_scene_ready_events(World& world) {
  // Taking the list out means that an instance is announced once for each successful write.
  for (const ReadyInstance& ready : std::exchange(ready_instances, {})) {
    const SceneInstanceReady event{ready.parent.value_or(kelvra_ecs::PLACEHOLDER), ready.id};
    // The event is captured by value, since the command runs after this loop has moved on. An
    // instance without a parent is reported with PLACEHOLDER as its parent.
    world.command_queue().push([event](World& target) { target.trigger(event); });
  }
}

// Drops the record only. The entities stay in the world, but the spawner can no longer update or
// despawn them.
void SceneSpawner::unregister_instance(InstanceId id) { instances.erase(id); }

Expected<void, SceneSpawnError> spawn_sync_internal(World& world, AssetId<Scene> id, EntityHashMap<Entity>& entity_map) {
  return write_stored<Scene>(
      world, id,
      [&](World& scope, const Scene& scene) {
        // A copy of the shared handle: the write may add resources to the world.
        const kelvra_ecs::reflect::AppTypeRegistry registry = scope.resource<kelvra_ecs::reflect::AppTypeRegistry>();
        return scene.write_to_world_with(scope, entity_map, registry);
      },
      SceneSpawnError::NonExistentRealScene(id));
}

Expected<void, SceneSpawnError> spawn_dynamic_internal(World& world, AssetId<DynamicScene> id,
                                                       EntityHashMap<Entity>& entity_map) {
  return write_stored<DynamicScene>(
      world, id, [&](World& scope, const DynamicScene& scene) { return scene.write_to_world(scope, entity_map); },
      SceneSpawnError::NonExistentScene(id));
}

void set_scene_instance_parent_sync(World& world, const InstanceInfo& instance) {
  if (!instance.parent || instance.entities.empty()) return;
  const Entity parent = *instance.parent;
  // A parent that is gone is not touched; the roots stay where they are.
  if (!world.entities().contains(parent)) return;
  for (const auto& [scene_entity, world_entity] : instance.entities) {
    auto entity = world.get_entity(world_entity);
    // Only entities without a ChildOf are attached, which keeps the scene's own hierarchy. If a
    // scene holds A and its child B, A goes under the parent and B stays under A. Entities that
    // have vanished since the write are skipped.
    if (!entity || entity->contains<kelvra_ecs::ChildOf>()) continue;
    world.entity_mut(parent).add_child(world_entity);
  }
}

}  // namespace kelvra_scene::scene_spawner

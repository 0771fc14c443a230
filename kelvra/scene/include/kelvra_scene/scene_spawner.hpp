#pragma once

// The scene spawner (module kelvra_scene::scene_spawner): the `SceneSpawner` resource that owns
// every scene instance of the app world, the instance id and the holder's `SceneInstance`
// component, the `SceneInstanceReady` event, and the two spawn systems.
//
// Requests never touch the world when made: they are queued in the resource and carried out once
// per frame by `scene_spawner_system`, in a fixed order (despawns, spawns, rewrites, then the ready
// events).

#include "kelvra_scene/dynamic_scene.hpp"
#include "kelvra_scene/scene.hpp"
#include "kelvra_scene/scene_spawn_error.hpp"

#include <kelvra_asset/event.hpp>
#include <kelvra_asset/asset_events.hpp>
#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/message/message.hpp>

#include <platform/base/expected.hpp>
#include <platform/base/hash.hpp>
#include <platform/base/uuid.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvra_ecs {
class World;
}  // namespace kelvra_ecs

namespace kelvra_scene::scene_spawner {

// The id of one scene instance: a random version-4 UUID, never derived from anything and never
// reused. Compared and hashed by value.
struct InstanceId {
  platform::base::Uuid uuid;

  // A freshly generated id (122 random bits from the operating system's generator).
  [[nodiscard]] static InstanceId make();

  friend bool operator==(const InstanceId&, const InstanceId&) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    const platform::base::UuidBits bits = uuid.as_u128();
    return platform::base::hash_combine(platform::base::hash_u64(static_cast<std::uint64_t>(bits >> 64)),
                                        static_cast<std::uint64_t>(bits));
  }
};

// One registered instance: the world entity written for each entity of the asset's own world, and
// the entity its roots hang under (and on which its readiness is reported).
struct InstanceInfo {
  kelvra_ecs::EntityHashMap<kelvra_ecs::Entity> entities;
  std::optional<kelvra_ecs::Entity> parent;
};

// The component of a root holder naming the instance last requested for it. Table storage,
// mutable, no hooks, no required components.
struct SceneInstance {
  InstanceId id;
};

// Triggered on an instance's parent (the placeholder entity for an instance without one) once the
// instance has been written, after the spawner is back in the world. Only global observers and the
// target's own observers see it.
struct SceneInstanceReady {
  kelvra_ecs::Entity entity;
  InstanceId instance_id;

  [[nodiscard]] kelvra_ecs::Entity event_target() const noexcept { return entity; }
  friend bool operator==(const SceneInstanceReady&, const SceneInstanceReady&) = default;
};

template <class A>
struct PendingSpawn {
  kelvra_asset::Handle<A> handle;
  InstanceId id;
  std::optional<kelvra_ecs::Entity> parent;
};

struct ReadyInstance {
  InstanceId id;
  std::optional<kelvra_ecs::Entity> parent;
};

// Owns every scene instance of the app world. Each list is taken whole by the step that processes
// it; entries appended meanwhile (a re-queued spawn) wait for the next run. Ids in the per-asset
// sets without a record in `instances` are stale and skipped.
class SceneSpawner {
 public:
  using InstanceSet = platform::base::HashSet<InstanceId>;

  platform::base::HashMap<InstanceId, InstanceInfo> instances;
  platform::base::HashMap<kelvra_asset::AssetId<Scene>, InstanceSet> scene_instances;
  platform::base::HashMap<kelvra_asset::AssetId<DynamicScene>, InstanceSet> dynamic_scene_instances;
  std::vector<PendingSpawn<Scene>> pending_scene_spawns;
  std::vector<PendingSpawn<DynamicScene>> pending_dynamic_scene_spawns;
  std::vector<kelvra_asset::AssetId<Scene>> pending_scene_despawns;
  std::vector<kelvra_asset::AssetId<DynamicScene>> pending_dynamic_scene_despawns;
  std::vector<InstanceId> pending_instance_despawns;
  std::vector<ReadyInstance> ready_instances;
  kelvra_ecs::MessageReadCursor<kelvra_asset::AssetEvent<Scene>> scene_event_cursor;
  kelvra_ecs::MessageReadCursor<kelvra_asset::AssetEvent<DynamicScene>> dynamic_scene_event_cursor;
  platform::base::HashMap<kelvra_asset::AssetId<Scene>, std::uint32_t> recent_scene_changes;
  platform::base::HashMap<kelvra_asset::AssetId<DynamicScene>, std::uint32_t> recent_dynamic_scene_changes;

  // Queue operations: they change only the resource.
  InstanceId queue_scene_spawn(kelvra_asset::Handle<Scene> handle, kelvra_ecs::Entity parent);
  InstanceId queue_dynamic_scene_spawn(kelvra_asset::Handle<DynamicScene> handle, kelvra_ecs::Entity parent);
  void queue_instance_despawn(InstanceId id);

  // World operations, run by `scene_spawner_system` while this resource is out of the world.
  //
  // Writes the pending dynamic scenes, then the pending scenes, each into a new entity map; a
  // request whose asset is not stored yet goes back to its list unchanged; one whose parent is
  // gone (the spawner itself despawned it earlier in the run) is dropped unwritten. A request whose
  // write fails (the scene holds what the world cannot take) is logged as an error with the
  // spawn error's text, what it wrote is despawned, and it is registered as an instance without
  // entities that is not reported ready: a changed asset writes it again. The other requests go
  // on; the answer is the first such error.
  platform::base::Expected<void, SceneSpawnError> spawn_queued_scenes(kelvra_ecs::World& world);
  // Despawns every instance of the queued scene assets, then of the queued dynamic scene assets.
  platform::base::Expected<void, SceneSpawnError> despawn_queued_scenes(kelvra_ecs::World& world);
  // Removes the instance's record and despawns its still existing entities.
  void despawn_instance_sync(kelvra_ecs::World& world, InstanceId id);
  // Rewrites every live instance of the listed assets with all-new entities, keeping its id and
  // parent, and lists it as ready again; an instance whose parent is gone is despawned and
  // forgotten instead. A rewrite that fails is logged, despawned and kept without entities, as a
  // failed spawn is; the others go on, and the answer is the first error.
  platform::base::Expected<void, SceneSpawnError> update_spawned_scenes(
      kelvra_ecs::World& world, const std::vector<kelvra_asset::AssetId<Scene>>& scene_ids);
  platform::base::Expected<void, SceneSpawnError> update_spawned_dynamic_scenes(
      kelvra_ecs::World& world, const std::vector<kelvra_asset::AssetId<DynamicScene>>& scene_ids);
  // Queues one `SceneInstanceReady` trigger per ready instance, in order, on the world's own
  // command queue; the observers run when that queue is next applied.
  void trigger_scene_ready_events(kelvra_ecs::World& world);
  // Forgets the instance; its entities stay in the world and the per-asset sets are unchanged.
  void unregister_instance(InstanceId id);
};

// Writes one asset into `world` through `entity_map`, with its storage taken out of the world for
// the write. An asset that is not stored is `NonExistentRealScene` (`NonExistentScene`).
platform::base::Expected<void, SceneSpawnError> spawn_sync_internal(
    kelvra_ecs::World& world, kelvra_asset::AssetId<Scene> id, kelvra_ecs::EntityHashMap<kelvra_ecs::Entity>& entity_map);
platform::base::Expected<void, SceneSpawnError> spawn_dynamic_internal(
    kelvra_ecs::World& world, kelvra_asset::AssetId<DynamicScene> id,
    kelvra_ecs::EntityHashMap<kelvra_ecs::Entity>& entity_map);
// Attaches the instance's root entities (those without `ChildOf`) to its parent. A parent that no
// longer exists is not touched.
void set_scene_instance_parent_sync(kelvra_ecs::World& world, const InstanceInfo& instance);

}  // namespace kelvra_scene::scene_spawner

namespace kelvra_scene {
using scene_spawner::InstanceId;
using scene_spawner::SceneInstance;
using scene_spawner::SceneInstanceReady;
using scene_spawner::SceneSpawner;
}  // namespace kelvra_scene

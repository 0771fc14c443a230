/*
 * Turns scene root components into queued spawns and then carries the queues out against the
 * world. scene_spawner records on each matched entity which instance its root stands for, and
 * scene_spawner_system works through what is queued; the two meet in the SceneSpawner resource.
 * The second system reads asset events before it changes any instance, so the ids to rewrite are
 * chosen from the instances known when it started.
 */
#include "kelvra_scene/spawn_systems.hpp"

#include <kelvra_asset/asset_events.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/world/world.hpp>

#include <platform/base/panic.hpp>

#include <string>
#include <utility>
#include <vector>

namespace kelvra_scene::scene_spawner {

using kelvra_asset::AssetEvent;
using kelvra_asset::AssetEventKind;
using kelvra_asset::AssetId;
using kelvra_ecs::Entity;
using kelvra_ecs::World;

namespace {

template <class Root, class Query, class Queue>
void request_spawns(kelvra_ecs::Commands& commands, Query& roots, Queue&& queue_spawn, SceneSpawner& spawner) {
  roots.for_each([&](Entity entity, const Root& root, std::optional<kelvra_ecs::Mut<SceneInstance>> instance) {
    const InstanceId id = queue_spawn(root.handle, entity);
    if (instance) {
      // The component still holds the previous id here, so it has to be read for the despawn queue
      // before the next line overwrites it. The other way round, the new instance would be queued
      // for removal and the old one would stay.
      spawner.queue_instance_despawn(instance->get().id);
      instance->get_mut().id = id;
    } else {
      commands.entity(entity).insert(SceneInstance{id});
    }
  });
}

template <class A>
void drop_dead_requests(const World& world, std::vector<PendingSpawn<A>>& pending) {
  // Requests without a parent are kept: only a parent that was named and has since left the world
  // drops one.
  std::erase_if(pending, [&](const PendingSpawn<A>& request) {
    return request.parent && !world.entities().contains(*request.parent);
  });
}

// The ids whose instances a modified event asks to rewrite; every added or modified event
// (re)starts the id's window of recent changes.
template <class A, class Sets>
std::vector<AssetId<A>> read_changes(const World& world, kelvra_ecs::MessageReadCursor<AssetEvent<A>>& cursor,
                                     platform::base::HashMap<AssetId<A>, std::uint32_t>& recent, const Sets& sets) {
  std::vector<AssetId<A>> updates;
  for (const AssetEvent<A>& event : cursor.read(world.resource<kelvra_ecs::Messages<AssetEvent<A>>>())) {
    if (event.kind == AssetEventKind::Added) {
      recent.insert_or_assign(event.id, 0u);
    } else if (event.kind == AssetEventKind::Modified) {
      // Looked up before the insert, which would make it true for every id. So an Added followed
      // by a Modified of the same id in one batch gives no update, and several Modified events
      // give one at most.
      const bool recently_changed = recent.contains(event.id);
      recent.insert_or_assign(event.id, 0u);
      if (!recently_changed && sets.contains(event.id)) updates.push_back(event.id);
    }
  }
  return updates;
}

template <class A>
void age_changes(platform::base::HashMap<AssetId<A>, std::uint32_t>& recent) {
  // Old entries go before the rest age. An id set to 0 in run 1 ends that run at 1, run 2 at 2 and
  // run 3 at 3, and is erased at the end of run 4. A Modified event read in runs 2 to 4 is
  // therefore held back, and starts the count again at 0.
  platform::base::erase_if(recent, [](const auto& entry) { return entry.second > 2; });
  for (auto& [id, age] : recent) ++age;
}

[[noreturn]] void panic_unexpected(const SceneSpawnError& error) {
  platform::base::panic("called `Result::unwrap()` on an `Err` value: " + error.debug_string());
}

}  // namespace

void scene_spawner(kelvra_ecs::Commands commands, SceneRootQuery scene_roots, DynamicSceneRootQuery dynamic_scene_roots,
                   kelvra_ecs::ResMut<SceneSpawner> spawner_param) {
  SceneSpawner& spawner = spawner_param.get_mut();
  request_spawns<components::SceneRoot>(
      commands, scene_roots,
      [&](const kelvra_asset::Handle<Scene>& handle, Entity parent) { return spawner.queue_scene_spawn(handle, parent); },
      spawner);
  request_spawns<components::DynamicSceneRoot>(
      commands, dynamic_scene_roots,
      [&](const kelvra_asset::Handle<DynamicScene>& handle, Entity parent) {
        return spawner.queue_dynamic_scene_spawn(handle, parent);
      },
      spawner);
}

void scene_spawner_system(World& world) {
  world.resource_scope<SceneSpawner>([](World& scope, SceneSpawner& spawner) {
    drop_dead_requests(scope, spawner.pending_dynamic_scene_spawns);
    drop_dead_requests(scope, spawner.pending_scene_spawns);

    const std::vector<AssetId<Scene>> scene_updates =
        read_changes(scope, spawner.scene_event_cursor, spawner.recent_scene_changes, spawner.scene_instances);
    const std::vector<AssetId<DynamicScene>> dynamic_updates =
        read_changes(scope, spawner.dynamic_scene_event_cursor, spawner.recent_dynamic_scene_changes,
                     spawner.dynamic_scene_instances);

    if (auto despawned = spawner.despawn_queued_scenes(scope); !despawned) panic_unexpected(despawned.error());
    // Taking the whole queue first leaves an empty one in the spawner, so an id queued while the
    // loop runs cannot disturb the vector being walked.
    for (const InstanceId id : std::exchange(spawner.pending_instance_despawns, {})) {
      spawner.despawn_instance_sync(scope, id);
    }
    // A scene that cannot be written comes from its asset's data: the spawner has logged it, and
    // the frame goes on.
    (void)spawner.spawn_queued_scenes(scope);
    (void)spawner.update_spawned_scenes(scope, scene_updates);
    (void)spawner.update_spawned_dynamic_scenes(scope, dynamic_updates);
    spawner.trigger_scene_ready_events(scope);

    age_changes(spawner.recent_scene_changes);
    age_changes(spawner.recent_dynamic_scene_changes);
  });
}

}  // namespace kelvra_scene::scene_spawner

#pragma once

// The two systems through which scenes reach the app world, both in the `SpawnScene` schedule,
// chained: `scene_spawner` turns added or changed root components into spawn requests, then the
// exclusive `scene_spawner_system` carries out everything pending.

#include "kelvra_scene/components.hpp"
#include "kelvra_scene/scene_spawner.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/query/query.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/system/system_param.hpp>
#include <kelvra_ecs/world/commands.hpp>

#include <tuple>

namespace kelvra_scene::scene_spawner {

// Holders whose `SceneRoot` was added or changed since the last run, without a `DynamicSceneRoot`.
using SceneRootQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const components::SceneRoot&, kelvra_ecs::Option<kelvra_ecs::Mut<SceneInstance>>>,
    std::tuple<kelvra_ecs::Changed<components::SceneRoot>, kelvra_ecs::Without<components::DynamicSceneRoot>>>;
// The same for `DynamicSceneRoot`, without a `SceneRoot`.
using DynamicSceneRootQuery = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Entity, const components::DynamicSceneRoot&,
               kelvra_ecs::Option<kelvra_ecs::Mut<SceneInstance>>>,
    std::tuple<kelvra_ecs::Changed<components::DynamicSceneRoot>, kelvra_ecs::Without<components::SceneRoot>>>;

// Requests a new instance for every matched holder, with the holder as parent, and records its id
// in the holder's `SceneInstance`; a holder that had one gets its old instance queued for despawn.
// Any change of a root therefore replaces the instance.
void scene_spawner(kelvra_ecs::Commands commands, SceneRootQuery scene_roots, DynamicSceneRootQuery dynamic_scene_roots,
                   kelvra_ecs::ResMut<SceneSpawner> spawner);

// Carries out, with the `SceneSpawner` out of the world: dropping requests whose parent died,
// reading the asset events, whole-asset despawns, instance despawns, spawns, rewrites of changed
// assets (a modified event rewrites only if no added or modified event of the asset came in that
// run or the three before), then queues the ready events and ages the recent changes. A spawn
// error stops the program with its display text, a rewrite error with its debug form.
void scene_spawner_system(kelvra_ecs::World& world);

}  // namespace kelvra_scene::scene_spawner

#pragma once

// The vegetation's systems, for the plugin and the module's tests.

#include "ostrel_client/environment/asset_root.hpp"
#include "ostrel_client/environment/vegetation.hpp"
#include "ostrel_client/world.hpp"

#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/hierarchy/hierarchy.hpp>
#include <kelvra_ecs/observer/on.hpp>
#include <kelvra_ecs/query/query_filter.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_scene/scene_spawner.hpp>
#include <kelvra_time/time.hpp>
#include <kelvra_transform/transform.hpp>

namespace ostrel_client::environment::vegetation {

// Once at start-up: reads the planting below the asset root, checks the nine model files and asks
// for their first scenes. On any failure one error record is logged and `Vegetation` is left as it
// was.
void setup(kelvra_ecs::ResMut<Vegetation> vegetation, kelvra_ecs::Res<AssetRoot> root,
           kelvra_ecs::Res<kelvra_asset::AssetServer> server);

// Every frame: counts down to the next pass and, with vegetation on and exactly one walker, carries
// out `plan_pass` through `commands`. Each new root gets `no_shadow` attached.
void stream(kelvra_ecs::Commands commands, kelvra_ecs::ResMut<Vegetation> vegetation,
            kelvra_ecs::Res<kelvra_time::Time<>> time, kelvra_ecs::Res<kelvra_asset::AssetServer> server,
            kelvra_ecs::Query<const kelvra_transform::Transform&, kelvra_ecs::With<Walker>> walkers);

// The observer of one tree root: once its scene instance is ready, every entity below the root,
// at any depth, gets `NotShadowCaster`; the root itself does not.
void no_shadow(kelvra_ecs::On<kelvra_scene::scene_spawner::SceneInstanceReady> ready,
               kelvra_ecs::Query<const kelvra_ecs::Children&> children, kelvra_ecs::Commands commands);

}  // namespace ostrel_client::environment::vegetation

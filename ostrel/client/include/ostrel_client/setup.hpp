#pragma once

// The client's start-up system that builds the static world: the seven scenes it loads (the
// avatar model and the six world scenes), the lights, the entrance door and the walker camera. Its
// records are in world.hpp and avatar.hpp; this header carries the engine types its parameters
// name, so that an app can register it.

#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>

#include "ostrel_client/world.hpp"

namespace ostrel_client {

// Starts loading the avatar scene and the six world scenes (each handle appended to `scenes`
// before its root is spawned) and queues `AvatarScene`, the scene roots, one directional and four
// point lights, the two door leaves with their frame, and the walker camera.
void setup(kelvra_ecs::ResMut<LoadedScenes> scenes, kelvra_ecs::Commands commands,
           kelvra_ecs::Res<kelvra_asset::AssetServer> asset_server,
           kelvra_ecs::ResMut<kelvra_asset::Assets<kelvra_mesh::Mesh>> meshes,
           kelvra_ecs::ResMut<kelvra_asset::Assets<kelvra_pbr::pbr_material::StandardMaterial>> materials);

}  // namespace ostrel_client

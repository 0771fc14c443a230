#pragma once

// The world sync: once a frame, the latest server snapshot placed into the world. The walker
// stands at the own player's position at eye height, the two door leaves take the door angle's
// poses, and every other listed player has one avatar, spawned hidden when it first appears,
// moved (and its `Locomotion` kept) while listed, despawned with its scene instance once gone.

#include "ostrel_client/avatar.hpp"
#include "ostrel_client/network.hpp"
#include "ostrel_client/remotes.hpp"
#include "ostrel_client/world.hpp"

#include <kelvra_ecs/change_detection/change_detection.hpp>
#include <kelvra_ecs/query/query_param.hpp>
#include <kelvra_ecs/world/commands.hpp>
#include <kelvra_time/time.hpp>
#include <kelvra_transform/transform.hpp>

#include <tuple>

namespace ostrel_client {

// Added to the own player's y to place the walker camera.
inline constexpr float EYE_HEIGHT = 1.65F;
// The y of both door leaves' centres.
inline constexpr float DOOR_LEAF_HEIGHT = 10.505F;
// The smallest horizontal move that counts as a step, and the largest (beyond it: a jump).
inline constexpr float STEP_THRESHOLD = 0.002F;
inline constexpr float JUMP_THRESHOLD = 2.0F;

using WalkerParam = kelvra_ecs::Single<
    kelvra_ecs::Mut<kelvra_transform::Transform>,
    std::tuple<kelvra_ecs::With<Walker>, kelvra_ecs::Without<DoorLeaf>, kelvra_ecs::Without<Remote>>>;
using DoorLeaves =
    kelvra_ecs::Query<std::tuple<const DoorLeaf&, kelvra_ecs::Mut<kelvra_transform::Transform>>,
                      std::tuple<kelvra_ecs::Without<Walker>, kelvra_ecs::Without<Remote>>>;
using RemoteAvatars = kelvra_ecs::Query<
    std::tuple<kelvra_ecs::Mut<kelvra_transform::Transform>, kelvra_ecs::Mut<avatar::Locomotion>>,
    std::tuple<kelvra_ecs::With<Remote>, kelvra_ecs::Without<Walker>, kelvra_ecs::Without<DoorLeaf>>>;

// Applies the latest snapshot under the state lock, held for the whole run. Skipped for the frame
// unless exactly one walker exists.
void sync_world(kelvra_ecs::Commands commands, kelvra_ecs::Res<Network> network, WalkerParam walker,
                DoorLeaves leaves, RemoteAvatars avatars, kelvra_ecs::ResMut<Remotes> remotes,
                kelvra_ecs::Res<avatar::AvatarScene> scene, kelvra_ecs::Res<kelvra_time::Time<>> time);

}  // namespace ostrel_client

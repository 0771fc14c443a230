#include "ostrel_client/world_sync.hpp"

#include "ostrel_client/avatar_animation.hpp"

#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/observer/observer_component.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_scene/components.hpp>
#include <kelvra_scene/scene.hpp>
#include <ostrel_protocol/navigation.hpp>
#include <platform/base/hash.hpp>
#include <platform/vecmath/quat.hpp>
#include <platform/vecmath/vec.hpp>

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace ostrel_client {

namespace {

// Queues the despawn of an avatar root with everything below it (its scene instance). A root that
// is already gone is left to the world, which only warns when the command is applied; asking the
// commands for an entity the allocator no longer knows would stop the program.
void sync_despawn_avatar(kelvra_ecs::Commands& commands, kelvra_ecs::Entity root) {
  if (auto live = commands.get_entity(root)) {
    live->despawn();
    return;
  }
  commands.queue([root](kelvra_ecs::World& world) { world.despawn(root); });
}

kelvra_transform::Transform sync_avatar_transform(const ostrel_protocol::PlayerState& player) {
  kelvra_transform::Transform at = kelvra_transform::Transform::from_translation(
      vecmath::Vec3{player.position.x, player.position.y, player.position.z});
  at.rotation = vecmath::Quat::from_rotation_y(player.yaw);
  return at;
}

// Moves a present avatar to the listed position and yaw. A horizontal move beyond the jump
// threshold (or one that is not finite) is no step: the avatar stands idle; a smaller one beyond
// the step threshold is a step seen now; anything shorter keeps what it was doing.
void sync_move_avatar(kelvra_transform::Transform& transform, avatar::Locomotion& locomotion,
                      const ostrel_protocol::PlayerState& player, float now) {
  const float dx = player.position.x - transform.translation.x;
  const float dz = player.position.z - transform.translation.z;
  const float distance = std::sqrt(dx * dx + dz * dz);
  // Written so that a NaN distance lands on the idle branch.
  if (!(distance <= JUMP_THRESHOLD)) {
    locomotion = avatar::Locomotion::idle();
  } else if (distance > STEP_THRESHOLD) {
    locomotion = avatar::Locomotion::walking(now);
  }
  transform.translation = vecmath::Vec3{player.position.x, player.position.y, player.position.z};
  transform.rotation = vecmath::Quat::from_rotation_y(player.yaw);
}

}  // namespace

void sync_world(kelvra_ecs::Commands commands, kelvra_ecs::Res<Network> network, WalkerParam walker,
                DoorLeaves leaves, RemoteAvatars avatars, kelvra_ecs::ResMut<Remotes> remotes,
                kelvra_ecs::Res<avatar::AvatarScene> scene, kelvra_ecs::Res<kelvra_time::Time<>> time) {
  // Held to the end: the whole run sees one snapshot, its players and its door angle together.
  const auto state = network->state()->lock();
  const std::vector<ostrel_protocol::PlayerState>& players = state->players;
  const std::string& own_id = state->player_id;

  for (const ostrel_protocol::PlayerState& player : players) {
    if (player.id != own_id) continue;
    // The rotation is the controls' look: only the translation is the server's.
    walker->translation =
        vecmath::Vec3{player.position.x, player.position.y + EYE_HEIGHT, player.position.z};
    break;
  }

  const std::array<ostrel_protocol::navigation::DoorLeafPose, 2> poses =
      ostrel_protocol::navigation::door_leaves(state->door_angle);
  leaves.for_each([&poses](const DoorLeaf& leaf, auto&& transform) {
    if (leaf.index >= poses.size()) return;
    const ostrel_protocol::navigation::DoorLeafPose& pose = poses[leaf.index];
    kelvra_transform::Transform placed =
        kelvra_transform::Transform::from_translation(vecmath::Vec3{pose.x, DOOR_LEAF_HEIGHT, pose.z});
    placed.rotation = vecmath::Quat::from_rotation_y(pose.yaw);
    *transform = placed;
  });

  // Departures: one pass over the listed ids (the own one included) into a set, one over the
  // avatars, instead of comparing every avatar with every player.
  platform::base::HashMap<std::string, kelvra_ecs::Entity>& by_id = remotes->by_id;
  if (!by_id.empty()) {
    platform::base::HashSet<std::string_view> listed;
    listed.reserve(players.size());
    for (const ostrel_protocol::PlayerState& player : players) listed.insert(player.id);
    for (auto entry = by_id.begin(); entry != by_id.end();) {
      if (listed.contains(std::string_view(entry->first))) {
        ++entry;
        continue;
      }
      sync_despawn_avatar(commands, entry->second);
      by_id.erase(entry++);
    }
  }

  const float now = time->elapsed_secs();
  for (const ostrel_protocol::PlayerState& player : players) {
    if (player.id == own_id) continue;
    if (const auto known = by_id.find(player.id); known != by_id.end()) {
      // An avatar queued this frame (or gone meanwhile) does not match: it is moved from the next
      // frame on.
      if (auto found = avatars.get(known->second)) {
        auto& [transform, locomotion] = *found;
        sync_move_avatar(*transform, *locomotion, player, now);
      }
      continue;
    }
    kelvra_ecs::EntityCommands root = commands.spawn(
        std::tuple{kelvra_scene::SceneRoot{scene->handle},
                   kelvra_camera::visibility::Visibility(kelvra_camera::visibility::Visibility::Hidden),
                   sync_avatar_transform(player), Remote{}, avatar::Locomotion::idle()});
    // In the same batch as the spawn: the observer exists before the scene can be ready.
    root.observe(kelvra_ecs::into_system<&avatar::configure_default>());
    by_id.emplace(player.id, root.id());
  }
}

}  // namespace ostrel_client

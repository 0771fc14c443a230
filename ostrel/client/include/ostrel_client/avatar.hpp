#pragma once

// The remote players' avatars: the avatar model's first scene, from which every avatar is spawned,
// the blend graph of its idle and walk clips, and the per-avatar animation state. `setup` inserts
// `AvatarScene` and `setup_animations` inserts `Animations` with commands at start-up, so both
// exist from the first `Update` frame on. The systems are in ostrel_client/avatar_animation.hpp.

#include <kelvra_asset/handle.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <platform/base/node_index.hpp>

#include <array>
#include <cstdint>

namespace kelvra_scene::scene {
class Scene;
}  // namespace kelvra_scene::scene

namespace kelvra_animation::graph {
class AnimationGraph;
}  // namespace kelvra_animation::graph

namespace ostrel_client::avatar {

struct AvatarScene {
  kelvra_asset::Handle<kelvra_scene::scene::Scene> handle;
};

// The avatar blend graph: the idle clip's node, then the walk clip's, both under the root.
struct Animations {
  kelvra_asset::Handle<kelvra_animation::graph::AnimationGraph> graph;
  std::array<platform::base::NodeIndex, 2> nodes{};
};

// Whether an avatar is walking, on its root entity. The world sync writes it; `animate` reads it.
struct Locomotion {
  enum class Kind : std::uint8_t { Idle, Walking };
  Kind kind = Kind::Idle;
  // Walking: the game clock's elapsed seconds when the latest step was seen.
  float moved_at = 0.0F;

  [[nodiscard]] static constexpr Locomotion idle() noexcept { return {}; }
  [[nodiscard]] static constexpr Locomotion walking(float moved_at) noexcept {
    return {Kind::Walking, moved_at};
  }
  friend constexpr bool operator==(const Locomotion&, const Locomotion&) = default;
};

// On the entity of an avatar's scene instance that carries its animation player: the avatar root
// whose `Locomotion` drives it, and whether the walk clip is the selected one.
struct AnimatedActor {
  kelvra_ecs::Entity avatar;
  bool walking = false;
};

}  // namespace ostrel_client::avatar

#pragma once

// `AnimationTarget`: the component that makes an entity animatable. Its id selects the curves of
// each clip (and the node events) that apply to it; `player` is the entity whose player and graph
// drive it. Cloning an entity maps `player` through the clone's entity mapper, so a target cloned
// with its player points at the cloned player.

#include "kelvra_animation/animation_target_id.hpp"

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/entity/entity_mapper.hpp>

namespace kelvra_animation {

struct AnimationTarget {
  AnimationTargetId id;
  kelvra_ecs::Entity player;

  void map_entities(kelvra_ecs::EntityMapper& mapper) { player = mapper.get_mapped(player); }
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<AnimationTarget>();
  }

  friend bool operator==(const AnimationTarget&, const AnimationTarget&) = default;
};

}  // namespace kelvra_animation

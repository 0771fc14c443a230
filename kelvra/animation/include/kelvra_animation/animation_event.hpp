#pragma once

// The records of a clip's timed events: to which entity a list belongs (`AnimationEventTarget`),
// the callable (`AnimationEventFn`), its payload (`AnimationEventData`), one timed entry
// (`TimedAnimationEvent`) and the clip's map of lists (`AnimationEvents`). Each list is kept in
// ascending order of time by whoever fills it; nothing sorts it.

#include "kelvra_animation/animation_target_id.hpp"

#include <kelvra_ecs/entity/entity.hpp>

#include <platform/base/hash.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kelvra_ecs {
class Commands;
}  // namespace kelvra_ecs

namespace kelvra_animation {

// The clip's root (the entity holding the playing player) or one animated node by its id.
class AnimationEventTarget {
 public:
  [[nodiscard]] static constexpr AnimationEventTarget root() noexcept { return AnimationEventTarget(); }
  [[nodiscard]] static constexpr AnimationEventTarget node(AnimationTargetId id) noexcept {
    return AnimationEventTarget(id);
  }

  [[nodiscard]] constexpr bool is_root() const noexcept { return !is_node_; }
  // The node's id; none for the root.
  [[nodiscard]] constexpr const AnimationTargetId* node_id() const noexcept { return is_node_ ? &id_ : nullptr; }
  // The node's id, to change in place (the reflection's apply); none for the root.
  [[nodiscard]] constexpr AnimationTargetId* node_id_mut() noexcept { return is_node_ ? &id_ : nullptr; }

  [[nodiscard]] std::uint64_t fixed_hash() const noexcept {
    return is_node_ ? platform::base::hash_combine(platform::base::hash_u64(1), id_.hash_word())
                    : platform::base::hash_u64(0);
  }
  friend constexpr bool operator==(const AnimationEventTarget& a, const AnimationEventTarget& b) noexcept {
    return a.is_node_ == b.is_node_ && (!a.is_node_ || a.id_ == b.id_);
  }

 private:
  constexpr AnimationEventTarget() noexcept = default;
  explicit constexpr AnimationEventTarget(AnimationTargetId id) noexcept : id_(id), is_node_(true) {}

  AnimationTargetId id_{};
  bool is_node_ = false;
};

// A shared handle to an event's function: called with the commands of the firing thread, the entity
// the event fires on, the event's own time and the weight of the active animation that passed it.
// Copies share the function; it may run on several threads at once, so it must not need exclusive
// state. The default does nothing.
class AnimationEventFn {
 public:
  using Function = std::function<void(kelvra_ecs::Commands&, kelvra_ecs::Entity, float, float)>;

  AnimationEventFn();
  explicit AnimationEventFn(Function function) : function_(std::make_shared<const Function>(std::move(function))) {}

  void operator()(kelvra_ecs::Commands& commands, kelvra_ecs::Entity entity, float time, float weight) const {
    (*function_)(commands, entity, time, weight);
  }
  // Whether both handles share one function.
  [[nodiscard]] bool shares(const AnimationEventFn& other) const noexcept { return function_ == other.function_; }
  // "AnimationEventFn".
  [[nodiscard]] static std::string_view debug_text() noexcept { return "AnimationEventFn"; }

 private:
  std::shared_ptr<const Function> function_;
};

struct AnimationEventData {
  AnimationEventFn event_fn;
};

// One entry of an event list: seconds on the clip's timeline (not checked against its duration).
struct TimedAnimationEvent {
  float time = 0.0f;
  AnimationEventData event;
};

using AnimationEvents = platform::base::HashMap<AnimationEventTarget, std::vector<TimedAnimationEvent>>;

}  // namespace kelvra_animation

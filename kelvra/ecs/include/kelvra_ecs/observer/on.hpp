#pragma once

#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/observer/observer.hpp"
#include "kelvra_ecs/system/system_param.hpp"
#include "kelvra_ecs/observer/trigger.hpp"

#include <span>
#include <tuple>
#include <type_traits>

// The first parameter of an observer system: the event being triggered, with
// its trigger. `B` names the components the observer watches (a component
// type, a tuple of them, or nothing).
//
//   void on_remove_health(On<Remove, Health> removed, Commands commands) {
//     commands.entity(removed.entity()).insert(Dead{});
//   }
namespace kelvra_ecs {

namespace on_detail {
[[noreturn]] void panic_outside_observer();

template <class E>
concept LifecycleEvent = std::same_as<E, Add> || std::same_as<E, Insert> || std::same_as<E, Replace> ||
                         std::same_as<E, Remove> || std::same_as<E, Despawn>;
}  // namespace on_detail

template <class E>
concept EntityEvent = requires(const E& event) {
  { event.event_target() } -> std::convertible_to<Entity>;
};

template <class E, class B = std::tuple<>>
class On {
 public:
  using Event = E;
  using Watched = B;

  On(E& event, void* trigger, TriggerContext context, Entity observer) noexcept
      : event_(&event), trigger_(trigger), context_(context), observer_(observer) {}

  [[nodiscard]] E& event() const noexcept { return *event_; }
  [[nodiscard]] E& operator*() const noexcept { return *event_; }
  [[nodiscard]] E* operator->() const noexcept { return event_; }

  // The entity the event is about.
  [[nodiscard]] Entity entity() const noexcept
    requires EntityEvent<E>
  {
    return event_->event_target();
  }
  // The components a lifecycle event is about.
  [[nodiscard]] std::span<const ComponentId> components() const noexcept
    requires on_detail::LifecycleEvent<E>
  {
    // Triggered explicitly rather than by a structural change: no components.
    if (trigger_ == nullptr) return {};
    return static_cast<const EntityComponentsTrigger*>(trigger_)->components;
  }
  [[nodiscard]] EventKey event_key() const noexcept { return context_.event_key; }
  // The observer entity that is running.
  [[nodiscard]] Entity observer() const noexcept { return observer_; }

 private:
  E* event_;
  void* trigger_;
  TriggerContext context_;
  Entity observer_;
};

// What the observer runner hands the next run of an observer system.
struct ObserverInput {
  void* event = nullptr;
  void* trigger = nullptr;
  TriggerContext context;
  Entity observer = PLACEHOLDER;
};

// The event parameter reads the input the observer runner stored in its state
// just before the run; outside an observer there is none, and fetching aborts.
template <class E, class B>
struct SystemParamTraits<On<E, B>> : SystemParamDefaults {
  using State = ObserverInput;

  [[nodiscard]] static State init_state(World&) noexcept { return {}; }
  static void init_access(State&, SystemMetadata&, FilteredAccessSet&, World&) noexcept {}
  [[nodiscard]] static On<E, B> get_param(State& state, const SystemMetadata&, UnsafeWorldCell, Tick) {
    if (state.event == nullptr) on_detail::panic_outside_observer();
    return On<E, B>(*static_cast<E*>(state.event), state.trigger, state.context, state.observer);
  }
};

template <class P>
struct IsOn : std::false_type {};
template <class E, class B>
struct IsOn<On<E, B>> : std::true_type {};

}  // namespace kelvra_ecs

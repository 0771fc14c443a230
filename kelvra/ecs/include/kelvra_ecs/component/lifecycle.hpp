#pragma once

#include "kelvra_ecs/entity/entity.hpp"
#include "kelvra_ecs/storage/ids.hpp"

#include <platform/log/format.hpp>

#include <cstdint>

// Component hooks, the context they receive, and the five lifecycle events
// (Add, Insert, Replace, Remove, Despawn) with their fixed event keys.
namespace kelvra_ecs {

class DeferredWorld;
class ComponentsRegistrator;

// Whether the hooks of relationship components run during a structural
// change. Carried to hooks in their context.
enum class RelationshipHookMode : std::uint8_t {
  Run = 0,              // the relationship hooks run
  RunUnlessLinked = 1,  // a relationship hook whose target type is linked-spawn does not run
  Skip = 2,             // the relationship hooks do not run
};

// What a hook is told about the change that runs it. Structural changes pass
// `Run` to on_add, on_remove and on_despawn hooks, and their own mode to
// on_insert and on_replace hooks.
struct HookContext {
  Entity entity;
  ComponentId component_id;
  RelationshipHookMode relationship_hook_mode = RelationshipHookMode::Run;
};

// A component hook: a plain function called synchronously when a component of
// its type is added, inserted, replaced, removed or its entity despawned. It
// may read and change values through the deferred world and request
// structural changes only as commands.
using ComponentHook = void (*)(DeferredWorld world, HookContext context);

// The five optional hooks of one component. A slot is filled once: setting a
// filled slot panics, there is no replacement of a hook.
class ComponentHooks {
 public:
  // Setters; each returns the record for chaining.
  ComponentHooks& on_add(ComponentHook hook);
  ComponentHooks& on_insert(ComponentHook hook);
  ComponentHooks& on_replace(ComponentHook hook);
  ComponentHooks& on_remove(ComponentHook hook);
  ComponentHooks& on_despawn(ComponentHook hook);

  // The hook in each slot, or nullptr.
  [[nodiscard]] ComponentHook on_add() const noexcept { return on_add_; }
  [[nodiscard]] ComponentHook on_insert() const noexcept { return on_insert_; }
  [[nodiscard]] ComponentHook on_replace() const noexcept { return on_replace_; }
  [[nodiscard]] ComponentHook on_remove() const noexcept { return on_remove_; }
  [[nodiscard]] ComponentHook on_despawn() const noexcept { return on_despawn_; }

  // Fills the slots of `other` that are set, with the setters' checks.
  ComponentHooks& install(const ComponentHooks& other);

  [[nodiscard]] bool empty() const noexcept {
    return !on_add_ && !on_insert_ && !on_replace_ && !on_remove_ && !on_despawn_;
  }

 private:
  ComponentHook on_add_ = nullptr;
  ComponentHook on_insert_ = nullptr;
  ComponentHook on_replace_ = nullptr;
  ComponentHook on_remove_ = nullptr;
  ComponentHook on_despawn_ = nullptr;
};

// Identifies an event type: the component id of the event type's marker
// component. Debug form: "EventKey(ComponentId(0))".
struct EventKey {
  ComponentId id;

  [[nodiscard]] constexpr ComponentId component_id() const noexcept { return id; }
  friend constexpr bool operator==(EventKey, EventKey) = default;
  [[nodiscard]] std::uint64_t fixed_hash() const noexcept { return id.fixed_hash(); }
};

// The marker component whose id is the event key of event type E: zero-size,
// table-stored, mutable, with no hooks and no drop function.
template <class E>
struct EventMarker {};

// The lifecycle events. Each is an entity event carrying only its target.
struct Add {
  Entity entity;
  [[nodiscard]] constexpr Entity event_target() const noexcept { return entity; }
};
struct Insert {
  Entity entity;
  [[nodiscard]] constexpr Entity event_target() const noexcept { return entity; }
};
struct Replace {
  Entity entity;
  [[nodiscard]] constexpr Entity event_target() const noexcept { return entity; }
};
struct Remove {
  Entity entity;
  [[nodiscard]] constexpr Entity event_target() const noexcept { return entity; }
};
struct Despawn {
  Entity entity;
  [[nodiscard]] constexpr Entity event_target() const noexcept { return entity; }
};

// The fixed keys of the lifecycle events in every world. The same numbers
// select the fixed observer slots and the archetype observer flags.
inline constexpr EventKey ADD{ComponentId{0}};
inline constexpr EventKey INSERT{ComponentId{1}};
inline constexpr EventKey REPLACE{ComponentId{2}};
inline constexpr EventKey REMOVE{ComponentId{3}};
inline constexpr EventKey DESPAWN{ComponentId{4}};

// Registers the markers of Add, Insert, Replace, Remove and Despawn, in this
// order, and panics with an equality-assertion failure showing both keys if
// any of them does not receive its fixed key. A world does this first.
void register_lifecycle_event_keys(ComponentsRegistrator& registrator);

}  // namespace kelvra_ecs

template <>
struct fmt::formatter<kelvra_ecs::EventKey> : fmt::formatter<std::string_view> {
  auto format(kelvra_ecs::EventKey key, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "EventKey({})", key.id);
  }
};

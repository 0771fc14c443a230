/*
 * Fills the five hook slots of a component and registers the marker components behind the built-in
 * lifecycle events. The `on_*` setters share `fill`, which lets a slot be set once, and return the
 * object for chaining; `install` merges another set through those same setters.
 */
#include "kelvra_ecs/component/lifecycle.hpp"

#include "kelvra_ecs/component/component.hpp"

#include <platform/base/panic.hpp>

#include <fmt/format.h>

namespace kelvra_ecs {

namespace {

void fill(ComponentHook& slot, ComponentHook hook, const char* message) {
  // A second hook would silently replace the first, so an occupied slot panics and keeps its old
  // hook.
  if (slot != nullptr) platform::base::panic(message);
  slot = hook;
}

template <class E>
void register_event_key(ComponentsRegistrator& registrator, EventKey expected) {
  // The event key is the id the registrator gives the marker, and it must equal the predefined
  // constant, or code using the constant would name a different component.
  const EventKey key{registrator.register_component_checked<EventMarker<E>>()};
  if (key != expected) {
    platform::base::panic(
        fmt::format("assertion `left == right` failed\n  left: {}\n right: {}", key, expected));
  }
}

}  // namespace

ComponentHooks& ComponentHooks::on_add(ComponentHook hook) {
  fill(on_add_, hook, "Component already has an on_add hook");
  return *this;
}

ComponentHooks& ComponentHooks::on_insert(ComponentHook hook) {
  fill(on_insert_, hook, "Component already has an on_insert hook");
  return *this;
}

ComponentHooks& ComponentHooks::on_replace(ComponentHook hook) {
  fill(on_replace_, hook, "Component already has an on_replace hook");
  return *this;
}

ComponentHooks& ComponentHooks::on_remove(ComponentHook hook) {
  fill(on_remove_, hook, "Component already has an on_remove hook");
  return *this;
}

ComponentHooks& ComponentHooks::on_despawn(ComponentHook hook) {
  fill(on_despawn_, hook, "Component already has an on_despawn hook");
  return *this;
}

ComponentHooks& ComponentHooks::install(const ComponentHooks& other) {
  // Empty slots in `other` are skipped, so two sets merge when they fill different slots. A clash
  // panics partway: if both have on_replace, an on_add taken from `other` is already installed by
  // then.
  if (other.on_add_) on_add(other.on_add_);
  if (other.on_insert_) on_insert(other.on_insert_);
  if (other.on_replace_) on_replace(other.on_replace_);
  if (other.on_remove_) on_remove(other.on_remove_);
  if (other.on_despawn_) on_despawn(other.on_despawn_);
  return *this;
}

void register_lifecycle_event_keys(ComponentsRegistrator& registrator) {
  register_event_key<Add>(registrator, ADD);
  register_event_key<Insert>(registrator, INSERT);
  register_event_key<Replace>(registrator, REPLACE);
  register_event_key<Remove>(registrator, REMOVE);
  register_event_key<Despawn>(registrator, DESPAWN);
}

}  // namespace kelvra_ecs

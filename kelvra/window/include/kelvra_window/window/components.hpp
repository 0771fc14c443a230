#pragma once

// The markers of the window model and the resolved window reference, module kelvra_window::window.
//
// - `PrimaryWindow`: marks the one window the application treats as its main window (the window
//   plugin spawns it); `WindowRef::Primary` refers to the entity that carries it. Copied by its
//   own copy when an entity is cloned.
// - `ClosingWindow`: marks a window whose close was requested; the close system despawns it on its
//   next run. It has no copy operation of its own (the entity cloner's default rule applies) and
//   is not reflected.
// - `NormalizedWindowRef`: a window reference resolved to the window's entity; equal and hashed by
//   the entity.
//
// Reflection: kelvra_window/reflect/window.hpp.

#include "kelvra_window/window/records.hpp"

#include <kelvra_ecs/component/component_clone.hpp>
#include <kelvra_ecs/entity/entity.hpp>

namespace kelvra_window::window {

struct PrimaryWindow {
  friend constexpr bool operator==(PrimaryWindow, PrimaryWindow) noexcept { return true; }
  // "PrimaryWindow".
  DebugResult debug(kelvra_reflect::Formatter& f) const;

  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept {
    return kelvra_ecs::clone_behavior_via_clone<PrimaryWindow>();
  }
};

struct ClosingWindow {};

struct NormalizedWindowRef {
  kelvra_ecs::Entity entity = kelvra_ecs::PLACEHOLDER;

  friend constexpr bool operator==(const NormalizedWindowRef&, const NormalizedWindowRef&) = default;
  // "NormalizedWindowRef(5v1)".
  DebugResult debug(kelvra_reflect::Formatter& f) const;
};

}  // namespace kelvra_window::window

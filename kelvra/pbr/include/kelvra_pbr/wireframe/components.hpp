#pragma once

// The per-entity components of wireframe display, module `kelvra_pbr::wireframe`:
//
// - `Wireframe`: the entity's mesh is to be shown as a wireframe;
// - `NoWireframe`: the entity is to be left out of wireframe display;
// - `WireframeColor`: the colour of the entity's wireframe, opaque white in linear RGB by default.
//
// They are data and nothing more: no system, query, observer, render phase or shader of the engine
// reads, writes or looks them up, so an entity that carries one is simulated and drawn like one that
// does not. Scenes and other reflection-driven code put them on entities through their
// `ReflectComponent` type data; entity cloning copies them. All three are table components without
// hooks or required components. Their reflection is wireframe/components_reflect.hpp; the module's
// configuration and material types are wireframe/material.hpp.

#include <kelvra_color/color.hpp>
#include <kelvra_color/linear_rgba.hpp>

namespace kelvra_ecs {
struct ComponentCloneBehavior;
}  // namespace kelvra_ecs

namespace kelvra_pbr::wireframe {

struct Wireframe {
  friend constexpr bool operator==(Wireframe, Wireframe) noexcept = default;
  // Entity cloning copies the marker.
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept;
};

struct NoWireframe {
  friend constexpr bool operator==(NoWireframe, NoWireframe) noexcept = default;
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept;
};

struct WireframeColor {
  kelvra_color::Color color{kelvra_color::LinearRgba{1.0F, 1.0F, 1.0F, 1.0F}};

  friend constexpr bool operator==(const WireframeColor&, const WireframeColor&) noexcept = default;
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept;
};

}  // namespace kelvra_pbr::wireframe

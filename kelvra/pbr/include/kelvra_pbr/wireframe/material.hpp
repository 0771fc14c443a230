#pragma once

// The configuration and material types of wireframe display, module `kelvra_pbr::wireframe`:
//
// - `WireframeConfig`: a resource with the global wireframe flag (false) and the default wireframe
//   colour (opaque white in linear RGB);
// - `WireframeMaterial`: an asset type of one colour, the same white by default;
// - `Mesh3dWireframe`: a component holding a handle to a `WireframeMaterial`, the default UUID
//   handle by default. Table storage, no hooks, no required components; dropping it gives up its
//   handle, and entity cloning copies it (a strong handle counts once more).
//
// The engine draws no wireframes: no plugin inserts the resource or sets up storage for the
// material, and no system of either world reads or writes any of the three. They reach a world
// only through their reflection type data (wireframe/material_reflect.hpp), as a scene spawner
// uses it.

#include <kelvra_asset/handle.hpp>
#include <kelvra_color/color.hpp>
#include <kelvra_color/linear_rgba.hpp>

namespace kelvra_ecs {
struct ComponentCloneBehavior;
}  // namespace kelvra_ecs

namespace kelvra_pbr::wireframe {

struct WireframeConfig {
  // Whether every mesh is to be shown as a wireframe.
  bool global = false;
  // The colour of wireframes that name none of their own.
  kelvra_color::Color default_color{kelvra_color::LinearRgba{1.0F, 1.0F, 1.0F, 1.0F}};

  friend constexpr bool operator==(const WireframeConfig&, const WireframeConfig&) noexcept = default;
};

struct WireframeMaterial {
  kelvra_color::Color color{kelvra_color::LinearRgba{1.0F, 1.0F, 1.0F, 1.0F}};

  friend constexpr bool operator==(const WireframeMaterial&, const WireframeMaterial&) noexcept = default;
};

struct Mesh3dWireframe {
  kelvra_asset::Handle<WireframeMaterial> handle;

  // Equal when the handles name the same asset, strong or UUID alike.
  friend bool operator==(const Mesh3dWireframe&, const Mesh3dWireframe&) noexcept = default;
  static kelvra_ecs::ComponentCloneBehavior clone_behavior() noexcept;
};

}  // namespace kelvra_pbr::wireframe
